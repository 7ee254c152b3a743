#pragma once
// The base of every media source: movie files, pictures, picture folders, Flash movies, text, live
// capture devices and the video bridges. The media manager opens one object per file and shares
// it between all clips that show it; the clips drive it through the virtual operations below.
//
// A media keeps one frame slot per frame (created on first use), the clips that use it, and the
// per-movie folder of the frame cache. Type ids 0 to 2 (AVI, QuickTime, picture folders) are the
// frame-cached kinds.

#include "media/qel_frameslot.h"
#include "shell/qel_ptr.h"
#include "widgets/ui_picture.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class qel_media_clip;
class TiXmlElement;
namespace osc {
class ReceivedMessageArgumentStream;
}

// Type ids as returned by get_type_id.
enum qel_media_type : int32_t {
    media_type_avi = 0,
    media_type_quicktime = 1,
    media_type_picturefolder = 2,
    media_type_picture = 4,
    media_type_swf = 5,
    media_type_livecapture = 6,
    media_type_ffmpeg = 7,
    media_type_jitter = 8,
    media_type_text = 9,
    media_type_videobridge = 10,
    media_type_unknown = 11,
};

// Clips by address: the tracking pointer empties when the clip goes, the key stays put so the
// order of the container never changes under it.
using qel_clip_set = std::map<qel_media_clip*, qel_ptr<qel_media_clip>>;

class qel_cached_media : public ui_picture {
public:
    // Empty texts and containers, invalid file time, type id 11, all numbers and flags 0.
    qel_cached_media();

    // --- Virtual operations, in their fixed order ---------------------------------------------

    // Deletes every frame slot, last first.
    virtual ~qel_cached_media();
    virtual void save_settings_xml(TiXmlElement* element) {}
    virtual void load_settings_xml(TiXmlElement* element, int load_base) {}
    // The media's part of a clip's remote "media" command; true when handled.
    virtual bool handle_command(osc::ReceivedMessageArgumentStream& arguments, const std::string& command)
    {
        return false;
    }
    virtual int get_type_id() = 0;
    // Opens the named media; on failure error_text says why.
    virtual bool open(const std::string& name) = 0;
    // Mode 4 asks for the frame to be decoded into its slot now, even when the media is served
    // from the frame cache.
    virtual void load_frame(int frame, int mode) = 0;
    // In: the frame number; out: the GL texture that now shows it for the clip.
    virtual void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) = 0;
    // Called under media_lock with the new number of clip users.
    virtual void on_user_count_changed(int users) {}
    // A clip starts (add) or stops playing the media.
    virtual void set_clip_user(bool add, qel_ptr<qel_media_clip> clip);
    // Called once per frame for every open media.
    virtual void on_frame_end() {}
    virtual void set_speed(qel_ptr<qel_media_clip> clip, double speed) {}
    virtual void seek(qel_ptr<qel_media_clip> clip, int frame) {}
    virtual long double get_clip_time(qel_ptr<qel_media_clip> clip) { return 0.0L; }
    virtual bool is_frame_ready(qel_ptr<qel_media_clip> clip) { return true; }
    virtual bool has_alpha() { return alpha; }
    virtual void set_format4(bool value) { format4 = value; }
    virtual bool is_format4() { return format4; }
    // True makes the clip offer its slow-motion effect.
    virtual bool is_frame_sequence() { return false; }
    virtual bool is_yuv420() { return false; }
    // For a media whose every frame is one still picture: a number that changes whenever the
    // picture upload_frame hands out changes, never the same for two pictures of the process;
    // 0 while the picture is not loaded or for a media whose picture may change from frame to
    // frame. Clips keep what they made of a picture while this stays the same.
    virtual uint64_t still_picture_version() { return 0; }
    // The effect every frame passes through, and the slow-motion effect.
    virtual std::string get_display_effect() { return "0-No-Effect"; }
    virtual std::string get_slowmotion_effect() { return "sys_SlowMotion"; }
    // The slot of a frame, created with all others on first use; an index beyond the last frame
    // (a negative one too) gives the last slot.
    virtual qel_frameslot* get_frame_slot(uint32_t frame);
    // Pointer input for interactive media; x and y relative to the picture (0 to 1).
    virtual void handle_pointer(double x, double y, int code) {}
    // The media lets go of the clip's decoder; a later frame asked of it makes one again.
    virtual void release_clip_decoder(qel_ptr<qel_media_clip> clip) {}
    // Moves the clip to the frame as seek does, but makes the clip's decoder when it has none.
    // With hold_still the decoder stands still there: it decodes that one picture and nothing more
    // (whatever the clip's speed) until the clip seeks again. Media without decoders only seek.
    virtual void place_clip_at(qel_ptr<qel_media_clip> clip, int frame, bool hold_still) { seek(clip, frame); }
    virtual void preload_decoders() {}
    // True lets the media manager re-open the media in place.
    virtual bool is_reloadable() { return false; }
    // The media file's name with extension, without folders.
    virtual std::string get_display_name();
    virtual bool is_pooled() { return false; }
    virtual void set_cached(bool value) { cached = value; }
    virtual void open_audio() {}
    virtual void play_audio(bool start) {}
    virtual bool has_audio() { return false; }
    // Stores the geometry once the source knows it; false (nothing stored) for 0 frames.
    virtual bool check_open(int32_t width, int32_t height, uint32_t frame_count, float ms_per_frame,
                            uint8_t alpha, uint8_t format4);

    // --- Non-virtual operations ------------------------------------------------------------------

    // The first step of every open: stores the file name, its time (frame-cached kinds) and the
    // per-movie cache folder, which is created.
    void set_media_file(const wxString& name);
    // The per-movie cache folder of a media file (with an empty name), from the file-cache settings.
    static wxFileName cache_folder(const wxFileName& media_file, int type_id);

    wxFileName get_filename() const { return media_file; }
    std::string get_full_name() const;
    wxFileName get_cache_base() const { return cache_base; }

    // Inserts the clip into, or erases it from, registered_clips (no lock).
    void register_clip(bool add, qel_ptr<qel_media_clip> clip);
    int get_user_count();

    int64_t frame_bytes_rgba();
    int64_t frame_bytes_rgb();

    // (frame_count + floor(frame)) modulo frame_count, always in 0 .. frame_count - 1; 0 without frames.
    int wrap_frame_index(float frame) const;
    // pow2 sizes, uv extents and dxt_size from width, height and alpha.
    void update_derived_sizes();

    uint32_t get_frame_count() const { return frame_count; }
    float get_ms_per_frame() const { return ms_per_frame; }
    // Frame-cached kinds: served from the frame cache once cached; every other kind: true.
    bool is_cache_served() { return get_type_id() <= 3 ? cached.load() : true; }

    // Defined with the frame-cache chunk files: the chunk file of a frame ("__" + first frame,
    // extension "qlc") and the reader that loads that chunk into the media's slots (1 loaded, 0 not).
    void chunk_file_name(int frame, wxFileName& name);
    static int load_cache_chunk(qel_cached_media* media, int frame);

    // --- As a picture of the program's own interface --------------------------------------------

    // upload_frame with an empty clip and look-ahead 0.
    void upload_ui_frame(int& frame_texture) override;
    uint32_t ui_black_texture() override;
    // Width and height, read under the slot lock (the loader stores them under it).
    void ui_size(int32_t& width, int32_t& height) override;
    void ui_extents(float& u_extent, float& v_extent) override;

    // --- Fields, in declaration order ---------------------------------------------------------

    std::string error_text;
    // True while the media manager runs open on this object.
    std::atomic<bool> opening{false};
    wxDateTime file_time;
    int32_t type_id = media_type_unknown;
    std::vector<qel_frameslot*> frame_slots;
    std::recursive_mutex slot_lock;
    // Opened for the program's own user interface; stays out of the manager's name lists.
    bool internal = false;
    bool alpha = false;
    bool format4 = false;
    wxFileName media_file;
    wxFileName cache_base;
    std::atomic<bool> cached{false};
    int32_t width = 0;
    int32_t height = 0;
    uint32_t frame_count = 0;
    float ms_per_frame = 0.0f;
    float u_extent = 0.0f;
    float v_extent = 0.0f;
    int32_t pow2_width = 0;
    int32_t pow2_height = 0;
    int32_t dxt_size = 0;
    qel_clip_set registered_clips;
    qel_clip_set clip_users;
    // Guards clip_users; on_user_count_changed runs under it.
    std::recursive_mutex media_lock;

protected:
    // get_frame_slot without the lock; creates the slots on first use.
    qel_frameslot* frame_slot_unlocked(uint32_t frame);
};

// The next power of two at or above the value; 0 stays 0.
int32_t next_power_of_two(int32_t value);
