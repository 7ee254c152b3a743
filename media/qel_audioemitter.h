#pragma once
// The sound side of a movie pipeline: resamples decoded 16-bit sound to the stream's rate, splits
// it into channels and pushes each channel into the audio manager's channel buffers, from the
// pipeline's thread. Each emitter has an id of its own, by which the channel buffers know it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct SwrContext;

class qel_audioemitter {
public:
    // Reads the sync type ("synctype" under "/audiomanager/audioemitter/", default 2).
    qel_audioemitter();
    virtual ~qel_audioemitter();
    qel_audioemitter(const qel_audioemitter&) = delete;
    qel_audioemitter& operator=(const qel_audioemitter&) = delete;

    // The source's channel count and sample rate; makes the resamplers when the stream runs at
    // another rate. Nothing happens while no stream is open.
    void set_format(int channels, int rate);
    // Interleaved samples of `channels` channels (`bytes` bytes) to the output channels from
    // `first_channel` on, at `volume`.
    void write(int channels, int first_channel, size_t bytes, const int16_t* samples, double volume);

    uint64_t emitter_id() const { return id; }
    int sync_type = 2;
    int channel_count = 0;
    int source_rate = 0;
    double volume = 1.0;
    bool resampling_failed = false;
    bool six_channels = false;

    // Bytes of sound dropped by emitters whose resampler could not be made.
    static int64_t dropped_bytes();

private:
    void free_resamplers();
    // Resamples `frames` interleaved frames of `channels` channels; the result stays in `converted`.
    size_t resample(SwrContext* resampler, int channels, const int16_t* samples, size_t frames);

    uint64_t id;
    SwrContext* resampler = nullptr;
    SwrContext* channel_resamplers[6] = {};
    std::vector<int16_t> converted;
    std::vector<int16_t> block;
};
