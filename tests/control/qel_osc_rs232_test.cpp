// Text commands and the serial bridge: how a text becomes a message (numbers, scaling, strings),
// how received bytes are cut into lines, and the bridge on a pseudo-terminal, whose lines reach
// widgets while network reception is off and which gets the livesign.
#include "control/qel_osc.h"

#include "control/qel_osc_rs232_thread.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/control/osc_bytes.h"
#include "tests/control/pty_pair.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace osc_bytes;

// Returns the packet's bytes, or empty bytes when build_text_command reports false. A built packet
// has at least its bundle head, so empty can stand for "no packet" without being mistaken for a
// short one.
bytes text_command(const std::string& text, bool translate_int)
{
    // This size is the limit the last check runs into: an address of more than 9000 characters
    // cannot fit in 8192 bytes.
    char buffer[8192];
    osc::OutboundPacketStream packet(buffer, sizeof buffer);
    if (!qel_osc::build_text_command(text, translate_int, packet)) {
        return {};
    }
    return bytes(packet.Data(), packet.Data() + packet.Size());
}

TEST(text_commands, tokens_become_floats_or_strings)
{
    struct text_case {
        const char* text;
        bool translate_int;
        bytes message;  // empty: no packet
    };
    // With translate_int on, 32767 arrives as 32767/65535, just under 0.5, while 3 stays 3.0.
    // These two cases differ in address as well as in number. A carriage return separates words
    // like a space or tab does, so "load \r clip.png" gives two strings. A token becomes a float
    // when all of it is a plain decimal number: "1,5", "inf", "nan" and "0x10" stay strings.
    const text_case cases[] = {
        {"/qel/render/opacity 0.5\n", false, str("/qel/render/opacity") + str(",f") + float32(0.5f)},
        {"/qel/render/opacity 32767", true, str("/qel/render/opacity") + str(",f") + float32(32767.0f / 65535.0f)},
        {"/qel/set 3", true, str("/qel/set") + str(",f") + float32(3.0f)},
        {"/qel/fixture/1\tload \r clip.png", false, str("/qel/fixture/1") + str(",ss") + str("load") + str("clip.png")},
        {"/qel/a -1e2 +.25 1,5 inf nan 0x10", false,
         str("/qel/a") + str(",ffssss") + float32(-100.0f) + float32(0.25f) + str("1,5") + str("inf") + str("nan") +
             str("0x10")},
        {"/qel/only", false, str("/qel/only") + str(",")},
        {" \t\r\n", false, {}},
    };
    for (const text_case& c : cases) {
        const bytes built = text_command(c.text, c.translate_int);
        // Cases without a message must compare with empty bytes, as bundle() would put a bundle
        // head around nothing.
        EXPECT_EQ(built, c.message.empty() ? bytes{} : bundle({c.message})) << c.text;
    }
    // Arguments beyond what a packet holds make no packet.
    EXPECT_TRUE(text_command("/qel/a" + std::string(9000, 'x'), false).empty());
}

TEST(text_commands, lines_end_at_line_feeds_and_overlong_ones_are_dropped)
{
    // The limit of 16 is far below the run of 40 characters and above the longest good line.
    qel_osc_rs232_thread::line_splitter splitter(16);
    std::vector<std::string> lines;
    const std::string burst = "/a 1\n/b 2\r\n/c";
    splitter.feed(burst.data(), burst.size(), lines);
    // "/c" has no line feed yet, so the splitter keeps it for the next feed. The carriage return
    // stays on "/b 2"; build_text_command later treats it as a separator.
    EXPECT_EQ(lines, (std::vector<std::string>{"/a 1", "/b 2\r"}));
    lines.clear();
    const std::string rest = " 3\r\n\n" + std::string(40, 'x') + "\n/d\n";
    splitter.feed(rest.data(), rest.size(), lines);
    // The kept "/c" is joined to " 3\r". The empty line between the two line feeds yields nothing
    // and does not count as dropped, so dropped() stays at 1 for the overlong line.
    EXPECT_EQ(lines, (std::vector<std::string>{"/c 3\r", "/d"}));
    EXPECT_EQ(splitter.dropped(), 1u);
}

TEST(rs232_bridge, lines_from_the_serial_line_reach_widgets_and_the_livesign_goes_back)
{
    pty_pair line;
    singleton_ref<qel_config> config;
    config->set_bool("/osc/", "receive", false);
    config->set_bool("/osc/rs232/", "receive_osc_rs232", true);
    config->set_string("/osc/rs232/", "device", wxString::FromUTF8(line.path()));
    config->set_int("/osc/rs232/", "baud_rate", 115200);
    config->set_bool("/osc/rs232/", "translate_int", false);
    config->set_bool("/osc/rs232/", "receive_osc_rs232_send_reply", true);
    qel_widgetregistry registry;
    widget_probe opacity;
    opacity.set_address("/qel/render/opacity");
    widget_probe level;
    level.set_address("/qel/track/1");
    // No livesign may go out at 500, or the text read back below would not begin with the one of
    // 1500.
    frame_time = 500;
    auto hub = std::make_unique<qel_osc>();
    // The settings above have to be made before the hub is built, as the bridge must be running
    // straight after.
    ASSERT_TRUE(hub->rs232() && hub->rs232()->running());

    // Two lines in one burst stay two messages.
    line.write_text("/qel/render/opacity 0.5\n/qel/track/1 0.25\n");
    // The bytes arrive in their own time, so the hub is updated until the second line's widget has
    // changed from 0; the first line has been handled by then. The deadline turns a lost line into
    // a failed check, not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (level.get_value() == 0.0f && std::chrono::steady_clock::now() < deadline) {
        hub->update();
    }
    EXPECT_FLOAT_EQ(opacity.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(level.get_value(), 0.25f);

    frame_time = 1500;
    hub->update();
    std::string said;
    // A read may return part of the text, so pieces are joined up to 15 characters, the length of
    // "/qel/reply 1500".
    while (said.size() < 15) {
        const std::vector<uint8_t> got = line.read_bytes(64, std::chrono::seconds(10));
        if (got.empty()) {
            break;
        }
        said.append(got.begin(), got.end());
    }
    EXPECT_EQ(said, "/qel/reply 1500");
    // The hub goes while the registry and the pseudo-terminal it works with still exist.
    hub.reset();
    config->set_bool("/osc/rs232/", "receive_osc_rs232", false);
}

TEST(rs232_bridge, a_line_that_cannot_be_opened_leaves_the_bridge_idle)
{
    // Without a device name the port number chooses the line, counted from 1, so 12 gives ttyS11.
    // A given name wins over the number.
    EXPECT_EQ(qel_osc_rs232_thread::device_name(12, ""), "/dev/ttyS11");
    EXPECT_EQ(qel_osc_rs232_thread::device_name(1, "/dev/ttyUSB0"), "/dev/ttyUSB0");
    singleton_ref<qel_config> config;
    config->set_bool("/osc/rs232/", "receive_osc_rs232", true);
    config->set_string("/osc/rs232/", "device", "/nonexistent/tty");
    qel_osc hub;
    // A failed opening still leaves a bridge object, so callers must ask running() and not merely
    // test the pointer.
    ASSERT_NE(hub.rs232(), nullptr);
    EXPECT_FALSE(hub.rs232()->running());
    config->set_bool("/osc/rs232/", "receive_osc_rs232", false);
}

}  // namespace
