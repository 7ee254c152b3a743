// The OSC hub's sending side, received on a loopback socket: the livesign byte for byte and once
// a second, replies only while replies are on, host names resolved apart from the senders, the
// send filter rules and the names of event kinds.
#include "control/qel_osc.h"

#include "control/osc_send_filter.h"
#include "media/qel_frameslot.h"
#include "shell/frame_values.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "tests/control/osc_bytes.h"
#include "tests/control/udp_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace osc_bytes;

class osc_send_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        config->set_bool("/osc/", "sendingreply", true);
        config->set_string("/osc/sendingreply/", "address", "127.0.0.1");
        config->set_int("/osc/sendingreply/", "port", replies.port);
        hub = std::make_unique<qel_osc>();
    }

    // A reply made as a widget makes one.
    void reply(const char* text)
    {
        char buffer[256];
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        packet << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply") << text << osc::EndMessage
               << osc::EndBundle;
        hub->send_reply(packet);
    }

    temp_folder folder{"orvella_osc_send"};
    singleton_ref<qel_config> config;
    udp_capture replies;
    std::unique_ptr<qel_osc> hub;
};

TEST_F(osc_send_test, the_livesign_goes_out_once_a_second_of_frame_clock)
{
    frame_time = 1000;
    drawn_frame_count = 77;
    frame_memory_total = 123456;
    config->set_int("/windows/out/", "sizeX", 320);
    config->set_int("/windows/out/", "sizeY", 240);
    int width = 0;
    int height = 0;
    get_render_size(width, height);
    hub->send_livesign();
    const bytes expected = bundle({str("/qel/reply") + str(",siiifiii") + str("livesign") + be32(1000) + be32(77) +
                                   be32(123456) + float32(0.0f) + be32(std::thread::hardware_concurrency()) +
                                   be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height))});
    EXPECT_EQ(replies.receive(), expected);

    // Not again within the second; the next one a second after the last.
    frame_time = 1999;
    hub->send_livesign();
    frame_time = 2000;
    hub->send_livesign();
    const bytes next = replies.receive();
    ASSERT_GT(next.size(), 60u);
    // After the bundle head (20 bytes), the address, the type tags and "livesign" (12 bytes each).
    EXPECT_EQ(bytes(next.begin() + 56, next.begin() + 60), be32(2000));

    // The clock goes back (a master that restarted leads again, its clock at 2 s where this one
    // was at 47 s): the livesign goes on at once, and a second after that on the new clock, not
    // only once the clock has passed its old time again.
    const auto clock_of = [](const bytes& sign) {
        return sign.size() > 60 ? bytes(sign.begin() + 56, sign.begin() + 60) : bytes();
    };
    frame_time = 47000;
    hub->send_livesign();
    EXPECT_EQ(clock_of(replies.receive()), be32(47000));
    for (const int64_t t : {2000, 2999, 3000}) {
        frame_time = t;
        hub->send_livesign();
    }
    EXPECT_EQ(clock_of(replies.receive()), be32(2000));
    EXPECT_EQ(clock_of(replies.receive()), be32(3000));
    EXPECT_TRUE(replies.receive(std::chrono::milliseconds(50)).empty());
}

TEST_F(osc_send_test, replies_go_out_only_while_replies_are_on)
{
    config->set_bool("/osc/", "sendingreply", false);
    reply("dropped");
    frame_time = 5000;
    hub->send_livesign();
    config->set_bool("/osc/", "sendingreply", true);
    reply("sent");
    EXPECT_EQ(replies.receive(), bundle({str("/qel/reply") + str(",s") + str("sent")}));
}

TEST_F(osc_send_test, host_names_are_looked_up_apart_from_the_sending)
{
    // A name nobody knows sends nothing; the packet after it, to a dotted address, is the first to
    // arrive.
    config->set_string("/osc/sendingreply/", "address", "no-such-host.invalid");
    reply("lost");
    config->set_string("/osc/sendingreply/", "address", "127.0.0.1");
    reply("first");
    EXPECT_EQ(replies.receive(), bundle({str("/qel/reply") + str(",s") + str("first")}));

    // A name is looked up on the resolver's thread: replies go there once it has answered.
    config->set_string("/osc/sendingreply/", "address", "localhost");
    bytes received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.empty() && std::chrono::steady_clock::now() < deadline) {
        reply("by name");
        received = replies.receive(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(received, bundle({str("/qel/reply") + str(",s") + str("by name")}));
}

TEST(osc_send_filter, rules_include_and_exclude_addresses)
{
    const std::string tooltip_rules =
        "+,*translationX*,osc adresspatterns must contain 'translationX'\n"
        "-,*speed*, osc adresspatterns must not contain 'speed'\n"
        "-,*position*, osc adresspatterns must not contain 'position'\n";
    struct filter_case {
        std::string rules;
        const char* address;
        bool passes;
    };
    const filter_case cases[] = {
        {tooltip_rules, "/qel/track/1/layer/1/translationX", true},
        {tooltip_rules, "/qel/track/1/layer/1/translationX/speed", false},
        {tooltip_rules, "/qel/render/opacity", false},
        {"-,speed,\n-,position", "/qel/render/opacity", true},
        {"-,speed,\n-,position", "/qel/clip/speed", false},
        {"", "/anything", true},
        // Lines without a pattern, with another sign, or with a sign alone count for nothing.
        {"+,,empty pattern\n/,*opacity*,a comment\n+\n\n", "/qel/render/scale", true},
        // Tests are case-sensitive.
        {"-,*Speed*", "/qel/clip/speed", true},
    };
    for (const filter_case& c : cases) {
        EXPECT_EQ(qel_osc::passes_filter(c.rules, c.address), c.passes) << c.rules << " / " << c.address;
    }
    const osc_send_filter parsed(tooltip_rules);
    EXPECT_EQ(parsed.include, std::vector<std::string>{"translationX"});
    EXPECT_EQ(parsed.exclude, (std::vector<std::string>{"speed", "position"}));
}

TEST(osc_send, event_kinds_have_names)
{
    EXPECT_EQ(io_kind_name(1), "fix");
    EXPECT_EQ(io_kind_name(2), "increment");
    EXPECT_EQ(io_kind_name(3), "decrement");
    EXPECT_EQ(io_kind_name(0), "none");
}

}  // namespace
