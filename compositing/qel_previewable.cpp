/*
 * Keeps a small preview texture for each object and turns it into a JPEG reply on request.
 * update_preview draws a source texture into it through one framebuffer object that is shared by
 * the objects and made on first use. send_preview_reply has the owner render, reads the texture
 * back and hands the pixels to encode_preview_jpeg. A preview size of 0 means that no picture has
 * arrived yet, and both the texture lookup and the reply test for it. The count of live objects
 * decides when the shared framebuffer object goes, so the last destructor still needs the GL
 * context.
 */
#include "compositing/qel_previewable.h"

#include "compositing/remote_reply.h"
#include "compositing/viewport_keeper.h"
#include "media/qel_texturepool.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_state.h"
#include "shell/qel_heapmanager.h"

#include <FreeImage.h>
// The image library poses as the system's window header; files batched after this one read the
// toolkit.
#undef _WINDOWS_
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstring>
#include <memory>

namespace {

int preview_users = 0;
std::unique_ptr<FramebufferObject> shared_preview_fbo;

// Made at the first call because framebuffer objects need a current GL context, which static
// initialisation could not count on.
FramebufferObject& shared_framebuffer()
{
    if (!shared_preview_fbo) {
        shared_preview_fbo = std::make_unique<FramebufferObject>();
    }
    return *shared_preview_fbo;
}

// FreeImage's JPEG flags from good to bad quality.
const int jpeg_quality_ladder[] = {JPEG_QUALITYGOOD, JPEG_QUALITYNORMAL, JPEG_QUALITYAVERAGE, JPEG_QUALITYBAD};
constexpr size_t jpeg_size_goal = 4096;

// Returns an empty string when opening, saving to or acquiring the memory stream fails.
std::string encode_jpeg(FIBITMAP* picture, int flags)
{
    FIMEMORY* stream = FreeImage_OpenMemory();
    if (!stream) {
        return std::string();
    }
    std::string bytes;
    if (FreeImage_SaveToMemory(FIF_JPEG, picture, stream, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(stream, &data, &size) && data) {
            // The acquired bytes belong to the stream and go away when it is closed, so they are
            // copied first.
            bytes.assign(reinterpret_cast<const char*>(data), size);
        }
    }
    FreeImage_CloseMemory(stream);
    return bytes;
}

}  // namespace

qel_previewable::qel_previewable()
{
    ++preview_users;
}

qel_previewable::~qel_previewable()
{
    --preview_users;
    if (preview_users == 0) {
        shared_preview_fbo.reset();
    }
    if (preview_texture != 0) {
        release_texture(preview_texture);
    }
}

int qel_previewable::get_preview_users()
{
    return preview_users;
}

bool qel_previewable::has_shared_framebuffer()
{
    return shared_preview_fbo != nullptr;
}

GLuint qel_previewable::get_preview_texture()
{
    if (preview_width == 0 || preview_height == 0) {
        return pool_black_texture();
    }
    // The name may have been deleted since the last call. A replacement holds no preview until
    // update_preview draws into it.
    if (preview_texture == 0 || !glIsTexture(preview_texture)) {
        preview_texture = get_texture(preview_width, preview_height, texture_kind_long_lived, texture_type_plain, GL_RGBA8);
    }
    return preview_texture;
}

void qel_previewable::update_preview(GLuint source)
{
    if (source == 0 || source == pool_black_texture()) {
        return;
    }
    // The sizes start at 0 and are set nowhere else, so the first accepted source is the one that
    // gets in here. This has to come before get_preview_texture below, which would otherwise
    // return the pool's black texture as the target and have it drawn over.
    if (preview_width != preview_size || preview_height != preview_size) {
        preview_width = preview_size;
        preview_height = preview_size;
        if (preview_texture != 0) {
            release_texture(preview_texture);
        }
    }
    const viewport_keeper viewport;
    // The caller may be drawing into a framebuffer of its own, so the present binding is noted and
    // put back at the end instead of 0.
    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
    gl_buffer_state state;
    push_gl_state(state);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    FramebufferObject& fbo = shared_framebuffer();
    const GLuint target = get_preview_texture();
    fbo.bind();
    fbo.attach_texture(GL_TEXTURE_2D, target, GL_COLOR_ATTACHMENT0_EXT, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glViewport(0, 0, preview_size, preview_size);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, source);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_POLYGON);
    // The whole source is drawn, unused border included: an image that fills 0.75 of the source's
    // width fills 96 of the 128 preview pixels. encode_preview_jpeg later cuts the rest away.
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    // GL keeps a deleted texture alive while an unbound framebuffer object still has it attached,
    // so the target is detached before the shared object is left.
    fbo.attach_texture(GL_TEXTURE_2D, 0, GL_COLOR_ATTACHMENT0_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_framebuffer));
    pop_gl_state(state);
}

std::string encode_preview_jpeg(const unsigned char* bgr_rows, double max_u, double max_v)
{
    FIBITMAP* full = FreeImage_Allocate(qel_previewable::preview_size, qel_previewable::preview_size, 24);
    if (!full) {
        return std::string();
    }
    const size_t row_bytes = qel_previewable::preview_size * 3;
    for (int y = 0; y < qel_previewable::preview_size; ++y) {
        std::memcpy(FreeImage_GetScanLine(full, y), bgr_rows + row_bytes * y, row_bytes);
    }
    const int size = qel_previewable::preview_size;
    // FreeImage_Copy counts from the top while the image part lies at the bottom: max_v 0.75 gives
    // top 32 and keeps the lower 96 rows, and max_u 0.5 keeps the left 64 columns.
    const int top = size - static_cast<int>(max_v * size);
    const int right = static_cast<int>(max_u * size);
    FIBITMAP* cropped = FreeImage_Copy(full, 0, top, right, size);
    FreeImage_Unload(full);
    if (!cropped) {
        return std::string();
    }
    std::string jpeg;
    for (int flags : jpeg_quality_ladder) {
        // Each try starts from the uncompressed bitmap, so losses do not add up. A failed encoding
        // gives 0 bytes, which also meets the goal and ends the loop.
        jpeg = encode_jpeg(cropped, flags);
        if (jpeg.size() <= jpeg_size_goal) {
            break;
        }
    }
    FreeImage_Unload(cropped);
    return jpeg;
}

void qel_previewable::send_preview_reply(const osc::ReceivedMessage& message, const std::string& id, double max_u,
                                         double max_v)
{
    render_preview();
    // The owner may have had no picture to pass on. An earlier preview is then sent as it stands;
    // without one there is no reply.
    if (preview_width == 0 || preview_height == 0) {
        return;
    }
    singleton_ref<qel_heapmanager> heap;
    // This is 128 x 128 x 3 = 49152 bytes, exactly what encode_preview_jpeg reads by its fixed
    // size.
    const size_t bytes = static_cast<size_t>(preview_width) * preview_height * 3;
    auto* pixels = static_cast<unsigned char*>(heap->cachemalloc(bytes));
    if (!pixels) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, get_preview_texture());
    // The rows have to arrive without padding, since encode_preview_jpeg steps through them by 384
    // bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::string jpeg = encode_preview_jpeg(pixels, max_u, max_v);
    heap->cachefree(pixels);
    const std::string address = message.AddressPattern() ? message.AddressPattern() : "";
    send_reply_bundle(id, address, jpeg.size() * 2, [&](osc::OutboundPacketStream& stream) {
        stream << osc::Blob(jpeg.data(), static_cast<osc::osc_bundle_element_size_t>(jpeg.size()));
    });
}
