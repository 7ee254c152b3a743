// An Enttec DMX USB Pro widget played by the test on the other side of a pseudo-terminal: it
// answers the parameter and serial number requests, receives the exact frames the DMX device
// sends and sends it DMX, garbage and messages of other labels. A widget that never answers is
// given up.
#include "control/enttec_pro_widget.h"
#include "control/enttec_message_parser.h"
#include "control/qel_iodmx.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The widget's side of the line: answers requests and keeps every message it receives.
class widget_peer {
public:
    explicit widget_peer(bool answers = true) : answers(answers)
    {
        termios raw{};
        cfmakeraw(&raw);
        EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
        char name[256];
        ttyname_r(slave, name, sizeof name);
        path = name;
        thread = std::thread([this] { run(); });
    }
    ~widget_peer()
    {
        stop = true;
        thread.join();
        ::close(master);
        ::close(slave);
    }
    void send(const bytes& data) { EXPECT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size())); }
    // The raw bytes of every whole message received so far.
    std::vector<bytes> messages()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    bytes wait_for_label(uint8_t label, size_t count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<bytes> now = messages();
            size_t seen = 0;
            for (const bytes& m : now) {
                if (m[1] == label && ++seen == count) {
                    return m;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }

    std::string path;

private:
    void run()
    {
        enttec_message_parser parser;
        uint8_t buffer[1024];
        while (!stop) {
            pollfd wait{master, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0) {
                continue;
            }
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) {
                continue;
            }
            parser.feed(buffer, static_cast<size_t>(got), [&](const enttec_message_parser::message& m) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    received.push_back(build_enttec_message(m.label, m.data.data(), m.data.size()));
                }
                if (!answers) {
                    return;
                }
                if (m.label == 3) {
                    // Garbage and another label first: the side waiting for the reply skips them.
                    send({0x00, 0x11});
                    send(build_enttec_message(9, nullptr, 0));
                    const bytes params = {4, 1, 9, 1, 40};
                    send(build_enttec_message(3, params.data(), params.size()));
                } else if (m.label == 10) {
                    const bytes serial = {0x78, 0x56, 0x34, 0x12};
                    send(build_enttec_message(10, serial.data(), serial.size()));
                }
            });
        }
    }

    bool answers;
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<bytes> received;
    std::thread thread;
};

bytes received_dmx(const bytes& levels, uint8_t start_code = 0)
{
    bytes data = {0, start_code};
    data.insert(data.end(), levels.begin(), levels.end());
    return build_enttec_message(5, data.data(), data.size());
}

class recording_listener : public qel_iolistener {
public:
    void on_io_event(int32_t a, int32_t b, float value, int32_t, int32_t) override { heard.emplace_back(b, value); }
    std::vector<std::pair<int32_t, float>> heard;
};

}  // namespace

TEST(enttec_pro_widget, the_dmx_device_talks_to_a_widget_on_a_serial_line)
{
    temp_folder folder("orvella_enttec");
    singleton_ref<qel_config> config;
    log_capture log;
    widget_peer widget;
    config->set_bool("/io/dmx/", "connectonstart", true);
    config->set_string("/io/dmx/enttec/", "device", widget.path);
    recording_listener listener;
    {
        qel_iodmx dmx;
        dmx.listeners.insert(&listener);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!dmx.enttec_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(dmx.enttec_running());
        const std::vector<std::string> lines = log.texts(wxLOG_Status);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "\t\t  FIRMWARE VERSION: 1.4"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "\t\t  BREAK TIME: 196 micro sec "), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "\t\t  SERIAL: 12345678 \n"), lines.end());

        // The exact frame of a changed output: start code 0 and 512 levels.
        ASSERT_TRUE(dmx.set_output_channel(0, 0, 255));
        ASSERT_TRUE(dmx.set_output_channel(0, 511, 7));
        bytes expected = {0x7E, 6, 0x01, 0x02, 0};
        bytes levels(512, 0);
        levels[0] = 255;
        levels[511] = 7;
        expected.insert(expected.end(), levels.begin(), levels.end());
        expected.push_back(0xE7);
        EXPECT_EQ(widget.wait_for_label(6), expected);
        // Nothing more while the output stays as it is.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(widget.wait_for_label(6, 2).empty() || widget.messages().size() == 3u);

        // Received DMX: 24 levels fill channels 1 to 24; garbage, a lying length and a message of
        // another start code between are dropped.
        widget.send({0x42, 0x7E, 5, 0xFF, 0x7F});
        widget.send(received_dmx(bytes(24, 64), 0x17));
        widget.send(received_dmx(bytes(24, 64)));
        for (int i = 0; i < 500 && listener.heard.size() < 24; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            dmx.tick();
        }
        ASSERT_EQ(listener.heard.size(), 24u);
        EXPECT_EQ(listener.heard.front(), std::make_pair(1, 0.25f));
        EXPECT_EQ(listener.heard.back(), std::make_pair(24, 0.25f));
        EXPECT_EQ(dmx.input_levels()[24], 0);
    }
    // Closing tells the widget to send its input only on change.
    EXPECT_EQ(widget.wait_for_label(8), (bytes{0x7E, 8, 1, 0, 1, 0xE7}));
    const std::vector<bytes> all = widget.messages();
    EXPECT_EQ(all[0], (bytes{0x7E, 3, 2, 0, 0, 0, 0xE7}));
    EXPECT_EQ(all[1], (bytes{0x7E, 10, 2, 0, 0, 0, 0xE7}));
}

TEST(enttec_pro_widget, a_widget_that_never_answers_is_given_up)
{
    temp_folder folder("orvella_enttec");
    singleton_ref<qel_config> config;
    log_capture log;
    widget_peer silent(false);
    enttec_pro_widget widget(nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(widget.connect(silent.path, 100));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(widget.running());
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET_WIDGET_PARAMS_REPLY: got no response ... "), lines.end());
    // A line that is no serial device, and one that is not there.
    EXPECT_FALSE(widget.connect("/dev/null", 100));
    EXPECT_FALSE(widget.connect("/nonexistent/ttyUSB9", 100));
}
