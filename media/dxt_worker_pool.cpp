#include "media/dxt_worker_pool.h"

#include "media/qel_dxtthread.h"

#include <algorithm>
#include <system_error>
#include <utility>

dxt_worker_pool::dxt_worker_pool(int workers)
{
    for (int i = 0; i < std::max(1, workers); ++i) {
        try {
            threads.push_back(std::make_unique<qel_dxtthread>(*this));
        } catch (const std::system_error&) {
            // Fewer workers: the bands wait a little longer for one of them.
            break;
        }
    }
}

dxt_worker_pool::~dxt_worker_pool()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    threads.clear();
}

void dxt_worker_pool::work()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !calls.empty(); });
        if (calls.empty()) {
            return;
        }
        call_state& call = *calls.front();
        ++call.joined;
        ++call.working;
        if (call.joined >= call.wanted) {
            calls.pop_front();
        }
        guard.unlock();
        serve(call);
        guard.lock();
    }
}

void dxt_worker_pool::serve(call_state& call)
{
    size_t encoded = 0;
    for (size_t i = call.next.fetch_add(1, std::memory_order_relaxed); i < call.count;
         i = call.next.fetch_add(1, std::memory_order_relaxed)) {
        call.function(&call.bands[i]);
        ++encoded;
    }
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        call.done += encoded;
        --call.working;
        last = call.done == call.count && call.working == 0;
    }
    if (last) {
        finished.notify_all();
    }
}

void dxt_worker_pool::run(std::vector<dxt_band>& bands, dxt_band_function function, int helpers)
{
    if (bands.empty()) {
        return;
    }
    if (threads.empty()) {
        for (dxt_band& band : bands) {
            function(&band);
        }
        return;
    }
    // The caller only waits: a worker woken onto the caller's processor would otherwise queue
    // behind it at its lower priority.
    call_state call;
    call.bands = bands.data();
    call.count = bands.size();
    call.function = function;
    const int most = std::min<int>(size(), static_cast<int>(std::min<size_t>(bands.size(), 1 << 20)));
    call.wanted = helpers > 0 ? std::min(helpers, most) : most;
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(&call);
    }
    // As many wake-ups as the call wants workers: the others sleep on. Workers busy with another
    // call look for this one when they are done.
    for (int i = 0; i < call.wanted; ++i) {
        wake.notify_one();
    }
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [&call] { return call.done == call.count && call.working == 0; });
    // A call all of whose bands were taken before every wanted worker came leaves the queue here;
    // no worker can take it up afterwards.
    const auto queued = std::find(calls.begin(), calls.end(), &call);
    if (queued != calls.end()) {
        calls.erase(queued);
    }
}

namespace {
std::mutex shared_lock;
std::shared_ptr<dxt_worker_pool> shared_pool;
}  // namespace

void dxt_worker_pool::start_shared(int workers)
{
    std::lock_guard<std::mutex> guard(shared_lock);
    if (!shared_pool) {
        shared_pool = std::make_shared<dxt_worker_pool>(workers);
    }
}

void dxt_worker_pool::stop_shared()
{
    std::shared_ptr<dxt_worker_pool> ending;
    {
        std::lock_guard<std::mutex> guard(shared_lock);
        ending = std::move(shared_pool);
    }
    // Calls still running hold their own reference; the last one out ends the workers.
}

std::shared_ptr<dxt_worker_pool> dxt_worker_pool::shared()
{
    std::lock_guard<std::mutex> guard(shared_lock);
    return shared_pool;
}
