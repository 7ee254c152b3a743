#pragma once
// CBasePin: connection, media-type negotiation and pin information shared by all pins; its
// reference count is the filter's. CBaseOutputPin adds the allocator decided with the downstream
// input pin and the delivery of samples to it.

#include "vcamfilter/media_type.h"

#include <string>

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const WCHAR* name,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    VCAM_DELEGATING_UNKNOWN
    // IPin, IQualityControl and IUnknown.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    // The pin lives as long as its filter: its count is the filter's.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // Connects to the receiving pin with the given (possibly partial) type, or with the first
    // type of this pin's and then the receiver's that both accept.
    HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(WCHAR** id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    HRESULT Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // What a derived pin decides.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // Keeps the type as the connection's type.
    virtual HRESULT SetMediaType(const CMediaType* type);
    // The type at position (from 0); VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    // Refuses a pin of the same direction.
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin* receive_pin);
    virtual HRESULT BreakConnect();

    // State changes the filter passes on to connected pins.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);

    bool IsConnected() const { return connected != nullptr; }
    IPin* GetConnected() const { return connected; }
    const CMediaType& CurrentMediaType() const { return media_type; }
    const std::u16string& Name() const { return pin_name; }

protected:
    // Refuses a second connection and connections while the filter is not stopped.
    HRESULT CanConnect() const;
    HRESULT AgreeMediaType(IPin* receive_pin, const CMediaType* type);
    HRESULT TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* types);
    HRESULT AttemptConnection(IPin* receive_pin, const CMediaType* type);

    CBaseFilter* filter;
    CCritSec* object_lock;
    std::u16string pin_name;
    PIN_DIRECTION direction;
    IPin* connected = nullptr;
    CMediaType media_type;
    IQualityControl* quality_sink = nullptr;
    REFERENCE_TIME segment_start = 0;
    REFERENCE_TIME segment_stop = 0;
    double segment_rate = 1.0;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const WCHAR* name);

    // Also asks the receiving pin for its sample input.
    HRESULT CheckConnect(IPin* pin) override;
    // Decides the allocator with the receiving pin.
    HRESULT CompleteConnect(IPin* receive_pin) override;
    HRESULT BreakConnect() override;

    // The receiving pin's allocator when it offers one that takes our buffer size, else ours.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT InitAllocator(IMemAllocator** allocator);
    // Sets the buffer count and size on the allocator the pins agreed on.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    // Waits for a free sample of the allocator (until the allocator is decommitted).
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();

    // Commits and decommits the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Output pins take none of these calls.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

protected:
    IMemAllocator* allocator = nullptr;
    IMemInputPin* input_pin = nullptr;
};
