#pragma once
// The DXT driver: cuts an image into horizontal bands and encodes them on the pool's workers at
// once, returning when every band is done. The workers (qel_dxtthread) live in a pool
// (dxt_worker_pool) that the media manager starts and ends, so a call costs no thread creation.
// Workers of one call read disjoint rows and write disjoint blocks; several calls may run at once
// on different threads.

#include "media/dxt_worker_pool.h"

#include <cstdint>
#include <thread>
#include <vector>

// Encode the band with encode_dxt1_band or encode_dxt5_band and store the size written.
void run_dxt1_band(dxt_band* band);
void run_dxt5_band(dxt_band* band);

// A DXT worker: a thread at priority 10 (below the program's threads) that encodes the bands its
// pool hands out until the pool ends. The destructor waits for the thread.
class qel_dxtthread {
public:
    explicit qel_dxtthread(dxt_worker_pool& pool);
    ~qel_dxtthread();
    qel_dxtthread(const qel_dxtthread&) = delete;
    qel_dxtthread& operator=(const qel_dxtthread&) = delete;

private:
    std::thread thread;
};

// Heights of the bands for the given number of workers: the whole block rows shared out as evenly
// as they go (the first bands take one more where they do not divide), and the rows of a partial
// block row added to the last band.
std::vector<int> dxt_band_heights(int height, int workers);

// Encode a width x height RGBA image as DXT1 (kind 1) or DXT5 (kind 2) into destination, which
// has room for dxt_image_size bytes, on at most `workers` workers of the process's pool at once
// (on the calling thread alone while no pool runs, or for one worker); returns the bytes written.
// With the pool the image is cut into bands of about 64 rows (at least one per worker) that the
// workers take in turn. dxt_all_workers (or any count below 1) uses every worker of the pool.
constexpr int dxt_all_workers = 0;
int64_t compress_dxt_threaded(int width, int height, const uint8_t* source, uint8_t* destination,
                              int kind, int workers);
