#pragma once
// Movie files played straight from the file: every clip that plays the movie gets its own
// playback pipeline (t_decoder with its t_unpacker), which streams pictures into a ring of
// streamed textures and sound into the audio manager. The media keeps a few ready pipelines
// (spares), the pipeline of each clip, and decides per file whether a movie is played this way
// (use_ffmpeg_for_file). Every operation runs on the GUI thread.

#include "media/qel_cached_media.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class movie_reader;
class t_decoder;

class qel_ffmpegmedia : public qel_cached_media {
public:
    // Makes the reader of a pipeline; tests put readers with faults in.
    using reader_factory = std::function<std::unique_ptr<movie_reader>(const std::string& path)>;

    qel_ffmpegmedia();
    ~qel_ffmpegmedia() override;

    int get_type_id() override { return media_type_ffmpeg; }
    bool open(const std::string& name) override;
    // Frames never pass through frame slots.
    void load_frame(int frame, int mode) override {}
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    void set_clip_user(bool add, qel_ptr<qel_media_clip> clip) override;
    void set_speed(qel_ptr<qel_media_clip> clip, double speed) override;
    void seek(qel_ptr<qel_media_clip> clip, int frame) override;
    void place_clip_at(qel_ptr<qel_media_clip> clip, int frame, bool hold_still) override;
    // A held pipeline is ready once its one picture is in the ring.
    bool is_frame_ready(qel_ptr<qel_media_clip> clip) override;
    bool is_frame_sequence() override { return true; }
    bool is_yuv420() override { return yuv420; }
    std::string get_display_effect() override { return is_yuv420() ? "sys_yuv420bgra" : "0-No-Effect"; }
    std::string get_slowmotion_effect() override { return "sys_yuv420bgra_slomo"; }
    void release_clip_decoder(qel_ptr<qel_media_clip> clip) override { remove_decoder(clip); }
    void preload_decoders() override;
    bool has_audio() override { return true; }

    t_decoder* create_new_decoder();
    t_decoder* make_decoder_thread(std::unique_ptr<movie_reader> reader);
    t_decoder* add_decoder(qel_ptr<qel_media_clip> clip);
    void remove_decoder(qel_ptr<qel_media_clip> clip);
    void drain_spare_decoders(size_t count);
    // The pipeline of a clip, or null.
    t_decoder* decoder_of(qel_ptr<qel_media_clip> clip);

    // GUI thread, once per frame: deletes the pipelines whose threads have ended.
    static void clear_orphaned_decoders();
    static size_t orphan_count();
    // Pipelines made and not yet deleted.
    static int live_pipelines();
    // Deletes ended pipelines until none is left (at most a few seconds).
    static void wait_for_pipelines();
    // The codec choice for a file: true plays it through this media. The operator is asked only
    // inside an operator_opening; elsewhere (cues, remote control, documents loading during a
    // show) an undecided file plays through this media and nothing is stored, so that no question
    // holds the frames.
    static bool use_ffmpeg_for_file(const std::string& file_name);
    // While one lives, media is being opened by the operator's own hand (the media chooser, a
    // file dropped on the window, the preload import). GUI thread.
    class operator_opening {
    public:
        operator_opening();
        ~operator_opening();
        operator_opening(const operator_opening&) = delete;
        operator_opening& operator=(const operator_opening&) = delete;
        static bool active();
    };
    static void set_reader_factory(reader_factory factory);
    // A reader of the file (not opened yet), made by the factory when one is set.
    static std::unique_ptr<movie_reader> new_reader(const std::string& path);

    std::vector<t_decoder*> spare_decoders;
    std::map<qel_media_clip*, std::pair<qel_ptr<qel_media_clip>, t_decoder*>> clip_decoders;
    bool yuv420 = false;

private:
    std::unique_ptr<movie_reader> make_reader();
    std::string full_path;
};
