#pragma once
// SDI video boards, reached through a board library: a shared object that drives one kind of
// board and exports the C functions declared below. The program loads the library at the start of
// the SDI output and calls, in this order: caps (is there a board with an SDI output?), open,
// configure (signal format, data format, output area, sync), bind_video (the frame size it will
// send), start; then every frame is_running and send_frame; at the end stop, release_video and
// close. Every function returns 0 on success or one of the negative codes below, with a text for
// the operator in last_error.
//
// Frames are width x height pixels of blue, green, red, alpha bytes, the bottom row first, rows
// packed. Format numbers are the indexes the SDI settings page stores; the library maps them to
// its board's own values.

#include <cstdint>
#include <string>

extern "C" {

enum qel_sdi_board_result {
    qel_sdi_ok = 0,
    qel_sdi_error_invalid_handle = -1,
    qel_sdi_error_invalid_operation = -2,
    qel_sdi_error_resource_not_available = -3,
    qel_sdi_error_invalid_data = -4,
    qel_sdi_error_failed = -5,
};

// Class flags of caps: the board has an SDI output.
constexpr uint32_t qel_sdi_class_sdi = 0x1;
// Access of open: exclusive write access.
constexpr uint32_t qel_sdi_access_exclusive_write = 0x10001;

// Field mask bits of the configuration: which fields the board takes.
constexpr uint32_t qel_sdi_config_signal_format = 0x01;
constexpr uint32_t qel_sdi_config_data_format = 0x02;
constexpr uint32_t qel_sdi_config_output_area = 0x04;
constexpr uint32_t qel_sdi_config_sync_enable = 0x08;
constexpr uint32_t qel_sdi_config_sync_source = 0x10;
constexpr uint32_t qel_sdi_config_composite_sync_type = 0x20;

struct qel_sdi_board_capabilities {
    uint32_t size;         // set by the caller to sizeof(qel_sdi_board_capabilities)
    uint32_t class_flags;  // qel_sdi_class_*
    uint32_t reserved[6];
};
static_assert(sizeof(qel_sdi_board_capabilities) == 32, "caps record layout");

struct qel_sdi_board_configuration {
    uint32_t size;         // set by the caller to sizeof(qel_sdi_board_configuration)
    uint32_t field_mask;   // qel_sdi_config_*
    int32_t signal_format;
    int32_t data_format;
    int32_t output_area;
    int32_t sync_enable;   // 0 or 1
    int32_t sync_source;
    int32_t composite_sync_type;
};
static_assert(sizeof(qel_sdi_board_configuration) == 32, "configuration record layout");

struct qel_sdi_board_device;

// The exports of a board library, by these names.
typedef int (*qel_sdi_board_caps_function)(int adapter, qel_sdi_board_capabilities* caps);
typedef int (*qel_sdi_board_open_function)(int adapter, uint32_t device_class, uint32_t access,
                                           qel_sdi_board_device** device);
typedef int (*qel_sdi_board_configure_function)(qel_sdi_board_device* device, const qel_sdi_board_configuration* config);
typedef int (*qel_sdi_board_bind_video_function)(qel_sdi_board_device* device, int width, int height);
typedef int (*qel_sdi_board_start_function)(qel_sdi_board_device* device);
typedef int (*qel_sdi_board_is_running_function)(qel_sdi_board_device* device);  // 1 running, 0 not
typedef int (*qel_sdi_board_send_frame_function)(qel_sdi_board_device* device, const void* pixels, int width,
                                                 int height, uint64_t* frames_sent);
typedef int (*qel_sdi_board_stop_function)(qel_sdi_board_device* device);
typedef int (*qel_sdi_board_release_video_function)(qel_sdi_board_device* device);
typedef int (*qel_sdi_board_close_function)(qel_sdi_board_device* device);
typedef const char* (*qel_sdi_board_last_error_function)(void);

}  // extern "C"

namespace platform {

// One loaded board library with its functions. Unloaded when the object goes.
class sdi_board_library {
public:
    enum class load_result {
        loaded,
        not_found,   // the library cannot be loaded
        incomplete,  // it lacks one of the functions
    };

    sdi_board_library() = default;
    ~sdi_board_library();
    sdi_board_library(const sdi_board_library&) = delete;
    sdi_board_library& operator=(const sdi_board_library&) = delete;

    // Loads the library at path (a full path: the dynamic linker's search is not used) and looks up
    // every function. Unloads what was loaded before. error() says why it failed.
    load_result load(const std::string& path);
    void unload();
    bool loaded() const { return handle != nullptr; }
    const std::string& error() const { return error_text; }
    // The board's text for its last failure; a general text when it has none.
    std::string last_error() const;

    // The library beside the program file.
    static std::string default_path();

    qel_sdi_board_caps_function caps = nullptr;
    qel_sdi_board_open_function open = nullptr;
    qel_sdi_board_configure_function configure = nullptr;
    qel_sdi_board_bind_video_function bind_video = nullptr;
    qel_sdi_board_start_function start = nullptr;
    qel_sdi_board_is_running_function is_running = nullptr;
    qel_sdi_board_send_frame_function send_frame = nullptr;
    qel_sdi_board_stop_function stop = nullptr;
    qel_sdi_board_release_video_function release_video = nullptr;
    qel_sdi_board_close_function close = nullptr;
    qel_sdi_board_last_error_function last_error_text = nullptr;

private:
    void* handle = nullptr;
    std::string error_text;
};

}  // namespace platform
