// The matrix server's protocol and the grabber's connection to it, against a server written here
// on 127.0.0.1: the greeting and frames as they go over the wire, a server that never reads (the
// frame loop's hand-over still returns and old frames are dropped), one that closes in the middle
// of a frame or before its greeting is complete, and none at all.
#include "keystone/qel_olma_grabber_protocol.h"
#include "keystone/qel_olma_sender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits for the condition for up to 10 seconds.
bool wait_for(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The condition is asked before the clock, so one that already holds returns without a sleep.
    // It may run many times, which matters for conditions that have effects of their own, such as
    // collecting messages.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A listening socket on a free loopback port; accept() takes the grabber's connection.
struct test_server {
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    // Connections are queued from listen on, so a client can connect before accept_one is called.
    test_server()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 4);
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~test_server()
    {
        if (peer >= 0) {
            close(peer);
        }
        close(fd);
    }
    // Gives up after 10 seconds and returns false. A positive receive_buffer asks for a small
    // buffer on the accepted socket, so that a server that does not read soon brings the sender's
    // writes to a halt.
    bool accept_one(int receive_buffer = 0)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) {
            return false;
        }
        peer = accept(fd, nullptr, nullptr);
        if (receive_buffer > 0) {
            setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        return peer >= 0;
    }
    // A failed ASSERT leaves only this method: the test is marked as failed, but the caller
    // carries on.
    void send_bytes(std::vector<uint8_t> bytes) { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Returns fewer bytes than asked for on a timeout, a closed connection or an error, so callers
    // must check the size or compare the contents.
    std::vector<uint8_t> read_exactly(size_t count)
    {
        std::vector<uint8_t> bytes(count);
        size_t have = 0;
        while (have < count) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) {
                break;
            }
            const ssize_t n = read(peer, bytes.data() + have, count - have);
            if (n <= 0) {
                break;
            }
            have += size_t(n);
        }
        bytes.resize(have);
        return bytes;
    }
    void close_peer()
    {
        close(peer);
        // Keeps the destructor from closing the same descriptor a second time.
        peer = -1;
    }

    int fd = -1;
    int peer = -1;
    int port = 0;
};

// Builds a frame exactly as it goes over the wire, so it serves both to send and to compare. For 3
// x 2 pixels that is 4 stamp bytes, 18 bytes of shade and 6 zeros: the leftovers are filled here
// too, and end_frame clears them. Width and height must be above 0, as begin_frame otherwise
// returns null.
std::vector<uint8_t> frame_of(uint32_t stamp, int width, int height, uint8_t shade)
{
    std::vector<uint8_t> frame;
    uint8_t* pixels = qel_olma_grabber_protocol::begin_frame(frame, stamp, width, height);
    // What the read-back delivers in packed mode: R, G, B per pixel, then leftovers.
    std::memset(pixels, shade, size_t(width) * height * 4);
    qel_olma_grabber_protocol::end_frame(frame, width, height);
    return frame;
}

// Joins the waiting messages into one string, errors marked "E:" and the rest "L:", each ended by
// "|". The messages are taken from the sender, so a caller that polls has to add the results up.
std::string messages_text(qel_olma_sender& sender)
{
    std::string text;
    for (const auto& m : sender.take_messages()) {
        text += (m.error ? "E:" : "L:") + m.text + "|";
    }
    return text;
}

TEST(olma_protocol, greeting_and_frame_bytes)
{
    const uint8_t greeting[] = {0x00, 0x02, 0x00, 0x10, 0x00, 0x08};
    olma_greeting decoded;
    ASSERT_TRUE(qel_olma_grabber_protocol::decode_greeting(greeting, 6, decoded));
    EXPECT_EQ(qel_olma_grabber_protocol::greeting_text(decoded), "Connected to OLMA Server V2 Matrix 16x8 ");
    // One byte short of the six is not a greeting yet.
    EXPECT_FALSE(qel_olma_grabber_protocol::decode_greeting(greeting, 5, decoded));

    // A 2 x 1 grab: the stamp, R, G, B of both pixels, then 2 bytes without pixel data.
    std::vector<uint8_t> frame;
    uint8_t* pixels = qel_olma_grabber_protocol::begin_frame(frame, 0x01020304u, 2, 1);
    ASSERT_NE(pixels, nullptr);
    // The last two bytes stand for what the read-back leaves behind the packed pixels; end_frame
    // has to turn them into zeros, or stale memory would go to the server.
    const uint8_t grab[8] = {10, 20, 30, 40, 50, 60, 0xEE, 0xEE};
    std::memcpy(pixels, grab, sizeof grab);
    qel_olma_grabber_protocol::end_frame(frame, 2, 1);
    EXPECT_EQ(frame, (std::vector<uint8_t>{1, 2, 3, 4, 10, 20, 30, 40, 50, 60, 0, 0}));
    // A grab without width has no frame at all: size 0 and no place for pixels.
    EXPECT_EQ(qel_olma_grabber_protocol::frame_size(0, 5), 0u);
    EXPECT_EQ(qel_olma_grabber_protocol::begin_frame(frame, 1, 0, 5), nullptr);
}

TEST(olma_sender, greets_and_receives_frames_in_order)
{
    test_server server;
    qel_olma_sender sender;
    EXPECT_FALSE(sender.connected());
    sender.submit(frame_of(1, 2, 2, 9));  // not connected: dropped
    sender.connect_to("127.0.0.1", server.port);
    ASSERT_TRUE(server.accept_one());
    // Accepting on this side does not mean that the sender has noticed yet, and a frame submitted
    // before it has is dropped.
    ASSERT_TRUE(wait_for([&] { return sender.connected(); }));
    server.send_bytes({0, 2, 0, 16, 0, 8});
    ASSERT_TRUE(wait_for([&] {
        olma_greeting g;
        return sender.greeting(g);
    }));
    EXPECT_EQ(messages_text(sender), "L:Connected to OLMA Server V2 Matrix 16x8 |");

    // Each frame is read in full before the next is submitted, so none is pushed out by a newer
    // one. The count of dropped frames therefore stays at the single one from before the
    // connection.
    for (uint32_t stamp = 100; stamp < 103; ++stamp) {
        sender.submit(frame_of(stamp, 3, 2, uint8_t(stamp)));
        EXPECT_EQ(server.read_exactly(4 + 3 * 2 * 4), frame_of(stamp, 3, 2, uint8_t(stamp)));
    }
    // The server can hold the last bytes before the sender has counted the frame, so the count is
    // waited for.
    EXPECT_TRUE(wait_for([&] { return sender.frames_sent() == 3u; }));
    EXPECT_EQ(sender.frames_dropped(), 1u);
}

TEST(olma_sender, server_that_never_reads_costs_frames_not_time)
{
    test_server server;
    qel_olma_sender sender;
    sender.connect_to("127.0.0.1", server.port);
    ASSERT_TRUE(server.accept_one(4096));
    ASSERT_TRUE(wait_for([&] { return sender.connected(); }));
    // Far more than the socket buffers hold: every hand-over returns, the oldest frames go.
    for (uint32_t stamp = 0; stamp < 200; ++stamp) {
        // Takes back a buffer the sender is done with, to save an allocation per frame;
        // begin_frame brings it to the right size whatever it held.
        std::vector<uint8_t> frame = sender.take_spare();
        uint8_t* pixels = qel_olma_grabber_protocol::begin_frame(frame, stamp, 256, 256);
        // A frame is 4 + 256 x 256 x 4 = 262148 bytes, so the 200 frames come to about 52 MB. Only
        // the packed three bytes per pixel are filled.
        std::memset(pixels, 7, 256 * 256 * 3);
        qel_olma_grabber_protocol::end_frame(frame, 256, 256);
        sender.submit(std::move(frame));
    }
    // At most 49 of the 200 frames may have been sent or still be held. The server being slow is
    // no reason to give up the connection, as the next check shows.
    EXPECT_GT(sender.frames_dropped(), 150u);
    EXPECT_TRUE(sender.connected());
    // Reconnecting away from the stuck server returns at once too.
    sender.disconnect();
    // disconnect does not wait for the sender to let go, so connected() may stay true for a
    // moment.
    ASSERT_TRUE(wait_for([&] { return !sender.connected(); }));
}

TEST(olma_sender, lost_connections_are_reported_once_and_not_retried)
{
    // With frame_first the server closes after reading part of a frame, otherwise straight after
    // its bytes of greeting. The expected text then lacks the port, which is known only once the
    // server runs.
    struct case_ {
        const char* what;
        std::vector<uint8_t> greeting;
        bool frame_first;
        std::string expected;
    };
    const case_ cases[] = {
        {"closed in the middle of a frame", {0, 1, 0, 4, 0, 4}, true,
         "L:Connected to OLMA Server V1 Matrix 4x4 |E:No connection to server 127.0.0.1:"},
        {"closed before the greeting was whole", {0, 1, 0}, false,
         "E:qel_keystone2grabber_olma: socket read error, did not receive enough info|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_server server;
        qel_olma_sender sender;
        sender.connect_to("127.0.0.1", server.port);
        ASSERT_TRUE(server.accept_one(4096));
        ASSERT_TRUE(wait_for([&] { return sender.connected(); }));
        server.send_bytes(c.greeting);
        if (c.frame_first) {
            ASSERT_TRUE(wait_for([&] {
                olma_greeting g;
                return sender.greeting(g);
            }));
            // This frame is 4 + 512 x 512 x 4 = 1048580 bytes, and the server takes 1000 of them.
            // With its small receive buffer the rest is meant to be still under way when it
            // closes.
            sender.submit(frame_of(5, 512, 512, 1));
            ASSERT_EQ(server.read_exactly(1000).size(), 1000u);
        }
        server.close_peer();
        // A closed connection may show only at a later write, so the sender is given more to write
        // until it notices, for at most 20 rounds.
        for (int i = 0; i < 20 && sender.connected(); ++i) {
            sender.submit(frame_of(6, 512, 512, 1));
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(wait_for([&] { return !sender.connected(); }));
        std::string expected = c.expected;
        if (c.frame_first) {
            expected += std::to_string(server.port) + "|";
        }
        std::string seen;
        // Messages may come in several pieces, so they are added up until the expected length is
        // reached. The comparison afterwards also catches a different or additional text.
        ASSERT_TRUE(wait_for([&] {
            seen += messages_text(sender);
            return seen.size() >= expected.size();
        }));
        EXPECT_EQ(seen, expected);
        // A new frame must not bring the connection back; that takes another connect_to.
        sender.submit(frame_of(7, 2, 2, 1));
        EXPECT_FALSE(sender.connected());
    }
}

TEST(olma_sender, no_server_means_no_connection_and_no_message)
{
    int port = 0;
    {
        // The inner block closes the listener before the sender tries the port, so the kernel
        // refuses the connection.
        test_server closed;  // a port nobody listens on once it is closed
        port = closed.port;
    }
    qel_olma_sender sender(2000);
    sender.connect_to("127.0.0.1", port);
    sender.submit(frame_of(1, 2, 2, 1));
    // Time for the attempt to fail. Unlike a lost connection, one that never came about leaves no
    // message.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(sender.connected());
    EXPECT_EQ(messages_text(sender), "");
    EXPECT_EQ(sender.frames_sent(), 0u);
}

}  // namespace
