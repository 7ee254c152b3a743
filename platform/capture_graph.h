#pragma once
// The capture graph of one live input: the device chosen by its position in the device list, the
// format asked of it, and the chain that streams its pictures to a sink on a streaming thread of
// the graph's own. Failures are Exceptions; each operation that passes one on names itself in
// front of the message ("In CGraph::Connect()").
//
// States: stopped (nothing streams, the device is closed), paused (the device streams; the first
// picture after Pause goes to the sink, the others are dropped, so the picture shown stays fresh
// and the next run starts at once), running (every picture goes to the sink). Leaving the stopped
// state re-opens the device.
//
// The graph is used from the thread that made it; only the sink runs on the streaming thread.
// A streaming failure (a camera unplugged) is reported once and leaves the graph stopped.

#include "platform/exception.h"
#include "platform/video_capture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CGraph {
public:
    enum graph_state { state_stopped, state_paused, state_running };
    // Receives every picture handed on, on the streaming thread.
    using sample_sink = std::function<void(const platform::video_capture_frame& frame)>;

    // The graph works on the given backend (the one in use when null).
    explicit CGraph(platform::video_capture_backend* backend = nullptr);
    // Stops streaming, waiting for the streaming thread.
    ~CGraph();
    CGraph(const CGraph&) = delete;
    CGraph& operator=(const CGraph&) = delete;

    // Empties the list, then appends the friendly name of every video input device in
    // enumeration order.
    void EnumerateCaptureDevices(std::vector<std::string>& list);
    // Binds the device at that position (0-based) under the name; false, with nothing changed,
    // when there are fewer devices.
    bool AddCaptureDevice(int index, const std::string& name);
    bool HasFilter(const std::string& name) const;
    // Where the bound device is reached (empty before AddCaptureDevice).
    std::string GetDeviceLocation() const;

    // The bound device's current format; false when the device cannot tell.
    bool GetCurrentFormat(platform::video_capture_format& format);
    // The format Connect asks for; fields of 0 leave them to the device.
    void SetFormat(const platform::video_capture_format& format);
    // Builds the chain: opens the bound device and routes its pictures to the sink. The graph
    // stays stopped. Exception (context "CGraph::Connect") when no device is bound, the chain is
    // built already or the device does not open.
    void Connect(sample_sink sink);
    bool IsConnected() const { return connected; }
    // The format of the pictures the chain delivers; zero before Connect.
    platform::video_capture_format GetConnectionFormat() const { return delivered; }

    // State changes; each before Connect throws (context "CGraph::Run" ...).
    void Run();
    void Pause();
    // Asks the chain to stop without waiting for it.
    void StopWhenReady();
    // Stops and waits up to timeout_ms for the streaming thread to end; false when it did not,
    // and then the graph must not be destroyed.
    bool Stop(uint32_t timeout_ms);
    graph_state GetState() const;
    // Pictures taken from the device, and those of them handed to the sink, since Connect.
    int64_t GetReceivedCount() const { return received_count.load(); }
    int64_t GetDeliveredCount() const { return delivered_count.load(); }

private:
    void require_connected(const char* context);
    // Starts the streaming thread unless one runs that has not begun to end.
    void ensure_streaming();
    void stream();

    platform::video_capture_backend& backend;
    std::string device_name;
    platform::video_capture_device_info device;
    bool device_bound = false;
    platform::video_capture_format wanted;
    platform::video_capture_format delivered;
    bool connected = false;
    sample_sink sink;

    mutable std::mutex lock;
    std::condition_variable ended;
    // Guarded by lock.
    std::unique_ptr<platform::video_capture_source> opened_source;
    graph_state state = state_stopped;
    bool stop_requested = false;
    bool leaving = false;
    bool thread_done = true;
    bool cued = false;
    std::thread streamer;
    std::atomic<int64_t> received_count{0};
    std::atomic<int64_t> delivered_count{0};
};
