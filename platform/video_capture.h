#pragma once
// Video input devices: camera and capture-card nodes of the kernel's video capture interface
// (/dev/video*), the capture filters entered in the registry's video input device category (the
// program's own virtual camera, or another instance's, among them), and one synthetic device, a moving test pattern, that
// is always there so a live input can be tried without a camera.
//
// A backend lists the devices, tells a device's current format and opens a device as a source
// that hands out its pictures one by one, converted to 32-bit BGRA with the bottom row first.
// The system's backend reads the devices through the media library's device layer; tests install
// a backend of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Frame size in pixels and the average time between frames in 100-ns units (0: not known).
struct video_capture_format {
    int32_t width = 0;
    int32_t height = 0;
    int64_t average_frame_time = 0;
    // Asked of open only: the pictures are deinterlaced (each field filled in from its
    // neighbours in space and time) before they are handed out, at the same rate.
    bool deinterlace = false;
};

// Frames per second of an average frame time, rounded; 25 when the time is not known (0 or less).
int32_t frames_per_second(int64_t average_frame_time);
// The average frame time of a rate, rounded; 0 for a rate below 1.
int64_t average_frame_time_of(int32_t frames_per_second);

// The name the synthetic device is always listed under.
constexpr const char* synthetic_capture_device_name = "Orvella Test Pattern";

struct video_capture_device_info {
    // The name shown to the operator; several devices may share one.
    std::string friendly_name;
    // Where the device is reached: the device node ("/dev/video0"), "filter:" and the class id of
    // a registered capture filter, or "pattern:" for the synthetic device.
    std::string location;
};

// One picture: width x height BGRA pixels, rows of width x 4 bytes, bottom row first. The pixels
// belong to the source and stay valid until its next read; whoever receives them may change them
// in place. The time stamp is the source's, in 100-ns units.
struct video_capture_frame {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int64_t timestamp = 0;
};

// An opened device. Used from one thread at a time.
class video_capture_source {
public:
    virtual ~video_capture_source() = default;
    // The format the pictures come in.
    virtual video_capture_format format() const = 0;
    // Waits up to timeout_ms for the next picture: 1 with the picture in `frame`, 0 when none came
    // in time, -1 when the source failed (error() says why; nothing more will come).
    virtual int read_frame(video_capture_frame& frame, int timeout_ms) = 0;
    virtual std::string error() const = 0;
};

// A setting the device itself offers (brightness, contrast, ...), as its driver describes it.
struct video_capture_control {
    enum kind_type { integer_control, boolean_control, menu_control };
    uint32_t id = 0;
    std::string name;
    kind_type kind = integer_control;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t default_value = 0;
    int32_t value = 0;
    // Menu controls: the entry of each value from minimum to maximum (empty where the driver
    // names none).
    std::vector<std::string> entries;
};

// The synthetic device's own control: its pattern comes interlaced (two moments of the pattern
// woven into each picture, top field first).
constexpr uint32_t pattern_interlaced_control = 1;

class video_capture_backend {
public:
    virtual ~video_capture_backend() = default;
    // The devices present now, in a stable order: device nodes by number, registered filters,
    // the synthetic device last.
    virtual std::vector<video_capture_device_info> list_devices() = 0;
    // The format the device delivers when nothing else is asked for; false when it cannot tell.
    virtual bool current_format(const video_capture_device_info& device, video_capture_format& format) = 0;
    // Opens the device asking for the wanted format (fields of 0 leave them to the device); the
    // device may deliver another, which the source's format() tells. Null with `error` set when
    // the device cannot be opened.
    virtual std::unique_ptr<video_capture_source> open(const video_capture_device_info& device,
                                                       const video_capture_format& wanted, std::string& error) = 0;
    // The device's own settings with their current values; none when it offers none or cannot
    // be asked.
    virtual std::vector<video_capture_control> controls(const video_capture_device_info& device) { return {}; }
    // Sets one of them, kept within its range; false with `error` set when the device refuses.
    // A change reaches an open source at once where the driver allows, else at the next open.
    virtual bool set_control(const video_capture_device_info& device, uint32_t id, int32_t value, std::string& error)
    {
        error = "the device offers no settings";
        return false;
    }
};

// Opens a capture filter entered in the registry as a source of its pictures: loads the filter's
// library, makes the filter, connects to its output pin and runs it. The system's backend has none
// of its own (the filter's interfaces live above this layer); the program installs one at start.
class capture_filter_opener {
public:
    virtual ~capture_filter_opener() = default;
    // Null with `error` set when the filter cannot be made, connected or run.
    virtual std::unique_ptr<video_capture_source> open(const std::string& class_id, std::string& error) = 0;
};

// Installs the opener the system's backend uses for registered filters; null takes it away (the
// filters are then listed but do not open). The caller keeps it alive while it is installed.
void install_capture_filter_opener(capture_filter_opener* opener);
capture_filter_opener* installed_capture_filter_opener();

// The system's backend over the media library's device layer. Device nodes are looked for in
// `device_folder` (entries named "video" followed by a number).
std::unique_ptr<video_capture_backend> make_system_video_capture_backend(const std::string& device_folder = "/dev");

// The backend in use: the installed one, else the system's.
video_capture_backend& current_video_capture_backend();
// Installs a backend (tests); null goes back to the system's. The caller keeps it alive while
// it is installed.
void install_video_capture_backend(video_capture_backend* backend);

}  // namespace platform
