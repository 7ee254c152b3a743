#pragma once
// Pictures from another program on the same machine through a named shared-memory block whose
// layout the media agrees with the peer through a 120-byte header (qel_video_bridge_header). It
// is opened from a small XML description file ("VantorellBridge" with one "Bridge" element:
// "type", "name", "channels", "index", "sizeX", "sizeY"); the block's name is the type followed
// by the index. Whoever comes first creates the block; when the peer did, its header's sizes win
// over the file's.
//
// The block's current picture goes into a streamed texture every time a clip draws the media,
// bytes unchanged. Every size the header claims is checked against the real size of the mapping
// before a pixel is read; a block cut short by its peer later is skipped, so a producer that goes
// away leaves its last picture on screen. GUI thread only, GL context current.

#include "media/qel_cached_media.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class interprocess_memory;
class qel_streamtexture;

// The first 120 bytes of a video-bridge block; integers little-endian.
struct qel_video_bridge_header {
    char reserved[32];
    char name[32];       // the block name, NUL-terminated
    char magic[36];      // "ThisIsAQELVideoIPC", NUL-terminated, the rest zero
    int32_t channels;    // bytes per pixel: 3 or 4
    int32_t size_x;
    int32_t size_y;
    int32_t total_size;  // size_x x size_y x channels + 120
    int32_t header_size; // 120
};
static_assert(sizeof(qel_video_bridge_header) == 120, "the bridge header is 120 bytes");
static_assert(offsetof(qel_video_bridge_header, name) == 32, "bridge header layout");
static_assert(offsetof(qel_video_bridge_header, magic) == 64, "bridge header layout");
static_assert(offsetof(qel_video_bridge_header, channels) == 100, "bridge header layout");
static_assert(offsetof(qel_video_bridge_header, total_size) == 112, "bridge header layout");
static_assert(offsetof(qel_video_bridge_header, header_size) == 116, "bridge header layout");

constexpr const char* video_bridge_magic = "ThisIsAQELVideoIPC";
constexpr int32_t video_bridge_header_size = 120;

// Checks picture sizes and pixel format (3 or 4 bytes per pixel, sides above 0) and that the
// picture with its header fits `available` bytes; false with the reason otherwise. The bytes the
// block needs go to `needed`.
bool check_video_bridge_sizes(int64_t channels, int64_t size_x, int64_t size_y, size_t available, int64_t& needed,
                              std::string& reason);
// A peer's header: its own header size and magic, consistent sizes that fit the mapping.
bool check_video_bridge_header(const qel_video_bridge_header& header, size_t mapping_size, std::string& reason);

class qel_videobridge : public qel_cached_media {
public:
    qel_videobridge();
    ~qel_videobridge() override;

    int get_type_id() override { return media_type_videobridge; }
    // Opens the description file; on failure error_text says why.
    bool open(const std::string& name) override;
    void load_frame(int frame, int mode) override {}
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;

    // How long a frame waits for the peer's lock before it keeps the last picture, and how long
    // the open waits.
    static constexpr uint32_t frame_lock_timeout_ms = 20;
    static constexpr uint32_t open_lock_timeout_ms = 2000;

    std::unique_ptr<qel_streamtexture> stream_texture;
    std::unique_ptr<interprocess_memory> block;
    // This media's copy of the header (the peer's when the peer created the block).
    qel_video_bridge_header header{};

private:
    bool open_block(int32_t channels, const std::string& block_name, int32_t size_x, int32_t size_y);
};
