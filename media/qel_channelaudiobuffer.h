#pragma once
// The sound of one output channel: per source (an audio emitter, known by its id) a ring of
// 16-bit samples that the source's decoder thread fills and the stream callback drains, plus a
// queue of chunks for what does not fit. When the queue grows long, its two halves are cross-faded
// into one so the source catches up.
//
// Producers call read (any thread, one thread per source); the stream callback calls mix. A
// source marked finished fades out in the next mix and is then removed with everything queued.

#include "media/qel_audio_ring.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class qel_channelaudiobuffer {
public:
    // Frames of one stream buffer; the scratch of the mixer holds that many samples.
    static constexpr unsigned long mix_block = 1024;

    // ring_bytes: the ring size of each source (see ring_bytes_for).
    explicit qel_channelaudiobuffer(size_t ring_bytes);

    // The ring size for a stream: the smallest power of two of at least
    // 2 x max(0.05 s, output latency) x rate bytes.
    static size_t ring_bytes_for(double output_latency, double sample_rate);

    // Producer: takes `count` samples of the source in, to be played at `volume`.
    void read(uint64_t source, double volume, const int16_t* samples, size_t count);
    // Marks the source finished: the next mix fades it out and drops it; pushes until then are dropped.
    void reset_source(uint64_t source);
    // Stream callback: `frames` samples of every source mixed into `out`.
    void mix(int16_t* out, unsigned long frames);

    // For tests and diagnostics.
    struct source_state {
        size_t ring_size = 0;
        size_t ring_bytes = 0;
        size_t queued_chunks = 0;
        size_t queued_bytes = 0;
        int merged_chunks = 0;
        int64_t written = 0;
        bool finished = false;
    };
    bool inspect(uint64_t source, source_state& state);
    size_t source_count();

private:
    struct source_record {
        explicit source_record(size_t ring_bytes) : ring(ring_bytes) {}
        int64_t written = 0;
        std::atomic<bool> finished{false};
        // Volume ramp of the mixer.
        double previous_volume = 0.0;
        double mix_target = 0.0;
        std::atomic<double> volume{1.0};
        int16_t last_sample = 0;
        qel_audio_ring ring;
        // Producer only.
        std::deque<std::vector<uint8_t>> overflow;
        int merged_chunks = 0;
    };

    std::shared_ptr<source_record> find_or_add(uint64_t source);
    // Cross-fades the two halves of the queue into one when it has grown (producer thread).
    static void merge_queue(source_record& record);

    size_t ring_bytes;
    std::vector<int16_t> scratch;
    std::vector<double> sum;
    std::mutex lock;
    std::map<uint64_t, std::shared_ptr<source_record>> sources;
};
