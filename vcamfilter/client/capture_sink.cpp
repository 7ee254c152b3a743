/*
 * Acts as an input pin on its own, without a filter around it. ReceiveConnection checks the source
 * pin and the type and keeps both, NotifyAllocator keeps the source's allocator, and Receive
 * passes each sample straight to the handler given at creation. The lock guards the connection,
 * type, allocator and end-of-stream mark, but not the delivery of samples. References are counted
 * from one, and the last Release deletes the object.
 */
#include "vcamfilter/client/capture_sink.h"

#include "vcamfilter/guids.h"
#include "vcamfilter/video_formats.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const char16_t sink_name[] = u"Capture";

// The block's size is tested before it is read, and it is copied out because pbFormat is a plain
// byte pointer. The height may be negative, which means the top row comes first.
bool acceptable(const AM_MEDIA_TYPE& type)
{
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB32 || type.formattype != FORMAT_VideoInfo ||
        type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat) {
        return false;
    }
    VIDEOINFOHEADER format;
    std::memcpy(&format, type.pbFormat, sizeof(format));
    return format.bmiHeader.biBitCount == 32 && format.bmiHeader.biCompression == BI_RGB &&
           format.bmiHeader.biWidth > 0 && format.bmiHeader.biHeight != 0;
}

}  // namespace

capture_sink* capture_sink::create(sample_handler handler)
{
    return new (std::nothrow) capture_sink(std::move(handler));
}

capture_sink::capture_sink(sample_handler on_sample) : handler(std::move(on_sample)) {}

capture_sink::~capture_sink()
{
    if (connected) {
        connected->Release();
    }
    if (allocator) {
        allocator->Release();
    }
}

HRESULT capture_sink::QueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (iid == IID_IPin || iid == IID_IUnknown) {
        // IUnknown is answered through IPin, as both bases contain one and COM wants the same
        // pointer from every such query.
        return GetInterface(static_cast<IPin*>(this), object);
    }
    if (iid == IID_IMemInputPin) {
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG capture_sink::AddRef()
{
    return references.fetch_add(1) + 1;
}

ULONG capture_sink::Release()
{
    // The count is kept in a local because no member may be touched after the delete.
    const ULONG left = references.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT capture_sink::Connect(IPin*, const AM_MEDIA_TYPE*)
{
    return E_UNEXPECTED;
}

HRESULT capture_sink::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (connected) {
        return VFW_E_ALREADY_CONNECTED;
    }
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
        return VFW_E_INVALID_DIRECTION;
    }
    if (!acceptable(*type)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // State changes only after the checks have passed, so a refused attempt leaves the sink ready
    // for another.
    media_type = *type;
    connected = connector;
    connected->AddRef();
    end_of_stream = false;
    return S_OK;
}

HRESULT capture_sink::Disconnect()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!connected) {
        return S_FALSE;
    }
    connected->Release();
    connected = nullptr;
    if (allocator) {
        allocator->Release();
        allocator = nullptr;
    }
    return S_OK;
}

HRESULT capture_sink::ConnectedTo(IPin** pin)
{
    if (!pin) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(lock);
    *pin = connected;
    if (!connected) {
        return VFW_E_NOT_CONNECTED;
    }
    connected->AddRef();
    return S_OK;
}

HRESULT capture_sink::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (!connected) {
        // Zeroed so that a caller who frees the type regardless finds no format block.
        std::memset(type, 0, sizeof(*type));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &media_type);
}

HRESULT capture_sink::QueryPinInfo(PIN_INFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    // No filter owns this pin, so callers must test pFilter before releasing it.
    info->pFilter = nullptr;
    info->dir = PINDIR_INPUT;
    std::copy(std::begin(sink_name), std::end(sink_name), info->achName);
    return S_OK;
}

HRESULT capture_sink::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction) {
        return E_POINTER;
    }
    *direction = PINDIR_INPUT;
    return S_OK;
}

HRESULT capture_sink::QueryId(WCHAR** id)
{
    if (!id) {
        return E_POINTER;
    }
    *id = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof(sink_name)));
    if (!*id) {
        return E_OUTOFMEMORY;
    }
    // The eight characters copied include the terminating zero, 16 bytes in all; the caller frees
    // them with CoTaskMemFree.
    std::copy(std::begin(sink_name), std::end(sink_name), *id);
    return S_OK;
}

HRESULT capture_sink::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    // A refusal is S_FALSE, a success code, so callers must compare with S_OK rather than use
    // SUCCEEDED.
    return acceptable(*type) ? S_OK : S_FALSE;
}

HRESULT capture_sink::EnumMediaTypes(IEnumMediaTypes** types)
{
    // No preferred types: the source proposes.
    if (types) {
        *types = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT capture_sink::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

HRESULT capture_sink::EndOfStream()
{
    std::lock_guard<std::mutex> guard(lock);
    end_of_stream = true;
    return S_OK;
}

HRESULT capture_sink::BeginFlush()
{
    // Samples are not queued here, so a flush has nothing to discard.
    return S_OK;
}

HRESULT capture_sink::EndFlush()
{
    return S_OK;
}

HRESULT capture_sink::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    return S_OK;
}

HRESULT capture_sink::GetAllocator(IMemAllocator** result)
{
    if (result) {
        *result = nullptr;
    }
    return VFW_E_NO_ALLOCATOR;
}

HRESULT capture_sink::NotifyAllocator(IMemAllocator* given, BOOL)
{
    if (!given) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(lock);
    // The new reference is taken before the old one is dropped, so being given the same allocator
    // twice cannot free it in between.
    given->AddRef();
    if (allocator) {
        allocator->Release();
    }
    allocator = given;
    return S_OK;
}

HRESULT capture_sink::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

HRESULT capture_sink::Receive(IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    // The lock is not held, so the handler may call the sink's locked methods.
    return handler ? handler(sample) : S_OK;
}

HRESULT capture_sink::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed) {
        return E_POINTER;
    }
    *processed = 0;
    HRESULT result = S_OK;
    // The sample that ends the loop counts as processed: with count 3 and S_FALSE from the second,
    // processed is 2 and S_FALSE is returned. A count of 0 gives S_OK.
    while (*processed < count && result == S_OK) {
        result = Receive(samples[*processed]);
        ++*processed;
    }
    return result;
}

HRESULT capture_sink::ReceiveCanBlock()
{
    // S_OK means that Receive may block, which depends on the handler.
    return S_OK;
}

CMediaType capture_sink::connection_type() const
{
    std::lock_guard<std::mutex> guard(lock);
    return media_type;
}

bool capture_sink::frame_size(int& width, int& height) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (!connected || media_type.cbFormat < sizeof(VIDEOINFOHEADER)) {
        return false;
    }
    VIDEOINFOHEADER format;
    std::memcpy(&format, media_type.pbFormat, sizeof(format));
    width = format.bmiHeader.biWidth;
    // A height of -480 gives 480. Both outputs stay untouched when the function returns false.
    height = format.bmiHeader.biHeight < 0 ? -format.bmiHeader.biHeight : format.bmiHeader.biHeight;
    return true;
}

bool capture_sink::end_of_stream_seen() const
{
    std::lock_guard<std::mutex> guard(lock);
    return end_of_stream;
}
