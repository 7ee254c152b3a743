/*
 * Keeps a filter's state in step with its connected pins and answers questions about its clock,
 * graph and pins. CBaseFilter reaches the pins through GetPinCount and GetPin, which CSource
 * answers from its streams vector. CSource hands its own source_lock to the base as the state
 * lock, so state changes and changes to the pin list exclude each other. Run calls Pause, and the
 * pin loops call GetPin, with that lock already held, so it must allow the same thread to enter
 * again.
 */
#include "vcamfilter/base_filter.h"

#include "vcamfilter/base_pin.h"
#include "vcamfilter/com_server.h"
#include "vcamfilter/guids.h"
#include "vcamfilter/position_enumerator.h"
#include "vcamfilter/source_stream.h"

#include <algorithm>
#include <new>

namespace {

// The filter's pins, walked by EnumPins.
struct filter_pins {
    // The pin returned carries a reference that release_item gives back. Null means that the
    // position is past the last pin.
    static IPin* item_at(CBaseFilter* filter, int position)
    {
        if (position >= filter->GetPinCount()) {
            return nullptr;
        }
        CBasePin* pin = filter->GetPin(position);
        // The count and the pin are fetched by separate calls, so the list may have shrunk in
        // between.
        if (pin) {
            pin->AddRef();
        }
        return pin;
    }
    static void release_item(IPin* pin) { pin->Release(); }
    static const IID& enumerator_iid() { return IID_IEnumPins; }
};

// Cuts the name to fit and ends it with a zero: with a capacity of 128, a name of 200 units keeps
// its first 127. The capacity must be at least 1, or capacity - 1 would wrap around.
void copy_name(WCHAR* target, size_t capacity, const std::u16string& name)
{
    const size_t length = std::min(name.size(), capacity - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length), target);
    target[length] = 0;
}

}  // namespace

CBaseFilter::CBaseFilter(const char* object_name, IUnknown* outer, CCritSec* lock, REFCLSID id)
    : CUnknown(object_name, outer), state_lock(lock), class_id(id)
{
}

CBaseFilter::~CBaseFilter()
{
    if (clock) {
        clock->Release();
    }
}

// Each interface id must be answered with a pointer of that interface's type. The casts see to
// this, as the object has several bases at different addresses.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IBaseFilter) {
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    }
    if (iid == IID_IMediaFilter) {
        return GetInterface(static_cast<IMediaFilter*>(this), object);
    }
    if (iid == IID_IPersist) {
        return GetInterface(static_cast<IPersist*>(this), object);
    }
    if (iid == IID_IAMovieSetup) {
        return GetInterface(static_cast<IAMovieSetup*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* result)
{
    if (!result) {
        return E_POINTER;
    }
    *result = class_id;
    return S_OK;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock guard(state_lock);
    HRESULT first_failure = S_OK;
    if (state != State_Stopped) {
        // One pin's failure does not keep the others from being stopped. The first error is
        // returned, and the filter counts as stopped either way.
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin->IsConnected()) {
                const HRESULT result = pin->Inactive();
                if (FAILED(result) && SUCCEEDED(first_failure)) {
                    first_failure = result;
                }
            }
        }
    }
    state = State_Stopped;
    return first_failure;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock guard(state_lock);
    // Coming from running, the pins are already active, so just the state changes.
    if (state == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin->IsConnected()) {
                const HRESULT result = pin->Active();
                if (FAILED(result)) {
                    return result;
                }
            }
        }
    }
    state = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock guard(state_lock);
    start_time = start;
    // From stopped, the pins must become active before they run. Pause takes the lock a second
    // time and leaves the state paused, so the loop below then starts the pins.
    if (state == State_Stopped) {
        const HRESULT paused = Pause();
        if (FAILED(paused)) {
            return paused;
        }
    }
    // A Run while already running stores the new start time and leaves the pins alone.
    if (state != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin->IsConnected()) {
                const HRESULT result = pin->Run(start);
                if (FAILED(result)) {
                    return result;
                }
            }
        }
    }
    state = State_Running;
    return S_OK;
}

// The wait time is ignored, since Stop, Pause and Run finish their change of state before they
// return.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* result)
{
    if (!result) {
        return E_POINTER;
    }
    *result = state;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* new_clock)
{
    CAutoLock guard(state_lock);
    // The new clock is counted before the old one is released, so setting the same clock again
    // cannot drop its last reference. Null removes the clock.
    if (new_clock) {
        new_clock->AddRef();
    }
    if (clock) {
        clock->Release();
    }
    clock = new_clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** result)
{
    if (!result) {
        return E_POINTER;
    }
    CAutoLock guard(state_lock);
    *result = clock;
    if (clock) {
        clock->AddRef();
    }
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins)
{
    return position_enumerator<IEnumPins, IPin, CBaseFilter, filter_pins>::create(this, 0, pins);
}

HRESULT CBaseFilter::FindPin(const WCHAR* id, IPin** result)
{
    if (!id || !result) {
        return E_POINTER;
    }
    CAutoLock guard(state_lock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* pin = GetPin(i);
        // The whole name must match, and the first pin that does is returned with a reference for
        // the caller.
        if (pin->Name() == id) {
            *result = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    *result = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    copy_name(info->achName, sizeof(info->achName) / sizeof(info->achName[0]), graph_name);
    info->pGraph = graph;
    // The caller gets a counted graph pointer, although the filter itself holds the graph
    // uncounted.
    if (graph) {
        graph->AddRef();
    }
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* new_graph, const WCHAR* name)
{
    CAutoLock guard(state_lock);
    graph = new_graph;
    // A null graph means the filter is leaving, so the name is cleared too, whatever was passed.
    graph_name = new_graph && name ? std::u16string(name) : std::u16string();
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(WCHAR**)
{
    return E_NOTIMPL;
}

HRESULT CBaseFilter::Register()
{
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) {
        return S_FALSE;
    }
    return register_filter_setup(*setup, true);
}

HRESULT CBaseFilter::Unregister()
{
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) {
        return S_FALSE;
    }
    return register_filter_setup(*setup, false);
}

// The base constructor just stores the address of source_lock, which is built after it. Locking it
// there would use a mutex that does not exist yet.
CSource::CSource(const char* object_name, IUnknown* outer, REFCLSID id)
    : CBaseFilter(object_name, outer, &source_lock, id)
{
}

// Stopping has to happen here, because in the base destructor the streams would be gone and
// GetPinCount and GetPin would have no implementation to call.
CSource::~CSource()
{
    // The streams' threads must end while every part of the streams still stands.
    Stop();
    while (!streams.empty()) {
        CSourceStream* last = streams.back();
        // The pointer leaves the vector before the delete, so a RemovePin made while the stream is
        // being deleted finds nothing and changes nothing.
        streams.pop_back();
        delete last;
    }
}

int CSource::GetPinCount()
{
    CAutoLock guard(&source_lock);
    return static_cast<int>(streams.size());
}

// The pin is returned without a reference, so code that hands it on must add one, as FindPin does.
// An index out of range gives null.
CBasePin* CSource::GetPin(int index)
{
    CAutoLock guard(&source_lock);
    if (index < 0 || index >= static_cast<int>(streams.size())) {
        return nullptr;
    }
    return streams[static_cast<size_t>(index)];
}

HRESULT CSource::AddPin(CSourceStream* stream)
{
    CAutoLock guard(&source_lock);
    try {
        // Once added, the stream belongs to the filter, whose destructor deletes it.
        streams.push_back(stream);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* stream)
{
    CAutoLock guard(&source_lock);
    const auto found = std::find(streams.begin(), streams.end(), stream);
    if (found == streams.end()) {
        return S_FALSE;
    }
    // Takes the stream out without deleting it. Later pins move down by one, so an index does not
    // identify a pin for good.
    streams.erase(found);
    return S_OK;
}
