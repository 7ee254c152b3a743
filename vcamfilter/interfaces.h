/*
 * Declares the contracts through which a client finds, connects and runs a filter. The client gets
 * pins from IBaseFilter, and two pins agree on an AM_MEDIA_TYPE through IPin. The output side then
 * settles an IMemAllocator with the other pin's IMemInputPin. While streaming, it takes a sample
 * from the allocator, fills it and hands it to Receive; releasing the sample makes its buffer free
 * again. Methods are called by their position, so adding, removing or reordering one breaks
 * clients built against the old order.
 */
#pragma once
// The media-streaming interfaces a filter, its pins, their allocator and media samples offer, and
// the records they pass: the methods, their order and their result codes follow the Windows
// interfaces of the same names, so a client written against those finds what it expects.

#include "vcamfilter/unknown.h"

// The format block lies outside the record: pbFormat points to cbFormat bytes, and formattype
// tells how to read them. Copying the struct copies only the pointer, so a real copy needs its own
// block and its own reference on pUnk.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// The numeric values are part of the interface and must stay as they are.
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* class_id) = 0;
};

struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

// Each interface extends a single base, so a pointer to IBaseFilter also serves as IMediaFilter,
// IPersist and IUnknown.
struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // The state change may still be under way; milliseconds limits how long the call waits for it.
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

// The graph a filter joins; the filter only keeps the pointer.
struct IFilterGraph : IUnknown {};

struct FILTER_INFO {
    // The 128 characters include the terminating zero, so a name has at most 127.
    WCHAR achName[128];
    IFilterGraph* pGraph;
};

// Declared ahead because the types refer to each other in a circle: IBaseFilter hands out pins,
// PIN_INFO points back to the filter, and IPin fills a PIN_INFO.
struct IPin;
struct IEnumPins;

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    // Takes the text that IPin::QueryId gives, which need not be the name shown in PIN_INFO.
    virtual HRESULT FindPin(const WCHAR* id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const WCHAR* name) = 0;
    virtual HRESULT QueryVendorInfo(WCHAR** vendor_info) = 0;
};

struct PIN_INFO {
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[128];
};

struct IEnumMediaTypes : IUnknown {
    // fetched tells how many entries were really delivered, which may be fewer than count near the
    // end of the list.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;
};

struct IPin : IUnknown {
    // Called on the pin that starts the connection; that pin in turn calls ReceiveConnection on
    // the other one, which may refuse the type.
    virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryId(WCHAR** id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** copy) = 0;
};

// What is asked for and what is granted can differ, so SetProperties reports the granted values in
// actual, and those are the ones to use.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    // Times are in units of 100 nanoseconds: at 50 frames a second one frame lasts 200000.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // The answer is S_OK for yes and S_FALSE for no. Both pass SUCCEEDED, so compare with S_OK;
    // the same holds for IsPreroll and IsDiscontinuity.
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync_point) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    // The bytes really filled, while GetSize gives the capacity of the buffer.
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;
};

struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    // May wait until a sample is free, so a streaming thread can be held here until Decommit ends
    // the wait.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    // count and processed are plain long, not the 32-bit LONG; an override written with LONG would
    // not match.
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

enum QualityMessageType { Famine = 0, Flood = 1 };

// Proportion is in thousandths of the present rate: 1000 asks for no change, 500 for half as much
// data.
struct Quality {
    QualityMessageType Type;
    long Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter* sender, Quality quality) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

struct IAMStreamConfig : IUnknown {
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    // caps must have room for the size that GetNumberOfCapabilities reports.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

struct IKsPropertySet : IUnknown {
    virtual HRESULT Set(REFGUID property_set, DWORD property_id, void* instance_data, DWORD instance_size,
                        void* property_data, DWORD data_size) = 0;
    virtual HRESULT Get(REFGUID property_set, DWORD property_id, void* instance_data, DWORD instance_size,
                        void* property_data, DWORD data_size, DWORD* returned) = 0;
    // support is a set of bits: KSPROPERTY_SUPPORT_GET and KSPROPERTY_SUPPORT_SET together give 3.
    virtual HRESULT QuerySupported(REFGUID property_set, DWORD property_id, DWORD* support) = 0;
};

struct IAMovieSetup : IUnknown {
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;
};

// CClassFactory implements this for the templates of the library.
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
