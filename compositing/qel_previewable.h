#pragma once
// Objects with a preview picture: tracks, layers, clips and the renderer keep a 128 x 128 texture
// showing a shrunken copy of their current image, which panels draw and which remote clients may
// ask for as a small JPEG picture (the "preview" request). All previews are drawn through one
// framebuffer object shared by every previewable. GUI thread only (GL context current for the
// drawing operations).

#include <GL/glew.h>

#include <string>

namespace osc {
class ReceivedMessage;
}

class qel_previewable {
public:
    static constexpr int preview_size = 128;

    qel_previewable();
    // The last previewable takes the shared framebuffer object with it; the preview texture goes
    // back to the texture pool.
    virtual ~qel_previewable();
    qel_previewable(const qel_previewable&) = delete;
    qel_previewable& operator=(const qel_previewable&) = delete;

    // The owner renders its current image and calls update_preview with it.
    virtual void render_preview() = 0;

    // The preview texture: the pool's black texture before the first update; else the preview's
    // own texture (made again when it is no longer a GL texture).
    GLuint get_preview_texture();
    // Draws the whole source texture shrunk into the preview; the pool's black texture and 0 change
    // nothing.
    void update_preview(GLuint source);
    // Answers a remote "preview" request: render_preview, then the part of the preview that holds
    // image (maxU x maxV of it, from the lower left) as a JPEG of at most 4096 bytes where the
    // quality ladder allows, in a "/qel/reply" bundle with the request's id and address. Nothing
    // is sent when the preview was never updated.
    void send_preview_reply(const osc::ReceivedMessage& message, const std::string& id, double max_u, double max_v);

    int get_preview_width() const { return preview_width; }
    int get_preview_height() const { return preview_height; }
    // Number of live previewables; whether the shared framebuffer object exists.
    static int get_preview_users();
    static bool has_shared_framebuffer();

private:
    int preview_width = 0;
    int preview_height = 0;
    GLuint preview_texture = 0;
};

// The JPEG of a preview's image part: the lower-left max_u x max_v of a 128 x 128 BGR picture
// (rows bottom first), encoded at falling quality until it fits 4096 bytes (the last try is kept
// when none does). Empty when the picture cannot be made.
std::string encode_preview_jpeg(const unsigned char* bgr_rows, double max_u, double max_v);
