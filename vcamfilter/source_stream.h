#pragma once
// CAMThread: a worker thread that takes one request at a time from its callers and answers each.
// CSourceStream: an output pin of a CSource whose worker thread, while the filter is paused or
// running, loops over getting a free sample, FillBuffer and delivering it downstream.

#include "vcamfilter/base_pin.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CSource;

class CAMThread {
public:
    CAMThread() = default;
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread running ThreadProc; false when it runs already or cannot start.
    bool Create();
    // Hands the request to the thread and waits for its reply. Callers take turns.
    DWORD CallWorker(DWORD request);
    // Waits for the thread to end.
    void Close();
    bool ThreadExists() const { return worker.joinable(); }

protected:
    // On the thread: waits for a request (it stays pending until Reply).
    DWORD GetRequest();
    // On the thread: true, with the request, when one is pending.
    bool CheckRequest(DWORD* request);
    // On the thread: waits until the time or a request, whichever comes first; true for a request.
    bool WaitForRequestUntil(std::chrono::steady_clock::time_point until);
    void Reply(DWORD result);
    virtual DWORD ThreadProc() = 0;

private:
    std::thread worker;
    std::mutex callers;  // one call at a time
    std::mutex lock;
    std::condition_variable changed;
    bool request_pending = false;
    bool reply_ready = false;
    DWORD request_value = 0;
    DWORD reply_value = 0;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

    // Adds itself to the filter's pins.
    CSourceStream(const char* object_name, HRESULT* result, CSource* filter, const WCHAR* name);
    ~CSourceStream() override;

    // Commits the allocator and starts the worker thread, which runs OnThreadCreate and then
    // delivers samples.
    HRESULT Active() override;
    // Decommits the allocator (so a waiting GetDeliveryBuffer returns) and ends the thread.
    HRESULT Inactive() override;

    // The one type GetMediaType gives at position 0.
    HRESULT CheckMediaType(const CMediaType* type) override;

protected:
    // Fills one sample; S_FALSE ends the stream.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // For FillBuffer: waits until the time unless the filter asks the thread to change state
    // first; true when the time came.
    bool WaitUntilOrStopped(std::chrono::steady_clock::time_point until);

    DWORD ThreadProc() override;
    virtual HRESULT DoBufferProcessingLoop();

    CSource* source;
};
