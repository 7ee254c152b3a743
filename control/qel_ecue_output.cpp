/*
 * Feeds a scaled copy of the output picture to a driver library whose functions are looked up at
 * run time. Opening resolves the function pointers, initialises the driver and takes the picture
 * size from the patch; each frame is then drawn into a texture of that size, read back into a byte
 * buffer and passed on. Two flags carry the state: initialised says the driver still has to be
 * closed, is_running says frames may be sent, and a refused patch clears only the second. Opening
 * must come before the first frame, and closing needs the GL context because it deletes the
 * texture.
 */
#include "control/qel_ecue_output.h"

#include "shell/framebuffer_object.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <cstring>

namespace {

bool switched_on()
{
    // Looked up on each call, so turning the setting off stops send_frame at the next frame.
    // Turning it on later is not enough by itself, because is_running stays false unless open ran
    // with it on.
    singleton_ref<qel_config> config;
    return config->get_bool("/io/dmx/ecue/", "startRENDER2BUTLER", false);
}

}  // namespace

qel_ecue_output::qel_ecue_output() = default;

// The GL objects went with close, while the context was current.
qel_ecue_output::~qel_ecue_output() = default;

void qel_ecue_output::open()
{
    is_running = false;
    if (!switched_on()) {
        return;
    }
    std::string name;
    {
        singleton_ref<qel_config> config;
        name = config->get_string("/io/dmx/ecue/", "driver_library", "libEcueDeviceDriver.so").utf8_string();
    }
    if (!driver.load(name)) {
        report_error(wxString::FromUTF8("e:cue Patchelor Init Error: the driver " + name + " cannot be loaded (" +
                                        driver.error() + ")"));
        return;
    }
    init = driver.function<qel_ecue_init_function>("EcueInit");
    load_patch_file = driver.function<qel_ecue_load_patch_function>("EcueLoadPatchFile");
    section_count = driver.function<qel_ecue_section_count_function>("EcueGetSectionCount");
    section_size = driver.function<qel_ecue_section_size_function>("EcueGetSectionSize");
    on_frame = driver.function<qel_ecue_frame_function>("EcueOnFrameBitmap");
    main_service = driver.function<qel_ecue_service_function>("EcueMainService");
    error_code = driver.function<qel_ecue_error_code_function>("EcueGetErrorCode");
    error_message = driver.function<qel_ecue_error_message_function>("EcueGetErrorMessage");
    remove_devices = driver.function<qel_ecue_void_function>("EcueRemoveAllDevices");
    close_driver = driver.function<qel_ecue_void_function>("EcueClose");
    // The pointers are called later without a null test, so one missing export refuses the whole
    // driver. initialised is still false here, which keeps close from calling into the unloaded
    // library.
    if (!init || !load_patch_file || !section_count || !section_size || !on_frame || !main_service || !error_code ||
        !error_message || !remove_devices || !close_driver) {
        report_error(wxString::FromUTF8("e:cue Patchelor Init Error: the driver " + name + " lacks a function"));
        driver.unload();
        return;
    }
    uint8_t parameters[40] = {};
    const uint32_t first = 516;
    // The number fills the first four bytes in the machine's own byte order and the other 36 stay
    // zero.
    std::memcpy(parameters, &first, sizeof first);
    if (init(program_code, parameters, sizeof parameters, 0)) {
        // Both flags are set before load_patch, which tests is_running and clears it when the
        // patch is refused. initialised stays true even then, so close still shuts the driver
        // down.
        initialised = true;
        is_running = true;
        load_patch();
    } else {
        report_driver_error();
    }
}

bool qel_ecue_output::load_patch()
{
    if (!is_running) {
        report_error("Error: could not start e:cue drivers\n");
        return false;
    }
    std::string file;
    {
        singleton_ref<qel_config> config;
        file = config->get_string("/io/dmx/ecue/", "patchelorfile", "").utf8_string();
    }
    if (!load_patch_file(file.c_str())) {
        report_driver_error();
        is_running = false;
        return false;
    }
    if (section_count() != 1) {
        report_error("Warning: this patch contains more than one section. Only the first section is supported.");
    }
    // The size goes into locals first, so width and height change only for a patch that passes
    // both checks.
    int w = 0, h = 0;
    if (!section_size(0, &w, &h) || w <= 0 || h <= 0) {
        report_error("Error: this patch contains a zero-pixel edge");
        is_running = false;
        return false;
    }
    // A picture no driver could take is refused like an empty one.
    if (w > 8192 || h > 8192) {
        report_error("Error: this patch's section is larger than 8192 pixels");
        is_running = false;
        return false;
    }
    width = w;
    height = h;
    return true;
}

void qel_ecue_output::send_frame(GLuint output_texture, double max_u, double max_v)
{
    if (!is_running || !switched_on()) {
        return;
    }
    gl_buffer_state saved;
    push_gl_state(saved);
    glDisable(GL_DEPTH_TEST);
    // Made at the first frame, once the section size is known, and kept until close.
    if (!framebuffer) {
        framebuffer = std::make_unique<FramebufferObject>();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        framebuffer->attach_texture(GL_TEXTURE_2D, texture);
    }
    framebuffer->bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // The viewport does the scaling: 0 to 1 in the projection below spans the whole section,
    // whatever the size of output_texture.
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, output_texture);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    draw_multitexture_quad(1, max_u, max_v, 0, 1);
    // Four bytes a pixel and no padding between rows, so a 100 by 50 section takes 20000 bytes.
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    FramebufferObject::disable();
    pop_gl_state(saved);

    qel_ecue_frame frame{sizeof(qel_ecue_frame), 2, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                         pixels.data()};
    // main_service runs only when on_frame has accepted the frame. A failure leaves is_running on,
    // so the next frame is tried again.
    if (!on_frame(&frame, 0) || !main_service()) {
        report_driver_error();
    }
}

void qel_ecue_output::close()
{
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
    framebuffer.reset();
    // False when open stopped before the driver was initialised or when close has already run, so
    // the driver is closed once at most per initialisation.
    if (!initialised) {
        return;
    }
    initialised = false;
    is_running = false;
    remove_devices();
    close_driver();
}

// Needs error_code and error_message resolved, so it may be called only after open has checked the
// pointers. The last byte is forced to zero, so at most 1023 bytes of the driver's text are shown.
void qel_ecue_output::report_driver_error()
{
    char text[1024] = {};
    error_message(error_code(), text, static_cast<int>(sizeof text));
    text[sizeof text - 1] = 0;
    report_error(wxString("e:cue error:\n") + wxString::FromUTF8(text) +
                 " \n\n- Maybe some e:cue application is running? ( Patchelor/Programmer )\t\t\n- Can you ping the e:cue "
                 "device?\t\t\n- Is DMX I/O Licensed?");
}
