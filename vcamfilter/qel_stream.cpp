/*
 * Feeds frames from a shared memory block to capture programs through one pin with one fixed
 * format. The constructor opens the block, reads size and rate from the settings and builds
 * media_type, from which the type, buffer and capability queries answer. On the worker thread
 * OnThreadCreate resets the frame counter, then FillBuffer waits for each frame's due time, copies
 * the block and stamps the sample. The format queries take object_lock while the block is used
 * under pin_lock, so a long wait for the block's writer does not hold them up.
 */
#include "vcamfilter/qel_stream.h"

#include "vcamfilter/base_filter.h"
#include "vcamfilter/guids.h"

#include "shell/virtual_camera_block.h"
#include "shell/virtual_camera_settings.h"

#include <algorithm>
#include <cstring>

namespace {

using settings = qel_virtual_camera_settings;

bool valid_side(long side)
{
    return side >= 1 && side <= settings::max_side;
}

// The type's format block must hold a VIDEOINFOHEADER; the callers pass media_type, whose block
// the constructor fills.
const VIDEOINFOHEADER& video_info(const CMediaType& type)
{
    return *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

}  // namespace

Cqel_Stream::Cqel_Stream(HRESULT* result, CSource* filter, const WCHAR* name)
    : CSourceStream(nullptr, result, filter, name)
{
    CAutoLock guard(&pin_lock);

    // The block's name is the text form of the filter's class.
    const std::string block_name = guid_to_text(CLSID_VantorellVirtualCamera);
    // When the block cannot be opened, every frame is black (FillBuffer).
    block.open(block_name.c_str(), virtual_camera_block_size, block_timeout_ms);

    const long stored_width = settings::read(settings::width_path, settings::default_width, true);
    const long stored_height = settings::read(settings::height_path, settings::default_height, true);
    // A size outside the block's limits would read past the block: both sides keep the defaults.
    if (valid_side(stored_width) && valid_side(stored_height)) {
        width = static_cast<LONG>(stored_width);
        height = static_cast<LONG>(stored_height);
    }
    // Counted in units of 100 ns: 25 frames a second give 400000. read_fps keeps the divisor
    // within 1..max_fps, so it is not 0 here.
    frame_duration = 10000000 / read_fps();

    media_type.majortype = MEDIATYPE_Video;
    media_type.subtype = MEDIASUBTYPE_RGB32;
    media_type.formattype = FORMAT_VideoInfo;
    media_type.bTemporalCompression = FALSE;
    media_type.bFixedSizeSamples = TRUE;
    VIDEOINFOHEADER format{};
    format.AvgTimePerFrame = frame_duration;
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = width;
    // A positive height means that the bottom row comes first, which is how the block stores its
    // frames.
    format.bmiHeader.biHeight = height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // Four bytes a pixel: 320 by 240 gives 307200 bytes, the same as image_size.
    format.bmiHeader.biSizeImage = GetBitmapSize(format.bmiHeader);
    media_type.lSampleSize = format.bmiHeader.biSizeImage;
    if (!media_type.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format)) && result) {
        *result = E_OUTOFMEMORY;
    }
}

Cqel_Stream::~Cqel_Stream()
{
    CAutoLock guard(&pin_lock);
    block.close();
}

long Cqel_Stream::read_fps()
{
    const long fps = settings::read(settings::fps_path, settings::default_fps, true);
    return fps >= 1 && fps <= max_fps ? fps : settings::default_fps;
}

DWORD Cqel_Stream::image_size() const
{
    return static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
}

HRESULT Cqel_Stream::QueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IAMStreamConfig) {
        return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    }
    if (iid == IID_IKsPropertySet) {
        return GetInterface(static_cast<IKsPropertySet*>(this), object);
    }
    return CSourceStream::QueryInterface(iid, object);
}

HRESULT Cqel_Stream::GetMediaType(int position, CMediaType* type)
{
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    if (!type) {
        return E_POINTER;
    }
    CAutoLock guard(object_lock);
    *type = media_type;
    return S_OK;
}

HRESULT Cqel_Stream::CheckMediaType(const CMediaType* type)
{
    if (!type) {
        return E_POINTER;
    }
    CAutoLock guard(object_lock);
    // The comparison takes in the format bytes, so a different frame size or frame duration is
    // refused too.
    return *type == media_type ? S_OK : E_INVALIDARG;
}

HRESULT Cqel_Stream::SetMediaType(const CMediaType* type)
{
    CAutoLock guard(object_lock);
    return CSourceStream::SetMediaType(type);
}

HRESULT Cqel_Stream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request) {
        return E_POINTER;
    }
    CAutoLock guard(filter->pStateLock());
    request->cBuffers = 1;
    request->cbBuffer = static_cast<LONG>(video_info(media_type).bmiHeader.biSizeImage);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) {
        return result;
    }
    // The allocator may grant less than was asked for and still report success, but a smaller
    // buffer could not hold a whole frame.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT Cqel_Stream::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

HRESULT Cqel_Stream::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    const CMediaType proposed(*type);
    return CheckMediaType(&proposed) == S_OK ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT Cqel_Stream::GetFormat(AM_MEDIA_TYPE** type)
{
    if (!type) {
        return E_POINTER;
    }
    CAutoLock guard(object_lock);
    *type = CreateMediaType(&media_type);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT Cqel_Stream::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size) {
        return E_POINTER;
    }
    *count = 1;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT Cqel_Stream::GetStreamCaps(int, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (!type || !caps) {
        return E_POINTER;
    }
    // Only the frame interval below uses this fresh rate; the media type keeps the one read at
    // construction.
    const long fps = read_fps();
    CAutoLock guard(object_lock);
    CMediaType offered(media_type);
    offered.majortype = MEDIATYPE_Video;
    offered.subtype = MEDIASUBTYPE_RGB32;
    offered.formattype = FORMAT_VideoInfo;
    offered.bTemporalCompression = FALSE;
    // This differs from media_type, but operator== ignores the flag, so the type is still accepted
    // when handed back to SetFormat.
    offered.bFixedSizeSamples = FALSE;
    offered.lSampleSize = video_info(media_type).bmiHeader.biSizeImage;
    *type = CreateMediaType(&offered);
    if (!*type) {
        return E_OUTOFMEMORY;
    }

    VIDEO_STREAM_CONFIG_CAPS capabilities{};
    capabilities.guid = FORMAT_VideoInfo;
    capabilities.VideoStandard = 0;
    const SIZE frame{width, height};
    capabilities.InputSize = frame;
    capabilities.MinCroppingSize = frame;
    capabilities.MaxCroppingSize = frame;
    capabilities.MinOutputSize = frame;
    capabilities.MaxOutputSize = frame;
    // Whole milliseconds turned into 100 ns units: at 25 frames a second 40 ms becomes 400000, and
    // at max_fps 1 ms becomes 10000, so the result is never 0.
    capabilities.MinFrameInterval = (1000 / fps) * 10000;
    capabilities.MaxFrameInterval = capabilities.MinFrameInterval;
    const int64_t bits_per_second = static_cast<int64_t>(width) * height * 4 * 8 * 25;
    capabilities.MinBitsPerSecond = static_cast<LONG>(bits_per_second);
    capabilities.MaxBitsPerSecond = static_cast<LONG>(bits_per_second);
    // The caller's bytes need not be aligned for the record.
    std::memcpy(caps, &capabilities, sizeof(capabilities));
    return S_OK;
}

HRESULT Cqel_Stream::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD)
{
    return E_NOTIMPL;
}

HRESULT Cqel_Stream::Get(REFGUID property_set, DWORD property_id, void*, DWORD, void* property_data, DWORD data_size,
                         DWORD* returned)
{
    if (property_set != AMPROPSETID_Pin) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (property_id != AMPROPERTY_PIN_CATEGORY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    if (!property_data && !returned) {
        return E_POINTER;
    }
    if (returned) {
        *returned = sizeof(GUID);
    }
    // A call without a buffer only asks for the size, 16 bytes, which has been stored by now.
    if (!property_data) {
        return S_OK;
    }
    if (data_size < sizeof(GUID)) {
        return E_UNEXPECTED;
    }
    std::memcpy(property_data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
}

// Refuses the same property sets and ids as Get, so the two must change together.
HRESULT Cqel_Stream::QuerySupported(REFGUID property_set, DWORD property_id, DWORD* support)
{
    if (property_set != AMPROPSETID_Pin) {
        return E_PROP_SET_UNSUPPORTED;
    }
    if (property_id != AMPROPERTY_PIN_CATEGORY) {
        return E_PROP_ID_UNSUPPORTED;
    }
    if (support) {
        *support = KSPROPERTY_SUPPORT_GET;
    }
    return S_OK;
}

HRESULT Cqel_Stream::OnThreadCreate()
{
    // Runs once on each new worker thread, so sample times begin again from 0 when Active starts
    // one; a run request to a working thread keeps the count.
    frame_number = 0;
    pacing_started = false;
    return S_OK;
}

HRESULT Cqel_Stream::FillBuffer(IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    BYTE* data = nullptr;
    const HRESULT got = sample->GetPointer(&data);
    if (FAILED(got) || !data) {
        return FAILED(got) ? got : E_POINTER;
    }

    // Pace the stream to the frame rate from the first frame of the run. A stream that fell more
    // than a frame behind (a long wait for the block) starts its schedule afresh rather than
    // catching up in a burst.
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds period(frame_duration * 100);
    if (!pacing_started) {
        first_frame_due = now - period * frame_number;
        pacing_started = true;
    }
    auto due = first_frame_due + period * frame_number;
    // With a 40 ms period, frame 10 is due 400 ms after frame 0. At 450 ms it is more than a
    // period late, so frame 0 is moved to 50 ms, frame 10 goes out at once and frame 11 is due at
    // 490 ms. At 430 ms the old schedule stays and the next frame is still due at 440 ms.
    if (now > due + period) {
        first_frame_due = now - period * frame_number;
        due = now;
    }
    // A pending request ends the wait early; this frame is still filled, and the worker takes up
    // the request after it.
    WaitUntilOrStopped(due);

    {
        CAutoLock guard(&pin_lock);
        // A negative GetSize would turn into a huge size_t, so it counts as 0. wanted is the
        // smaller of image and buffer; bytes is further limited to the block, and the memset after
        // the copy blacks out the remainder.
        const size_t wanted = std::min<size_t>(image_size(), static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0)));
        const size_t bytes = std::min(wanted, block.size);
        void* view = block.lock();
        if (view) {
            // The block holds the frame bottom row first in blue, green, red, alpha order: the
            // layout of the sample's format, so it is copied as it stands.
            std::memcpy(data, view, bytes);
            std::memset(data + bytes, 0, wanted - bytes);
        } else {
            // Block missing or held too long by its writer: a black frame, never stale bytes.
            std::memset(data, 0, wanted);
        }
        block.unlock();
        sample->SetActualDataLength(static_cast<LONG>(wanted));
    }

    // Times come from the counter and not from the clock, so they stay gapless even after the
    // schedule was moved: at 25 frames a second frame 3 runs from 1200000 to 1600000.
    REFERENCE_TIME start = frame_number * frame_duration;
    REFERENCE_TIME stop = start + frame_duration;
    sample->SetTime(&start, &stop);
    LONGLONG media_start = frame_number;
    ++frame_number;
    LONGLONG media_stop = frame_number;
    sample->SetMediaTime(&media_start, &media_stop);
    sample->SetSyncPoint(TRUE);
    return S_OK;
}
