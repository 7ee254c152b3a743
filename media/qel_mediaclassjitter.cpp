/*
 * Shows pictures that another process writes into shared memory. open turns the media name into a
 * bridge index; open_bridge reads that bridge's picture size from a control segment, maps the
 * picture block and makes a stream texture of the same size. upload_frame then copies the block
 * into the texture on each call and returns the texture's name through its first argument.
 */
#include "media/qel_mediaclassjitter.h"

#include "platform/posix_shared_memory.h"
#include "shell/glcontextfence.h"
#include "shell/interprocess_memory.h"
#include "shell/log.h"
#include "shell/qel_streamtexture.h"

#include <wx/string.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The first frame waits this long for the picture block's lock; a frame that does not get it
// keeps the last picture. The open waits as long for the control segment.
constexpr uint32_t lock_timeout_ms = 20;
constexpr uint32_t open_timeout_ms = 2000;
// Entry i of the control segment starts at 4 + 268 x i; width and height at 260 and 264 in it.
constexpr size_t entry_offset = 4;
// For index 2 the entry starts at 4 + 536 = 540, so its width is read at 800 and its height at
// 804, the entry's last four bytes.
constexpr size_t entry_size = 268;
constexpr size_t width_offset = 260;
constexpr size_t height_offset = 264;

int32_t read_int32(const uint8_t* at)
{
    int32_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

}  // namespace

qel_mediaclassjitter::qel_mediaclassjitter()
{
    type_id = media_type_jitter;
}

qel_mediaclassjitter::~qel_mediaclassjitter()
{
    picture_block.reset();
    stream_texture.reset();
}

bool qel_mediaclassjitter::open(const std::string& name)
{
    char* end = nullptr;
    const long index = std::strtol(name.c_str(), &end, 10);
    // Empty text needs its own test: strtol leaves end on the terminator, which would pass as
    // index 0. Trailing text such as "3x" is refused here, while the bridge_count limit is left to
    // open_bridge.
    if (name.empty() || *end != '\0' || index < 0 || index > std::numeric_limits<int>::max()) {
        report_error("jitter bridge: jitter bridge index is too high");
        return false;
    }
    return open_bridge(static_cast<int>(index));
}

bool qel_mediaclassjitter::open_bridge(int index)
{
    if (index < 0 || index >= bridge_count) {
        report_error("jitter bridge: jitter bridge index is too high");
        return false;
    }
    int32_t picture_width = 0;
    int32_t picture_height = 0;
    {
        // Lives only in this block, so the sizes are copied into locals before it goes.
        interprocess_memory control;
        if (!control.open(control_name, control_size, open_timeout_ms)) {
            return false;
        }
        if (!control.existed) {
            report_error("jitter bridge: jitter must be started before vantorell");
            control.close();
            // The segment made just now would pass for Jitter's at the next try.
            platform::posix_shared_memory::unlink(std::string("/") + control_name);
            platform::posix_shared_memory::unlink(std::string("/") + control_name + ".mutex");
            return false;
        }
        const uint8_t* view = static_cast<const uint8_t*>(control.lock());
        if (!view || control.mapping.size() < control_size) {
            report_error("jitter bridge: connection lost please restart jitter & qel");
            return false;
        }
        const uint8_t* entry = view + entry_offset + entry_size * static_cast<size_t>(index);
        picture_width = read_int32(entry + width_offset);
        picture_height = read_int32(entry + height_offset);
    }
    if (picture_width == 0 || picture_height == 0) {
        report_error("jitter bridge: jitter must send video data before connect");
        return false;
    }
    // Widened before multiplying: 30000 x 30000 x 4 gives 3,600,000,000, over the limit of
    // 2,147,483,647. The limit matters because upload_frame passes the byte count as an int.
    const int64_t bytes = static_cast<int64_t>(picture_width) * picture_height * 4;
    if (picture_width < 0 || picture_height < 0 || bytes > std::numeric_limits<int32_t>::max()) {
        report_error(wxString::Format("jitter bridge: jitter announced an unusable picture size %d x %d",
                                      picture_width, picture_height));
        return false;
    }

    const std::string block_name = std::string(control_name) + std::to_string(index);
    picture_block = std::make_unique<interprocess_memory>();
    if (!picture_block->open(block_name.c_str(), static_cast<size_t>(bytes), lock_timeout_ms)) {
        // upload_frame tests this pointer, so a failed open must leave it null.
        picture_block.reset();
        return false;
    }
    bridge_index = index;
    glcontextfence fence;
    check_open(picture_width, picture_height, 1, 40.0f, 0, 0);
    stream_texture = std::make_unique<qel_streamtexture>();
    stream_texture->init(picture_width, picture_height, true, false);
    // The displayed number counts from 1 and the block name from 0: index 0 maps control_name
    // followed by 0 and shows as Jitter 1.
    set_media_file(wxString::Format("Jitter %d", index + 1));
    return true;
}

void qel_mediaclassjitter::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    if (!stream_texture || !picture_block) {
        return;
    }
    // Taken once and kept: the patch writes between the frames on its own terms.
    const uint8_t* view = static_cast<const uint8_t*>(picture_block->lock());
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Without a view, or with a block smaller than the picture, the upload is skipped, since it
    // would read past the mapping. The texture is still returned and keeps its last picture.
    if (view && picture_block->mapping.current_size() >= bytes) {
        stream_texture->upload_data(view, static_cast<int>(bytes), 0);
    }
    frame_texture = static_cast<int>(static_cast<GLuint>(*stream_texture));
}
