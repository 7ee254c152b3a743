/*
 * Opens a shared-memory picture block described by an XML file and copies its current picture into
 * a streamed texture on request. open reads the description, checks its sizes and lets open_block
 * create the block or adopt the header already in it; only then is the texture made, with the
 * sizes of the agreed header. upload_frame relies on that header copy, so open must have succeeded
 * before a picture can appear.
 */
#include "media/qel_videobridge.h"

#include "shell/glcontextfence.h"
#include "shell/interprocess_memory.h"
#include "shell/qel_streamtexture.h"

#include <tinyxml.h>

#include <wx/string.h>

#include <cstring>
#include <limits>

namespace {

// A missing attribute and one that is not a number both give 0, which open then rejects for the
// sizes and channels.
int attribute_int(const TiXmlElement* element, const char* name)
{
    int value = 0;
    return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : 0;
}

}  // namespace

bool check_video_bridge_sizes(int64_t channels, int64_t size_x, int64_t size_y, size_t available, int64_t& needed,
                              std::string& reason)
{
    needed = 0;
    if (channels != 3 && channels != 4) {
        reason = "unknown pixel format: " + std::to_string(channels) + " bytes per pixel";
        return false;
    }
    if (size_x <= 0 || size_y <= 0) {
        reason = "unusable picture size " + std::to_string(size_x) + " x " + std::to_string(size_y);
        return false;
    }
    // Both sides are below 2^31, so the product stays far inside 64 bits.
    needed = size_x * size_y * channels + video_bridge_header_size;
    // The limit of int32_t applies even to a larger block, because the header stores the total
    // size in 32 bits.
    if (needed > std::numeric_limits<int32_t>::max() || static_cast<uint64_t>(needed) > available) {
        reason = "a picture of " + std::to_string(size_x) + " x " + std::to_string(size_y) + " x " +
                 std::to_string(channels) + " bytes does not fit the block's " + std::to_string(available) + " bytes";
        return false;
    }
    return true;
}

bool check_video_bridge_header(const qel_video_bridge_header& header, size_t mapping_size, std::string& reason)
{
    // One byte longer than the field and zeroed, so strcmp finds an end even when the peer's 36
    // bytes hold no NUL.
    char magic[sizeof(header.magic) + 1] = {};
    std::memcpy(magic, header.magic, sizeof(header.magic));
    if (header.header_size != video_bridge_header_size || std::strcmp(magic, video_bridge_magic) != 0) {
        reason = "the block is not a video bridge of this layout";
        return false;
    }
    int64_t needed = 0;
    if (!check_video_bridge_sizes(header.channels, header.size_x, header.size_y, mapping_size, needed, reason)) {
        return false;
    }
    if (header.total_size != needed) {
        reason = "the header's total size " + std::to_string(header.total_size) + " does not match its picture size";
        return false;
    }
    return true;
}

qel_videobridge::qel_videobridge()
{
    type_id = media_type_videobridge;
}

// Defined here because the header only declares the types behind the two unique_ptr members, and
// deleting them needs the full types.
qel_videobridge::~qel_videobridge()
{
    block.reset();
    stream_texture.reset();
}

bool qel_videobridge::open(const std::string& name)
{
    set_media_file(wxString::FromUTF8(name));
    TiXmlDocument document;
    if (!document.LoadFile(media_file.GetFullPath().fn_str())) {
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("VantorellBridge");
    if (!root) {
        error_text = "Malformed XML: VantorellBridge not defined";
        return false;
    }
    const TiXmlElement* bridge = root->FirstChildElement("Bridge");
    if (!bridge) {
        error_text = "Malformed XML: Bridge not defined";
        return false;
    }
    const char* type = bridge->Attribute("type");
    const std::string stem = type ? type : "";
    const int channels = attribute_int(bridge, "channels");
    const int index = attribute_int(bridge, "index");
    const int size_x = attribute_int(bridge, "sizeX");
    const int size_y = attribute_int(bridge, "sizeY");
    const std::string block_name = stem + std::to_string(index);
    // The name must leave room for its NUL in the header's 32-byte field, so 31 characters is the
    // longest accepted.
    if (static_cast<int64_t>(size_x) * size_y * channels == 0 || stem.empty() ||
        block_name.size() >= sizeof(header.name)) {
        error_text = "No sizes, no type or typename too long";
        return false;
    }
    int64_t needed = 0;
    std::string reason;
    // No block exists yet, so the sizes are checked against the int32_t limit alone. This keeps
    // the 32-bit arithmetic for total_size in open_block from overflowing: 1920 x 1080 x 4 + 120
    // gives 8294520.
    if (!check_video_bridge_sizes(channels, size_x, size_y, std::numeric_limits<int32_t>::max(), needed, reason)) {
        error_text = "bridge description: " + reason;
        return false;
    }
    if (!open_block(channels, block_name, size_x, size_y)) {
        error_text = "cannot create ipc" + (error_text.empty() ? std::string() : "\n" + error_text);
        return false;
    }

    glcontextfence fence;
    // Uses the header's sizes, not the file's, because open_block may have replaced them with the
    // peer's.
    check_open(header.size_x, header.size_y, 1, 40.0f, 0, 0);
    stream_texture = std::make_unique<qel_streamtexture>();
    stream_texture->init(width, height, header.channels == 4, false);
    return true;
}

bool qel_videobridge::open_block(int32_t channels, const std::string& block_name, int32_t size_x, int32_t size_y)
{
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.name, block_name.c_str(), block_name.size() + 1);
    std::memcpy(header.magic, video_bridge_magic, std::strlen(video_bridge_magic) + 1);
    header.channels = channels;
    header.size_x = size_x;
    header.size_y = size_y;
    header.total_size = size_x * size_y * channels + video_bridge_header_size;
    header.header_size = video_bridge_header_size;

    block = std::make_unique<interprocess_memory>();
    if (!block->open(block_name.c_str(), static_cast<size_t>(header.total_size), open_lock_timeout_ms, true)) {
        block.reset();
        return false;
    }
    uint8_t* view = static_cast<uint8_t*>(block->lock());
    if (!view) {
        error_text = "the block " + block_name + " could not be locked";
        block.reset();
        return false;
    }
    // Held until the first frame has been read; from then on each frame waits briefly.
    block->timeout = frame_lock_timeout_ms;
    // A new block gets this header while the lock is held, so the peer that opens it next can
    // check it.
    if (!block->existed) {
        std::memcpy(view, &header, sizeof(header));
        return true;
    }
    const size_t mapped = block->mapping.size();
    qel_video_bridge_header peer{};
    std::string reason;
    if (mapped < sizeof(peer)) {
        reason = "the block holds " + std::to_string(mapped) + " bytes, less than a header";
    } else {
        // The header is checked and kept as a private copy. Later frames use that copy, so a peer
        // that rewrites its header cannot change the sizes that were checked.
        std::memcpy(&peer, view, sizeof(peer));
        if (check_video_bridge_header(peer, mapped, reason)) {
            header = peer;
            return true;
        }
    }
    error_text = block_name + ": " + reason;
    block.reset();
    return false;
}

void qel_videobridge::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    if (!stream_texture || !block) {
        return;
    }
    // When the lock is not obtained, the upload is skipped and the texture below still shows the
    // last picture. Otherwise the pixels start right after the header and fill total_size minus
    // 120 bytes.
    if (const uint8_t* view = static_cast<const uint8_t*>(block->lock())) {
        // A peer that cut its block short since it was mapped leaves the last picture shown.
        if (block->mapping.current_size() >= static_cast<size_t>(header.total_size)) {
            stream_texture->upload_data(view + header.header_size, header.total_size - header.header_size, 0);
        }
        block->unlock();
    }
    frame_texture = static_cast<int>(static_cast<GLuint>(*stream_texture));
}
