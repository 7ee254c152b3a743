/*
 * Streams pictures from one capture device to a callback, on a thread of the graph's own. Connect
 * opens the device and parks it in opened_source; the first Run or Pause starts stream(), which
 * takes that source over, while later starts open the device anew. The calling thread steers the
 * loop through state, stop_requested and cued, and the loop answers through leaving and
 * thread_done, all of them accessed under lock. A device has to be bound before Connect, and
 * Connect has to succeed before Run or Pause.
 */
#include "platform/capture_graph.h"

#include "platform/log_sink.h"

#include <chrono>

namespace {

// How long one wait for a picture lasts before the streaming thread looks at its requests again.
constexpr int poll_ms = 50;

}  // namespace

// The backend is held by reference, so it must outlive the graph. For null the choice is made
// once, here.
CGraph::CGraph(platform::video_capture_backend* chosen)
    : backend(chosen ? *chosen : platform::current_video_capture_backend())
{
}

CGraph::~CGraph()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        state = state_stopped;
        stop_requested = true;
    }
    // This join has no time limit: it lasts until the loop next looks at stop_requested, including
    // the time the sink takes for a picture.
    if (streamer.joinable()) {
        streamer.join();
    }
}

void CGraph::EnumerateCaptureDevices(std::vector<std::string>& list)
{
    list.clear();
    for (const platform::video_capture_device_info& info : backend.list_devices()) {
        list.push_back(info.friendly_name);
    }
}

bool CGraph::AddCaptureDevice(int index, const std::string& name)
{
    // The index counts into the list as it is now, which can differ from the one
    // EnumerateCaptureDevices gave earlier.
    const std::vector<platform::video_capture_device_info> devices = backend.list_devices();
    if (index < 0 || static_cast<size_t>(index) >= devices.size()) {
        return false;
    }
    device = devices[static_cast<size_t>(index)];
    device_name = name;
    device_bound = true;
    return true;
}

bool CGraph::HasFilter(const std::string& name) const
{
    return device_bound && name == device_name;
}

std::string CGraph::GetDeviceLocation() const
{
    return device_bound ? device.location : std::string();
}

bool CGraph::GetCurrentFormat(platform::video_capture_format& format)
{
    return device_bound && backend.current_format(device, format);
}

void CGraph::SetFormat(const platform::video_capture_format& format)
{
    wanted = format;
}

void CGraph::Connect(sample_sink target)
{
    try {
        if (!device_bound) {
            throw Exception(0, " failed - no capture device added");
        }
        if (connected) {
            throw Exception(0, " failed - '%s' is connected already", device_name.c_str());
        }
        std::string error;
        // No member changes until the device is open, so a failed Connect can be tried again.
        std::unique_ptr<platform::video_capture_source> source = backend.open(device, wanted, error);
        if (!source) {
            throw Exception(0, "Connect '%s' to 'DSMem' failed\n%s", device_name.c_str(), error.c_str());
        }
        delivered = source->format();
        // Set before any streaming thread exists and not changed later, as a second Connect is
        // refused; stream() can therefore read it without the lock.
        sink = std::move(target);
        {
            std::lock_guard<std::mutex> guard(lock);
            opened_source = std::move(source);
        }
        connected = true;
    } catch (Exception& failure) {
        failure.add_context("CGraph::Connect");
        throw;
    }
}

void CGraph::require_connected(const char* context)
{
    if (!connected) {
        Exception failure(0, " failed - the graph of '%s' is not connected", device_name.c_str());
        failure.add_context(context);
        throw failure;
    }
}

void CGraph::Run()
{
    require_connected("CGraph::Run");
    {
        std::lock_guard<std::mutex> guard(lock);
        state = state_running;
    }
    ensure_streaming();
}

void CGraph::Pause()
{
    require_connected("CGraph::Pause");
    {
        std::lock_guard<std::mutex> guard(lock);
        state = state_paused;
        // Cleared together with the state, so a Pause lets one fresh picture through even when the
        // graph is paused already.
        cued = false;
    }
    ensure_streaming();
}

void CGraph::StopWhenReady()
{
    std::lock_guard<std::mutex> guard(lock);
    state = state_stopped;
    stop_requested = true;
}

bool CGraph::Stop(uint32_t timeout_ms)
{
    StopWhenReady();
    {
        std::unique_lock<std::mutex> guard(lock);
        // thread_done starts out true, so Stop does not wait when nothing ever streamed. After a
        // timeout the stop request stands, and Stop can be called again to wait further.
        if (!ended.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return thread_done; })) {
            return false;
        }
    }
    if (streamer.joinable()) {
        streamer.join();
    }
    return true;
}

CGraph::graph_state CGraph::GetState() const
{
    std::lock_guard<std::mutex> guard(lock);
    return state;
}

void CGraph::ensure_streaming()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (streamer.joinable() && !leaving) {
            // The thread runs on and sees the new state.
            stop_requested = false;
            return;
        }
    }
    if (streamer.joinable()) {
        // Joined without the lock, since the ending thread still needs it to set thread_done.
        streamer.join();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop_requested = false;
        leaving = false;
        thread_done = false;
    }
    streamer = std::thread(&CGraph::stream, this);
}

void CGraph::stream()
{
    std::unique_ptr<platform::video_capture_source> source;
    {
        std::lock_guard<std::mutex> guard(lock);
        source.swap(opened_source);
    }
    std::string failure;
    if (!source) {
        source = backend.open(device, wanted, failure);
    }
    while (source) {
        {
            // Deciding to end and saying so are one step: a Run or Pause that still finds the
            // thread not leaving can count on it to stream on.
            std::lock_guard<std::mutex> guard(lock);
            if (stop_requested) {
                leaving = true;
                break;
            }
        }
        platform::video_capture_frame frame;
        const int result = source->read_frame(frame, poll_ms);
        if (result < 0) {
            failure = source->error();
            break;
        }
        if (result == 0) {
            continue;
        }
        bool hand_on = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            // With three pictures after a Pause, the first finds cued false and goes on and the
            // other two are dropped: received_count grows by 3, delivered_count by 1.
            hand_on = state == state_running || (state == state_paused && !cued);
            if (state == state_paused) {
                cued = true;
            }
        }
        if (hand_on && sink) {
            // Called without the lock, so the sink can call GetState or StopWhenReady without a
            // deadlock.
            sink(frame);
        }
        if (hand_on) {
            delivered_count.fetch_add(1);
        }
        received_count.fetch_add(1);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        leaving = true;
        // After a requested stop the state is left alone: a Run may already have set it to running
        // and be waiting in ensure_streaming to join this thread.
        if (!failure.empty()) {
            state = state_stopped;
        }
    }
    // The device is closed before anyone learns that the thread has ended.
    source.reset();
    if (!failure.empty()) {
        platform::log_line(platform::log_level::error,
                           ("CGraph - the capture device " + device_name + " stopped: " + failure).c_str());
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        thread_done = true;
    }
    ended.notify_all();
}
