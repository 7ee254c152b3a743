/*
 * Shows a capture device as a media whose picture keeps changing. open() finds the device, asks
 * for a format, connects the graph to a DSMemoryRenderer and creates the ring; from then on
 * DrawSample() puts each accepted picture into the ring and upload_frame() takes textures out,
 * both keyed by drawn_frame_count. The number of users and the speed merely run, pause or stop the
 * graph. The program's own virtual camera is the exception: it can bypass graph and ring and show
 * the output texture directly.
 */
#include "media/qel_livecapture.h"

#include "media/media_seams.h"
#include "media/qel_dialog_livedevice_settings.h"

#include "media/qel_texturepool.h"
#include "platform/capture_graph.h"
#include "platform/vga2usb.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "shell/qel_streamtexture.h"
#include "shell/virtual_camera_registration.h"

#include <wx/app.h>
#include <wx/string.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr const char* own_camera_name = "Vantorell_01";
// Whether this program has entered its own camera among the video inputs (a second instance that
// does not offer one sees the first one's camera under the same name).
std::atomic<bool> own_camera_offered{false};
// How long the destructor waits for the graph to stop.
constexpr uint32_t stop_timeout_ms = 10000;

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

void make_picture_opaque(uint8_t* pixels, size_t bytes)
{
    if (!pixels || bytes < 16) {
        return;
    }
    // The first four pixels stand for the whole picture: if all are opaque, the costly pass over
    // every pixel is skipped. That is also why fewer than 16 bytes are refused above.
    if (pixels[3] == 255 && pixels[7] == 255 && pixels[11] == 255 && pixels[15] == 255) {
        return;
    }
    for (size_t at = 3; at < bytes; at += 4) {
        pixels[at] = 255;
    }
}

void DSMemoryRenderer::SetMediaType(int32_t new_width, int32_t new_height)
{
    std::lock_guard<std::mutex> guard(lock);
    width = new_width;
    // Bitmap formats use a negative height for rows stored top-down; only the size matters here.
    height = std::abs(new_height);
    // Rounds a row of 4-byte pixels up to a multiple of 8: width 5 gives 20 + 4 = 24 and stays 24,
    // width 4 gives 16 + 4 = 20 and is masked down to 16.
    stride = (width * 4 + 4) & ~7;
}

void DSMemoryRenderer::SetTarget(qel_ringstreamtexture* ring)
{
    std::lock_guard<std::mutex> guard(lock);
    target = ring;
}

void DSMemoryRenderer::get_samples(int64_t& count, int64_t& last_time) const
{
    std::lock_guard<std::mutex> guard(lock);
    count = samples;
    last_time = sample_time;
}

// Called by the graph for each picture, under the same lock as SetMediaType() and SetTarget(). A
// picture of another size than the agreed one is dropped, since the ring was created for that
// size. The pixels are changed in place when they are made opaque.
void DSMemoryRenderer::DrawSample(uint8_t* pixels, int32_t picture_width, int32_t picture_height, int64_t timestamp)
{
    try {
        std::lock_guard<std::mutex> guard(lock);
        if (!pixels || picture_width != width || picture_height != height || width <= 0 || height <= 0) {
            return;
        }
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        make_picture_opaque(pixels, bytes);
        // Until a ring is set, pictures are counted but go nowhere.
        if (target) {
            target->upload_data(pixels, static_cast<int>(bytes), static_cast<int>(drawn_frame_count.load()));
        }
        sample_time = timestamp;
        ++samples;
    } catch (...) {
        // A picture that cannot be handed on is dropped; the next one tries again.
    }
}

qel_livecapture::qel_livecapture()
{
    type_id = media_type_livecapture;
}

qel_livecapture::~qel_livecapture()
{
    // The graph goes first because its callback holds a bare pointer to the renderer, which in
    // turn points at the ring. If it cannot be stopped, all three are deliberately leaked, as
    // freeing them would pull memory from under a running thread.
    if (graph && !graph->Stop(stop_timeout_ms)) {
        log_printf("qel_livecapture::~qel_livecapture - the graph of %s did not stop; it is left running",
                   device_name.c_str());
        // Its streaming thread may still hand pictures to the renderer and the ring.
        graph.release();
        renderer.release();
        ring.release();
        return;
    }
    graph.reset();
    renderer.reset();
    ring.reset();
}

void qel_livecapture::register_own_virtual_camera(bool enter)
{
    if (enter) {
        // A return value of 0 means the registration succeeded; otherwise the camera counts as not
        // offered.
        own_camera_offered.store(register_virtual_camera_filter(true) == 0);
    } else if (own_camera_offered.exchange(false)) {
        // Only an entry this program made is removed: another instance's camera stays listed.
        register_virtual_camera_filter(false);
    }
}

bool qel_livecapture::is_own_virtual_camera()
{
    bool pure_internal = true;
    {
        singleton_ref<qel_config> config;
        pure_internal = config->get_bool("/media/virtual/", "pure_internal", true);
    }
    // Compares with media_file, so the answer is meaningful only after open() has called
    // set_media_file().
    return pure_internal && own_camera_offered.load() && media_file.GetFullPath() == own_camera_name;
}

// Devices of the same name are told apart by a number after a bar, counted from 0. Without a bar
// the first match is taken.
bool qel_livecapture::find_device(const std::string& text, platform::video_capture_device_info& found)
{
    std::string name = text;
    int occurrence = 0;
    const size_t bar = text.find('|');
    if (bar != std::string::npos) {
        occurrence = std::atoi(text.c_str() + bar + 1);
        name = text.substr(0, bar);
    }
    for (const platform::video_capture_device_info& device : platform::current_video_capture_backend().list_devices()) {
        // The number counts down on matching names only. For "Cam|1" and the devices Cam, Other,
        // Cam, the first Cam lowers it from 1 to 0, Other is passed over and the last one is
        // found.
        if (device.friendly_name == name && occurrence-- == 0) {
            found = device;
            return true;
        }
    }
    return false;
}

std::vector<std::string> qel_livecapture::list_devices()
{
    CGraph lister;
    std::vector<std::string> names;
    lister.EnumerateCaptureDevices(names);
    return names;
}

bool qel_livecapture::open(const std::string& name)
{
    set_media_file(wxString::FromUTF8(name));
    settings_path = (wxString("/media/live/") + make_config_key(wxString::FromUTF8(name))).utf8_string();
    const wxString path = wxString::FromUTF8(settings_path);
    bool use_deinterlace = false;
    {
        singleton_ref<qel_config> config;
        config->set_string(path, "friendly_name", wxString::FromUTF8(name));
        config->get_int(path, "use_ocr", 0);
        use_deinterlace = config->get_bool(path, "use_deinterlace", false);
    }

    int occurrence = 0;
    device_name = name;
    const size_t bar = name.find('|');
    if (bar != std::string::npos) {
        occurrence = std::atoi(name.c_str() + bar + 1);
        device_name = name.substr(0, bar);
    }

    // These devices get their rate through a call of its own, before the graph is built, with 10
    // as the default.
    if (contains(device_name, "VGA2") || contains(device_name, "DVI2")) {
        int rate = 10;
        {
            singleton_ref<qel_config> config;
            rate = config->get_int(path, "fps", 10);
        }
        vga2usb_set_frame_rate(rate);
    }

    // This path leaves graph, renderer and ring empty; upload_frame() and change_state() test for
    // the camera themselves.
    if (is_own_virtual_camera()) {
        // Nothing is captured: the output texture is shown as it is, at the render size.
        int render_width = 0;
        int render_height = 0;
        get_render_size(render_width, render_height);
        check_open(render_width, render_height, 1, 40.0f, 0, 0);
        return true;
    }

    graph = std::make_unique<CGraph>();
    std::vector<std::string> devices;
    graph->EnumerateCaptureDevices(devices);
    // Same numbering as in find_device(), but the graph wants the position in its own list, so
    // that list is searched here.
    int position = -1;
    for (size_t k = 0; k < devices.size(); ++k) {
        if (devices[k] != device_name) {
            continue;
        }
        if (occurrence == 0) {
            position = static_cast<int>(k);
            break;
        }
        --occurrence;
    }
    if (position < 0 || !graph->AddCaptureDevice(position, device_name)) {
        error_text = "cannot find videodevice " + device_name;
        return false;
    }

    platform::video_capture_format current;
    if (graph->GetCurrentFormat(current)) {
        const int device_rate = platform::frames_per_second(current.average_frame_time);
        platform::video_capture_format wanted;
        {
            singleton_ref<qel_config> config;
            // A rate stored for this device wins. Without one, the device's own rate is used if it
            // is at least 25, so 30 stays 30 and 15 becomes 25.
            const int rate = config->get_int(path, "fps", device_rate >= 25 ? device_rate : 25);
            wanted.average_frame_time = platform::average_frame_time_of(rate);
            wanted.width = config->get_int(path, "size_w", current.width);
            wanted.height = config->get_int(path, "size_h", current.height);
        }
        wanted.deinterlace = use_deinterlace;
        // This is a request, made before connecting. What the device really delivers is read back
        // after Connect(), and the media is set up from that.
        graph->SetFormat(wanted);
    } else if (use_deinterlace) {
        platform::video_capture_format wanted;
        wanted.deinterlace = true;
        graph->SetFormat(wanted);
    }

    renderer = std::make_unique<DSMemoryRenderer>();
    // The callback gets the bare pointer, so the renderer must stay alive as long as the graph can
    // deliver.
    DSMemoryRenderer* sink = renderer.get();
    try {
        graph->Connect([sink](const platform::video_capture_frame& frame) {
            sink->DrawSample(frame.pixels, frame.width, frame.height, frame.timestamp);
        });
    } catch (const Exception& failure) {
        if (own_camera_offered.load() && name == own_camera_name) {
            // The program's own camera whose filter cannot be made here (its library is not
            // registered): the feedback stays inside the program instead of failing.
            log_printf("qel_livecapture::open - %s shows the output directly: %s", name.c_str(),
                       failure.message.c_str());
            graph.reset();
            renderer.reset();
            // upload_frame() needs this flag because is_own_virtual_camera() answers no when
            // pure_internal is off.
            output_in_place_of_camera = true;
            int render_width = 0;
            int render_height = 0;
            get_render_size(render_width, render_height);
            check_open(render_width, render_height, 1, 40.0f, 0, 0);
            return true;
        }
        error_text = "cannot connect videodevice " + device_name + "\n" + failure.message;
        return false;
    }

    const platform::video_capture_format delivered = graph->GetConnectionFormat();
    if (delivered.width <= 0 || delivered.height == 0) {
        error_text = "cannot get VIDEOINFOHEADER ";
        return false;
    }
    renderer->SetMediaType(delivered.width, delivered.height);
    const int32_t picture_height = std::abs(delivered.height);
    const int rate = platform::frames_per_second(delivered.average_frame_time);
    // Frame times are in units of 100 nanoseconds, so 400000 is 40 ms. With no frame time given,
    // the length follows from the rate instead.
    const float frame_ms = delivered.average_frame_time > 0 ? static_cast<float>(delivered.average_frame_time / 10000.0)
                                                            : 1000.0f / static_cast<float>(rate);
    check_open(delivered.width, picture_height, 50, frame_ms, 0, 0);
    {
        singleton_ref<qel_config> config;
        // The delivered values replace the requested ones, so the next opening asks for what the
        // device could really do. The height is stored without its sign.
        config->set_int(path, "size_w", delivered.width);
        config->set_int(path, "size_h", picture_height);
        config->set_int(path, "fps", rate);
        config->set_string(path, "opening_state", "known");
    }

    {
        glcontextfence fence;
        ring = std::make_unique<qel_ringstreamtexture>();
        ring->init(delivered.width, picture_height, true, false);
    }
    // Done after init(), since a picture may be uploaded as soon as the renderer knows the ring.
    renderer->SetTarget(ring.get());
    // The graph waits in pause until on_user_count_changed() or set_speed() makes it run.
    change_state(CGraph::state_paused);
    return true;
}

void qel_livecapture::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    if (output_in_place_of_camera || is_own_virtual_camera()) {
        qel_output_texture_source* source = output_texture_source_seam.get();
        const uint32_t texture = source ? source->output_texture() : 0;
        // Black stands in when there is no output source or it has no texture yet.
        frame_texture = static_cast<int>(texture ? texture : pool_black_texture());
        return;
    }
    if (!ring) {
        frame_texture = static_cast<int>(pool_black_texture());
        return;
    }
    // The frame number passed in is ignored: live pictures are filed under drawn_frame_count, so
    // they are looked up by the same counter.
    const int frame = static_cast<int>(drawn_frame_count.load()) + look_ahead;
    frame_texture = static_cast<int>(ring->texture_for_frame(frame, look_ahead));
}

void qel_livecapture::change_state(int state)
{
    // A media without a connected graph ignores state changes, so callers need not check whether
    // open() succeeded.
    if (!graph || !graph->IsConnected() || is_own_virtual_camera()) {
        return;
    }
    try {
        switch (state) {
        case CGraph::state_running:
            graph->Run();
            break;
        case CGraph::state_paused:
            graph->Pause();
            break;
        default:
            graph->StopWhenReady();
            break;
        }
    } catch (const Exception& failure) {
        // A failed change is logged and not reported to the caller; the media stays open.
        log_printf("qel_livecapture - %s", failure.message.c_str());
    }
}

void qel_livecapture::on_user_count_changed(int users)
{
    change_state(users >= 1 ? CGraph::state_running : CGraph::state_stopped);
}

void qel_livecapture::set_speed(qel_ptr<qel_media_clip> clip, double speed)
{
    // All clips share one graph, so the speed of any one of them acts on every clip showing this
    // device. Any speed but 0 runs it, negative ones included.
    change_state(speed != 0.0 ? CGraph::state_running : CGraph::state_paused);
}

void qel_livecapture::handle_pointer(double, double, int code)
{
    // Only pointer code 2 opens the settings dialog, and not for the program's own camera while
    // that is shown internally.
    if (code != 2 || is_own_virtual_camera()) {
        return;
    }
    qel_dialog_livedevice_settings::edit_open_device(wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
                                                     media_file.GetFullPath().utf8_string());
}
