/*
 * Turns decoded interleaved 16-bit sound into separate channels at the audio manager's rate.
 * set_format comes first: it frees the old resamplers and makes new ones where the rates differ,
 * and a null resampler later tells write to pass the samples on unchanged. write then splits the
 * sound, with block as scratch space and converted as the resampler's output. Both are reused from
 * call to call, so an emitter serves one thread at a time.
 */
#include "media/qel_audioemitter.h"

#include "media/qel_audiomanager.h"
#include "shell/qel_config.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>

namespace {

// Ids start at 1, and the atomic increment keeps them distinct when emitters are made on several
// threads.
std::atomic<uint64_t> next_id{1};
std::atomic<int64_t> dropped{0};
// The conversion buffer: 192000 bytes.
constexpr size_t conversion_samples = 96000;

// Changes the rate alone: channel layout and sample format are the same on both sides. Returns
// null on failure; otherwise the caller owns the context and releases it with swr_free.
SwrContext* make_resampler(int channels, int in_rate, int out_rate)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_S16, out_rate, &layout, AV_SAMPLE_FMT_S16, in_rate, 0,
                            nullptr) < 0) {
        av_channel_layout_uninit(&layout);
        return nullptr;
    }
    av_channel_layout_uninit(&layout);
    // The options have to be in place before swr_init, which builds the filter from them.
    av_opt_set_int(context, "filter_size", 16, 0);
    av_opt_set_int(context, "phase_shift", 10, 0);
    av_opt_set_int(context, "linear_interp", 0, 0);
    av_opt_set_double(context, "cutoff", 0.8, 0);
    if (swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return context;
}

}  // namespace

qel_audioemitter::qel_audioemitter() : id(next_id.fetch_add(1))
{
    singleton_ref<qel_config> config;
    sync_type = config->get_int("/audiomanager/audioemitter/", "synctype", 2);
}

qel_audioemitter::~qel_audioemitter()
{
    free_resamplers();
}

int64_t qel_audioemitter::dropped_bytes()
{
    return dropped.load();
}

void qel_audioemitter::free_resamplers()
{
    // swr_free accepts a null context and nulls the pointer, so this may run repeatedly; the loop
    // takes references so that the members themselves are cleared.
    swr_free(&resampler);
    for (SwrContext*& context : channel_resamplers) {
        swr_free(&context);
    }
}

void qel_audioemitter::set_format(int channels, int rate)
{
    singleton_ref<qel_audiomanager> manager;
    channel_count = channels;
    source_rate = rate;
    free_resamplers();
    resampling_failed = false;
    if (manager->channel_count() == 0 || channels <= 0 || rate <= 0) {
        return;
    }
    six_channels = channels == 6;
    const int stream_rate = static_cast<int>(manager->stream_sample_rate());
    if (stream_rate != rate) {
        if (six_channels) {
            // Six-channel sound is split before it is resampled, so each channel needs a context
            // that keeps its own filter history.
            for (SwrContext*& context : channel_resamplers) {
                context = make_resampler(1, rate, stream_rate);
                resampling_failed = resampling_failed || !context;
            }
        } else {
            resampler = make_resampler(channels, rate, stream_rate);
            resampling_failed = !resampler;
        }
        if (resampling_failed) {
            free_resamplers();
            return;
        }
    }
    converted.assign(conversion_samples, 0);
    sync_type = 2;
}

size_t qel_audioemitter::resample(SwrContext* context, int channels, const int16_t* samples, size_t frames)
{
    // Pieces that fit the conversion buffer whatever the rate ratio.
    const size_t capacity = conversion_samples / static_cast<size_t>(channels);
    std::vector<int16_t> result;
    size_t done = 0;
    while (done < frames) {
        // For stereo, capacity is 48000 frames and a piece at most 12000, so 25000 frames go in as
        // 12000, 12000 and 1000.
        const size_t piece = std::min(frames - done, capacity / 4);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples + done * channels)};
        const int made = swr_convert(context, out, static_cast<int>(capacity), in, static_cast<int>(piece));
        // A negative result is an error: that piece is lost, but done still advances and the loop
        // ends.
        if (made > 0) {
            result.insert(result.end(), converted.begin(), converted.begin() + made * channels);
        }
        done += piece;
    }
    converted.swap(result);
    // Taken before the resize below, which pads converted back to its scratch size and would hide
    // the real count.
    const size_t count = converted.size() / static_cast<size_t>(channels);
    converted.resize(std::max(conversion_samples, converted.size()));
    return count;
}

void qel_audioemitter::write(int channels, int first_channel, size_t bytes, const int16_t* samples, double gain)
{
    singleton_ref<qel_audiomanager> manager;
    if (manager->channel_count() == 0 || channels <= 0) {
        return;
    }
    // An incomplete last frame is ignored: 10 bytes of stereo make 2 frames.
    const size_t frames = bytes / (2 * static_cast<size_t>(channels));
    if (six_channels && channels == 6) {
        volume = gain;
        for (int i = 0; i < 6; ++i) {
            block.resize(frames);
            for (size_t k = 0; k < frames; ++k) {
                block[k] = samples[k * 6 + i];
            }
            const int16_t* data = block.data();
            size_t count = frames;
            if (channel_resamplers[i]) {
                count = resample(channel_resamplers[i], 1, block.data(), frames);
                // The next channel overwrites block and converted, so the pointer handed to
                // push_samples is good for that call alone.
                data = converted.data();
            }
            manager->push_samples(first_channel + i, id, volume, data, count);
        }
        return;
    }
    if (resampling_failed) {
        dropped.fetch_add(static_cast<int64_t>(bytes));
        return;
    }
    volume = gain;
    const int16_t* source = samples;
    size_t count = frames;
    if (resampler) {
        count = resample(resampler, channels, samples, frames);
        source = converted.data();
    }
    // source points at the caller's samples or at converted, not at block, so resizing block
    // leaves it valid.
    block.resize(count);
    for (int i = 0; i < channels; ++i) {
        for (size_t k = 0; k < count; ++k) {
            block[k] = source[k * channels + i];
        }
        manager->push_samples(first_channel + i, id, volume, block.data(), count);
    }
}
