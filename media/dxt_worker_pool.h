#pragma once
// Workers kept alive between DXT calls, so a call costs no thread creation. The media manager
// starts the process's pool and ends it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

    // Encodes every band with the function on at most `helpers` workers at once (below 1: as many
    // as there are bands); returns when all are done. Each worker takes the next band not yet
    // taken until none is left, so a worker that gets its processor later takes fewer.
    void run(std::vector<dxt_band>& bands, dxt_band_function function, int helpers = 0);

    // The pool of the process, which compress_dxt_threaded uses: started with the media manager
    // and ended with it. Starting it again while it runs changes nothing.
    static void start_shared(int workers);
    static void stop_shared();
    static std::shared_ptr<dxt_worker_pool> shared();

private:
    friend class qel_dxtthread;

    // One call's bands; lives on the caller's stack until every worker that joined it has left.
    struct call_state {
        dxt_band* bands = nullptr;
        size_t count = 0;
        dxt_band_function function = nullptr;
        std::atomic<size_t> next{0};  // the next band to take
        int wanted = 0;               // workers the call may use
        int joined = 0;               // workers that took it up (guarded by lock)
        int working = 0;              // of them, still taking bands (guarded by lock)
        size_t done = 0;              // bands finished (guarded by lock)
    };

    // The loop of a worker.
    void work();
    // Takes bands of the call until none is left; then counts itself out.
    void serve(call_state& call);

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    // Calls that still want workers, oldest first.
    std::deque<call_state*> calls;
    bool stopping = false;
    std::vector<std::unique_ptr<qel_dxtthread>> threads;
};
