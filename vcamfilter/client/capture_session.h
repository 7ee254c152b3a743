#pragma once
// A capture from a filter registered as a video input device, the way a capture program does it:
// find the device in the registry, load its library, make the filter through the library's class
// factory, connect a capture sink to the filter's output pin, run the filter and take frames.

#include "vcamfilter/client/capture_sink.h"

#include "platform/class_registry.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct captured_frame {
    int64_t index = 0;  // in order of arrival, from 0
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    LONGLONG media_start = 0;
    LONGLONG media_stop = 0;
    bool sync_point = false;
    // Microseconds from the start of the run to the sample's arrival.
    int64_t arrival_us = 0;
    int width = 0;
    int height = 0;
    // As delivered: 32-bit blue, green, red, alpha pixels, the bottom row first.
    std::vector<uint8_t> pixels;
};

class capture_session {
public:
    explicit capture_session(platform::class_registry registry = platform::class_registry());
    // Stops and releases the filter and unloads its library when it allows.
    ~capture_session();
    capture_session(const capture_session&) = delete;
    capture_session& operator=(const capture_session&) = delete;

    // The video input devices entered in the registry.
    std::vector<platform::registered_filter> list_devices() const;

    // Makes the filter of the device with this friendly name (or instance key).
    bool open_device(const std::string& name);
    // Makes the filter of this class directly, whether or not it is entered as a device.
    bool open_class(const std::string& class_id);

    // The filter made, with one reference for the caller to release; null before an open.
    IBaseFilter* filter() const;

    // Connects the sink to the filter's first output pin.
    bool connect();
    // Runs the filter until count frames have arrived or the time-out passed, calling on_frame
    // on the calling thread for each frame as it comes, then stops the filter. False (with error
    // set) when the filter fails to run or fewer frames arrive in time.
    bool capture(int count, std::chrono::milliseconds timeout, const std::function<void(const captured_frame&)>& on_frame);

    // Runs the filter and hands every sample to the handler on the filter's streaming thread until
    // stop(), for a capture that goes on; false (with error set) when the filter does not run.
    // Without a handler the samples go to the queue capture() reads.
    bool start(capture_sink::sample_handler handler);
    // Stops the filter; no sample reaches the handler after it returns.
    void stop();

    int frame_width() const { return width; }
    int frame_height() const { return height; }
    // The connection's average time between frames in 100-ns units; 0 when it names none.
    REFERENCE_TIME frame_time() const { return average_frame_time; }
    // True when the connection's rows come top first (a negative height), not bottom first.
    bool top_row_first() const { return top_down; }
    const std::string& error() const { return last_error; }

private:
    bool fail(const std::string& text);
    bool load_class(const std::string& class_id);
    void release_all();
    HRESULT on_sample(IMediaSample* sample);

    platform::class_registry registry;
    std::string last_error;
    void* library = nullptr;
    IBaseFilter* source = nullptr;
    IPin* output = nullptr;
    capture_sink* sink = nullptr;
    int width = 0;
    int height = 0;
    REFERENCE_TIME average_frame_time = 0;
    bool top_down = false;
    // Set while start() runs the filter; read on the streaming thread, which runs only meanwhile.
    capture_sink::sample_handler streaming;

    std::mutex frames_lock;
    std::condition_variable frame_arrived;
    std::deque<captured_frame> frames;
    int64_t wanted = 0;
    int64_t received = 0;
    std::chrono::steady_clock::time_point run_start;
};
