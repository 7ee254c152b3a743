/*
 * Drives an SDI video board through a library loaded at run time. start loads the library, checks
 * the board's abilities, then opens, configures, binds and starts it in that order. device,
 * video_bound and board_started record how far this got, so stop can undo those steps from
 * whatever point was reached. Once running is set, send_frame draws the output into a texture of
 * its own, reads the pixels back and passes them to the board. The settings functions only carry
 * values between the configuration and a plain struct.
 */
#include "compositing/qel_sdi_output.h"

#include "compositing/offscreen_pass.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <exception>

namespace {

const char* const sdi_settings_path = "/windows/sdi/";
constexpr int sdi_adapter = 1;

// Wording for a failed bind_video; codes without a case of their own share the last text.
const char* video_device_text(int code)
{
    switch (code) {
    case qel_sdi_error_invalid_handle:
        return "Invalid handle specified.";
    case qel_sdi_error_invalid_operation:
        return "Video devices not properly configured.";
    case qel_sdi_error_resource_not_available:
        return "Number of video devices requested are not available.";
    default:
        return "No video devices available.";
    }
}

// The same codes carry another meaning when a frame is sent, so sending has its own texts.
const char* send_failure_text(int code)
{
    switch (code) {
    case qel_sdi_error_invalid_handle:
        return "SDI Output: Invalid handle specified.";
    case qel_sdi_error_invalid_data:
        return "SDI Output: Incorrect pbuffer size.";
    case qel_sdi_error_invalid_operation:
        return "SDI Output: Invalid operation.";
    default:
        return "SDI Output: Error sending pbuffer to video device.";
    }
}

}  // namespace

qel_sdi_settings qel_sdi_settings::read()
{
    // The fallbacks equal the struct's initializers, so missing keys give the same settings as a
    // default-constructed struct.
    qel_sdi_settings settings;
    singleton_ref<qel_config> config;
    settings.open_on_start = config->get_bool(sdi_settings_path, "open_on_start", false);
    settings.signal_format = config->get_int(sdi_settings_path, "signal_format", 0);
    settings.data_format = config->get_int(sdi_settings_path, "dataformat", 0);
    settings.sync_source = config->get_int(sdi_settings_path, "sync_source", 0);
    settings.sync_type = config->get_int(sdi_settings_path, "sync_type", 0);
    settings.safe_area = config->get_int(sdi_settings_path, "safe_area", 0);
    return settings;
}

void qel_sdi_output::store_settings(const qel_sdi_settings& settings)
{
    // These keys have to match the ones in read; note that data_format is stored as "dataformat",
    // without the underscore.
    singleton_ref<qel_config> config;
    config->set_int(sdi_settings_path, "open_on_start", settings.open_on_start ? 1 : 0);
    config->set_int(sdi_settings_path, "safe_area", settings.safe_area);
    config->set_int(sdi_settings_path, "dataformat", settings.data_format);
    config->set_int(sdi_settings_path, "signal_format", settings.signal_format);
    config->set_int(sdi_settings_path, "sync_source", settings.sync_source);
    config->set_int(sdi_settings_path, "sync_type", settings.sync_type);
}

void qel_sdi_output::frame_size(int signal_format, int& frame_width, int& frame_height)
{
    // Format 1 gives 720 x 576 and format 22 gives 1280 x 720. Unlisted numbers, negative ones
    // included, fall to 1920 x 1080, so both results are set in every case.
    switch (signal_format) {
    case 0:
        frame_width = 720;
        frame_height = 487;
        break;
    case 1:
        frame_width = 720;
        frame_height = 576;
        break;
    case 2:
    case 3:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
        frame_width = 1280;
        frame_height = 720;
        break;
    case 4:
    case 5:
        frame_width = 1920;
        frame_height = 1035;
        break;
    default:
        frame_width = 1920;
        frame_height = 1080;
        break;
    }
}

qel_sdi_output::qel_sdi_output(std::string path) : library_path(std::move(path)) {}

qel_sdi_output::~qel_sdi_output()
{
    // The board is stopped while its library object still exists, since members are destroyed
    // after this body. Deleting the texture needs the GL context to be current.
    stop();
    if (target_texture != 0) {
        glDeleteTextures(1, &target_texture);
    }
}

bool qel_sdi_output::load_api()
{
    // A loaded library is kept through stop, so a restart does not load it again. After a failed
    // load the flag stays false and the next start tries once more.
    if (api_loaded) {
        return true;
    }
    const std::string path = library_path.empty() ? platform::sdi_board_library::default_path() : library_path;
    switch (board.load(path)) {
    case platform::sdi_board_library::load_result::loaded:
        api_loaded = true;
        return true;
    case platform::sdi_board_library::load_result::not_found:
        log_printf("SDI board library: %s", board.error().c_str());
        report_error("No SDI Api found on this System");
        return false;
    case platform::sdi_board_library::load_result::incomplete:
        report_error(wxString::FromUTF8("cannot init the SDI board library: " + board.error()));
        return false;
    }
    return false;
}

void qel_sdi_output::start_if_configured()
{
    const qel_sdi_settings settings = qel_sdi_settings::read();
    if (settings.open_on_start) {
        start(settings);
    }
}

void qel_sdi_output::fail(const std::string& message)
{
    // Afterwards device is null, so start has to return right after calling this.
    report_error(wxString::FromUTF8("SDI Init Failure: " + message));
    stop();
}

void qel_sdi_output::start(const qel_sdi_settings& settings)
{
    // A restart first gives back the device, which is opened for exclusive writing below.
    stop();
    try {
        // load_api reports its own failures, and nothing is set up yet that would need undoing.
        if (!load_api()) {
            return;
        }
        qel_sdi_board_capabilities caps{};
        caps.size = sizeof(caps);
        if (board.caps(sdi_adapter, &caps) != qel_sdi_ok) {
            fail(board.last_error());
            return;
        }
        if ((caps.class_flags & qel_sdi_class_sdi) == 0) {
            fail("the board has no SDI output");
            return;
        }
        // Success without a handle counts as a failure too. device is nulled before fail, so that
        // stop does not close something that was not opened.
        if (board.open(sdi_adapter, qel_sdi_class_sdi, qel_sdi_access_exclusive_write, &device) != qel_sdi_ok || !device) {
            device = nullptr;
            fail(board.last_error());
            return;
        }
        qel_sdi_board_configuration config{};
        config.size = sizeof(config);
        // Each of the six members filled below has its bit in this mask; a further setting needs
        // both.
        config.field_mask = qel_sdi_config_signal_format | qel_sdi_config_data_format | qel_sdi_config_output_area |
                            qel_sdi_config_sync_enable | qel_sdi_config_sync_source |
                            qel_sdi_config_composite_sync_type;
        config.signal_format = settings.signal_format;
        config.data_format = settings.data_format;
        config.output_area = settings.safe_area;
        // Derived rather than stored: source 0 switches the sync off, every other source switches
        // it on.
        config.sync_enable = settings.sync_source != 0 ? 1 : 0;
        config.sync_source = settings.sync_source;
        config.composite_sync_type = settings.sync_type;
        if (board.configure(device, &config) != qel_sdi_ok) {
            fail(board.last_error());
            return;
        }
        // Written to the members because send_frame hands the same size to the board.
        frame_size(settings.signal_format, width, height);
        const int bound = board.bind_video(device, width, height);
        if (bound != qel_sdi_ok) {
            fail(std::string(video_device_text(bound)) + " " + board.last_error());
            return;
        }
        // Set only after the call succeeded; if the board then fails to start, stop releases the
        // video but does not stop a board that never ran.
        video_bound = true;
        if (board.start(device) != qel_sdi_ok) {
            fail(board.last_error());
            return;
        }
        board_started = true;
        running = true;
        sent = 0;
        log_printf("SDI output started: %i x %i, signal format %i, data format %i", width, height,
                   settings.signal_format, settings.data_format);
    } catch (...) {
        // An exception can come from any of the steps above; stop reads the flags and undoes what
        // was reached.
        report_error("SDI Init Error");
        stop();
    }
}

void qel_sdi_output::stop()
{
    // Cleared even without a device, so send_frame does nothing from here on. The rest runs in the
    // reverse order of start, and a second call returns early because device is null.
    running = false;
    if (!device) {
        return;
    }
    if (board_started) {
        board.stop(device);
        board_started = false;
    }
    if (video_bound) {
        board.release_video(device);
        video_bound = false;
    }
    board.close(device);
    device = nullptr;
}

void qel_sdi_output::send_frame(GLuint output_texture, const std::function<void()>& draw_pass)
{
    // running is tested first, as device is null while the output is stopped.
    if (!running || board.is_running(device) != 1) {
        return;
    }
    if (!target) {
        target = std::make_unique<FramebufferObject>();
        GLint previous_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
        glGenTextures(1, &target_texture);
        glBindTexture(GL_TEXTURE_2D, target_texture);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    }
    // Four bytes per pixel: 720 x 576 takes 1,658,880 bytes. The buffer is a member, so frames of
    // equal size reuse its memory.
    frame.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    {
        // The pass lives only in this block, so it has ended before the board is called.
        offscreen_pass pass(*target, target_texture, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, output_texture);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        if (draw_pass) {
            draw_pass();
        }
        glFinish();
        read_framebuffer(GL_BGRA, width, height, frame.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // The pixels are already in frame, so no GL state matters here. A refused frame is reported
    // but leaves the output running, and the next frame is tried as usual.
    const int result = board.send_frame(device, frame.data(), width, height, &sent);
    if (result != qel_sdi_ok) {
        report_error(send_failure_text(result));
    }
}
