#pragma once
// Wrappers of the framebuffer-object extension. Every operation that needs the framebuffer bound
// binds it only for its own duration and then restores the binding that was current before, so
// they can be used in the middle of other rendering. GUI thread only, with the GL context current.

#include <GL/glew.h>

class FramebufferObject {
public:
    // Generates the framebuffer name and binds it once (restoring the previous binding) so that
    // the object exists in the driver.
    FramebufferObject();
    virtual ~FramebufferObject();
    FramebufferObject(const FramebufferObject&) = delete;
    FramebufferObject& operator=(const FramebufferObject&) = delete;

    // Attaches a texture: the 1D call for GL_TEXTURE_1D, the 3D call (with z_slice) for
    // GL_TEXTURE_3D, the 2D call for every other target (2D, rectangle, cube faces).
    virtual void attach_texture(GLenum tex_target, GLuint tex_id, GLenum attachment = GL_COLOR_ATTACHMENT0_EXT,
                                int mip_level = 0, int z_slice = 0);
    virtual void attach_renderbuffer(GLuint buffer_id, GLenum attachment = GL_COLOR_ATTACHMENT0_EXT);

    // Binds this framebuffer and leaves it bound.
    void bind();
    // Binds framebuffer 0: drawing goes to the window again.
    static void disable();

    // Detaches whatever is attached at the attachment point; nothing when it is empty.
    void unbind_attachment(GLenum attachment);

    // The attached object's type and name; 0 when the framebuffer has no attachment at all.
    GLenum get_attached_type(GLenum attachment);
    GLuint get_attached_id(GLenum attachment);
    // Parameters of an attached texture; 0 when the query yields nothing.
    int get_attached_mip_level(GLenum attachment);
    int get_attached_cube_face(GLenum attachment);
    int get_attached_z_slice(GLenum attachment);

    GLuint get_id() const { return fbo_id; }
    static int get_max_color_attachments();

private:
    void guarded_bind();
    void guarded_unbind();
    int attachment_parameter(GLenum attachment, GLenum pname);

    GLuint fbo_id = 0;
    GLuint saved_binding = 0;
};

class Renderbuffer {
public:
    Renderbuffer();
    Renderbuffer(GLenum internal_format, int width, int height);
    ~Renderbuffer();
    Renderbuffer(const Renderbuffer&) = delete;
    Renderbuffer& operator=(const Renderbuffer&) = delete;

    void bind();
    void unbind();

    // Allocates storage; a size above the driver's limit is refused (message on the standard
    // error stream) and leaves the buffer without storage. The render buffer binding is restored.
    void set_storage(GLenum internal_format, int width, int height);

    GLuint get_id() const { return buffer_id; }
    static int get_max_size();

private:
    GLuint buffer_id = 0;
};
