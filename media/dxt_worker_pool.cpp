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
        wake.wait(guard, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) {
            return;
        }
        const job next = queue.front();
        queue.pop_front();
        guard.unlock();
        next.function(next.band);
        finish(*next.call);
        guard.lock();
    }
}

void dxt_worker_pool::finish(call_state& call)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        last = --call.outstanding == 0;
    }
    if (last) {
        done.notify_all();
    }
}

void dxt_worker_pool::run(std::vector<dxt_band>& bands, dxt_band_function function)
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
    // behind it at its lower priority, and the bands would be encoded one after the other.
    call_state call;
    call.outstanding = static_cast<int>(bands.size());
    {
        std::lock_guard<std::mutex> guard(lock);
        for (dxt_band& band : bands) {
            queue.push_back(job{&band, function, &call});
        }
    }
    if (bands.size() == 1) {
        wake.notify_one();
    } else {
        wake.notify_all();
    }
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [&call] { return call.outstanding == 0; });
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
