#pragma once
// Workers kept alive between DXT calls, so a call costs no thread creation. The media manager
// starts the process's pool and ends it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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

class qel_dxtthread;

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
