/*
 * Checks the framebuffer and renderbuffer wrappers against a real OpenGL context by querying GL
 * after each step. The tests attach textures and renderbuffers, then look at the current binding,
 * the attachment queries and the pixels that drawing leaves in a texture. Bindings are global to
 * the context, so much of the checking is that a wrapper call puts back what the caller had bound.
 * Renderbuffer storage is tested both within and beyond the size limit.
 */
#include "shell/framebuffer_object.h"

#include "tests/support/gl_test_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// glGetIntegerv writes signed values, so the name is cast back to the unsigned type that get_id()
// is compared with.
GLuint bound_framebuffer()
{
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    return static_cast<GLuint>(binding);
}

GLuint bound_renderbuffer()
{
    GLint binding = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &binding);
    return static_cast<GLuint>(binding);
}

// Owns the textures a test creates and clears the bindings it leaves behind. A test that generates
// a texture itself has to add the name to textures, or it is not deleted.
class framebuffer_object_test : public gl_test {
protected:
    void TearDown() override
    {
        // Everything is unbound first, then the textures are deleted, and the base class is torn
        // down last because these calls need its context.
        FramebufferObject::disable();
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_3D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        if (!textures.empty()) {
            glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        }
        gl_test::TearDown();
    }

    // Makes a square RGBA texture, records it for deletion in TearDown and leaves the 2D binding
    // at 0. The filters are set because the default minifying filter expects mipmaps, and a
    // texture with only level 0 would be incomplete for sampling.
    GLuint make_texture_2d(int size, bool mipmaps = false)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        textures.push_back(texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // With mipmaps, size 64 gives seven levels, 64 down to 1; without them the loop ends after
        // level 0. The null pointer allocates storage with undefined content.
        for (int level = 0, edge = size; edge >= 1 && (level == 0 || mipmaps); ++level, edge /= 2) {
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, edge, edge, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    std::vector<GLuint> textures;
};

// Every guarded operation leaves the framebuffer binding as the caller had it: another
// framebuffer, the window (0), or this very framebuffer (nested use must not unbind it).
TEST_F(framebuffer_object_test, guarded_operations_restore_the_callers_binding)
{
    FramebufferObject other;
    FramebufferObject fbo;
    EXPECT_NE(fbo.get_id(), 0u);
    EXPECT_NE(fbo.get_id(), other.get_id());
    const GLuint color = make_texture_2d(64);
    Renderbuffer depth(GL_DEPTH_COMPONENT24, 64, 64);

    // The order matters: the attach calls come first so that the queries have a colour texture to
    // find, and the depth buffer is detached only after it was attached. The list runs once for
    // each prior binding, so the attachments are made again in each pass.
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"attach_texture", [&] { fbo.attach_texture(GL_TEXTURE_2D, color); }},
        {"attach_renderbuffer", [&] { fbo.attach_renderbuffer(depth.get_id(), GL_DEPTH_ATTACHMENT_EXT); }},
        {"get_attached_type", [&] { EXPECT_EQ(fbo.get_attached_type(GL_COLOR_ATTACHMENT0_EXT), GLenum(GL_TEXTURE)); }},
        {"get_attached_id", [&] { EXPECT_EQ(fbo.get_attached_id(GL_COLOR_ATTACHMENT0_EXT), color); }},
        {"get_attached_mip_level", [&] { EXPECT_EQ(fbo.get_attached_mip_level(GL_COLOR_ATTACHMENT0_EXT), 0); }},
        {"get_attached_cube_face", [&] { fbo.get_attached_cube_face(GL_COLOR_ATTACHMENT0_EXT); }},
        {"get_attached_z_slice", [&] { EXPECT_EQ(fbo.get_attached_z_slice(GL_COLOR_ATTACHMENT0_EXT), 0); }},
        {"unbind_attachment", [&] { fbo.unbind_attachment(GL_DEPTH_ATTACHMENT_EXT); }},
        {"construction", [&] { FramebufferObject scratch; }},
    };
    const std::vector<std::pair<std::string, GLuint>> prior_bindings = {
        {"another framebuffer", other.get_id()}, {"the window", 0u}, {"the same framebuffer", fbo.get_id()}};

    for (const auto& prior : prior_bindings) {
        for (const auto& operation : operations) {
            // The binding is set anew before each operation, so one that fails to restore it does
            // not spoil the check of the next.
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, prior.second);
            operation.second();
            EXPECT_EQ(bound_framebuffer(), prior.second) << operation.first << " with " << prior.first << " bound";
        }
    }
    // GL keeps an error recorded until it is read, so one check here covers all the calls above.
    EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
}

// Drawing with the framebuffer bound lands in the attached texture, and disable() sends drawing
// back to the window's framebuffer.
TEST_F(framebuffer_object_test, renders_into_the_attached_texture)
{
    const GLuint color = make_texture_2d(64);
    // The depth buffer has the same 64 x 64 size as the texture, because EXT framebuffers need
    // equally sized attachments to be complete.
    Renderbuffer depth(GL_DEPTH_COMPONENT24, 64, 64);
    FramebufferObject fbo;
    fbo.attach_texture(GL_TEXTURE_2D, color);
    fbo.attach_renderbuffer(depth.get_id(), GL_DEPTH_ATTACHMENT_EXT);

    fbo.bind();
    ASSERT_EQ(bound_framebuffer(), fbo.get_id());
    ASSERT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
    // Viewport and projection make one unit equal one pixel, so the rectangle from 0 to 32 covers
    // exactly columns 0 to 31.
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Texturing is turned off so that the plain colour reaches the framebuffer unmodified.
    glDisable(GL_TEXTURE_2D);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4ub(255, 0, 0, 255);
    glRecti(0, 0, 32, 64);  // left half red
    FramebufferObject::disable();
    EXPECT_EQ(bound_framebuffer(), 0u);

    const std::vector<uint8_t> pixels = read_texture_image(color, GL_RGBA, 64, 64);
    // A short read must stop the test here, since the lambda below indexes up to the last of these
    // bytes.
    ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
    const auto pixel = [&](int x, int y) {
        // Rows are stored one after another, four bytes a pixel: (31, 63) starts at (63 * 64 + 31)
        // * 4 = 16252.
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 64 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // Columns 31 and 32 lie on either side of the red and blue edge, so a shift of one pixel would
    // fail.
    EXPECT_EQ(pixel(5, 10), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(31, 63), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(32, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(63, 40), (std::vector<int>{0, 0, 255, 255}));
}

// What the attachment queries report for each kind of attachment, and detaching each kind.
TEST_F(framebuffer_object_test, attachment_queries_and_detaching)
{
    FramebufferObject fbo;
    // No attachment at all: type and name answer 0.
    EXPECT_EQ(fbo.get_attached_type(GL_COLOR_ATTACHMENT0_EXT), 0u);
    EXPECT_EQ(fbo.get_attached_id(GL_COLOR_ATTACHMENT0_EXT), 0u);
    EXPECT_EQ(fbo.get_attached_mip_level(GL_COLOR_ATTACHMENT0_EXT), 0);

    const GLuint mipmapped = make_texture_2d(64, true);
    // Level 2 of a 64 texture is its 16 x 16 image, and the query must give back the level and not
    // the size.
    fbo.attach_texture(GL_TEXTURE_2D, mipmapped, GL_COLOR_ATTACHMENT0_EXT, 2);
    EXPECT_EQ(fbo.get_attached_type(GL_COLOR_ATTACHMENT0_EXT), GLenum(GL_TEXTURE));
    EXPECT_EQ(fbo.get_attached_id(GL_COLOR_ATTACHMENT0_EXT), mipmapped);
    EXPECT_EQ(fbo.get_attached_mip_level(GL_COLOR_ATTACHMENT0_EXT), 2);
    // An empty attachment point of a framebuffer that has others.
    EXPECT_EQ(fbo.get_attached_type(GL_COLOR_ATTACHMENT1_EXT), GLenum(GL_NONE));

    GLuint cube = 0;
    glGenTextures(1, &cube);
    textures.push_back(cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    // The six face targets are consecutive values starting at POSITIVE_X, so adding the index
    // reaches each one; NEGATIVE_Y is index 3.
    for (int face = 0; face < 6; ++face) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    // The face is chosen by the target itself, which is why the face query returns that same
    // constant.
    fbo.attach_texture(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, cube, GL_COLOR_ATTACHMENT1_EXT);
    EXPECT_EQ(fbo.get_attached_cube_face(GL_COLOR_ATTACHMENT1_EXT), GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    EXPECT_EQ(fbo.get_attached_id(GL_COLOR_ATTACHMENT1_EXT), cube);

    GLuint volume = 0;
    glGenTextures(1, &volume);
    textures.push_back(volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 16, 16, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // The last two arguments are mip level 0 and slice 5; the volume has 8 slices, so 0 to 7 are
    // valid.
    fbo.attach_texture(GL_TEXTURE_3D, volume, GL_COLOR_ATTACHMENT2_EXT, 0, 5);
    EXPECT_EQ(fbo.get_attached_z_slice(GL_COLOR_ATTACHMENT2_EXT), 5);

    // The attachments here differ in size, which does not matter because this test only queries
    // them and draws nothing.
    Renderbuffer depth(GL_DEPTH_COMPONENT24, 64, 64);
    fbo.attach_renderbuffer(depth.get_id(), GL_DEPTH_ATTACHMENT_EXT);
    EXPECT_EQ(fbo.get_attached_type(GL_DEPTH_ATTACHMENT_EXT), GLenum(GL_RENDERBUFFER_EXT));
    EXPECT_EQ(fbo.get_attached_id(GL_DEPTH_ATTACHMENT_EXT), depth.get_id());
    // A renderbuffer has no mip levels, so the query answers 0 for it.
    EXPECT_EQ(fbo.get_attached_mip_level(GL_DEPTH_ATTACHMENT_EXT), 0);

    // Detaching an empty point changes nothing and says nothing.
    testing::internal::CaptureStderr();
    fbo.unbind_attachment(GL_COLOR_ATTACHMENT3_EXT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fbo.get_attached_id(GL_COLOR_ATTACHMENT0_EXT), mipmapped);
    EXPECT_EQ(fbo.get_attached_id(GL_DEPTH_ATTACHMENT_EXT), depth.get_id());

    // One call must detach a 2D texture, a cube face, a volume slice and a renderbuffer alike.
    // After the last one the framebuffer is as empty as at the start.
    for (GLenum attachment : {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_COLOR_ATTACHMENT2_EXT,
                              GL_DEPTH_ATTACHMENT_EXT}) {
        fbo.unbind_attachment(attachment);
        EXPECT_EQ(fbo.get_attached_id(attachment), 0u) << attachment;
    }
    EXPECT_EQ(fbo.get_attached_type(GL_COLOR_ATTACHMENT0_EXT), 0u);
    // The test uses colour attachment points 0 to 3, so at least four have to exist.
    EXPECT_GE(FramebufferObject::get_max_color_attachments(), 4);
    EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
}

// Renderbuffer parameters can only be read through the binding, so the buffer is bound for the
// query and the previous one put back. Without that, the binding checks around these calls would
// see this helper's change.
int renderbuffer_parameter(GLuint buffer, GLenum pname)
{
    const GLuint previous = bound_renderbuffer();
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffer);
    GLint value = 0;
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, pname, &value);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, previous);
    return value;
}

TEST_F(framebuffer_object_test, renderbuffer_storage_keeps_the_binding_and_refuses_oversize)
{
    Renderbuffer bound;
    bound.bind();
    // Giving a second buffer its storage needs a bind inside the constructor, and bound has to be
    // the current buffer again afterwards.
    Renderbuffer sized(GL_RGBA8, 64, 32);
    EXPECT_EQ(bound_renderbuffer(), bound.get_id());
    EXPECT_EQ(renderbuffer_parameter(sized.get_id(), GL_RENDERBUFFER_WIDTH_EXT), 64);
    EXPECT_EQ(renderbuffer_parameter(sized.get_id(), GL_RENDERBUFFER_HEIGHT_EXT), 32);

    // Storage for the bound buffer itself keeps it bound.
    bound.set_storage(GL_RGBA8, 16, 16);
    EXPECT_EQ(bound_renderbuffer(), bound.get_id());
    EXPECT_EQ(renderbuffer_parameter(bound.get_id(), GL_RENDERBUFFER_WIDTH_EXT), 16);
    // With the binding at 0, the loop below can tell whether a refused request left its buffer
    // bound.
    bound.unbind();
    EXPECT_EQ(bound_renderbuffer(), 0u);

    const int max_size = Renderbuffer::get_max_size();
    ASSERT_GT(max_size, 0);
    // Width and height are each taken one past the limit on their own, so a check of only one of
    // them would fail.
    for (const auto& size : std::vector<std::pair<int, int>>{{max_size + 1, 16}, {16, max_size + 1}}) {
        Renderbuffer refused;
        testing::internal::CaptureStderr();
        refused.set_storage(GL_RGBA8, size.first, size.second);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Renderbuffer::Renderbuffer() ERROR:\n\tSize too big (" +
                                                               std::to_string(size.first) + ", " +
                                                               std::to_string(size.second) + ")\n");
        // Width 0 is the initial state of a renderbuffer without storage, which shows that the
        // refused call allocated nothing.
        EXPECT_EQ(renderbuffer_parameter(refused.get_id(), GL_RENDERBUFFER_WIDTH_EXT), 0);
        EXPECT_EQ(bound_renderbuffer(), 0u);
    }
    EXPECT_EQ(take_gl_error(), GLenum(GL_NO_ERROR));
}

}  // namespace
