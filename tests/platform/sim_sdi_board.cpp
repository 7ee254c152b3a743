// A simulated SDI board library for tests. It implements the board library's functions
// (platform/sdi_board.h) and records what it is sent: the calls in order, the configuration,
// the bound frame size and every frame. Tests steer it and read the record through the functions
// named sim_sdi_board_*.

#include "platform/sdi_board.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The handle given to callers. Its address is what identifies it: valid() compares pointers and
// never reads through the one it is given.
struct qel_sdi_board_device {
    int adapter = 0;
};

namespace {

// Everything the simulated board knows, shared by the board functions and the test controls. There
// is one device only, so a second open is refused until the first is closed.
struct board_state {
    std::mutex lock;
    std::string calls;                 // "caps open configure ..." in order
    std::string failing;               // the call that fails, by name
    // Returned by the call named in failing; it has no effect while failing is empty, since no
    // recorded call has an empty name.
    int failure_code = qel_sdi_error_failed;
    bool sdi_class = true;
    bool running = false;
    qel_sdi_board_configuration config{};
    int bound_width = 0;
    int bound_height = 0;
    uint64_t frames = 0;
    // Only the newest frame is kept; frames counts them all.
    std::vector<uint8_t> last_frame;
    std::string error = "";
    qel_sdi_board_device device;
    bool device_open = false;
};

// One state per process, made on first use, so it exists whichever board function or control is
// called first.
board_state& state()
{
    static board_state value;
    return value;
}

// Records the call; the configured failure when it is this call.
int enter(const char* name)
{
    // The caller must already hold the lock: it is not recursive, and taking it here again would
    // deadlock. The name is recorded before the failure is decided, so a failing call shows up in
    // the record too.
    board_state& board = state();
    if (!board.calls.empty()) {
        board.calls += ' ';
    }
    board.calls += name;
    if (board.failing == name) {
        board.error = std::string("simulated failure of ") + name;
        return board.failure_code;
    }
    return qel_sdi_ok;
}

// Call with the lock held. A null pointer, a foreign pointer and the right pointer after close are
// all refused, without being dereferenced.
bool valid(qel_sdi_board_device* device)
{
    return device == &state().device && state().device_open;
}

}  // namespace

extern "C" {

// Default visibility keeps these functions exported even from a library built with hidden symbols,
// and the C linkage keeps their names plain, so they can be looked up by name.
__attribute__((visibility("default"))) int qel_sdi_board_caps(int adapter, qel_sdi_board_capabilities* caps)
{
    std::lock_guard<std::mutex> guard(state().lock);
    const int result = enter("caps");
    if (result != qel_sdi_ok) {
        return result;
    }
    // Only adapter 1 exists here. The caller must fill in size beforehand; a mismatch means both
    // sides were built with different structures.
    if (!caps || caps->size != sizeof(qel_sdi_board_capabilities) || adapter != 1) {
        state().error = "bad caps request";
        return qel_sdi_error_invalid_data;
    }
    // Zero models an adapter that is present but has no SDI output: the call itself still
    // succeeds.
    caps->class_flags = state().sdi_class ? qel_sdi_class_sdi : 0;
    return qel_sdi_ok;
}

__attribute__((visibility("default"))) int qel_sdi_board_open(int adapter, uint32_t device_class, uint32_t access,
                                                             qel_sdi_board_device** device)
{
    std::lock_guard<std::mutex> guard(state().lock);
    const int result = enter("open");
    if (result != qel_sdi_ok) {
        return result;
    }
    // Opening needs the SDI class and exclusive write access exactly; any other flags, or a device
    // still open, give the same error code.
    if (state().device_open || device_class != qel_sdi_class_sdi || access != qel_sdi_access_exclusive_write) {
        state().error = "device busy or bad open request";
        return qel_sdi_error_resource_not_available;
    }
    state().device.adapter = adapter;
    state().device_open = true;
    *device = &state().device;
    return qel_sdi_ok;
}

__attribute__((visibility("default"))) int qel_sdi_board_configure(qel_sdi_board_device* device,
                                                                  const qel_sdi_board_configuration* config)
{
    std::lock_guard<std::mutex> guard(state().lock);
    const int result = enter("configure");
    if (result != qel_sdi_ok) {
        return result;
    }
    if (!valid(device) || !config || config->size != sizeof(qel_sdi_board_configuration)) {
        return qel_sdi_error_invalid_handle;
    }
    // Copied whole, so the caller's structure may go away; the test reads it back with
    // sim_sdi_board_config.
    state().config = *config;
    return qel_sdi_ok;
}

__attribute__((visibility("default"))) int qel_sdi_board_bind_video(qel_sdi_board_device* device, int width,
                                                                   int height)
{
    std::lock_guard<std::mutex> guard(state().lock);
    const int result = enter("bind_video");
    if (result != qel_sdi_ok) {
        return result;
    }
    if (!valid(device)) {
        return qel_sdi_error_invalid_handle;
    }
    // The size is stored as given, and send_frame later accepts frames of exactly this size only.
    state().bound_width = width;
    state().bound_height = height;
    return qel_sdi_ok;
}

__attribute__((visibility("default"))) int qel_sdi_board_start(qel_sdi_board_device* device)
{
    std::lock_guard<std::mutex> guard(state().lock);
    const int result = enter("start");
    if (result != qel_sdi_ok) {
        return result;
    }
    if (!valid(device)) {
        return qel_sdi_error_invalid_handle;
    }
    // Sending frames is possible only from here until stop, halt or reset clears the flag.
    state().running = true;
    return qel_sdi_ok;
}

// Not entered in the record of calls, so however often it is polled, the order a test compares
// stays the same.
__attribute__((visibility("default"))) int qel_sdi_board_is_running(qel_sdi_board_device* device)
{
    std::lock_guard<std::mutex> guard(state().lock);
    return valid(device) && state().running ? 1 : 0;
}

__attribute__((visibility("default"))) int qel_sdi_board_send_frame(qel_sdi_board_device* device, const void* pixels,
                                                                   int width, int height, uint64_t* frames_sent)
{
    std::lock_guard<std::mutex> guard(state().lock);
    board_state& board = state();
    // Frames are counted rather than listed among the calls, so this path does not go through
    // enter() and has to check for the configured failure itself.
    if (board.failing == "send_frame") {
        board.error = "simulated failure of send_frame";
        return board.failure_code;
    }
    if (!valid(device) || !board.running) {
        return qel_sdi_error_invalid_handle;
    }
    // A refused frame changes neither the count nor the last frame.
    if (width != board.bound_width || height != board.bound_height) {
        return qel_sdi_error_invalid_data;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    // Four bytes per pixel with no padding between rows: 1920 x 1080 reads 8294400 bytes from
    // pixels. Widening before the multiplication keeps large sizes from overflowing int.
    board.last_frame.assign(bytes, bytes + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    ++board.frames;
    if (frames_sent) {
        *frames_sent = board.frames;
    }
    return qel_sdi_ok;
}

__attribute__((visibility("default"))) int qel_sdi_board_stop(qel_sdi_board_device* device)
{
    std::lock_guard<std::mutex> guard(state().lock);
    // The result of enter() is dropped: naming "stop" as the failing call sets the error text, but
    // the return value depends on the handle alone.
    enter("stop");
    state().running = false;
    return valid(device) ? qel_sdi_ok : qel_sdi_error_invalid_handle;
}

__attribute__((visibility("default"))) int qel_sdi_board_release_video(qel_sdi_board_device* device)
{
    std::lock_guard<std::mutex> guard(state().lock);
    // Recorded only. The bound size stays readable through sim_sdi_board_config after the release.
    enter("release_video");
    return valid(device) ? qel_sdi_ok : qel_sdi_error_invalid_handle;
}

__attribute__((visibility("default"))) int qel_sdi_board_close(qel_sdi_board_device* device)
{
    std::lock_guard<std::mutex> guard(state().lock);
    enter("close");
    if (!valid(device)) {
        return qel_sdi_error_invalid_handle;
    }
    // From now on valid() refuses the old handle. A later open returns the same address, which
    // makes it valid again.
    state().device_open = false;
    return qel_sdi_ok;
}

__attribute__((visibility("default"))) const char* qel_sdi_board_last_error(void)
{
    // The pointer leads into the shared string, so it holds only until the text is next changed.
    // Success does not clear the text; an earlier message stays.
    return state().error.c_str();
}

// Test controls: forget everything and set the board up afresh; the named call (or "" for
// none) fails with the code; a board without SDI class reports no SDI output.
__attribute__((visibility("default"))) void sim_sdi_board_reset(const char* failing_call, int failure_code,
                                                               int sdi_class)
{
    std::lock_guard<std::mutex> guard(state().lock);
    board_state& board = state();
    board.calls.clear();
    // A null name counts as none, like the empty one.
    board.failing = failing_call ? failing_call : "";
    board.failure_code = failure_code;
    board.sdi_class = sdi_class != 0;
    board.running = false;
    board.config = qel_sdi_board_configuration{};
    board.bound_width = board.bound_height = 0;
    board.frames = 0;
    board.last_frame.clear();
    board.error.clear();
    // Handles from before the reset are refused until the board is opened again.
    board.device_open = false;
}

// The calls received so far, separated by blanks; valid until the next call into the board.
__attribute__((visibility("default"))) const char* sim_sdi_board_calls(void)
{
    return state().calls.c_str();
}

// All three pointers are written without a check and must not be null.
__attribute__((visibility("default"))) void sim_sdi_board_config(qel_sdi_board_configuration* config, int* width,
                                                                int* height)
{
    std::lock_guard<std::mutex> guard(state().lock);
    *config = state().config;
    *width = state().bound_width;
    *height = state().bound_height;
}

// Frames received; the last one's bytes are copied to pixels when it has room for them.
__attribute__((visibility("default"))) uint64_t sim_sdi_board_frames(void* pixels, size_t size)
{
    std::lock_guard<std::mutex> guard(state().lock);
    // The count is returned whether or not the bytes fit, so a null pointer with size 0 just asks
    // for the number.
    if (pixels && size >= state().last_frame.size()) {
        std::memcpy(pixels, state().last_frame.data(), state().last_frame.size());
    }
    return state().frames;
}

// The device stops running (as when its cable is pulled).
__attribute__((visibility("default"))) void sim_sdi_board_halt(void)
{
    std::lock_guard<std::mutex> guard(state().lock);
    // The device stays open and the record gets no entry: is_running then answers 0 and send_frame
    // returns the invalid handle error.
    state().running = false;
}

}  // extern "C"
