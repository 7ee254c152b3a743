#pragma once
// Cqel_Stream: the capture filter's one output pin. It offers a single format, 32-bit RGB at the
// virtual camera's size and rate, answers the stream-format and pin-category interfaces capture
// programs ask a camera pin for, and on its worker thread copies the newest frame of the shared
// block into each sample, one frame period after the previous one.

#include "vcamfilter/source_stream.h"
#include "vcamfilter/video_formats.h"

#include "shell/interprocess_memory.h"

#include <chrono>

class Cqel_Stream : public CSourceStream, public IKsPropertySet, public IAMStreamConfig {
public:
    // Milliseconds FillBuffer waits for the block's mutex.
    static constexpr uint32_t block_timeout_ms = 5000;
    // Highest rate taken from the settings; above it frame intervals would round to nothing.
    static constexpr long max_fps = 1000;

    Cqel_Stream(HRESULT* result, CSource* filter, const WCHAR* name);
    ~Cqel_Stream() override;

    // IAMStreamConfig and IKsPropertySet here, everything else as the pin answers.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }

    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Only the pin's own type.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    // One buffer of the image size.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Notify(IBaseFilter* sender, Quality quality) override;

    // Accepts only the type the pin offers (which changes nothing).
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    // Every index gives the one capability; the frame interval follows the rate stored now.
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    HRESULT Set(REFGUID property_set, DWORD property_id, void* instance_data, DWORD instance_size,
                void* property_data, DWORD data_size) override;
    // The pin category: capture.
    HRESULT Get(REFGUID property_set, DWORD property_id, void* instance_data, DWORD instance_size,
                void* property_data, DWORD data_size, DWORD* returned) override;
    HRESULT QuerySupported(REFGUID property_set, DWORD property_id, DWORD* support) override;

    // The rate stored in the settings, or 25 when it lies outside 1..max_fps.
    static long read_fps();

protected:
    HRESULT OnThreadCreate() override;
    // Waits until the sample's frame period begins, copies the block's frame into it (black when
    // the block cannot be locked in time) and stamps it with the frame counter.
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    DWORD image_size() const;

    CCritSec pin_lock;
    interprocess_memory block;
    LONG height = 240;
    LONG width = 320;
    REFERENCE_TIME frame_duration = 400000;
    LONGLONG frame_number = 0;
    // When frame 0 of the current run was due; set by the first FillBuffer of the run.
    std::chrono::steady_clock::time_point first_frame_due;
    bool pacing_started = false;
};
