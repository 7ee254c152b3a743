/*
 * Carries frames from a producer thread into GL textures. copy_frame writes a frame into staging
 * memory, or into the mapped buffer, whose published pointer it then replaces by null;
 * update_texture sees that null, swaps the two buffers and copies the filled one into the texture.
 * With the ring on, pending_frame is a mailbox for one frame number: the producer sets it after
 * the pixels, and texture_for_frame files the frame in a texture of its own and empties the
 * mailbox. Until init has set a size, copy_frame drops what it is given.
 */
#include "shell/qel_streamtexture.h"

#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "shell/qel_timer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// Binds the texture and replaces the given part of level 0 from `source` (client memory, or an
// offset into the bound pixel unpack buffer) with tightly packed rows.
void replace_texture_image(GLuint texture, int width, int height, GLenum format, const void* source)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows of 3-byte texels need not end on a multiple of 4: a row of 5 takes 15 bytes, where the
    // default alignment of 4 would step 16 and skew the picture. The push and pop keep these
    // settings from leaking to other GL code.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, source);
    glPopClientAttrib();
}

GLuint make_plain_texture(int width, int height, GLenum format)
{
    GLint previous_texture = 0;
    GLint previous_unpack = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previous_unpack);
    // With an unpack buffer bound, the null passed to glTexImage2D below would mean offset 0 in
    // that buffer instead of "no data".
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const bool alpha = format == GL_BGRA || format == GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, std::max(width, 1), std::max(height, 1), 0, format,
                 GL_UNSIGNED_BYTE, nullptr);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previous_unpack));
    return texture;
}

void delete_plain_texture(GLuint& texture)
{
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

GLuint plain_black_texture()
{
    static GLuint black = 0;
    // The name is kept across calls, so it is tested in case the texture was deleted or its
    // context is gone; it is then made again.
    if (black == 0 || !glIsTexture(black)) {
        black = make_plain_texture(1, 1, GL_BGR);
        GLint previous_unpack = 0;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previous_unpack);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        const uint8_t pixel[3] = {0, 0, 0};
        GLint previous_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
        // The new texture has undefined content until this texel is written. The unpack buffer is
        // unbound above so that pixel is read as a client address.
        replace_texture_image(black, 1, 1, GL_BGR, pixel);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previous_unpack));
    }
    return black;
}

const stream_texture_source plain_source = {make_plain_texture, delete_plain_texture, plain_black_texture};

stream_texture_source& active_source()
{
    // A copy, so that setting another source leaves plain_source intact as the default.
    static stream_texture_source source = plain_source;
    return source;
}

std::atomic<bool> no_fence_forced{false};

}  // namespace

void set_stream_texture_source(const stream_texture_source& source)
{
    // Textures go back to whichever source is current at that moment, not to the one they came
    // from, so a change while textures are held hands them to the new source.
    active_source() = source;
}

const stream_texture_source& current_stream_texture_source()
{
    return active_source();
}

const stream_texture_source& default_stream_texture_source()
{
    return plain_source;
}

void qel_streamtexture::force_no_fence(bool forced)
{
    no_fence_forced.store(forced);
}

// The object keeps a reference to the heap manager for its whole life, so the manager that handed
// out the staging block is still there to take it back.
qel_streamtexture::qel_streamtexture() : heap(qel_heapmanager::get_instance())
{
    // Decided once per object. GLEW sets this flag in glewInit, so an object constructed earlier
    // would stay on the staging path for good.
    use_arb_sync = GLEW_ARB_sync && !no_fence_forced.load();
}

qel_streamtexture::~qel_streamtexture()
{
    // Must precede release_instance, because it returns the staging block through heap.
    release_all();
    qel_heapmanager::release_instance();
}

void qel_streamtexture::release_all()
{
    if (pbo[0] != 0 || pbo[1] != 0) {
        // Deleting a mapped buffer unmaps it.
        glDeleteBuffers(2, pbo);
    }
    pbo[0] = pbo[1] = 0;
    upload_pbo = map_pbo = 0;
    mapped.store(nullptr, std::memory_order_release);
    if (sync) {
        glDeleteSync(sync);
        sync = nullptr;
    }
    {
        // The producer copies into staging under this lock, so the block cannot be freed in the
        // middle of a copy.
        std::lock_guard<std::mutex> guard(lock);
        if (staging) {
            heap->cachefree(staging);
            staging = nullptr;
        }
    }
    if (tex != 0) {
        current_stream_texture_source().give_back(tex);
        tex = 0;
    }
    // Back to the starting value, so the first flip after init maps pbo[0] again.
    flip = true;
    width = height = byte_size = components = 0;
    uploaded.store(0, std::memory_order_release);
}

void qel_streamtexture::init(int new_width, int new_height, bool has_alpha, bool yuv)
{
    release_all();
    // For YUV a height of 1080 gives 8 * (1088 / 16) = 544 rows. The sum is done in 64 bits so
    // that a huge height cannot overflow.
    const int64_t texture_height = yuv ? 8 * ((static_cast<int64_t>(new_height) + 8) / 16) : new_height;
    // Tested with 4 bytes per texel even for BGR, so byte_size fits an int in either format:
    // 20000x30000 needs 2,400,000,000 and is refused. The object then stays empty, as release_all
    // left it.
    if (new_width <= 0 || new_height <= 0 ||
        static_cast<int64_t>(new_width) * texture_height * 4 > std::numeric_limits<int>::max()) {
        log_printf("qel_streamtexture::init - unusable frame size %dx%d", new_width, new_height);
        return;
    }
    yuv_layout = yuv;
    components = has_alpha ? 4 : 3;
    width = new_width;
    height = static_cast<int>(texture_height);
    byte_size = width * height * components;
    {
        std::lock_guard<std::mutex> guard(lock);
        staging = heap->cachemalloc(static_cast<size_t>(byte_size));
    }
    create_gl_objects();
    uploaded.store(0, std::memory_order_release);
}

void qel_streamtexture::create_gl_objects()
{
    tex = current_stream_texture_source().get(width, height, pixel_format());
    glGenBuffers(2, pbo);
    for (GLuint buffer : pbo) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, byte_size, nullptr, GL_DYNAMIC_DRAW);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Publishes the first mapped buffer; without it the producer would wait out its polls before
    // the first frame.
    do_buffer_flip();
}

void qel_streamtexture::do_buffer_flip()
{
    // The buffer that was mapped becomes the one to upload. The first call turns flip false and
    // maps pbo[0]; the second turns it true, uploads from pbo[0], which the producer has filled by
    // then, and maps pbo[1].
    flip = !flip;
    upload_pbo = flip ? pbo[0] : pbo[1];
    map_pbo = flip ? pbo[1] : pbo[0];

    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, upload_pbo);
    GLint is_mapped = GL_FALSE;
    glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_MAPPED, &is_mapped);
    // GL may not read from a buffer that is still mapped, so the producer's buffer is unmapped
    // before the texture copy.
    if (is_mapped) {
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    // Fresh storage lets the driver hand out new memory instead of waiting for the GPU to finish
    // reading the old content.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, map_pbo);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, byte_size, nullptr, GL_DYNAMIC_DRAW);
    void* pointer = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Published last, because the producer may start writing as soon as it sees the pointer. The
    // mapping stays valid while the buffer is unbound.
    mapped.store(pointer, std::memory_order_release);
}

int qel_streamtexture::wait_polls_for_buffer()
{
    // Polls are 1 ms apart, so this is about two frames' time: at a rate of 60, 1000 / 60 = 16,
    // hence 32 polls.
    return (1000 / read_framerate()) * 2;
}

bool qel_streamtexture::upload_data(const void* pixels, int byte_count, int frame_number)
{
    return copy_frame(pixels, byte_count);
}

bool qel_streamtexture::copy_frame(const void* pixels, int byte_count)
{
    if (!pixels || byte_count < 0 || byte_size <= 0 || are_uploads_stopped()) {
        return false;
    }
    // With a byte_size of 300, a count of 0 copies 300 bytes, 200 copies 200 and 500 copies 300.
    const size_t count = static_cast<size_t>(byte_count == 0 ? byte_size : std::min(byte_count, byte_size));

    // Null means the GUI thread has not yet taken the last filled buffer. On the staging path the
    // pointer is never cleared by a frame, so there is no wait and a newer frame overwrites an
    // older one.
    if (mapped.load(std::memory_order_acquire) == nullptr) {
        const int polls = wait_polls_for_buffer();
        for (int poll = 0; poll < polls && mapped.load(std::memory_order_acquire) == nullptr && !are_uploads_stopped();
             ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    {
        // The GUI thread gives the staging buffer back under the same lock: test it only here.
        std::lock_guard<std::mutex> guard(lock);
        if (staging) {
            std::memcpy(staging, pixels, count);
            uploaded.fetch_add(1, std::memory_order_acq_rel);
            return true;
        }
    }
    // Read again because the wait may have ended by running out of polls or by a stop; the frame
    // is then dropped.
    void* target = mapped.load(std::memory_order_acquire);
    if (!target) {
        return false;
    }
    std::memcpy(target, pixels, count);
    // Counted before the null is stored, so a GUI thread that sees the null also sees the count
    // and does not answer with black.
    uploaded.fetch_add(1, std::memory_order_acq_rel);
    // The buffer is full: the GUI thread may take it from here on.
    mapped.store(nullptr, std::memory_order_release);
    return true;
}

bool qel_streamtexture::upload_ready()
{
    if (use_arb_sync && sync) {
        glClientWaitSync(sync, 0, 0);
        glDeleteSync(sync);
        sync = nullptr;
    }
    return true;
}

qel_streamtexture::operator GLuint()
{
    return update_texture();
}

GLuint qel_streamtexture::update_texture()
{
    if (width == 0 || height == 0) {
        return 0;
    }
    // The texture frames go into; a ring without a frame waiting has none, and then the frame
    // stays where it is until the ring takes it.
    const GLuint target = texture();
    // The target is tested first, so a ring with no frame waiting leaves the filled buffer and the
    // fence untouched.
    if (target != 0 && upload_ready() && mapped.load(std::memory_order_acquire) == nullptr) {
        do_buffer_flip();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, upload_pbo);
        // The null is offset 0 in upload_pbo, which is bound here.
        replace_texture_image(target, width, height, pixel_format(), nullptr);
        // upload_ready has already deleted the previous fence, so this overwrites no live one.
        if (use_arb_sync) {
            sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
        // Also needed for the staging copy below, whose address would otherwise be taken as an
        // offset into the buffer.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    if (uploaded.load(std::memory_order_acquire) == 0 || target == 0) {
        return current_stream_texture_source().black();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        if (staging) {
            // Reached only once a frame was counted, so staging holds real pixels. Without fences
            // the block stays, and each call copies it again whether or not a new frame came.
            replace_texture_image(target, width, height, pixel_format(), staging);
            if (use_arb_sync) {
                // From now on frames travel through the two buffers.
                heap->cachefree(staging);
                staging = nullptr;
            }
        }
    }
    return target;
}

GLuint qel_streamtexture::texture()
{
    return tex;
}

bool qel_streamtexture::staging_in_use()
{
    std::lock_guard<std::mutex> guard(lock);
    return staging != nullptr;
}

qel_ringstreamtexture::~qel_ringstreamtexture()
{
    // release_queued_textures takes this lock again, which works because it is recursive. The base
    // destructor then gives back the plain texture.
    std::lock_guard<std::recursive_mutex> guard(ring_lock);
    for (auto& entry : frame_textures) {
        current_stream_texture_source().give_back(entry.second.texture);
    }
    frame_textures.clear();
    release_queued_textures();
}

bool qel_ringstreamtexture::upload_data(const void* pixels, int byte_count, int frame_number)
{
    return upload_data_at(pixels, byte_count, frame_number, current_place());
}

bool qel_ringstreamtexture::upload_data_at(const void* pixels, int byte_count, int frame_number, int taken_at)
{
    if (is_ring_off()) {
        return copy_frame(pixels, byte_count);
    }
    // There is room for one undelivered frame number, so the producer waits for the GUI thread to
    // clear it; overwriting it would file the pixels under the wrong number.
    for (int poll = 0; pending_frame.load(std::memory_order_acquire) != no_frame; ++poll) {
        if (poll >= 2000 || are_uploads_stopped()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The frame number is published only once the frame is in: the GUI thread that sees it must
    // find that frame's pixels, not the previous ones.
    if (!copy_frame(pixels, byte_count)) {
        return false;
    }
    // Can be relaxed because the release store of the frame number follows: whoever reads that
    // number with acquire also sees this place.
    pending_place.store(taken_at, std::memory_order_relaxed);
    pending_frame.store(frame_number, std::memory_order_release);
    return true;
}

void qel_ringstreamtexture::release_queued_textures()
{
    std::lock_guard<std::recursive_mutex> guard(ring_lock);
    while (!release_queue.empty()) {
        current_stream_texture_source().give_back(release_queue.front().texture);
        release_queue.pop();
    }
}

qel_ringstreamtexture::operator GLuint()
{
    release_queued_textures();
    return update_texture();
}

GLuint qel_ringstreamtexture::texture()
{
    if (is_ring_off()) {
        return qel_streamtexture::texture();
    }
    std::lock_guard<std::recursive_mutex> guard(ring_lock);
    const int frame = pending_frame.load(std::memory_order_acquire);
    if (frame == no_frame) {
        return 0;
    }
    // Creates an empty entry for a new number. A frame delivered again under the same number
    // reuses its texture and keeps its first creation time.
    frame_texture& entry = frame_textures[frame];
    if (entry.texture == 0) {
        entry.texture = current_stream_texture_source().get(get_width(), get_height(), pixel_format());
        entry.frame_number = frame;
        entry.created = frame_time.load(std::memory_order_acquire);
    }
    return entry.texture;
}

void qel_ringstreamtexture::trim()
{
    std::lock_guard<std::recursive_mutex> guard(ring_lock);
    // At most one texture is retired per call, and the last one is kept whatever the capacity.
    if (frame_textures.size() <= 1 || static_cast<int>(frame_textures.size()) <= capacity) {
        return;
    }
    auto oldest = frame_textures.begin();
    for (auto it = frame_textures.begin(); it != frame_textures.end(); ++it) {
        // The strict comparison keeps the lowest frame number among entries created at the same
        // time.
        if (it->second.created < oldest->second.created) {
            oldest = it;
        }
    }
    if (has_last_texture && oldest->second.texture == last_texture) {
        has_last_texture = false;
        last_texture = 0;
    }
    release_queue.push(oldest->second);
    frame_textures.erase(oldest);
}

GLuint qel_ringstreamtexture::texture_for_frame(int frame_number, int look_ahead)
{
    // Grows only: a look-ahead of 3 or -3 gives at least 4 textures, and a later 1 does not shrink
    // it.
    capacity = std::max(capacity, std::abs(look_ahead) + 1);
    trim();
    if (is_ring_off()) {
        return update_texture();
    }
    std::lock_guard<std::recursive_mutex> guard(ring_lock);
    const int delivered = pending_frame.load(std::memory_order_acquire);
    if (delivered != no_frame) {
        const bool from_current_place = pending_place.load(std::memory_order_relaxed) == current_place();
        // Files the frame under its number, which texture() reads from pending_frame; that must
        // therefore be cleared only afterwards. Clearing it lets the producer go on.
        this->operator GLuint();
        pending_frame.store(no_frame, std::memory_order_release);
        // The frame just taken in stands in for frames the producer has not delivered yet, so
        // a consumer that runs ahead of the producer keeps the newest picture instead of black.
        // A frame from before a seek does not: it would flash a picture from the old place
        // before the one asked for.
        const auto taken = frame_textures.find(delivered);
        if (from_current_place && taken != frame_textures.end() && taken->second.texture != 0) {
            last_texture = taken->second.texture;
            has_last_texture = true;
        }
    }
    const auto found = frame_textures.find(frame_number);
    if (found != frame_textures.end() && found->second.texture != 0) {
        last_texture = found->second.texture;
        has_last_texture = true;
        return last_texture;
    }
    // If 15 is asked for and only 12 has come in, from the current place, the texture of 12 is
    // returned.
    return has_last_texture ? last_texture : current_stream_texture_source().black();
}
