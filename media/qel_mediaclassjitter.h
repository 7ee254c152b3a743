#pragma once
// Pictures a Jitter patch publishes: the control segment "vantorell-jitter-bridge" (4096 bytes)
// lists up to four bridges with their picture sizes, and bridge i has the picture block
// "vantorell-jitter-bridge" + i of width x height x 4 bytes without header. The media takes the
// picture block's lock at the first frame and keeps it; every frame uploads the block's picture
// into a streamed texture, bytes unchanged, once the block is checked to hold it. Failures are
// reported at once. GUI thread only, GL context current.

#include "media/qel_cached_media.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class interprocess_memory;
class qel_streamtexture;

class qel_mediaclassjitter : public qel_cached_media {
public:
    static constexpr int bridge_count = 4;
    static constexpr const char* control_name = "vantorell-jitter-bridge";
    static constexpr size_t control_size = 4096;

    qel_mediaclassjitter();
    ~qel_mediaclassjitter() override;

    int get_type_id() override { return media_type_jitter; }
    // The name is the bridge index in decimal. Failures are reported at once; error_text stays empty.
    bool open(const std::string& name) override;
    // Opens bridge `index` (0 to 3).
    bool open_bridge(int index);
    void load_frame(int frame, int mode) override {}
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    std::string get_display_effect() override { return "sys_jitter"; }

    std::unique_ptr<interprocess_memory> picture_block;
    int bridge_index = -1;
    std::unique_ptr<qel_streamtexture> stream_texture;
};
