// The OSC hub under threads (also built with ThreadSanitizer): receivers queue while the GUI thread
// drains and dispatches, a device thread enters and distributes events while the GUI thread sends
// replies, and nothing is lost or dispatched twice.
#include "control/qel_osc.h"

#include "control/qel_iodmx.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/control/osc_bytes.h"
#include "tests/control/udp_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace osc_bytes;

// Counts the messages dispatched to it. A plain int is enough because the test reads it on the
// same thread that calls hub->update(), where dispatching happens; a dispatch from a receiver
// thread would show up as a data race.
class counting_widget : public qel_widget {
public:
    int type_id() const override { return 3; }
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override
    {
        ++count;
        return true;
    }
    int count = 0;
};

TEST(osc_receive_threads, queued_packets_are_dispatched_once_while_receivers_go_on)
{
    temp_folder folder{"orvella_osc_threads"};
    singleton_ref<qel_config> config;
    // The settings have to be in place before the hub is made below. Port 0 lets the system pick a
    // free port, which is why receive_port() is asked for the real one; 0x7F000001 is 127.0.0.1.
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", 0);
    config->set_int("/osc/receiving/", "address", 0x7F000001);
    udp_capture others;
    config->set_bool("/osc/", "sendingreply", true);
    config->set_string("/osc/sendingreply/", "address", "127.0.0.1");
    config->set_int("/osc/sendingreply/", "port", others.port);
    config->set_bool("/osc/broadcast/", "distribute_io_events", true);
    config->set_string("/osc/broadcast/", "address", "127.0.0.1");

    auto registry = std::make_unique<qel_widgetregistry>();
    auto widget = std::make_unique<counting_widget>();
    widget->set_address("/qel/count");
    auto hub = std::make_unique<qel_osc>();
    const int port = hub->receive_port();
    ASSERT_GT(port, 0);
    auto dmx = std::make_unique<qel_iodmx>();
    hub->update();

    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    constexpr int over_the_network = 200;
    const bytes packet = message_f("/qel/count", 0.5f);
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        // Captures by reference, so the hub, the packet and the counter must outlive the threads;
        // they are joined before anything is reset.
        senders.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                hub->enqueue_packet(osc_sender{0x0A000002, 9000}, packet.data(), packet.size());
            }
            ++finished;
        });
    }
    senders.emplace_back([&] {
        udp_capture controller;
        for (int i = 0; i < over_the_network; ++i) {
            controller.send_to(port, packet);
        }
        ++finished;
    });
    // A device thread distributes events while the GUI thread sends replies.
    senders.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            // Gives 1 to 200 with these 200 rounds; the remainder would keep the number within 1
            // to 512 if there were more.
            dmx->enter_event(0, 1 + i % 512, 0.5f, 1, 4);
        }
        ++finished;
    });

    // 4 * 2000 packets queued directly and 200 over the network make 8200.
    const int expected = threads * per_thread + over_the_network;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Goes on until all 4 + 2 threads are done and every message is counted. The deadline turns a
    // lost packet into a failed check below instead of a test that hangs.
    while ((finished.load() < threads + 2 || widget->count < expected) && std::chrono::steady_clock::now() < deadline) {
        hub->update();
        char buffer[128];
        osc::OutboundPacketStream reply(buffer, sizeof buffer);
        reply << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply") << "busy" << osc::EndMessage
              << osc::EndBundle;
        hub->send_reply(reply);
        std::this_thread::yield();
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    // Takes whatever is still queued now that no sender runs. A message dispatched twice would
    // lift the count above 8200, a lost one leave it below.
    hub->update();
    EXPECT_EQ(widget->count, expected);
    const qel_osc::statistics counted = hub->counters();
    EXPECT_EQ(counted.packets_received, static_cast<uint64_t>(expected));
    EXPECT_EQ(counted.messages_dispatched, static_cast<uint64_t>(expected));
    EXPECT_EQ(counted.packets_dropped, 0u);
    // Only asks that something arrived: UDP promises no delivery, and the number of replies
    // depends on how often the loop ran.
    EXPECT_FALSE(others.receive().empty());

    // Taken down in the reverse of the order they were made, so the registry outlives the device,
    // the hub and the widget.
    dmx.reset();
    hub.reset();
    widget.reset();
    registry.reset();
}

}  // namespace
