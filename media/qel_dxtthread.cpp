#include "media/qel_dxtthread.h"

#include "media/dxt_compressor.h"
#include "platform/process.h"

#include <algorithm>

namespace {

// Rows of a band handed to a worker (a multiple of 4): small enough that the bands of a frame even
// out the workers' share, large enough that taking one costs nothing next to encoding it.
constexpr int rows_per_band = 64;

}  // namespace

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
    if (pool) {
        workers = std::min(workers, std::max(1, pool->size()));
    }
    const int block_bytes = kind == 1 ? 8 : 16;
    const int64_t block_row_bytes = static_cast<int64_t>((width + 3) / 4) * block_bytes;
    const dxt_band_function function = kind == 1 ? run_dxt1_band : run_dxt5_band;

    // More bands than workers, taken one after the other by whichever worker is free: a worker
    // that gets its processor later (the machine is busy) takes fewer, instead of the whole call
    // waiting for its one large band.
    const int block_rows = height / 4;
    const int band_count =
        pool && workers > 1 ? std::max(workers, (block_rows * 4 + rows_per_band - 1) / rows_per_band) : workers;
    const std::vector<int> heights = dxt_band_heights(height, band_count);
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
        pool->run(bands, function, workers);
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
