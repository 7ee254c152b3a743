/*
 * Wraps framebuffer objects and renderbuffers of the GL EXT extension, each wrapper owning one GL
 * name from constructor to destructor. The attach, detach and query methods for a framebuffer's
 * attachments bind it, do their work and put the previous binding back, so a caller's render
 * target survives them. By contrast, bind and disable change the binding and leave it so. The
 * previous binding is kept in a single field, so guarded pairs on one object must not be nested.
 * The calls need a current GL context.
 */
#include "shell/framebuffer_object.h"

#include <cstdio>

namespace {

GLuint current_framebuffer()
{
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    return static_cast<GLuint>(binding);
}

GLuint current_renderbuffer()
{
    GLint binding = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &binding);
    return static_cast<GLuint>(binding);
}

}  // namespace

FramebufferObject::FramebufferObject()
{
    glGenFramebuffersEXT(1, &fbo_id);
    // Generating only reserves a name; the framebuffer object comes into being when the name is
    // first bound, hence this otherwise empty pair.
    guarded_bind();
    guarded_unbind();
}

FramebufferObject::~FramebufferObject()
{
    glDeleteFramebuffersEXT(1, &fbo_id);
}

// Remembers the current binding and skips the bind when this framebuffer is already current.
void FramebufferObject::guarded_bind()
{
    saved_binding = current_framebuffer();
    if (saved_binding != fbo_id) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_id);
    }
}

// Relies on the binding saved by the guarded_bind before it. The same comparison is made again, so
// the binding is restored only if it was changed.
void FramebufferObject::guarded_unbind()
{
    if (saved_binding != fbo_id) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, saved_binding);
    }
}

void FramebufferObject::bind()
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_id);
}

// Binds 0, the window system's own framebuffer, whatever was bound before.
void FramebufferObject::disable()
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void FramebufferObject::attach_texture(GLenum tex_target, GLuint tex_id, GLenum attachment, int mip_level, int z_slice)
{
    guarded_bind();
    if (tex_target == GL_TEXTURE_1D) {
        glFramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_1D, tex_id, mip_level);
    } else if (tex_target == GL_TEXTURE_3D) {
        glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_3D, tex_id, mip_level, z_slice);
    } else {
        // Takes the remaining targets, single cube map faces among them, which is why tex_target
        // is passed on. The z_slice matters for 3D textures only.
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, tex_target, tex_id, mip_level);
    }
    guarded_unbind();
}

void FramebufferObject::attach_renderbuffer(GLuint buffer_id, GLenum attachment)
{
    guarded_bind();
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, buffer_id);
    guarded_unbind();
}

// Asks first what is attached, because textures and renderbuffers are detached by different calls.
// An empty attachment point is left alone.
void FramebufferObject::unbind_attachment(GLenum attachment)
{
    guarded_bind();
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT,
                                             &type);
    switch (type) {
    case GL_NONE:
        break;
    case GL_TEXTURE:
        // With texture 0 GL ignores the target and level, so this detaches a texture of whatever
        // kind.
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, 0, 0);
        break;
    case GL_RENDERBUFFER_EXT:
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, 0);
        break;
    default:
        std::fprintf(stderr, "FramebufferObject::unbind_attachment ERROR: Unknown attached resource type\n");
        break;
    }
    guarded_unbind();
}

// Asks the framebuffer bound at the moment, which need not be this one, so it belongs between
// guarded_bind and guarded_unbind.
int FramebufferObject::attachment_parameter(GLenum attachment, GLenum pname)
{
    GLint value = 0;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, pname, &value);
    return value;
}

GLenum FramebufferObject::get_attached_type(GLenum attachment)
{
    guarded_bind();
    GLenum type = 0;
    // A framebuffer with nothing attached reports this status; the query is then skipped and the
    // result stays 0, the value of GL_NONE. Other incomplete states are still queried.
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT) {
        type = static_cast<GLenum>(attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT));
    }
    guarded_unbind();
    return type;
}

GLuint FramebufferObject::get_attached_id(GLenum attachment)
{
    guarded_bind();
    GLuint id = 0;
    // The name is asked for only once the type shows that something is attached. Texture and
    // renderbuffer names are separate number ranges, so get_attached_type is needed to tell which
    // kind the result belongs to.
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT &&
        attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT) != GL_NONE) {
        id = static_cast<GLuint>(attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT));
    }
    guarded_unbind();
    return id;
}

// The texture parameters are only asked of an attached texture: for anything else the driver has
// no answer and would leave an error behind for the next caller of glGetError.
int FramebufferObject::get_attached_mip_level(GLenum attachment)
{
    guarded_bind();
    int value = 0;
    // A result of 0 may mean level 0, a renderbuffer or nothing attached.
    if (attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT) == GL_TEXTURE) {
        value = attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT);
    }
    guarded_unbind();
    return value;
}

int FramebufferObject::get_attached_cube_face(GLenum attachment)
{
    guarded_bind();
    int value = 0;
    if (attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT) == GL_TEXTURE) {
        // Gives a face target such as GL_TEXTURE_CUBE_MAP_POSITIVE_X, or 0 when the texture is no
        // cube map.
        value = attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT);
    }
    guarded_unbind();
    return value;
}

int FramebufferObject::get_attached_z_slice(GLenum attachment)
{
    guarded_bind();
    int value = 0;
    if (attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT) == GL_TEXTURE) {
        // Slice 0 reads the same as no texture, as with the mip level.
        value = attachment_parameter(attachment, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT);
    }
    guarded_unbind();
    return value;
}

// A limit of the GL implementation, not of this object: a result of 8 allows GL_COLOR_ATTACHMENT0
// to 7.
int FramebufferObject::get_max_color_attachments()
{
    GLint value = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &value);
    return value;
}

Renderbuffer::Renderbuffer()
{
    glGenRenderbuffersEXT(1, &buffer_id);
}

// Delegating first makes sure the name exists before set_storage binds it.
Renderbuffer::Renderbuffer(GLenum internal_format, int width, int height) : Renderbuffer()
{
    set_storage(internal_format, width, height);
}

Renderbuffer::~Renderbuffer()
{
    glDeleteRenderbuffersEXT(1, &buffer_id);
}

void Renderbuffer::bind()
{
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffer_id);
}

void Renderbuffer::unbind()
{
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void Renderbuffer::set_storage(GLenum internal_format, int width, int height)
{
    const int max_size = get_max_size();
    // Tested before anything is bound, so a refused size leaves both binding and storage as they
    // were. With a limit of 4096, 4096 passes and 4097 is refused.
    if (width > max_size || height > max_size) {
        std::fprintf(stderr, "Renderbuffer::Renderbuffer() ERROR:\n\t");
        std::fprintf(stderr, "Size too big (%d, %d)\n", width, height);
        return;
    }
    // Storage can only be given to the bound renderbuffer, so this one is bound for the call and
    // the previous one put back, unless it was current already.
    const GLuint previous = current_renderbuffer();
    if (previous != buffer_id) {
        bind();
    }
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal_format, width, height);
    if (previous != buffer_id) {
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, previous);
    }
}

int Renderbuffer::get_max_size()
{
    GLint value = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &value);
    return value;
}
