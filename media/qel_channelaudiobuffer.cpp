/*
 * Sound passes through two stages: read moves a producer's samples into the source's ring and
 * keeps the rest in an overflow queue, and mix drains the rings into one output. The mutex guards
 * the map of sources; a push holds it just for the lookup, so copying samples does not hold up the
 * stream callback. Samples, volume and the finished flag cross between the threads through the
 * ring and the atomics. reset_source just sets the flag, and a later mix fades the source and
 * erases it. Ring and chunk sizes are in bytes, two per sample, hence the factors of 2.
 */
#include "media/qel_channelaudiobuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Drops the fraction towards zero, then clips: 40000.7 becomes 32767 and -1.9 becomes -1. The
// clipping must come before the cast, since converting an out-of-range double to int16_t is
// undefined.
int16_t saturate(double value)
{
    return static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

size_t total_bytes(const std::deque<std::vector<uint8_t>>& chunks, size_t first, size_t last)
{
    size_t total = 0;
    for (size_t i = first; i < last; ++i) {
        total += chunks[i].size();
    }
    return total;
}

// The samples of a run of chunks, as one buffer.
std::vector<int16_t> samples_of(std::deque<std::vector<uint8_t>>& chunks, size_t bytes)
{
    // The bytes leave the chunks as they are copied, and the last chunk is split when it holds
    // more than is wanted. If the chunks run out first, the remaining samples stay zero.
    std::vector<int16_t> out(bytes / 2);
    size_t at = 0;
    while (at < out.size() * 2 && !chunks.empty()) {
        std::vector<uint8_t>& front = chunks.front();
        const size_t take = std::min(front.size(), out.size() * 2 - at);
        std::memcpy(reinterpret_cast<uint8_t*>(out.data()) + at, front.data(), take);
        at += take;
        if (take == front.size()) {
            chunks.pop_front();
        } else {
            front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(take));
        }
    }
    return out;
}

}  // namespace

qel_channelaudiobuffer::qel_channelaudiobuffer(size_t ring_bytes) : ring_bytes(ring_bytes), scratch(mix_block, 0), sum(mix_block, 0.0) {}

size_t qel_channelaudiobuffer::ring_bytes_for(double output_latency, double sample_rate)
{
    // For example, 0.05 s at 48000 Hz asks for 4800 bytes and yields a ring of 8192. A rate of
    // zero gives a size of 1.
    const double bytes = 2.0 * std::max(0.05, output_latency) * sample_rate;
    const size_t wanted = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    size_t size = 1;
    while (size < wanted) {
        size <<= 1;
    }
    return size;
}

std::shared_ptr<qel_channelaudiobuffer::source_record> qel_channelaudiobuffer::find_or_add(uint64_t source)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = sources.find(source);
    if (it != sources.end()) {
        return it->second;
    }
    auto record = std::make_shared<source_record>(ring_bytes);
    sources.emplace(source, record);
    return record;
}

void qel_channelaudiobuffer::read(uint64_t source, double volume, const int16_t* samples, size_t count)
{
    // The record is shared with the mixer: it may be removed from the map while this runs, and
    // then lives on until this push ends.
    std::shared_ptr<source_record> record = find_or_add(source);
    source_record& r = *record;
    // Pushes for a finished source must not refill it while it waits for removal. Once mix has
    // erased the record, a push with the same id starts a new one, whose volume ramps up from 0.
    if (r.finished.load(std::memory_order_acquire)) {
        r.overflow.clear();
        return;
    }
    r.volume.store(volume, std::memory_order_relaxed);
    const size_t bytes = 2 * count;
    // Queued chunks are older than the new samples, so they go into the ring first, and each goes
    // in whole or not at all.
    while (!r.overflow.empty() && r.ring.write_available() > r.overflow.front().size()) {
        r.ring.write(r.overflow.front().data(), r.overflow.front().size());
        r.written += static_cast<int64_t>(r.overflow.front().size());
        if (r.merged_chunks > 0) {
            --r.merged_chunks;
        }
        r.overflow.pop_front();
    }
    size_t written = 0;
    // New samples may enter the ring directly only when nothing older is queued. Otherwise written
    // stays 0 and the whole push joins the end of the queue, which keeps the sound in order.
    if (r.overflow.empty()) {
        written = r.ring.write(samples, bytes);
        r.written += static_cast<int64_t>(written);
    }
    if (bytes > written) {
        const uint8_t* rest = reinterpret_cast<const uint8_t*>(samples) + written;
        r.overflow.emplace_back(rest, rest + (bytes - written));
    }
    // With one chunk added per push, the first merge comes at 10 chunks. The next has to wait
    // until merged_chunks has counted down to 0, so sound that was just blended is not blended
    // again at once.
    if (r.merged_chunks == 0 && r.overflow.size() > 8 && r.overflow.size() % 2 == 0) {
        merge_queue(r);
    }
}

void qel_channelaudiobuffer::merge_queue(source_record& record)
{
    std::deque<std::vector<uint8_t>>& queue = record.overflow;
    // The result is as long as the longer half. With halves of 6000 and 4000 bytes, 2000 bytes
    // pass unchanged and 4000 are blended, so 10000 queued bytes shrink to 6000.
    const size_t half = queue.size() / 2;
    std::deque<std::vector<uint8_t>> first(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(half));
    std::deque<std::vector<uint8_t>> second(queue.begin() + static_cast<std::ptrdiff_t>(half), queue.end());
    queue.clear();
    const size_t a = total_bytes(first, 0, first.size());
    const size_t b = total_bytes(second, 0, second.size());
    // The longer half hands its surplus on unchanged, from its front.
    std::deque<std::vector<uint8_t>>& longer = a > b ? first : second;
    size_t owed = a > b ? a - b : b - a;
    while (owed > 0 && !longer.empty()) {
        std::vector<uint8_t>& front = longer.front();
        if (front.size() <= owed) {
            owed -= front.size();
            queue.push_back(std::move(front));
            longer.pop_front();
        } else {
            queue.emplace_back(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(owed));
            front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(owed));
            owed = 0;
        }
    }
    // Both halves now hold the same number of bytes, which lets the fade pair them sample by
    // sample.
    const size_t length = std::min(a, b);
    const std::vector<int16_t> from = samples_of(first, length);
    const std::vector<int16_t> to = samples_of(second, length);
    const size_t n = from.size();
    std::vector<int16_t> blended(n);
    for (size_t k = 0; k < n; ++k) {
        // A cross-fade: the weights add up to one, so the level stays what it was.
        const double to_weight = static_cast<double>(k) / static_cast<double>(n);
        blended[k] = saturate(from[k] * (1.0 - to_weight) + to[k] * to_weight);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(blended.data());
    // Small pieces can enter the ring as soon as a little room appears. A blend of 5000 bytes
    // becomes nine pieces of 512 and one of 392, and merged_chunks rises by 10.
    for (size_t at = 0; at < 2 * n; at += 512) {
        const size_t piece = std::min<size_t>(512, 2 * n - at);
        queue.emplace_back(bytes + at, bytes + at + piece);
        ++record.merged_chunks;
    }
}

void qel_channelaudiobuffer::reset_source(uint64_t source)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = sources.find(source);
    if (it != sources.end()) {
        it->second->finished.store(true, std::memory_order_release);
    }
}

void qel_channelaudiobuffer::mix(int16_t* out, unsigned long frames)
{
    std::lock_guard<std::mutex> guard(lock);
    uint64_t remove = 0;
    bool have_remove = false;
    for (auto& entry : sources) {
        source_record& r = *entry.second;
        const bool finished = r.finished.load(std::memory_order_acquire);
        // A source that cannot fill the whole request gets a target of 0, so it fades out over the
        // samples it still has instead of breaking off.
        const bool full = r.ring.read_available() >= 2 * frames;
        r.mix_target = (finished || !full) ? 0.0 : r.volume.load(std::memory_order_relaxed);
        if (finished) {
            // One finished source is remembered per call, the one with the highest id. Others fade
            // to 0 in the same way and are erased by later calls.
            remove = entry.first;
            have_remove = true;
        }
    }
    // Sources add up in a wide sum that is clipped once, so the order of the sources never
    // changes the result and loud passages saturate instead of wrapping round.
    const double step_scale = 1.0 / static_cast<double>(frames);
    for (unsigned long done = 0; done < frames; done += mix_block) {
        const unsigned long block = std::min<unsigned long>(mix_block, frames - done);
        std::fill(sum.begin(), sum.begin() + block, 0.0);
        for (auto& entry : sources) {
            source_record& r = *entry.second;
            // Clearing first turns a short read from the ring into silence rather than samples
            // left from the previous source.
            std::fill(scratch.begin(), scratch.begin() + block, int16_t(0));
            r.ring.read(scratch.data(), 2 * block);
            const double previous = r.previous_volume;
            // The ramp spans the whole request, not one block, which is why done is added to k
            // below. From 0 to 1 over 2048 frames, sample 1024 is played at 0.5.
            const double step = (r.mix_target - previous) * step_scale;
            for (unsigned long k = 0; k < block; ++k) {
                sum[k] += std::trunc((previous + step * static_cast<double>(done + k)) * scratch[k]);
            }
            r.last_sample = scratch[block - 1];
        }
        for (unsigned long k = 0; k < block; ++k) {
            out[done + k] = saturate(sum[k]);
        }
    }
    // Updated after the last block, because each block computes its part of the ramp from the same
    // starting volume.
    for (auto& entry : sources) {
        entry.second->previous_volume = entry.second->mix_target;
    }
    if (have_remove) {
        // The record's memory goes when its last holder lets go (a push may still hold it).
        sources.erase(remove);
    }
}

// An unknown source returns false, leaves state untouched and, unlike a push, creates no record.
bool qel_channelaudiobuffer::inspect(uint64_t source, source_state& state)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = sources.find(source);
    if (it == sources.end()) {
        return false;
    }
    const source_record& r = *it->second;
    state.ring_size = r.ring.size();
    state.ring_bytes = r.ring.read_available();
    state.queued_chunks = r.overflow.size();
    state.queued_bytes = total_bytes(r.overflow, 0, r.overflow.size());
    state.merged_chunks = r.merged_chunks;
    state.written = r.written;
    state.finished = r.finished.load();
    return true;
}

size_t qel_channelaudiobuffer::source_count()
{
    std::lock_guard<std::mutex> guard(lock);
    return sources.size();
}
