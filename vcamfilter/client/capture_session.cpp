/*
 * Loads a filter's library by class id, makes the filter through its class factory, joins a sink
 * to its first output pin and takes samples while it runs. An open must succeed before connect,
 * and connect before start or capture. Samples arrive in on_sample on the filter's streaming
 * thread, which passes them to the handler of start or copies them into a queue that capture
 * empties on the calling thread. The cleanup runs before an open as well as at the end, and lets
 * go of the library last.
 */
#include "vcamfilter/client/capture_session.h"

#include "vcamfilter/guids.h"
#include "vcamfilter/library_exports.h"
#include "vcamfilter/video_formats.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

template <typename Function>
Function library_function(void* library, const char* name)
{
    // Null when the library lacks the symbol, so callers test the result first. Function must
    // match the exported signature, as dlsym carries no type.
    return reinterpret_cast<Function>(dlsym(library, name));
}

std::string result_text(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

capture_session::capture_session(platform::class_registry store) : registry(std::move(store)) {}

capture_session::~capture_session()
{
    release_all();
}

bool capture_session::fail(const std::string& text)
{
    last_error = text;
    return false;
}

std::vector<platform::registered_filter> capture_session::list_devices() const
{
    return registry.filters(platform::video_input_device_category);
}

bool capture_session::open_device(const std::string& name)
{
    for (const platform::registered_filter& device : list_devices()) {
        if (device.friendly_name == name || device.instance_key == name) {
            return load_class(device.class_id);
        }
    }
    return fail("no video input device \"" + name + "\" is registered");
}

bool capture_session::open_class(const std::string& class_id)
{
    return load_class(class_id);
}

bool capture_session::load_class(const std::string& class_id)
{
    // The previous filter goes first, so a failed open leaves none from before. A failure after
    // dlopen keeps the library until the next open or the destructor.
    release_all();
    CLSID id{};
    if (!guid_from_text(class_id, id)) {
        return fail("\"" + class_id + "\" is not a class id");
    }
    const std::optional<std::string> path = registry.server_library(class_id);
    if (!path) {
        return fail("class " + class_id + " has no registered server library");
    }
    // A registered server is always an absolute path; anything else would load whatever the
    // working folder or the library search path offers.
    if (path->empty() || path->front() != '/') {
        return fail("the server library of class " + class_id + " is not an absolute path: \"" + *path + "\"");
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded later.
    library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        return fail("cannot load " + *path + ": " + (reason ? reason : "unknown error"));
    }
    const auto get_class_object = library_function<DllGetClassObject_function>(library, "DllGetClassObject");
    if (!get_class_object) {
        return fail(*path + " has no DllGetClassObject");
    }
    IClassFactory* factory = nullptr;
    HRESULT result = get_class_object(id, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result) || !factory) {
        return fail("the library offers no class object for " + class_id + ": " + result_text(result));
    }
    result = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&source));
    factory->Release();
    if (FAILED(result) || !source) {
        source = nullptr;
        return fail("cannot make the filter of " + class_id + ": " + result_text(result));
    }
    return true;
}

IBaseFilter* capture_session::filter() const
{
    if (source) {
        source->AddRef();
    }
    return source;
}

bool capture_session::connect()
{
    if (!source) {
        return fail("no filter to connect");
    }
    IEnumPins* pins = nullptr;
    if (FAILED(source->EnumPins(&pins)) || !pins) {
        return fail("the filter lists no pins");
    }
    IPin* pin = nullptr;
    // Testing output first ends the loop before another pin is fetched. The reference Next gave is
    // kept in output until release_all; other pins give theirs back here.
    while (!output && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            output = pin;
        } else {
            pin->Release();
        }
    }
    pins->Release();
    if (!output) {
        return fail("the filter has no output pin");
    }
    sink = capture_sink::create([this](IMediaSample* sample) { return on_sample(sample); });
    if (!sink) {
        return fail("out of memory");
    }
    // The null type leaves the choice to the source pin, as the sink proposes no types and only
    // accepts or refuses.
    const HRESULT result = output->Connect(sink, nullptr);
    if (FAILED(result)) {
        return fail("cannot connect to the filter's output pin: " + result_text(result));
    }
    if (!sink->frame_size(width, height)) {
        return fail("the connection has no frame size");
    }
    // The sink took the connection only with a whole video information header.
    const CMediaType type = sink->connection_type();
    VIDEOINFOHEADER format;
    std::memcpy(&format, type.pbFormat, sizeof(format));
    average_frame_time = format.AvgTimePerFrame > 0 ? format.AvgTimePerFrame : 0;
    // The sign has to be read here because frame_size returns the height without it.
    top_down = format.bmiHeader.biHeight < 0;
    return true;
}

bool capture_session::start(capture_sink::sample_handler handler)
{
    if (!source || !output || !sink) {
        return fail("not connected");
    }
    // Set before Run, since samples may arrive on the streaming thread before Run returns.
    streaming = std::move(handler);
    const HRESULT result = source->Run(0);
    if (FAILED(result)) {
        source->Stop();
        streaming = nullptr;
        return fail("the filter does not run: " + result_text(result));
    }
    return true;
}

void capture_session::stop()
{
    if (source) {
        // The filter's streaming thread has ended when Stop returns.
        source->Stop();
    }
    streaming = nullptr;
}

HRESULT capture_session::on_sample(IMediaSample* sample)
{
    if (streaming) {
        return streaming(sample);
    }
    captured_frame frame;
    frame.arrival_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - run_start).count();
    if (FAILED(sample->GetTime(&frame.start, &frame.stop))) {
        frame.start = frame.stop = -1;
    }
    if (FAILED(sample->GetMediaTime(&frame.media_start, &frame.media_stop))) {
        frame.media_start = frame.media_stop = -1;
    }
    // IsSyncPoint answers no with S_FALSE, which is also a success code, so SUCCEEDED would take
    // such a sample for a sync point.
    frame.sync_point = sample->IsSyncPoint() == S_OK;
    frame.width = width;
    frame.height = height;
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    // The pixels are copied because the buffer belongs to the sample, which the source may reuse
    // after delivery. Without data the frame still counts, with empty pixels.
    if (SUCCEEDED(sample->GetPointer(&data)) && data && length > 0) {
        frame.pixels.assign(data, data + length);
    }

    std::lock_guard<std::mutex> guard(frames_lock);
    // Samples beyond the wanted count are dropped. With wanted 3, indexes 0 and 1 return S_OK,
    // index 2 returns S_FALSE to ask the source to stop, and a fourth sample is refused here.
    if (received >= wanted) {
        return S_FALSE;
    }
    frame.index = received++;
    frames.push_back(std::move(frame));
    frame_arrived.notify_one();
    return received >= wanted ? S_FALSE : S_OK;
}

bool capture_session::capture(int count, std::chrono::milliseconds timeout,
                              const std::function<void(const captured_frame&)>& on_frame)
{
    if (!source || !output || !sink) {
        return fail("not connected");
    }
    {
        std::lock_guard<std::mutex> guard(frames_lock);
        wanted = count;
        received = 0;
        frames.clear();
        run_start = std::chrono::steady_clock::now();
    }
    // No handler: the samples go to the frame queue.
    if (!start(nullptr)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int handed = 0;
    while (handed < count) {
        captured_frame frame;
        {
            std::unique_lock<std::mutex> guard(frames_lock);
            // One deadline covers the whole capture, not each frame. The queue is tested even
            // after it has passed, so frames already queued are still handed out.
            if (!frame_arrived.wait_until(guard, deadline, [this] { return !frames.empty(); })) {
                break;
            }
            frame = std::move(frames.front());
            frames.pop_front();
        }
        // Called without the lock, so a slow callback does not block the streaming thread.
        if (on_frame) {
            on_frame(frame);
        }
        ++handed;
    }
    stop();
    if (handed < count) {
        return fail("only " + std::to_string(handed) + " of " + std::to_string(count) + " frames arrived in " +
                    std::to_string(timeout.count()) + " ms");
    }
    return true;
}

// Each step tests its pointer and clears it, so this works after a partly failed open or connect
// and can run twice.
void capture_session::release_all()
{
    if (source) {
        source->Stop();
    }
    streaming = nullptr;
    if (output) {
        // The sink holds a reference to the output pin, and a pin's reference can keep its filter
        // alive, so the links are undone before the filter is released.
        output->Disconnect();
        output->Release();
        output = nullptr;
    }
    if (sink) {
        sink->Disconnect();
        sink->Release();
        sink = nullptr;
    }
    if (source) {
        source->Release();
        source = nullptr;
    }
    if (library) {
        // The filter's code lives in the library, so unloading waits until the filter is released.
        // A library that reports objects still in use stays loaded; one without DllCanUnloadNow is
        // closed regardless.
        const auto can_unload = library_function<DllCanUnloadNow_function>(library, "DllCanUnloadNow");
        if (!can_unload || can_unload() == S_OK) {
            dlclose(library);
        }
        library = nullptr;
    }
}
