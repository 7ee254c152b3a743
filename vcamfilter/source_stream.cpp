/*
 * Runs a pin's streaming on a worker thread that is steered by one request at a time. Active
 * starts the thread and sends CMD_INIT and CMD_PAUSE; ThreadProc answers them and enters
 * DoBufferProcessingLoop, which gets, fills and delivers samples until a stop or exit request
 * arrives or delivery ends. Inactive sends CMD_STOP and CMD_EXIT and joins the thread. CallWorker
 * and Reply pass requests and answers across under one mutex and condition variable, and a request
 * stays pending until Reply clears it.
 */
#include "vcamfilter/source_stream.h"

#include "vcamfilter/base_filter.h"

CAMThread::~CAMThread()
{
    Close();
}

bool CAMThread::Create()
{
    if (worker.joinable()) {
        return false;
    }
    try {
        worker = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

DWORD CAMThread::CallWorker(DWORD request)
{
    if (!worker.joinable()) {
        return static_cast<DWORD>(E_FAIL);
    }
    // One request goes through at a time; a second caller would overwrite request_value before the
    // worker had answered the first.
    std::lock_guard<std::mutex> one_call(callers);
    std::unique_lock<std::mutex> guard(lock);
    request_value = request;
    request_pending = true;
    reply_ready = false;
    changed.notify_all();
    changed.wait(guard, [this] { return reply_ready; });
    reply_ready = false;
    return reply_value;
}

// Only joins: the worker must already have been told to exit, or this waits as long as it runs. A
// finished thread stays joinable, so Create refuses to start another until this has been called.
void CAMThread::Close()
{
    if (worker.joinable()) {
        worker.join();
    }
}

DWORD CAMThread::GetRequest()
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return request_pending; });
    return request_value;
}

bool CAMThread::CheckRequest(DWORD* request)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!request_pending) {
        return false;
    }
    if (request) {
        *request = request_value;
    }
    return true;
}

bool CAMThread::WaitForRequestUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_until(guard, until, [this] { return request_pending; });
}

void CAMThread::Reply(DWORD result)
{
    std::lock_guard<std::mutex> guard(lock);
    request_pending = false;
    reply_value = result;
    reply_ready = true;
    // Caller and worker wait on the same condition variable, each for its own flag, so both are
    // woken.
    changed.notify_all();
}

CSourceStream::CSourceStream(const char* object_name, HRESULT* result, CSource* filter, const WCHAR* name)
    : CBaseOutputPin(object_name, filter, filter->pStateLock(), result, name), source(filter)
{
    const HRESULT added = source->AddPin(this);
    // Only a failure is written, so an error already stored in result is not replaced by success.
    if (result && FAILED(added)) {
        *result = added;
    }
}

CSourceStream::~CSourceStream()
{
    source->RemovePin(this);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type)
{
    CAutoLock guard(object_lock);
    CMediaType offered;
    // VFW_S_NO_MORE_ITEMS is a success code, so the test is for S_OK itself and not for FAILED.
    if (GetMediaType(0, &offered) != S_OK) {
        return E_INVALIDARG;
    }
    return offered == *type ? S_OK : E_INVALIDARG;
}

HRESULT CSourceStream::Active()
{
    CAutoLock guard(object_lock);
    if (ThreadExists()) {
        return S_FALSE;
    }
    HRESULT result = CBaseOutputPin::Active();
    if (FAILED(result)) {
        return result;
    }
    if (!Create()) {
        return E_FAIL;
    }
    result = static_cast<HRESULT>(CallWorker(CMD_INIT));
    if (FAILED(result)) {
        // After a failed CMD_INIT ThreadProc returns by itself, so joining is enough and no
        // CMD_EXIT is sent.
        Close();
        return result;
    }
    return static_cast<HRESULT>(CallWorker(CMD_PAUSE));
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock guard(object_lock);
    if (!IsConnected()) {
        return S_OK;
    }
    // Decommitting first frees a worker that waits for a buffer.
    const HRESULT result = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        CallWorker(CMD_STOP);
        CallWorker(CMD_EXIT);
        Close();
    }
    return result;
}

// True when the time came with no request pending; false as soon as there is one, which cuts the
// wait short.
bool CSourceStream::WaitUntilOrStopped(std::chrono::steady_clock::time_point until)
{
    return !WaitForRequestUntil(until);
}

DWORD CSourceStream::ThreadProc()
{
    DWORD command = 0;
    for (;;) {
        command = GetRequest();
        if (command == CMD_INIT) {
            break;
        }
        Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
    // CMD_INIT is answered only after this call, so that Active learns its result.
    const HRESULT created = OnThreadCreate();
    if (FAILED(created)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(created));
        return 1;
    }
    Reply(S_OK);

    do {
        command = GetRequest();
        switch (command) {
        case CMD_RUN:
        case CMD_PAUSE:
            // The answer goes out before the loop starts, because the loop can last until the next
            // stop and CallWorker would block its caller that long.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_EXIT:
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    } while (command != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    DWORD command = 0;
    do {
        while (!CheckRequest(&command)) {
            IMediaSample* sample = nullptr;
            HRESULT result = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(result)) {
                // Decommitted ahead of the stop request that follows: wait for it, not spin.
                WaitForRequestUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
                continue;
            }
            result = FillBuffer(sample);
            if (result == S_OK) {
                result = Deliver(sample);
                sample->Release();
                if (result != S_OK) {
                    // Downstream wants no more, or failed: wait for the next state change.
                    return S_OK;
                }
            } else {
                sample->Release();
                // S_FALSE from FillBuffer is a regular end of the data and other codes are passed
                // up; either way downstream is told, and the worker goes back to waiting in
                // ThreadProc.
                DeliverEndOfStream();
                return result == S_FALSE ? S_OK : result;
            }
        }
        // A state change arrived: run and pause go on delivering; stop and exit leave the loop with
        // the request still pending for ThreadProc.
        if (command == CMD_RUN || command == CMD_PAUSE) {
            Reply(S_OK);
        } else if (command != CMD_STOP && command != CMD_EXIT) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (command != CMD_STOP && command != CMD_EXIT);
    return S_FALSE;
}
