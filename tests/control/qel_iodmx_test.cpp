// The DMX device: input levels become events once per change, merge modes, the refusals of the
// output, and the device on the network: Art-Net in and out over loopback sockets (the node on
// 127.0.0.1, the test's peer on 127.0.0.2), the send queue split into universes, and fixtures
// driving output channels.
#include "control/qel_iodmx.h"

#include "control/artnet_node.h"
#include "control/artnet_packet.h"
#include "control/fixture_values_from_pixels.h"
#include "dialogs/t_fixture.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Keeps index pair and value in order of arrival, so the tests can compare whole events with
// make_tuple. Kind and code must be 1 and 4 in each event heard; another pair fails the running
// test at once.
class recording_listener : public qel_iolistener {
public:
    void on_io_event(int32_t a, int32_t b, float value, int32_t kind, int32_t code) override
    {
        heard.emplace_back(a, b, value);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(code, 4);
    }
    std::vector<std::tuple<int32_t, int32_t, float>> heard;
};

// A UDP socket of the test on 127.0.0.2 (reusing the node's port where asked).
class peer_socket {
public:
    // Port 0 lets the system pick a free port; getsockname then reads back which one it was, so
    // bound_port holds the real number in both cases.
    explicit peer_socket(uint16_t port = 0)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Has to come before bind, where the option takes effect.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(0x7F000002);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t size = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
        bound_port = ntohs(local.sin_port);
    }
    ~peer_socket() { ::close(fd); }
    void send_to(uint16_t port, const bytes& data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(0x7F000001);
        ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram within the time, or nothing.
    bytes receive(int timeout_ms = 3000)
    {
        // A timeout (0) and a poll error (negative) both end as an empty result, so a caller can't
        // tell them apart.
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, timeout_ms) <= 0) {
            return {};
        }
        // One recv takes one datagram and cuts off what doesn't fit; 2048 is well above a full
        // universe of 512 levels with its header.
        uint8_t buffer[2048];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        return got > 0 ? bytes(buffer, buffer + got) : bytes();
    }
    uint16_t bound_port = 0;
    int fd = -1;
};

uint16_t free_udp_port()
{
    peer_socket probe;
    return probe.bound_port;
}

bytes artdmx(uint16_t universe, uint8_t sequence, const bytes& levels)
{
    // Sized for the largest packet, then cut to the length the writer returns, so that no padding
    // is sent.
    std::array<uint8_t, artnet_max_dmx_packet> out{};
    const size_t size = write_artnet_dmx(out, universe, sequence, levels.data(), levels.size());
    return bytes(out.begin(), out.begin() + static_cast<long>(size));
}

// Universe and levels of the next ArtDmx the peer receives (universe -1 when none came).
std::pair<int, bytes> next_dmx(peer_socket& peer, int timeout_ms = 3000)
{
    // A datagram that isn't ArtDmx is used up and also gives -1; loops over this function take
    // that as the end, not as something to skip.
    const bytes packet = peer.receive(timeout_ms);
    artnet_dmx_view dmx;
    if (parse_artnet_packet(packet.data(), packet.size(), dmx) != artnet_packet_kind::dmx) {
        return {-1, {}};
    }
    // The levels are copied into a vector of their own because packet ends with this call.
    return {dmx.port_address, bytes(dmx.levels, dmx.levels + dmx.count)};
}

class dmx_device_test : public ::testing::Test {
protected:
    // Runs also after a failed ASSERT, so a test that stopped while starting_up was true can't
    // leave it set for the next one. The device goes while peer and listener still exist.
    void TearDown() override
    {
        starting_up = false;
        dmx.reset();
    }

    // Art-Net on loopback: the node takes universe 2 and sends its output as universe 5 to the peer.
    void open_on_loopback(int merge_mode)
    {
        // All settings are written before make_device, because constructing the device is what
        // opens the node: artnet_running is asserted right after it.
        node_port = free_udp_port();
        config->set_int("/io/dmx/", "dmx_merge_mode", merge_mode);
        config->set_bool("/io/dmx/artnet/", "open_artnet", true);
        config->set_string("/io/dmx/artnet/", "networkinterface", "127.0.0.1");
        config->set_string("/io/dmx/artnet/", "destination", "127.0.0.2");
        config->set_int("/io/dmx/artnet/", "udp_port", node_port);
        config->set_int("/io/dmx/artnet/", "port", 2);
        config->set_int("/io/dmx/artnet/", "output_universe", 5);
        // The node sends to udp_port at the destination address, so the peer must sit on the same
        // port number as the node, on the other loopback address. It is bound before the device
        // exists and so misses no output.
        peer = std::make_unique<peer_socket>(node_port);
        make_device();
        ASSERT_TRUE(dmx->artnet_running());
    }
    void make_device()
    {
        dmx = std::make_unique<qel_iodmx>();
        dmx->listeners.insert(&listener);
    }
    std::vector<std::string> errors() const { return log.texts(wxLOG_Error); }

    // The order of the members matters, as they are destroyed in reverse: the device goes before
    // the listener it points to, and config before the folder.
    temp_folder folder{"orvella_dmx"};
    singleton_ref<qel_config> config;
    log_capture log;
    recording_listener listener;
    std::unique_ptr<qel_iodmx> dmx;
    std::unique_ptr<peer_socket> peer;
    uint16_t node_port = 0;
};

}  // namespace

TEST(dmx_merge, each_mode_merges_input_into_output)
{
    // Two levels below and two above the output's 100, so that each mode leaves a different
    // pattern. With 50 against 100, lower gives 50 and higher keeps 100; zero carries over just
    // the input's 0. Mode 7 stands for an unknown mode, which must change nothing and return
    // false.
    const uint8_t in[4] = {0, 50, 150, 255};
    struct row {
        int mode;
        bool touches;
        std::array<uint8_t, 4> out;
    } rows[] = {
        {dmx_merge_none, false, {100, 100, 100, 100}},
        {dmx_merge_copy, true, {0, 50, 150, 255}},
        {dmx_merge_zero, true, {0, 100, 100, 100}},
        {dmx_merge_lower, true, {0, 50, 100, 100}},
        {dmx_merge_higher, true, {100, 100, 150, 255}},
        {7, false, {100, 100, 100, 100}},
    };
    for (const row& r : rows) {
        std::array<uint8_t, 512> input{}, output{};
        output.fill(100);
        std::copy(in, in + 4, input.begin());
        EXPECT_EQ(merge_dmx_input(r.mode, input.data(), output.data()), r.touches) << r.mode;
        EXPECT_EQ((std::array<uint8_t, 4>{output[0], output[1], output[2], output[3]}), r.out) << r.mode;
    }
}

TEST_F(dmx_device_test, input_enters_one_event_per_changed_channel)
{
    make_device();
    // Names are the plain second index; parsing must use up the whole text, so "12a" gives no key
    // rather than 12.
    EXPECT_EQ(dmx->event_name(0, 12), "12");
    EXPECT_EQ(dmx->event_name(0, io_no_key), "---");
    EXPECT_EQ(dmx->parse_event_name("12"), std::make_pair(0, 12));
    EXPECT_EQ(dmx->parse_event_name("12a"), std::make_pair(io_no_key, io_no_key));
    EXPECT_EQ(dmx->parse_event_name(""), std::make_pair(io_no_key, io_no_key));

    std::array<uint8_t, 512> block{};
    block[0] = 128;
    block[1] = 255;
    // While the program starts nothing is entered; after it every channel not 0 is, once, also when
    // no block comes again.
    starting_up = true;
    dmx->take_input(block.data());
    dmx->tick();
    EXPECT_TRUE(listener.heard.empty());
    starting_up = false;
    dmx->tick();
    dmx->take_input(block.data());
    dmx->tick();
    // An ASSERT, since the lines below index into heard. The count also shows that the repeated
    // block added nothing.
    ASSERT_EQ(listener.heard.size(), 2u);
    // Level L is entered as L / 256 and block index i as channel i + 1: 128 gives 0.5 on channel
    // 1, 255 gives 0.99609375 on channel 2. Both are exact as floats, so comparing with == holds.
    EXPECT_EQ(listener.heard[0], std::make_tuple(0, 1, 0.5f));
    EXPECT_EQ(listener.heard[1], std::make_tuple(0, 2, 0.99609375f));
    // Falling to 0 is a change like any other and enters 0.0; channel 1, still at 128, stays
    // silent.
    block[1] = 0;
    dmx->take_input(block.data());
    dmx->tick();
    ASSERT_EQ(listener.heard.size(), 3u);
    EXPECT_EQ(listener.heard[2], std::make_tuple(0, 2, 0.0f));
    // Merge mode 0: the output stays as it was.
    EXPECT_EQ(dmx->output_levels()[0], 0);
}

TEST_F(dmx_device_test, output_is_refused_outside_its_range_or_without_an_interface)
{
    make_device();
    // The NaN row matters because NaN compares false with both limits. The second index counts
    // from 0, so 512 is already outside. A bad value is reported alone, a bad index together with
    // the absent device in one message.
    struct row {
        int32_t a, b;
        float value;
        const char* message;
    } rows[] = {
        {0, 0, 1.5f, "Send DMX: value out of range [ 0..1 ]"},
        {0, 0, -0.1f, "Send DMX: value out of range [ 0..1 ]"},
        {0, 0, std::nanf(""), "Send DMX: value out of range [ 0..1 ]"},
        {0, 512, 0.5f, "Send DMX: second index out of range [ 1..512 ], only enttec devices supported, but no device/not running"},
        {0, -1, 0.5f, "Send DMX: second index out of range [ 1..512 ], only enttec devices supported, but no device/not running"},
        {1, 3, 0.5f, "Send DMX: first index must be zero, only enttec devices supported, but no device/not running"},
        {0, 3, 0.5f, "Send DMX: only enttec devices supported, but no device/not running"},
    };
    for (const row& r : rows) {
        // Each row starts with an empty log and cleared error state, so the single message
        // expected is its own, even where three rows in turn expect the same text.
        log.clear();
        config->set_string("/stability/", "lasterror", "");
        config->set_int("/stability/", "allerrcount", 0);
        EXPECT_FALSE(dmx->send_value(r.a, r.b, r.value)) << r.message;
        EXPECT_EQ(errors(), std::vector<std::string>{r.message});
    }
    // Queued universes are taken (and dropped at the tick) without a node.
    const uint8_t data[600] = {};
    EXPECT_TRUE(dmx->queue_artnet_send(600, 3, data));
    dmx->tick();
    EXPECT_EQ(dmx->artnet_items_sent(), 0u);
}

TEST_F(dmx_device_test, an_interface_address_of_no_interface_is_reported)
{
    config->set_bool("/io/dmx/artnet/", "open_artnet", true);
    make_device();  // the default address, 2.0.0.2, is on no interface here
    EXPECT_FALSE(dmx->artnet_running());
    ASSERT_EQ(errors().size(), 1u);
    // rfind from position 0 can match just at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(errors()[0].rfind("Unable to open artnet interface:", 0), 0u) << errors()[0];
}

TEST_F(dmx_device_test, art_net_in_merges_into_the_output_that_goes_out_with_the_queue)
{
    open_on_loopback(dmx_merge_higher);
    peer_socket sender;
    bytes levels(24, 0);
    levels[0] = 128;
    levels[23] = 255;
    // Sent ahead of the wanted packet, so it has been counted by the time the events of universe 2
    // arrive and other_universe can be read without waiting.
    sender.send_to(node_port, artdmx(7, 1, bytes(24, 99)));  // another universe
    sender.send_to(node_port, artdmx(2, 1, levels));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The packets arrive on another thread, but events are entered in tick, so the loop keeps
    // ticking until both are there or five seconds have passed.
    while (listener.heard.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dmx->tick();
    }
    ASSERT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(listener.heard[0], std::make_tuple(0, 1, 0.5f));
    EXPECT_EQ(listener.heard[1], std::make_tuple(0, 24, 0.99609375f));
    EXPECT_EQ(dmx->node()->counters().other_universe, 1u);

    // The output: merged input (mode 4: the higher level wins) and a channel set by the program;
    // it goes out a second after the start as universe 5.
    EXPECT_TRUE(dmx->set_output_channel(0, 0, 200));
    EXPECT_TRUE(dmx->set_output_channel(0, 10, 77));
    std::pair<int, bytes> out;
    // Frames of universe 5 sent before channel 10 was set may already be waiting; they are
    // skipped. A timeout gives -1 and ends the loop.
    do {
        out = next_dmx(*peer);
    } while (out.first == 5 && out.second[10] != 77);
    ASSERT_EQ(out.first, 5);
    // The output is a full universe although the input carried 24 levels.
    ASSERT_EQ(out.second.size(), 512u);
    EXPECT_EQ(out.second[0], 200);
    EXPECT_EQ(out.second[10], 77);
    EXPECT_EQ(out.second[23], 255);
    EXPECT_EQ(out.second[24], 0);

    // A queued item of 600 bytes for universe 255 goes out as universes 255 and 0.
    bytes item(600);
    // 251 doesn't divide 512, so the halves differ: item[0] is 0 and item[512] is 10. Swapped or
    // shifted parts would show.
    for (size_t i = 0; i < item.size(); ++i) {
        item[i] = static_cast<uint8_t>(i % 251);
    }
    ASSERT_TRUE(dmx->queue_artnet_send(600, 255, item.data()));
    dmx->tick();
    std::map<int, bytes> got;
    // The device's own universe 5 may come in between and the two parts are taken in either order,
    // hence the map. The ASSERT ends the wait when nothing arrives.
    while (got.size() < 2) {
        const std::pair<int, bytes> next = next_dmx(*peer);
        ASSERT_GE(next.first, 0);
        if (next.first != 5) {
            got[next.first] = next.second;
        }
    }
    EXPECT_EQ(got[255], bytes(item.begin(), item.begin() + 512));
    // 600 - 512 leaves 88 bytes, sent at that length and not filled up to 512.
    EXPECT_EQ(got[0], bytes(item.begin() + 512, item.end()));
}

TEST_F(dmx_device_test, a_fixture_drives_its_colour_channels_from_pixels)
{
    open_on_loopback(dmx_merge_none);
    auto channel = [](const char* name, int type) {
        t_fixturechannel c;
        c.name = name;
        c.value_type = type;
        return c;
    };
    t_fixture fixture;
    fixture.subfixtures.resize(3);
    // Laid end to end from channel 10: pre 10, r g b 11 to 13, r g b 14 to 16, post 17, r 18. Type
    // 0 channels take no colour, so the 99 and 98 set below must survive.
    fixture.subfixtures[0].channels = {channel("pre", 0), channel("r", 1), channel("g", 2), channel("b", 3)};
    fixture.subfixtures[1].channels = {channel("r", 1), channel("g", 2), channel("b", 3), channel("post", 0)};
    fixture.subfixtures[2].channels = {channel("r", 1)};
    ASSERT_TRUE(dmx->set_output_channel(0, 10, 99));
    ASSERT_TRUE(dmx->set_output_channel(0, 17, 98));
    // Four bytes per pixel, of which three are used; 40 and 41 must not turn up in the output.
    const uint8_t pixels[8] = {1, 2, 3, 40, 4, 5, 6, 41};
    // Three sub-fixtures, two pixels: the third stays untouched.
    fixture_values_from_pixels(fixture, pixels, sizeof pixels, 10, *dmx);
    // One copy, so that both iterators below belong to the same array.
    const std::array<uint8_t, 512> out = dmx->output_levels();
    EXPECT_EQ((bytes(out.begin() + 10, out.begin() + 19)), (bytes{99, 1, 2, 3, 4, 5, 6, 98, 0}));
    // Channels past 512 are refused by the device; the others still go.
    fixture_values_from_pixels(fixture, pixels, sizeof pixels, 508, *dmx);
    // From 508, pre is 508 and r g b are 509 to 511; the second sub-fixture would start at 512, so
    // its colours are refused and logged.
    EXPECT_EQ(dmx->output_levels()[509], 1);
    EXPECT_EQ(dmx->output_levels()[511], 3);
    EXPECT_FALSE(errors().empty());
}
