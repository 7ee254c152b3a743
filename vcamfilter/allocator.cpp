/*
 * Lends out media samples that each wrap one slice of a single memory block, and takes them back
 * for reuse. The working order is SetProperties, Commit, then GetBuffer as often as needed, until
 * Decommit stops the lending. The last Release of a sample calls ReleaseBuffer, which clears its
 * per-use state and puts it back in free_samples. One mutex guards the properties, the commit
 * flags and both sample lists, and sample_freed lets GetBuffer sleep until a sample returns or a
 * decommit comes.
 */
#include "vcamfilter/allocator.h"

#include "vcamfilter/guids.h"
#include "vcamfilter/media_type.h"

#include <climits>
#include <new>

CMediaSample::CMediaSample(CMemAllocator* owner, BYTE* buffer, LONG buffer_size)
    : allocator(owner), data(buffer), size(buffer_size), actual(buffer_size)
{
}

CMediaSample::~CMediaSample()
{
    // The sample owns its copy of the type, while data points into the allocator's block and is
    // not freed here.
    DeleteMediaType(media_type);
}

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (iid == IID_IMediaSample || iid == IID_IUnknown) {
        return GetInterface(this, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef()
{
    return references.fetch_add(1) + 1;
}

ULONG CMediaSample::Release()
{
    // fetch_sub gives the old count, so an old value of 1 leaves 0. The result sits in a local
    // because after ReleaseBuffer the sample may be lent out again or deleted, and its members
    // must not be read.
    const ULONG left = references.fetch_sub(1) - 1;
    if (left == 0) {
        allocator->ReleaseBuffer(this);
    }
    return left;
}

// Runs under the allocator's lock while the sample is being returned. The bytes in the buffer stay
// as they were.
void CMediaSample::Reset()
{
    has_time = has_stop = has_media_time = false;
    sync_point = preroll = discontinuity = false;
    time_start = time_stop = 0;
    media_start = media_stop = 0;
    actual = size;
    DeleteMediaType(media_type);
    media_type = nullptr;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer)
{
    if (!buffer) {
        return E_POINTER;
    }
    *buffer = data;
    return S_OK;
}

LONG CMediaSample::GetSize()
{
    return size;
}

// A start without a stop is reported with a stop one unit later: start 500 gives stop 501, and the
// success code tells the caller that no real stop was set.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start || !stop) {
        return E_POINTER;
    }
    if (!has_time) {
        return VFW_E_NOT_FOUND;  // no time stamps set
    }
    *start = time_start;
    *stop = has_stop ? time_stop : time_start + 1;
    return has_stop ? S_OK : result_code(0x00040270u);  // VFW_S_NO_STOP_TIME
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    has_time = start != nullptr;
    // A stop counts only together with a start, so a null start clears both.
    has_stop = start != nullptr && stop != nullptr;
    time_start = start ? *start : 0;
    time_stop = has_stop ? *stop : 0;
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint()
{
    return sync_point ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetSyncPoint(BOOL value)
{
    sync_point = value != FALSE;
    return S_OK;
}

HRESULT CMediaSample::IsPreroll()
{
    return preroll ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetPreroll(BOOL value)
{
    preroll = value != FALSE;
    return S_OK;
}

LONG CMediaSample::GetActualDataLength()
{
    return actual;
}

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    if (length < 0 || length > size) {
        return E_INVALIDARG;
    }
    actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type) {
        return E_POINTER;
    }
    if (!media_type) {
        *type = nullptr;
        return S_FALSE;  // the type has not changed
    }
    *type = CreateMediaType(media_type);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type)
{
    // The old type goes first, so a failed copy leaves the sample with no type.
    DeleteMediaType(media_type);
    media_type = nullptr;
    if (type) {
        media_type = CreateMediaType(type);
        if (!media_type) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity()
{
    return discontinuity ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL value)
{
    discontinuity = value != FALSE;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop)
{
    if (!start || !stop) {
        return E_POINTER;
    }
    if (!has_media_time) {
        return VFW_E_NOT_FOUND;  // no media times set
    }
    *start = media_start;
    *stop = media_stop;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop)
{
    if (!start) {
        has_media_time = false;
        return S_OK;
    }
    // Unlike SetTime, a start without a stop is refused here, and the earlier media times stay in
    // place.
    if (!stop) {
        return E_POINTER;
    }
    has_media_time = true;
    media_start = *start;
    media_stop = *stop;
    return S_OK;
}

CMemAllocator::CMemAllocator() : CUnknown("memory allocator", nullptr) {}

CMemAllocator::~CMemAllocator() = default;

HRESULT CMemAllocator::Create(IMemAllocator** result)
{
    if (!result) {
        return E_POINTER;
    }
    CMemAllocator* made = new (std::nothrow) CMemAllocator();
    if (!made) {
        *result = nullptr;
        return E_OUTOFMEMORY;
    }
    return made->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(result));
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IMemAllocator) {
        return GetInterface(static_cast<IMemAllocator*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (committed) {
        return VFW_E_ALREADY_COMMITTED;
    }
    // The lists differ in size after a decommit while samples are still out. Those samples use
    // buffers laid out by the old properties.
    if (samples.size() != free_samples.size()) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    const LONG align = request->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8, so 12
    // is refused.
    if (align <= 0 || (align & (align - 1)) != 0) {
        return VFW_E_BADALIGN;
    }
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    // Summed in 64 bits so that two large LONG values cannot overflow. With cbBuffer 1001,
    // cbPrefix 8 and cbAlign 16, the 1009 bytes round up to 1024 and cbBuffer becomes 1016.
    int64_t span = static_cast<int64_t>(request->cbBuffer) + request->cbPrefix;
    span = (span + align - 1) / align * align;
    if (span > INT32_MAX || span * request->cBuffers > INT32_MAX) {
        return E_OUTOFMEMORY;
    }
    // Zero buffers or a zero size are accepted here; Commit refuses them.
    properties = *request;
    properties.cbBuffer = static_cast<LONG>(span - request->cbPrefix);
    properties_set = true;
    *actual = properties;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* result)
{
    if (!result) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(lock);
    *result = properties;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::lock_guard<std::mutex> guard(lock);
    if (committed) {
        return S_OK;
    }
    if (!properties_set || properties.cBuffers <= 0 || properties.cbBuffer <= 0) {
        return VFW_E_SIZENOTSET;
    }
    decommit_pending = false;
    // Samples still exist here when a decommit was waiting for some to return. The set is then
    // kept, and clearing decommit_pending above stops their return from freeing it.
    if (samples.empty()) {
        const size_t span = static_cast<size_t>(properties.cbBuffer) + static_cast<size_t>(properties.cbPrefix);
        const size_t align = static_cast<size_t>(properties.cbAlign);
        // The extra align bytes leave room to move base up to an aligned address.
        memory.reset(new (std::nothrow) BYTE[span * static_cast<size_t>(properties.cBuffers) + align]);
        if (!memory) {
            return E_OUTOFMEMORY;
        }
        BYTE* base = memory.get();
        // With align 16, an address 5 past a multiple moves up by 11, and an aligned one by 16 %
        // 16 = 0.
        base += (align - reinterpret_cast<uintptr_t>(base) % align) % align;
        for (LONG i = 0; i < properties.cBuffers; ++i) {
            // span is a multiple of the alignment, so each slice starts aligned. The prefix comes
            // first and the sample's data begins right after it.
            samples.emplace_back(new CMediaSample(this, base + span * static_cast<size_t>(i) + properties.cbPrefix,
                                                  properties.cbBuffer));
            free_samples.push_back(samples.back().get());
        }
    }
    committed = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!committed) {
            return S_OK;
        }
        committed = false;
        decommit_pending = true;
        // With no sample out the memory goes now, otherwise when the last one returns.
        free_buffers_when_all_back();
    }
    sample_freed.notify_all();
    return S_OK;
}

// The caller must hold the lock. The raw pointers are dropped before the samples they point to,
// and the samples before the memory beneath them.
void CMemAllocator::free_buffers_when_all_back()
{
    if (decommit_pending && free_samples.size() == samples.size()) {
        free_samples.clear();
        samples.clear();
        memory.reset();
        decommit_pending = false;
    }
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD)
{
    if (!sample) {
        return E_POINTER;
    }
    *sample = nullptr;
    std::unique_lock<std::mutex> guard(lock);
    // Waits with no time limit. The condition is tested again after each wake, and a decommit ends
    // the wait even if no sample is free.
    sample_freed.wait(guard, [this] { return !committed || !free_samples.empty(); });
    if (!committed) {
        return VFW_E_NOT_COMMITTED;
    }
    CMediaSample* free = free_samples.back();
    free_samples.pop_back();
    // The count is set, not raised, because a sample in the free list is held by nobody.
    free->references.store(1);
    // Each sample out keeps the allocator alive until it comes back.
    NonDelegatingAddRef();
    *sample = free;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample)
{
    if (!sample) {
        return E_POINTER;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // The cast is unchecked, so the sample must be one that this allocator lent out.
        auto* returned = static_cast<CMediaSample*>(sample);
        returned->Reset();
        free_samples.push_back(returned);
        // This may delete the sample just returned, so it is not used again below.
        free_buffers_when_all_back();
    }
    sample_freed.notify_one();
    // Gives up the reference taken in GetBuffer. It comes last and outside the lock because it may
    // delete the allocator, mutex included.
    NonDelegatingRelease();
    return S_OK;
}
