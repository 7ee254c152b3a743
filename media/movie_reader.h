#pragma once
// The movie reader: opens a local movie file and decodes its pictures and its sound, one step at
// a time, through FFmpeg's libraries. Used by the movie media's playback pipelines and by the
// batch encoder, so it knows nothing of windows, GL or the toolkit.
//
// Pictures come as BGRA bytes, top row first, rows without gaps, or as planar Y, V, U (4:2:0).
// Sound comes as interleaved 16-bit samples at the stream's own rate and channel count. Frame
// numbers are worked out from the pictures' timestamps: frame n is shown at n / frame rate seconds
// after the first picture.
//
// Every operation returns one of the result codes below (movie_result_text names them). One
// object is used by one thread at a time; the picture side and the sound side read the file
// through separate demuxers, so seeking one leaves the other where it was.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;
struct SwsContext;
class movie_picture;

enum movie_result : int {
    movie_ok = 0,
    movie_codec_error = 1,
    movie_format_not_supported = 2,
    movie_no_video_stream = 3,
    movie_codec_unsupported = 4,
    movie_end = 5,
    movie_frame_action_error = 6,
    movie_decoder_error = 7,
    movie_encoder_error = 8,
    movie_frame_buffer_empty = 9,
    movie_memory_error = 10,
    movie_not_initialized = 11,
    movie_generic_error = 12,
    movie_file_open_error = 13,
    movie_incorrect_arguments = 14,
    movie_already_initialized = 15,
    movie_file_write_error = 16,
    movie_no_media_stream = 17,
    movie_no_frame = 18,
};

// "Ok", "Codec generic error", ... "No frame"; "Unknown error" outside 0 .. 18.
const char* movie_result_text(int code);

struct movie_rational {
    int num = 0;
    int den = 1;
    double value() const { return den ? static_cast<double>(num) / den : 0.0; }
};

class movie_reader {
public:
    // What the reader is for. `playback` opens the pictures and the sound. `batch` (a job that
    // reads a file once from start to end) opens the pictures only, which spares a second probe
    // of the whole file, and decodes into pictures in large pages (platform/large_page_buffer.h),
    // which spares the faults of the decoder's fresh pictures in a job's first frames.
    enum class use { playback, batch };
    // Nothing is read until open.
    explicit movie_reader(std::string path, use purpose = use::playback);
    virtual ~movie_reader();
    movie_reader(const movie_reader&) = delete;
    movie_reader& operator=(const movie_reader&) = delete;

    // Opens the file and decodes the first picture, which the first next_frame delivers.
    // movie_already_initialized on an open reader (nothing changes).
    virtual int open();
    virtual void close();
    bool is_open() const;
    const std::string& path() const { return file_path; }

    // --- Stream facts (valid once open) ---------------------------------------------------------
    int width() const { return picture_width; }
    int height() const { return picture_height; }
    movie_rational frame_rate() const { return rate; }
    // Seconds from the first picture to the end of the last one.
    double duration() const { return duration_seconds; }
    int64_t duration_ms() const { return static_cast<int64_t>(duration_seconds * 1000.0 + 0.5); }
    int64_t frame_count() const { return frames; }
    // The decoded pictures are planar YUV 4:2:0.
    bool is_yuv420() const { return yuv420; }
    int bits_per_coded_sample() const { return coded_bits; }

    // --- Pictures -------------------------------------------------------------------------------
    // The next picture: movie_ok, movie_end after the last one, or an error.
    virtual int next_frame();
    // The picture before the current one (after a seek: the picture it went to); movie_end
    // before frame 0.
    virtual int previous_frame();
    // Moves so that the next next_frame (or previous_frame) delivers the picture shown at that
    // time (the last one for a time past the end); movie_incorrect_arguments for a negative time.
    virtual int set_position(int64_t milliseconds);
    // Frame number and time (seconds) of the current picture; -1 and 0 without one.
    int64_t current_frame() const { return picture_index; }
    double current_time() const { return picture_time; }
    // The current picture as BGRA bytes (width x height x 4); null without a picture.
    const uint8_t* bgra();
    // Converts the current picture into the caller's rows (width x height x 4 bytes) in one step:
    // `first_row` receives the top row and each next row lies `stride` bytes on (a negative stride
    // stores the picture bottom row first). 8-bit limited-range 4:2:0 pictures of an even height go
    // through our own converter (media/yuv420_rows.h), others through libswscale. False without a
    // picture.
    enum pixel_order { bgra_order, rgba_order };
    bool convert_picture(uint8_t* first_row, ptrdiff_t stride, pixel_order order);
    // Hands the current picture to `into` (which lets go of the one it held) for converting
    // elsewhere while the reader decodes on. False without a picture.
    bool hand_picture(movie_picture& into) const;
    // Copies the current picture as planes: luma (width x height), then V and U (width/2 x
    // height/2 each). False without a picture.
    bool copy_planes(uint8_t* luma, uint8_t* v, uint8_t* u);

    // --- Sound ----------------------------------------------------------------------------------
    // -1 without sound.
    int audio_stream() const { return audio_index; }
    int sample_rate() const { return audio_rate; }
    int channels() const { return audio_channels; }
    // Decodes the next piece of sound into audio_data: movie_ok, movie_end, or an error.
    virtual int next_audio_frame();
    const int16_t* audio_data() const { return audio_samples.data(); }
    int audio_bytes() const { return static_cast<int>(audio_samples.size() * sizeof(int16_t)); }
    // Seconds from the first picture to the end of the sound decoded last.
    double audio_clock() const { return audio_time; }
    // Drops sound up to that time when it lies at most a second ahead; movie_ok when reached,
    // otherwise movie_frame_action_error and nothing moves.
    virtual int skip_audio_to(int64_t milliseconds);
    // Moves the sound to that time, wherever it is.
    virtual int reposition_audio(int64_t milliseconds);

private:
    // The time in seconds of the last picture's packet, found by reading the file's last seconds;
    // negative when it cannot be found.
    double last_picture_seconds(double estimated_seconds) const;
    struct demuxer;
    struct large_page_pictures;
    int open_video();
    int open_audio();
    // Decodes the next picture of the video demuxer into `frame`; movie_ok, movie_end or an error.
    int decode_picture();
    // The picture at or after frame `target` (the last one past the end).
    int seek_to_frame(int64_t target);
    int64_t frame_of(int64_t timestamp) const;
    int decode_sound();
    // Drops decoded sound before `seconds`; keeps the rest for the next next_audio_frame.
    int drop_sound_before(double seconds);

    std::string file_path;
    use reader_use;
    std::unique_ptr<demuxer> video;
    std::unique_ptr<demuxer> audio;

    int picture_width = 0;
    int picture_height = 0;
    movie_rational rate;
    double duration_seconds = 0.0;
    int64_t frames = 0;
    bool yuv420 = false;
    int coded_bits = 0;
    // Timestamp of the first picture (stream units) and in seconds.
    int64_t origin = 0;
    double origin_seconds = 0.0;

    int64_t picture_index = -1;
    double picture_time = 0.0;
    // The current picture is to be delivered by the next next_frame.
    bool pending = false;
    bool at_end = false;
    std::vector<uint8_t> bgra_buffer;
    bool bgra_valid = false;

    int audio_index = -1;
    int audio_rate = 0;
    int audio_channels = 0;
    double audio_time = 0.0;
    std::vector<int16_t> audio_samples;
    std::vector<int16_t> pending_sound;
    bool audio_at_end = false;
};

// A decoded picture held apart from its reader: another thread converts it while the reader
// decodes the next one. Converted whole it gives the pixels convert_picture gives; where
// converts_in_bands holds it converts band by band as well, top band first, each band when wanted.
class movie_picture {
public:
    movie_picture() = default;
    ~movie_picture();
    movie_picture(const movie_picture&) = delete;
    movie_picture& operator=(const movie_picture&) = delete;

    int width() const { return out_width; }
    int height() const { return out_height; }
    // Whether the picture converts in bands of rows to the same pixels it converts to whole:
    // 8-bit 4:2:0 pictures of limited range and an even height at the picture size, which our own
    // converter takes (media/yuv420_rows.h) row by row, as convert_picture does.
    bool converts_in_bands() const;
    // Rows [top, top + count) into `first_row` on, `stride` bytes apart. The whole picture
    // (top 0, count height()) always; a band only where converts_in_bands, with `top` and `count`
    // even and the bands of one picture asked for from the top down. The converter's wide stores
    // may pass the end of the last row by up to 256 bytes. False without a picture or on a band
    // it cannot convert.
    bool convert_rows(int top, int count, uint8_t* first_row, ptrdiff_t stride, movie_reader::pixel_order order);
    // Lets go of the picture (the reader may use its memory again).
    void release();

private:
    friend class movie_reader;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int out_width = 0;
    int out_height = 0;
};
