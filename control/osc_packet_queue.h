#pragma once
// The queue between the OSC receive thread (and the serial bridge) and the GUI thread. Receivers
// append copies of packets under the lock; once per frame the GUI thread takes everything queued
// at once, swapping in an empty batch, and dispatches it without holding the lock, so receivers
// never wait for dispatch. The queue holds at most max_packets packets and max_bytes bytes: a
// packet that does not fit is dropped and counted, so a flood cannot eat the machine's memory.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Where a packet came from: an IPv4 address and a UDP port in host byte order. Packets that did not
// come from the network (the serial bridge) carry all address bits set and port -1.
struct osc_sender {
    uint32_t address = 0;
    int32_t port = 0;
    // When the packet arrived (steady clock, milliseconds; osc_receive_clock_ms), 0 when unknown.
    int64_t arrived_ms = 0;
};

// The steady clock the receive thread stamps packets with, in milliseconds.
int64_t osc_receive_clock_ms();

constexpr osc_sender osc_local_sender{0xFFFFFFFFu, -1, 0};

// Packets taken from the queue, in arrival order.
class osc_packet_batch {
public:
    struct packet {
        const char* data;
        size_t size;
        osc_sender sender;
    };

    size_t count() const { return records.size(); }
    size_t bytes() const { return data.size(); }
    bool empty() const { return records.empty(); }
    packet at(size_t i) const
    {
        const record& r = records[i];
        return packet{data.data() + r.offset, r.size, r.sender};
    }
    // Empties the batch; storage a flood made large is given back.
    void clear();
    void append(const osc_sender& sender, const char* bytes, size_t size);

private:
    struct record {
        size_t offset;
        size_t size;
        osc_sender sender;
    };
    // Every packet starts at a multiple of eight.
    std::vector<char> data;
    std::vector<record> records;
};

class osc_packet_queue {
public:
    static constexpr size_t default_max_packets = 100000;
    static constexpr size_t default_max_bytes = 32u << 20;

    explicit osc_packet_queue(size_t max_packets = default_max_packets, size_t max_bytes = default_max_bytes)
        : max_packets(max_packets), max_bytes(max_bytes)
    {
    }

    // Any thread: appends a copy of the packet; false (and the packet counted as dropped) when the
    // queue is full.
    bool push(const osc_sender& sender, const char* data, size_t size);
    // Takes everything queued; out is emptied first and its storage reused.
    void take(osc_packet_batch& out);

    // Packets taken in and dropped since construction.
    uint64_t accepted() const { return accepted_count.load(std::memory_order_relaxed); }
    uint64_t dropped() const { return dropped_count.load(std::memory_order_relaxed); }

private:
    const size_t max_packets;
    const size_t max_bytes;
    std::mutex lock;
    osc_packet_batch queued;
    std::atomic<uint64_t> accepted_count{0};
    std::atomic<uint64_t> dropped_count{0};
};
