#pragma once
// The receiving end of a capture: an input pin that takes 32-bit RGB video from a source pin and
// hands every sample to a function, on the source's streaming thread. It stands for the
// renderer or file writer of a capture program.

#include "vcamfilter/media_type.h"

#include <functional>
#include <mutex>

class capture_sink final : public IPin, public IMemInputPin {
public:
    // Returns S_OK to take more samples, S_FALSE to ask the source to stop delivering.
    using sample_handler = std::function<HRESULT(IMediaSample* sample)>;

    // A new sink holding one reference.
    static capture_sink* create(sample_handler handler);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // An input pin does not start connections.
    HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
    // Accepts uncompressed 32-bit RGB video described by a video information header.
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
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // The source's allocator is used.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT ReceiveCanBlock() override;

    // The connection's type, and its frame size from the video information header.
    CMediaType connection_type() const;
    bool frame_size(int& width, int& height) const;
    bool end_of_stream_seen() const;

private:
    explicit capture_sink(sample_handler on_sample);
    ~capture_sink();

    sample_handler handler;
    std::atomic<ULONG> references{1};
    mutable std::mutex lock;
    IPin* connected = nullptr;
    IMemAllocator* allocator = nullptr;
    CMediaType media_type;
    bool end_of_stream = false;
};
