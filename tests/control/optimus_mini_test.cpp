// The key panel's serial link and driver against a panel played on a pseudo-terminal: the bytes of
// commands and image lines, the displays' colour correction, synchronisation and its failure,
// uploads of only the changed rows, and key presses, also inside an answer.
#include "control/optimus_mini_helper.h"

#include "tests/control/pty_pair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using packet_bytes = std::vector<uint8_t>;

// The panel: acknowledges every packet whose checksum is right (an all-zero one with 0x00 0x00,
// as it answers the host's synchronisation), and can press keys.
class panel_peer {
public:
    explicit panel_peer(pty_pair& line) : line(line), worker([this] { run(); }) {}
    ~panel_peer()
    {
        stopping = true;
        worker.join();
    }

    // A key press sent before the next acknowledgement.
    void press_before_next_answer(uint8_t key) { pending_key = key; }
    // A key press now.
    void press(uint8_t key) { line.write_bytes({0x01, key}); }

    // The packets received so far, all-zero ones left out.
    std::vector<packet_bytes> packets()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    // Waits until the predicate holds for the packets.
    template <class Predicate>
    bool wait_for(Predicate predicate)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return predicate(received); });
    }

private:
    void run()
    {
        std::vector<uint8_t> buffer;
        auto zeros_until = std::chrono::steady_clock::time_point();
        while (!stopping) {
            const std::vector<uint8_t> got = line.read_bytes(4096, std::chrono::milliseconds(20));
            for (uint8_t byte : got) {
                // Zero bytes the host sent while the answer to its synchronisation was on its way.
                if (buffer.empty() && byte == 0 && std::chrono::steady_clock::now() < zeros_until) {
                    continue;
                }
                buffer.push_back(byte);
            }
            while (buffer.size() >= 197) {
                unsigned sum = 0;
                for (size_t i = 0; i < 196; ++i) {
                    sum += buffer[i];
                }
                if ((sum & 0xFF) != buffer[196]) {
                    buffer.erase(buffer.begin());
                    continue;
                }
                const packet_bytes packet(buffer.begin(), buffer.begin() + 197);
                buffer.erase(buffer.begin(), buffer.begin() + 197);
                if (sum == 0) {
                    line.write_bytes({0x00, 0x00});
                    zeros_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                    continue;
                }
                if (const uint8_t key = pending_key.exchange(0)) {
                    line.write_bytes({0x01, key});
                }
                {
                    std::lock_guard<std::mutex> guard(lock);
                    received.push_back(packet);
                }
                changed.notify_all();
                line.write_bytes({packet[196]});
            }
        }
    }

    pty_pair& line;
    std::atomic<bool> stopping{false};
    std::atomic<uint8_t> pending_key{0};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<packet_bytes> received;
    std::thread worker;
};

class recording_handler : public CEventHandler {
public:
    void on_key(int key) override
    {
        std::lock_guard<std::mutex> guard(lock);
        keys.push_back(key);
        changed.notify_all();
    }
    void on_device_state_changed(bool connected) override
    {
        std::lock_guard<std::mutex> guard(lock);
        states.push_back(connected);
        changed.notify_all();
    }
    template <class Predicate>
    bool wait_for(Predicate predicate)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), predicate);
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> keys;
    std::vector<bool> states;
};

TEST(optimus_packets, commands_image_lines_and_pixels_are_what_the_panel_reads)
{
    const COptimusMini::packet command = COptimusMini::command_packet(9, 60);
    EXPECT_EQ(command[0], 0x09);
    EXPECT_EQ(command[1], 0x3C);
    for (size_t i = 2; i < 196; ++i) {
        ASSERT_EQ(command[i], 0) << i;
    }
    EXPECT_EQ(command[196], 0x45);

    COptimusMini link;
    struct pixel_case {
        uint8_t r, g, b;
        uint16_t word;
    };
    const pixel_case pixels[] = {
        {255, 255, 255, 0xFF3B}, {0, 26, 0, 0x0000}, {0, 40, 0, 0x0060}, {0, 0, 0, 0x0000}, {255, 0, 0, 0x001B},
    };
    for (const pixel_case& p : pixels) {
        EXPECT_EQ(link.pixel_word(p.r, p.g, p.b), p.word) << int(p.r) << " " << int(p.g) << " " << int(p.b);
    }

    // Row 0 of key 2 is line 95; its first pixel is the row's last one.
    std::vector<uint8_t> image(COptimusMini::image_bytes, 0);
    image[95 * 3] = 255;                      // row 0, column 95: red
    image[(95 * 96 + 0) * 3 + 1] = 255;       // row 95, column 0: green
    const COptimusMini::packet top = link.image_line_packet(2, 95, image.data());
    EXPECT_EQ(std::vector<uint8_t>(top.begin(), top.begin() + 6), (std::vector<uint8_t>{0x01, 0x02, 0x47, 0x40, 0x00, 0x1B}));
    const COptimusMini::packet bottom = link.image_line_packet(2, 0, image.data());
    EXPECT_EQ(std::vector<uint8_t>(bottom.begin(), bottom.begin() + 4), (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(bottom[4 + 2 * 95], 0x07);
    EXPECT_EQ(bottom[5 + 2 * 95], 0x20);
    unsigned sum = 0;
    for (size_t i = 0; i < 196; ++i) {
        sum += top[i];
    }
    EXPECT_EQ(top[196], sum & 0xFF);
}

// A link whose errors are only written down.
class recording_link : public COptimusMini {
public:
    void on_error(int code) override { errors.push_back(code); }
    std::vector<int> errors;
};

TEST(optimus_link, a_line_that_never_answers_zero_ends_synchronisation_after_300_bytes)
{
    pty_pair line;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> zeros{0};
    // The peer reads on until the line is quiet after synchronisation gave up, so it counts every
    // zero written.
    std::thread peer([&] {
        while (true) {
            const std::vector<uint8_t> bytes = line.read_bytes(1024, std::chrono::milliseconds(50));
            if (bytes.empty() && stopping) {
                return;
            }
            for (uint8_t byte : bytes) {
                zeros += byte == 0 ? 1 : 0;
                line.write_bytes({0x55});
            }
        }
    });
    recording_link link;
    ASSERT_TRUE(link.open_port(line.path()));
    EXPECT_FALSE(link.synchronise());
    stopping = true;
    peer.join();
    EXPECT_EQ(link.errors, std::vector<int>{COptimusMini::error_no_sync});
    EXPECT_EQ(zeros.load(), 300u);
    EXPECT_FALSE(link.is_connected());
    EXPECT_EQ(link.send_command(0), -1);
}

TEST(optimus_driver, only_changed_rows_go_and_keys_come_back_also_inside_an_answer)
{
    pty_pair line;
    panel_peer panel(line);
    recording_handler handler;
    COptimusMiniHelper driver;
    driver.set_event_handler(&handler);
    driver.request_open(line.path());
    ASSERT_TRUE(handler.wait_for([&] { return !handler.states.empty(); }));
    EXPECT_EQ(handler.states, std::vector<bool>{true});

    // One changed row of key 2: one image line (row 10 is line 85) and command 4.
    std::vector<uint8_t> image(COptimusMini::image_bytes, 0);
    std::memset(image.data() + 10 * COptimusMini::row_bytes, 200, COptimusMini::row_bytes);
    driver.set_key_image(2, image.data());
    ASSERT_TRUE(panel.wait_for([](const std::vector<packet_bytes>& p) { return p.size() >= 2; }));
    // The same image again sends nothing: the next packet is the command queued after it.
    driver.set_key_image(2, image.data());
    driver.queue_command(9, 60);
    ASSERT_TRUE(panel.wait_for([](const std::vector<packet_bytes>& p) { return p.size() >= 3; }));
    std::vector<packet_bytes> packets = panel.packets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packet_bytes(packets[0].begin(), packets[0].begin() + 4), (packet_bytes{0x01, 0x02, 0x3F, 0xC0}));
    EXPECT_EQ(packet_bytes(packets[1].begin(), packets[1].begin() + 4), (packet_bytes{0x04, 0x02, 0x00, 0x00}));
    EXPECT_EQ(packet_bytes(packets[2].begin(), packets[2].begin() + 4), (packet_bytes{0x09, 0x3C, 0x00, 0x00}));

    // A key pressed while the panel answers a packet, and one while the line is quiet.
    panel.press_before_next_answer(2);
    driver.queue_command(2, 0);
    ASSERT_TRUE(handler.wait_for([&] { return handler.keys.size() >= 1; }));
    panel.press(3);
    ASSERT_TRUE(handler.wait_for([&] { return handler.keys.size() >= 2; }));
    EXPECT_EQ(handler.keys, (std::vector<int>{2, 3}));
    // The answered packet went once.
    ASSERT_TRUE(panel.wait_for([](const std::vector<packet_bytes>& p) { return p.size() >= 4; }));
    EXPECT_EQ(panel.packets().size(), 4u);
    EXPECT_EQ(handler.states, std::vector<bool>{true});
}

}  // namespace
