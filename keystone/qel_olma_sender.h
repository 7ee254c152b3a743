#pragma once
// The matrix-server grabber's connection: a TCP client on a thread of its own, so connecting and
// writing never hold up the frame loop. The frame loop hands each frame over by moving its buffer
// in; the queue holds at most max_queued frames and drops the oldest when a slow server falls
// behind. A frame already being written is always finished, so the server never sees a torn frame
// unless the connection ends in it. Messages for the log come back through take_messages and are
// shown by the caller on the GUI thread.

#include "keystone/qel_olma_grabber_protocol.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class qel_olma_sender {
public:
    static constexpr size_t max_queued = 2;
    static constexpr int default_connect_timeout_ms = 10000;

    struct message {
        bool error = false;  // for report_error, else the log
        std::string text;
    };

    explicit qel_olma_sender(int connect_timeout_ms = default_connect_timeout_ms);
    // Closes the connection and ends the thread.
    ~qel_olma_sender();
    qel_olma_sender(const qel_olma_sender&) = delete;
    qel_olma_sender& operator=(const qel_olma_sender&) = delete;

    // Closes an open connection and starts a new one to the host and port; returns at once. An
    // attempt that has not succeeded within the time-out is given up without a message.
    void connect_to(const std::string& host, int port);
    // Closes the connection.
    void disconnect();
    // The connection is made (the greeting need not have come yet).
    bool connected() const { return is_connected.load(std::memory_order_acquire); }
    // The greeting has come and is in the argument.
    bool greeting(olma_greeting& out) const;

    // Queues one whole frame message for sending; never waits for the network. Frames handed
    // over while not connected are dropped.
    void submit(std::vector<uint8_t>&& frame);
    // A buffer from frames already written or dropped, to fill with the next frame.
    std::vector<uint8_t> take_spare();
    // The messages since the last call, oldest first.
    std::vector<message> take_messages();

    uint64_t frames_sent() const { return sent.load(std::memory_order_relaxed); }
    uint64_t frames_dropped() const { return dropped.load(std::memory_order_relaxed); }

private:
    void run();
    void wake();
    void recycle(std::vector<uint8_t>&& buffer);
    void post(bool error, std::string text);

    const int connect_timeout_ms;
    int wake_fd = -1;
    std::thread worker;

    mutable std::mutex lock;
    std::deque<std::vector<uint8_t>> queue;
    std::vector<std::vector<uint8_t>> spares;
    std::vector<message> messages;
    // Bumped by each connect_to / disconnect; the thread follows the newest request.
    uint64_t request = 0;
    std::string request_host;
    int request_port = 0;
    bool have_greeting = false;
    olma_greeting received_greeting;
    bool stopping = false;

    std::atomic<bool> is_connected{false};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> dropped{0};
};
