/*
 * Gives tests one GLX context per process, on a 64 by 64 pbuffer, with helpers to make textures
 * and read pixels back. gl_test::SetUp asks instance() for it, which runs create() once and keeps
 * either the context or the reason for its failure. SetUp then makes it current and drains old GL
 * errors, so that TearDown sees what came after. The helpers need a current context and put back
 * the bindings and pixel store settings they change.
 */
#include "tests/support/gl_test_context.h"

#include <GL/glx.h>
#include <dlfcn.h>
#include <link.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

// Null or zero marks a handle that create() did not get to; the destructor relies on this to
// release a half-built context.
struct gl_test_context::handles {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
};

namespace {

// Keeps the loaded GL driver modules mapped until the process ends, so that the leak checker,
// which runs after the driver would have been unloaded, can still name them (and its suppressions
// of driver allocations apply).
void pin_gl_driver_modules()
{
    // Sees only modules loaded so far, so create() calls this after the context has brought the
    // driver in.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libgallium") || std::strstr(name, "libLLVM"))) {
                // RTLD_NOLOAD finds a module only if it is already loaded, and RTLD_NODELETE then
                // makes it permanent, so the returned handle need not be kept.
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // Zero continues the walk; any other value would stop it at this module.
            return 0;
        },
        nullptr);
}


// Holds the text that instance() writes and failure_reason() returns. As a local static it is
// constructed on first use, whatever the order of static initialisation.
std::string& reason_storage()
{
    static std::string reason;
    return reason;
}

// X errors during creation (for example a refused GLX request) must fail the creation, not end
// the program as the default handler does.
bool x_error_seen = false;
// Stays installed once create() has succeeded. Returning, instead of exiting, is what lets the
// program go on.
int note_x_error(Display* display, XErrorEvent* error)
{
    char text[256] = {0};
    XGetErrorText(display, error->error_code, text, sizeof(text) - 1);
    std::fprintf(stderr, "X error ignored by the test GL context: %s (request %d.%d)\n", text, error->request_code,
                 error->minor_code);
    return 0;
}

// Active only while create() makes the pbuffer and context. The flag is meaningful only after an
// XSync, since X errors arrive later than the call that caused them.
int record_x_error(Display*, XErrorEvent*)
{
    x_error_seen = true;
    return 0;
}

}  // namespace

gl_test_context* gl_test_context::instance()
{
    static std::unique_ptr<gl_test_context> shared;
    static std::once_flag once;
    // A failed attempt also counts as done: later calls return null at once, without trying the
    // display again.
    std::call_once(once, [] {
        std::unique_ptr<gl_test_context> context(new gl_test_context());
        std::string reason;
        if (context->create(reason)) {
            // On failure the context is not moved, so its destructor frees whatever create() had
            // obtained when the lambda ends.
            shared = std::move(context);
        } else {
            reason_storage() = reason;
        }
    });
    return shared.get();
}

const std::string& gl_test_context::failure_reason()
{
    return reason_storage();
}

// Each failing step sets reason and returns at once, leaving cleanup to the destructor.
bool gl_test_context::create(std::string& reason)
{
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) {
        reason = "no DISPLAY set (run the test under xvfb-run)";
        return false;
    }
    native = new handles();
    // Many test programs connect to the one X server at once; a refused connection is tried again.
    for (int attempt = 0; attempt < 10 && !native->display; ++attempt) {
        // Sleeps before every attempt but the first, so ten refusals cost 9 x 200 ms = 1.8 s of
        // waiting.
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        native->display = XOpenDisplay(display_name);
    }
    if (!native->display) {
        reason = std::string("cannot open X display ") + display_name;
        return false;
    }
    int error_base = 0;
    int event_base = 0;
    if (!glXQueryExtension(native->display, &error_base, &event_base)) {
        reason = "the X server has no GLX extension";
        return false;
    }

    // Name and value pairs ended by None; the sizes are minimums, so a chosen configuration may
    // have more bits.
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                              GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24,
                              GLX_STENCIL_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(native->display, DefaultScreen(native->display), attributes, &count);
    if (!configs || count == 0) {
        if (configs) {
            XFree(configs);
        }
        reason = "no GLX configuration with 8-bit RGBA, depth and stencil on pbuffers";
        return false;
    }
    // The handle is copied out before XFree, which releases only the array and not the
    // configuration.
    const GLXFBConfig config = configs[0];
    XFree(configs);

    XErrorHandler previous = XSetErrorHandler(record_x_error);
    x_error_seen = false;
    const int pbuffer_attributes[] = {GLX_PBUFFER_WIDTH, 64, GLX_PBUFFER_HEIGHT, 64, None};
    native->pbuffer = glXCreatePbuffer(native->display, config, pbuffer_attributes);
    // A legacy context: the driver gives its compatibility profile with the fixed-function pipeline.
    native->context = glXCreateNewContext(native->display, config, GLX_RGBA_TYPE, nullptr, True);
    // Waits until the server has handled both requests, so their errors reach record_x_error.
    // Without it they could arrive after the previous handler is back.
    XSync(native->display, False);
    XSetErrorHandler(previous);
    if (x_error_seen || !native->pbuffer || !native->context) {
        reason = "cannot create a GLX pbuffer and context";
        return false;
    }
    // Must come before glewInit, which looks up GL functions through the current context.
    if (!make_current()) {
        reason = "cannot make the GLX context current";
        return false;
    }
    const GLenum glew_status = glewInit();
    if (glew_status != GLEW_OK) {
        reason = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(glew_status));
        return false;
    }
    take_gl_error();
    pin_gl_driver_modules();
    // Mesa's software rasteriser shows a pbuffer through MIT-SHM, which the X server refuses for
    // pbuffers at the end of the program; the default handler would end the test program with a
    // failure after every test passed. Tests read pixels back through GL, so such errors are noted
    // and otherwise ignored.
    XSetErrorHandler(note_x_error);
    return true;
}

// Accepts a context at any stage of creation. The display is closed last because the other
// releases need it.
gl_test_context::~gl_test_context()
{
    if (!native) {
        return;
    }
    if (native->display) {
        if (native->context) {
            // A context that is still current is not really destroyed until it is released, so it
            // is released first.
            glXMakeContextCurrent(native->display, None, None, nullptr);
            glXDestroyContext(native->display, native->context);
        }
        if (native->pbuffer) {
            glXDestroyPbuffer(native->display, native->pbuffer);
        }
        XCloseDisplay(native->display);
    }
    delete native;
}

// The same pbuffer serves for drawing and reading, so pixel reads return what was drawn.
bool gl_test_context::make_current()
{
    return glXMakeContextCurrent(native->display, native->pbuffer, native->pbuffer, native->context) == True;
}

void gl_test_context::release_current()
{
    glXMakeContextCurrent(native->display, None, None, nullptr);
}

// Skipping, FAIL and ASSERT_TRUE each return from here, and the test body then does not run. A
// missing DISPLAY skips; a display that yields no context fails, so a broken GL setup does not
// pass unnoticed.
void gl_test::SetUp()
{
    gl_test_context* context = gl_test_context::instance();
    if (!context) {
        if (!std::getenv("DISPLAY")) {
            GTEST_SKIP() << "skipped: no X display for an OpenGL context; " << gl_test_context::failure_reason();
        }
        FAIL() << "no OpenGL context: " << gl_test_context::failure_reason();
    }
    ASSERT_TRUE(context->make_current()) << "cannot make the test GL context current";
    // Errors from earlier code must not be blamed on this test by TearDown.
    take_gl_error();
}

void gl_test::TearDown()
{
    // TearDown also runs after a skipped or failed SetUp, when there may be no context to ask for
    // errors.
    if (gl_test_context::instance()) {
        EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR)) << "the test left a GL error behind";
    }
}

GLenum take_gl_error()
{
    GLenum first = GL_NO_ERROR;
    // The bound ends the loop even if glGetError never reports GL_NO_ERROR. With GL_INVALID_ENUM
    // read first and GL_INVALID_OPERATION second, both are removed and the first is returned.
    for (int guard = 0; guard < 64; ++guard) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) {
            break;
        }
        if (first == GL_NO_ERROR) {
            first = error;
        }
    }
    return first;
}

namespace {

// Assumes one byte per channel, matching the GL_UNSIGNED_BYTE reads below. Unlisted formats count
// as four bytes, as GL_RGBA needs; the read buffers are sized from this.
int bytes_per_pixel(GLenum format)
{
    switch (format) {
    case GL_RGB:
    case GL_BGR:
        return 3;
    case GL_RED:
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    default:
        return 4;
    }
}

}  // namespace

GLuint make_rgba_texture(int width, int height, const uint8_t* rgba)
{
    GLint previous_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    return texture;
}

std::vector<uint8_t> read_texture_image(GLuint texture, GLenum format, int width, int height)
{
    GLint previous_texture = 0;
    GLint previous_pack_buffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous_pack_buffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // With the default alignment of 4, an RGB row of 3 pixels would take 12 bytes instead of 9 and
    // overrun the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // While a pack buffer is bound, GL takes the pointer as an offset into that buffer instead of
    // client memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, texture);

    // The texture may be larger than the part asked for: read it whole and cut the part out.
    GLint full_width = 0;
    GLint full_height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &full_width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &full_height);
    const int pixel = bytes_per_pixel(format);
    std::vector<uint8_t> result;
    // A size that is not positive or exceeds the texture gives an empty result.
    if (full_width >= width && full_height >= height && width > 0 && height > 0) {
        std::vector<uint8_t> whole(static_cast<size_t>(full_width) * full_height * pixel);
        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, whole.data());
        result.resize(static_cast<size_t>(width) * height * pixel);
        for (int row = 0; row < height; ++row) {
            // Copies the lower left part. For 2 of 4 RGBA columns, row 1 goes from byte 16 of
            // whole to byte 8 of result, 8 bytes long.
            std::memcpy(result.data() + static_cast<size_t>(row) * width * pixel,
                        whole.data() + static_cast<size_t>(row) * full_width * pixel,
                        static_cast<size_t>(width) * pixel);
        }
    }

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous_pack_buffer));
    glPopClientAttrib();
    return result;
}

std::vector<uint8_t> read_framebuffer_pixels(int x, int y, int width, int height, GLenum format)
{
    GLint previous_pack_buffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous_pack_buffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Sized for unpadded rows: 3 by 2 pixels in GL_RGB take 18 bytes, which holds only with the
    // pack settings above.
    std::vector<uint8_t> result(static_cast<size_t>(width) * height * bytes_per_pixel(format));
    glReadPixels(x, y, width, height, format, GL_UNSIGNED_BYTE, result.data());
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous_pack_buffer));
    glPopClientAttrib();
    return result;
}
