#pragma once
// CMemAllocator: a fixed set of media samples over buffers allocated once at Commit and reused
// until Decommit. GetBuffer waits for a free sample; a sample goes back to the allocator when its
// last reference is released. Each sample handed out holds a reference on the allocator.

#include "vcamfilter/interfaces.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CMemAllocator;

class CMediaSample final : public IMediaSample {
public:
    CMediaSample(CMemAllocator* owner, BYTE* buffer, LONG size);
    ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    // The last release hands the sample back to its allocator.
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL sync_point) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

    // Clears times and flags for the next use.
    void Reset();

private:
    friend class CMemAllocator;
    CMemAllocator* allocator;
    BYTE* data;
    LONG size;
    LONG actual;
    std::atomic<ULONG> references{0};
    bool has_time = false;
    bool has_stop = false;
    bool has_media_time = false;
    bool sync_point = false;
    bool preroll = false;
    bool discontinuity = false;
    REFERENCE_TIME time_start = 0;
    REFERENCE_TIME time_stop = 0;
    LONGLONG media_start = 0;
    LONGLONG media_stop = 0;
    AM_MEDIA_TYPE* media_type = nullptr;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    static HRESULT Create(IMemAllocator** allocator);

    VCAM_DELEGATING_UNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Refused while committed or while samples are out; the buffer size is rounded up so that
    // prefix and buffer end on the alignment.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    // Wakes every waiting GetBuffer; the buffers are freed once every sample is back.
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

private:
    CMemAllocator();
    ~CMemAllocator() override;
    void free_buffers_when_all_back();

    std::mutex lock;
    std::condition_variable sample_freed;
    ALLOCATOR_PROPERTIES properties{};
    bool properties_set = false;
    bool committed = false;
    bool decommit_pending = false;
    std::unique_ptr<BYTE[]> memory;
    std::vector<std::unique_ptr<CMediaSample>> samples;
    std::vector<CMediaSample*> free_samples;
};
