/*
 * Negotiates connections between pins and, for output pins, the allocator that samples come from.
 * Connect finds candidate types through AgreeMediaType and TryMediaTypes, and AttemptConnection
 * takes each through CheckConnect, CheckMediaType, SetMediaType, the peer's ReceiveConnection and
 * CompleteConnect, with BreakConnect to undo a failure. CBaseOutputPin builds on these steps:
 * CheckConnect fetches the peer's IMemInputPin, CompleteConnect settles the allocator, and Active
 * and Inactive commit and decommit it. Connecting and disconnecting hold object_lock and need a
 * stopped filter.
 */
#include "vcamfilter/base_pin.h"

#include "vcamfilter/allocator.h"
#include "vcamfilter/base_filter.h"
#include "vcamfilter/guids.h"
#include "vcamfilter/position_enumerator.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The pin's media types, walked by EnumMediaTypes.
struct pin_media_types {
    // Any result but S_OK, errors included, gives null. The item is a separate copy of the local
    // type, and release_item frees it.
    static AM_MEDIA_TYPE* item_at(CBasePin* pin, int position)
    {
        CMediaType type;
        return pin->GetMediaType(position, &type) == S_OK ? CreateMediaType(&type) : nullptr;
    }
    static void release_item(AM_MEDIA_TYPE* type) { DeleteMediaType(type); }
    static const IID& enumerator_iid() { return IID_IEnumMediaTypes; }
};

}  // namespace

CBasePin::CBasePin(const char* object_name, CBaseFilter* owner_filter, CCritSec* lock, HRESULT*, const WCHAR* name,
                   PIN_DIRECTION pin_direction)
    : CUnknown(object_name, nullptr),
      filter(owner_filter),
      object_lock(lock),
      pin_name(name ? name : u""),
      direction(pin_direction)
{
}

CBasePin::~CBasePin()
{
    // The peer is the one counted pointer here; the filter is held without a reference.
    if (connected) {
        connected->Release();
    }
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IPin) {
        return GetInterface(static_cast<IPin*>(this), object);
    }
    if (iid == IID_IQualityControl) {
        return GetInterface(static_cast<IQualityControl*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A pin has no count of its own. Holding a pin keeps the whole filter alive, and releasing one may
// delete the filter with all its pins.
ULONG CBasePin::NonDelegatingAddRef()
{
    return filter->AddRef();
}

ULONG CBasePin::NonDelegatingRelease()
{
    return filter->Release();
}

HRESULT CBasePin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type)
{
    if (!receive_pin) {
        return E_POINTER;
    }
    CAutoLock guard(object_lock);
    const HRESULT free = CanConnect();
    if (FAILED(free)) {
        return free;
    }
    // Without a type, any type both pins accept will do.
    const CMediaType wanted = type ? CMediaType(*type) : CMediaType();
    return AgreeMediaType(receive_pin, &wanted);
}

HRESULT CBasePin::CanConnect() const
{
    // Tested before the filter's state, so a connected pin on a running filter reports that it is
    // already connected.
    if (connected) {
        return VFW_E_ALREADY_CONNECTED;
    }
    return filter->IsStopped() ? S_OK : VFW_E_NOT_STOPPED;
}

HRESULT CBasePin::AgreeMediaType(IPin* receive_pin, const CMediaType* type)
{
    // A complete type gets one attempt, and no other types are tried if it fails.
    if (type && !type->IsPartiallySpecified()) {
        return AttemptConnection(receive_pin, type);
    }
    // Our own types first, then the receiver's.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiver stays the target in both rounds; what changes is whose list the proposals come
    // from.
    for (IPin* proposer : {static_cast<IPin*>(this), receive_pin}) {
        IEnumMediaTypes* types = nullptr;
        if (FAILED(proposer->EnumMediaTypes(&types)) || !types) {
            continue;
        }
        const HRESULT result = TryMediaTypes(receive_pin, type, types);
        types->Release();
        if (SUCCEEDED(result)) {
            return S_OK;
        }
        // The later round's error replaces the earlier one. If our types were refused and the
        // receiver lists none, the caller sees VFW_E_NO_ACCEPTABLE_TYPES.
        last = result;
    }
    return last;
}

HRESULT CBasePin::TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* types)
{
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* candidate = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &candidate, &fetched) != S_OK || fetched != 1) {
            return last;
        }
        // Copied and freed at once, so none of the exits below has to free the candidate.
        const CMediaType type(*candidate);
        DeleteMediaType(candidate);
        // A type that does not fit the partial one is passed over and leaves the last error as it
        // was.
        if (partial && !partial->MatchesPartial(type)) {
            continue;
        }
        const HRESULT result = AttemptConnection(receive_pin, &type);
        if (SUCCEEDED(result)) {
            return S_OK;
        }
        last = result;
    }
}

HRESULT CBasePin::AttemptConnection(IPin* receive_pin, const CMediaType* type)
{
    // In an output pin this already acquires the peer's input interface, so even the early
    // failures must go through BreakConnect.
    HRESULT result = CheckConnect(receive_pin);
    if (FAILED(result)) {
        BreakConnect();
        return result;
    }
    // Success codes such as S_FALSE also count as a refusal.
    if (CheckMediaType(type) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Set before the steps that follow, so that overrides of SetMediaType and CompleteConnect can
    // already use the peer.
    connected = receive_pin;
    connected->AddRef();
    result = SetMediaType(type);
    if (SUCCEEDED(result)) {
        result = receive_pin->ReceiveConnection(static_cast<IPin*>(this), type);
        if (SUCCEEDED(result)) {
            result = CompleteConnect(receive_pin);
            if (SUCCEEDED(result)) {
                return S_OK;
            }
            // The peer has completed its side by now and holds a reference to this pin, so it must
            // be told to let go.
            receive_pin->Disconnect();
        }
    }
    // BreakConnect runs while connected is still set, and the reference is dropped afterwards.
    BreakConnect();
    connected->Release();
    connected = nullptr;
    return FAILED(result) ? result : E_FAIL;
}

// The receiving half of AttemptConnection. It makes the same checks in the same order but leaves
// it to the connector to undo both sides if a later step fails there.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type) {
        return E_POINTER;
    }
    CAutoLock guard(object_lock);
    HRESULT result = CanConnect();
    if (FAILED(result)) {
        return result;
    }
    result = CheckConnect(connector);
    const CMediaType offered(*type);
    if (SUCCEEDED(result) && CheckMediaType(&offered) != S_OK) {
        result = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (FAILED(result)) {
        // connected is not set yet, so there is no peer reference to release on this path.
        BreakConnect();
        return result;
    }
    connected = connector;
    connected->AddRef();
    result = SetMediaType(&offered);
    if (SUCCEEDED(result)) {
        result = CompleteConnect(connector);
    }
    if (FAILED(result)) {
        BreakConnect();
        connected->Release();
        connected = nullptr;
    }
    return result;
}

// Undoes this end alone; the peer needs its own Disconnect call. If BreakConnect fails, the
// connection stays recorded.
HRESULT CBasePin::Disconnect()
{
    CAutoLock guard(object_lock);
    if (!filter->IsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    if (!connected) {
        return S_FALSE;
    }
    const HRESULT result = BreakConnect();
    if (FAILED(result)) {
        return result;
    }
    connected->Release();
    connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin) {
        return E_POINTER;
    }
    CAutoLock guard(object_lock);
    *pin = connected;
    if (!connected) {
        return VFW_E_NOT_CONNECTED;
    }
    connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    CAutoLock guard(object_lock);
    if (!connected) {
        // Cleared so that a caller who frees the type without checking the result finds no stray
        // pointers in it.
        std::memset(type, 0, sizeof(*type));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &media_type);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    info->pFilter = filter;
    // This reference passes to the caller, who must release info->pFilter.
    filter->AddRef();
    const size_t capacity = sizeof(info->achName) / sizeof(info->achName[0]);
    // One unit is kept for the closing zero. A longer name is cut here, whereas QueryId returns it
    // whole.
    const size_t length = std::min(pin_name.size(), capacity - 1);
    std::copy(pin_name.begin(), pin_name.begin() + static_cast<std::ptrdiff_t>(length), info->achName);
    info->achName[length] = 0;
    info->dir = direction;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* result)
{
    if (!result) {
        return E_POINTER;
    }
    *result = direction;
    return S_OK;
}

// The string is the caller's to free with CoTaskMemFree. It has one unit more than the name for
// the closing zero, so a name of 3 units takes 4.
HRESULT CBasePin::QueryId(WCHAR** id)
{
    if (!id) {
        return E_POINTER;
    }
    *id = static_cast<WCHAR*>(CoTaskMemAlloc((pin_name.size() + 1) * sizeof(WCHAR)));
    if (!*id) {
        return E_OUTOFMEMORY;
    }
    std::copy(pin_name.begin(), pin_name.end(), *id);
    (*id)[pin_name.size()] = 0;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type) {
        return E_POINTER;
    }
    const CMediaType offered(*type);
    // Errors from the check are turned into S_FALSE, so the caller gets a plain yes or no.
    return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    return position_enumerator<IEnumMediaTypes, AM_MEDIA_TYPE, CBasePin, pin_media_types>::create(this, 0, types);
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

HRESULT CBasePin::EndOfStream()
{
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    segment_start = start;
    segment_stop = stop;
    segment_rate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* sink)
{
    CAutoLock guard(object_lock);
    quality_sink = sink;  // not counted, as the sink usually owns the pin
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    // This copy is what ConnectionMediaType later gives out.
    media_type = *type;
    return S_OK;
}

// A pin that does not override this offers no types of its own, which leaves AgreeMediaType with
// those of the receiver.
HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    return E_UNEXPECTED;
}

HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION other = PINDIR_INPUT;
    const HRESULT result = pin->QueryDirection(&other);
    if (FAILED(result)) {
        return result;
    }
    // An input must meet an output, so equal directions are refused.
    return other == direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

// An override must cope with a half-made connection, as this is also called when CheckConnect or a
// later step has failed.
HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::Active()
{
    return S_OK;
}

HRESULT CBasePin::Inactive()
{
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME)
{
    return S_OK;
}

CBaseOutputPin::CBaseOutputPin(const char* object_name, CBaseFilter* owner_filter, CCritSec* lock, HRESULT* result,
                               const WCHAR* name)
    : CBasePin(object_name, owner_filter, lock, result, name, PINDIR_OUTPUT)
{
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    const HRESULT result = CBasePin::CheckConnect(pin);
    if (FAILED(result)) {
        return result;
    }
    // An interface kept from an earlier check is released before the query below overwrites the
    // pointer.
    if (input_pin) {
        input_pin->Release();
        input_pin = nullptr;
    }
    // Samples are delivered through this interface, so a pin without it cannot be connected.
    if (FAILED(pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_pin))) || !input_pin) {
        input_pin = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    // Relies on CheckConnect having filled input_pin. On failure allocator ends up null, and the
    // caller then runs BreakConnect.
    return DecideAllocator(input_pin, &allocator);
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (allocator) {
        // Decommit comes before Release so that a thread waiting in CMemAllocator::GetBuffer is
        // woken. The pointers are then set to null, which lets a second call pass without effect.
        allocator->Decommit();
        allocator->Release();
        allocator = nullptr;
    }
    if (input_pin) {
        input_pin->Release();
        input_pin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** result)
{
    *result = nullptr;
    ALLOCATOR_PROPERTIES request{};
    // The result is ignored: a pin without requirements leaves the request at zeros.
    pin->GetAllocatorRequirements(&request);
    // CMemAllocator refuses an alignment of 0, while 1 accepts any address.
    if (request.cbAlign == 0) {
        request.cbAlign = 1;
    }
    // An allocator is kept when it takes our buffer size and the receiving pin takes it.
    auto agree = [&](HRESULT outcome) {
        if (SUCCEEDED(outcome) && *result) {
            outcome = DecideBufferSize(*result, &request);
            if (SUCCEEDED(outcome)) {
                // FALSE tells the receiver that the samples are not read-only.
                outcome = pin->NotifyAllocator(*result, FALSE);
            }
        }
        // A rejected allocator is released and the pointer cleared, so the next source starts from
        // null.
        if (FAILED(outcome) && *result) {
            (*result)->Release();
            *result = nullptr;
        }
        // The pointer decides the outcome: a source that reports success but gives null ends as
        // E_FAIL.
        return *result ? S_OK : FAILED(outcome) ? outcome : E_FAIL;
    };
    // The receiving pin's own allocator first, else ours.
    if (SUCCEEDED(agree(pin->GetAllocator(result)))) {
        return S_OK;
    }
    return agree(InitAllocator(result));
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** result)
{
    return CMemAllocator::Create(result);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags)
{
    if (!allocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    // With CMemAllocator this blocks until a sample is free and fails at once when not committed,
    // so Active must come first.
    return allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    if (!input_pin) {
        return VFW_E_NOT_CONNECTED;
    }
    // Receive does not take over the caller's reference. The caller must still release the sample,
    // or it does not return to the allocator.
    return input_pin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!connected) {
        return VFW_E_NOT_CONNECTED;
    }
    // End of stream goes through the peer's IPin, not through the interface that carries samples.
    return connected->EndOfStream();
}

HRESULT CBaseOutputPin::Active()
{
    if (!allocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    // CMemAllocator makes its buffers at this point, as the filter leaves the stopped state. A
    // failure here makes the filter's Pause fail.
    return allocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (!allocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    // Further GetBuffer calls on CMemAllocator now fail, which lets a thread that was waiting for
    // a sample finish. Samples still held by the receiver may come back later.
    return allocator->Decommit();
}
