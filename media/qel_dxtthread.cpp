#include "media/qel_dxtthread.h"

#include "media/dxt_compressor.h"
#include "platform/process.h"

#include <algorithm>
#include <system_error>
#include <utility>

void run_dxt1_band(dxt_band* band)
{
    band->bytes_written = encode_dxt1_band(band->width, band->height, band->source, band->destination);
}

void run_dxt5_band(dxt_band* band)
{
    band->bytes_written = encode_dxt5_band(band->width, band->height, band->source, band->destination);
}

qel_dxtthread::qel_dxtthread(dxt_worker_pool& pool)
    : thread([&pool] {
          platform::set_current_thread_priority(10);
          pool.work();
      })
{
}

qel_dxtthread::~qel_dxtthread()
{
    thread.join();
}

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

std::vector<int> dxt_band_heights(int height, int workers)
{
    if (workers < 1) {
        workers = 1;
    }
    height = height > 0 ? height : 0;
    const int block_rows = height / 4;
    std::vector<int> heights(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        heights[static_cast<size_t>(i)] = 4 * (block_rows / workers + (i < block_rows % workers ? 1 : 0));
    }
    heights.back() += height % 4;
    return heights;
}

int64_t compress_dxt_threaded(int width, int height, const uint8_t* source, uint8_t* destination,
                              int kind, int workers)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    std::shared_ptr<dxt_worker_pool> pool = workers != 1 ? dxt_worker_pool::shared() : nullptr;
    if (workers < 1) {
        workers = pool ? pool->size() : 1;
    }
    const int block_bytes = kind == 1 ? 8 : 16;
    const int64_t block_row_bytes = static_cast<int64_t>((width + 3) / 4) * block_bytes;
    const dxt_band_function function = kind == 1 ? run_dxt1_band : run_dxt5_band;

    const std::vector<int> heights = dxt_band_heights(height, workers);
    std::vector<dxt_band> bands(heights.size());
    int64_t rows_before = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        dxt_band& band = bands[i];
        band.width = width;
        band.height = heights[i];
        band.source = source + rows_before * width * 4;
        band.destination = destination + rows_before / 4 * block_row_bytes;
        rows_before += heights[i];
    }
    if (pool && bands.size() > 1) {
        pool->run(bands, function);
    } else {
        for (dxt_band& band : bands) {
            function(&band);
        }
    }
    int64_t total = 0;
    for (const dxt_band& band : bands) {
        total += band.bytes_written;
    }
    return total;
}
