/*
 * Packs packets end to end in one byte buffer, with a record of offset, size and sender for each.
 * push fills the queued batch under the lock, and take swaps it with the caller's emptied one, so
 * the two buffers alternate.
 */
#include "control/osc_packet_queue.h"

#include <chrono>
#include <cstring>

void osc_packet_batch::append(const osc_sender& sender, const char* bytes, size_t size)
{
    // Rounds up to a multiple of eight: after 13 bytes the next packet starts at 16.
    const size_t offset = (data.size() + 7) & ~static_cast<size_t>(7);
    data.resize(offset + size);
    if (size > 0) {
        std::memcpy(data.data() + offset, bytes, size);
    }
    records.push_back(record{offset, size, sender});
}

void osc_packet_batch::clear()
{
    constexpr size_t kept_bytes = 4u << 20;
    if (data.capacity() > kept_bytes) {
        std::vector<char>().swap(data);
        std::vector<record>().swap(records);
    }
    data.clear();
    records.clear();
}

bool osc_packet_queue::push(const osc_sender& sender, const char* data, size_t size)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // The extra 8 covers the alignment gap of at most 7 bytes that append may add.
        if (queued.count() < max_packets && queued.bytes() + size + 8 <= max_bytes) {
            queued.append(sender, data, size);
            accepted_count.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    }
    dropped_count.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void osc_packet_queue::take(osc_packet_batch& out)
{
    out.clear();
    std::lock_guard<std::mutex> guard(lock);
    std::swap(out, queued);
}

int64_t osc_receive_clock_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
