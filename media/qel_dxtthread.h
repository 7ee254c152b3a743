#pragma once
// The DXT driver: cuts an image into horizontal bands and encodes them on the workers at once,
// returning when every band is done. The workers (qel_dxtthread) live in a pool that the
// media manager starts and ends, so a call costs no thread creation. Workers of one call read
// disjoint rows and write disjoint blocks; several calls may run at once on different threads.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One band of an image, as a worker encodes it.
struct dxt_band {
    int32_t width = 0;         // pixels per row
    int32_t height = 0;        // rows in the band
    int64_t bytes_written = 0; // 0 on entry; the band encoder's output size on return
    const uint8_t* source = nullptr;   // first pixel of the band's first row
    uint8_t* destination = nullptr;    // where the band's first block goes
};

using dxt_band_function = void (*)(dxt_band* band);

// Encode the band with encode_dxt1_band or encode_dxt5_band and store the size written.
void run_dxt1_band(dxt_band* band);
void run_dxt5_band(dxt_band* band);

class dxt_worker_pool;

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

// Workers kept alive between calls. A call hands its bands to the pool and waits until they are
// done; calls from several threads share the workers in turn.
class dxt_worker_pool {
public:
    // Starts the workers (at least one).
    explicit dxt_worker_pool(int workers);
    // Lets the workers finish the bands handed to them and ends them.
    ~dxt_worker_pool();
    dxt_worker_pool(const dxt_worker_pool&) = delete;
    dxt_worker_pool& operator=(const dxt_worker_pool&) = delete;

    // Workers that started; with none, callers encode all their bands themselves.
    int size() const { return static_cast<int>(threads.size()); }

    // Encodes every band with the function; returns when all are done.
    void run(std::vector<dxt_band>& bands, dxt_band_function function);

    // The pool of the process, which compress_dxt_threaded uses: started with the media manager
    // and ended with it. Starting it again while it runs changes nothing.
    static void start_shared(int workers);
    static void stop_shared();
    static std::shared_ptr<dxt_worker_pool> shared();

private:
    friend class qel_dxtthread;

    struct call_state {
        int outstanding = 0;
    };
    struct job {
        dxt_band* band;
        dxt_band_function function;
        call_state* call;
    };

    // The loop of a worker.
    void work();
    void finish(call_state& call);

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<job> queue;
    bool stopping = false;
    std::vector<std::unique_ptr<qel_dxtthread>> threads;
};

// Heights of the bands for the given number of workers: the whole block rows shared out as evenly
// as they go (the first bands take one more where they do not divide), and the rows of a partial
// block row added to the last band.
std::vector<int> dxt_band_heights(int height, int workers);

// Encode a width x height RGBA image as DXT1 (kind 1) or DXT5 (kind 2) into destination, which
// has room for dxt_image_size bytes, in as many bands as `workers` on the process's pool (on the
// calling thread alone while no pool runs); returns the bytes written. dxt_all_workers (or any
// count below 1) cuts one band per worker of the pool.
constexpr int dxt_all_workers = 0;
int64_t compress_dxt_threaded(int width, int height, const uint8_t* source, uint8_t* destination,
                              int kind, int workers);
