#pragma once
// CBaseFilter: the state, clock, graph and pin enumeration every filter shares; CSource: a filter
// whose pins are source streams, kept in an array the pins add themselves to.

#include "vcamfilter/interfaces.h"

#include <string>
#include <vector>

class CBasePin;
class CSourceStream;
struct AMOVIESETUP_FILTER;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    CBaseFilter(const char* object_name, IUnknown* outer, CCritSec* state_lock, REFCLSID class_id);
    ~CBaseFilter() override;

    VCAM_DELEGATING_UNKNOWN
    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup and IUnknown.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetClassID(CLSID* class_id) override;

    // Stopping makes every connected pin inactive; pausing from stopped makes them active;
    // running pauses first when stopped, then starts every connected pin.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

    HRESULT EnumPins(IEnumPins** pins) override;
    // The pin whose id (its name) is given.
    HRESULT FindPin(const WCHAR* id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) override;
    HRESULT QueryVendorInfo(WCHAR** vendor_info) override;

    // Registers the filter with the data GetSetupData gives; S_FALSE without such data.
    HRESULT Register() override;
    HRESULT Unregister() override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int index) = 0;
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

    CCritSec* pStateLock() const { return state_lock; }
    FILTER_STATE State() const { return state; }
    bool IsStopped() const { return state == State_Stopped; }

protected:
    CCritSec* state_lock;
    FILTER_STATE state = State_Stopped;
    REFERENCE_TIME start_time = 0;
    IReferenceClock* clock = nullptr;
    IFilterGraph* graph = nullptr;  // not counted: the graph holds the filter
    std::u16string graph_name;
    CLSID class_id;
};

class CSource : public CBaseFilter {
public:
    CSource(const char* object_name, IUnknown* outer, REFCLSID class_id);
    // Stops the streams, then deletes them.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // Called by each source stream as it is made and deleted.
    HRESULT AddPin(CSourceStream* stream);
    HRESULT RemovePin(CSourceStream* stream);

protected:
    CCritSec source_lock;
    std::vector<CSourceStream*> streams;
};
