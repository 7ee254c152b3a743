// The OSC hub's receive side: packets queued as the receive thread queues them, dispatched once
// per frame by address to the hub's handlers or to addressed probe widgets; the queue's bound, the
// counters and their reports; compressed tracks; simulated events and who may send them; master
// commands and their guard.
#include "control/qel_osc.h"

#include "control/qel_iodmx.h"
#include "control/qel_iotuio.h"
#include "control/osc_master_policy.h"
#include "show/qel_editor.h"
#include "show/show_addresses.h"
#include "show/show_seams.h"
#include "widgets/qel_filesaveable.h"
#include "shell/frame_values.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "tests/control/mapping_lines.h"
#include "tests/control/osc_bytes.h"
#include "tests/control/udp_capture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/remote_address_examples.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace osc_bytes;

// A widget that keeps the message ID texts it was handed.
class remote_probe : public widget_probe {
public:
    // The text is kept before the base class judges the message, so a refused message leaves an
    // entry too.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override
    {
        ids.push_back(text);
        return widget_probe::receive_remote_value(message, text);
    }
    std::vector<std::string> ids;
};

constexpr uint32_t other_machine = 0x0A000002;  // 10.0.0.2
constexpr uint32_t this_machine = 0x0A000001;   // 10.0.0.1

// Packets are put in the hub's queue directly, under a sender address the test chooses, and
// dispatched by update() on the test's own thread. Thus most tests need neither a socket nor any
// waiting.
class osc_dispatch_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log lines of received messages start with this time, and the test of those lines
        // expects 1000.
        frame_time = 1000;
        config->set_bool("/osc/", "receive", true);
        // Port 0 lets the system choose a free port, so a port in use elsewhere cannot break the
        // tests. The one test that sends real datagrams asks receive_port() for it. The address
        // below is the loopback address.
        config->set_int("/osc/receiving/", "port", 0);
        config->set_int("/osc/receiving/", "address", 0x7F000001);
        registry = std::make_unique<qel_widgetregistry>();
        hub = std::make_unique<qel_osc>();
        // This machine is 10.0.0.1 whoever asks.
        hub->local_address_probe = [](uint32_t, uint32_t& local) {
            local = this_machine;
            return true;
        };
    }
    void TearDown() override
    {
        // The hub goes first, so nothing can be dispatched to a widget that is gone; the widgets
        // follow while the registry they were addressed under still exists.
        hub.reset();
        widgets.clear();
        registry.reset();
    }

    // The reference stays good when more widgets are added, because the vector may move its
    // pointers but not the widgets behind them.
    remote_probe& add_widget(const std::string& address)
    {
        widgets.push_back(std::make_unique<remote_probe>());
        widgets.back()->set_address(address);
        return *widgets.back();
    }

    // Queues the packets as the receive thread does and runs frames until they are dispatched.
    void receive(const std::vector<bytes>& packets, uint32_t sender = other_machine)
    {
        for (const bytes& packet : packets) {
            hub->enqueue_packet(osc_sender{sender, 9000}, packet.data(), packet.size());
        }
        // One update may stop before it is through, when the hub's dispatch budget is used up, so
        // frames are run until nothing is left over. The first update is needed in any case, since
        // packets_waiting() does not count what no update has taken yet.
        do {
            hub->update();
        } while (hub->packets_waiting() > 0);
    }

    // The error reports made while the action runs: what comes over the network is reported in
    // the log, as lines "Error: <text> (from OSC)", and never in a box.
    template <class Action>
    std::vector<std::string> reports_of(Action action)
    {
        // Earlier outside reports and log lines are dropped first, so what is returned belongs to
        // this action alone.
        forget_outside_reports();
        log.clear();
        action();
        EXPECT_TRUE(log.texts(wxLOG_Error).empty());
        std::vector<std::string> reports;
        const std::string head = "Error: ";
        const std::string tail = " (from OSC)";
        for (const std::string& line : log.texts(wxLOG_Status)) {
            // The length is checked before the tail is compared: on a shorter line the subtraction
            // would wrap, or head and tail could overlap. "Error: could not resolve /x (from OSC)"
            // yields "could not resolve /x"; other status lines are passed over.
            if (line.rfind(head, 0) == 0 && line.size() >= head.size() + tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                reports.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
            }
        }
        return reports;
    }

    temp_folder folder{"orvella_osc_dispatch"};
    singleton_ref<qel_config> config;
    log_capture log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<std::unique_ptr<remote_probe>> widgets;
    std::unique_ptr<qel_osc> hub;
};

TEST_F(osc_dispatch_test, messages_reach_their_widget_with_their_message_id)
{
    remote_probe& widget = add_widget("/qel/w");
    struct id_case {
        const char* what;
        bytes packet;
        const char* id;
        float value;  // -1: refused, the widget keeps its value
    };
    // MSGID followed by digits is taken off and handed over as the ID, and the next argument is
    // the value. "MSGID" and "MSGID4x" stay ordinary strings, which the widget refuses as a value.
    // A message without arguments, here even without type tags, sets the widget to 1.
    const id_case cases[] = {
        {"a float", message_f("/qel/w", 0.5f), "", 0.5f},
        {"an ID and a float", str("/qel/w") + str(",sf") + str("MSGID42") + float32(0.25f), "MSGID42", 0.25f},
        {"an ID and an int", str("/qel/w") + str(",si") + str("MSGID7") + be32(1), "MSGID7", 1.0f},
        {"MSGID alone is no ID", str("/qel/w") + str(",sf") + str("MSGID") + float32(0.75f), "", -1.0f},
        {"MSGID and a letter is no ID", str("/qel/w") + str(",sf") + str("MSGID4x") + float32(0.75f), "", -1.0f},
        {"no argument", str("/qel/w"), "", 1.0f},
    };
    for (const id_case& c : cases) {
        SCOPED_TRACE(c.what);
        // None of the packets carries 0.1, so a widget still at 0.1 shows that the message was
        // refused.
        widget.set_value(0.1f);
        widget.ids.clear();
        const std::vector<std::string> reports = reports_of([&] { receive({c.packet}); });
        // Refused messages count here as well: the hub did deliver them, and it was the widget
        // that turned them down.
        ASSERT_EQ(widget.ids.size(), 1u);
        EXPECT_EQ(widget.ids[0], c.id);
        if (c.value < 0.0f) {
            EXPECT_FLOAT_EQ(widget.get_value(), 0.1f);
            EXPECT_EQ(reports, std::vector<std::string>{"could not handle unknown command to /qel/w"});
        } else {
            EXPECT_FLOAT_EQ(widget.get_value(), c.value);
            EXPECT_TRUE(reports.empty());
        }
    }
}

TEST_F(osc_dispatch_test, the_hubs_own_addresses_are_matched_before_widgets)
{
    // Addresses that reach widget resolution report that they name nothing; the hub's own do not.
    struct route_case {
        const char* address;
        bool to_widgets;
    };
    // A TUIO device exists for the whole loop, so that the messages to TUIO addresses have
    // somewhere to go.
    qel_iotuio tuio;
    // The rules differ by address. Case counts, so /QEL/LOG goes to the widgets. /qel/log may have
    // something in front of it. /qel/broadcast and /qel/sync must be the end of the address, while
    // under /qel/master/ even an unknown command stays with the hub and is ignored without a
    // report.
    const route_case cases[] = {
        // Every address holding "/tuio" goes to the TUIO device.
        {"/tuio", false},
        {"/tuio/2Dcur", false},
        {"/x/tuio/2Dcur", false},
        {"/tuiox", false},
        {"/qel/tuio", false},
        {"/tui/o", true},
        {"/qel/log", false},
        {"/any/qel/log", false},
        {"/QEL/LOG", true},
        {"/qel/broadcast", false},
        {"/qel/broadcast/more", true},
        {"/qel/sync", false},
        {"/qel/sync/more", true},
        {"/qel/master/anything", false},
        {"/qel/ecue/dmxarray", false},
        {"/qel/ecue/challenge", false},
        {"/qel/midi", false},
        {"/qel/nothing/here", true},
        {"/qel/preload/[put no. here]/trigger", true},
    };
    for (const route_case& c : cases) {
        // No widget is added in this test, so an address passed on to the widgets must end in
        // "could not resolve". The same string argument goes to each address; the routing depends
        // on the address alone.
        const std::vector<std::string> reports =
            reports_of([&] { receive({str(c.address) + str(",s") + str("loglevel0 hello")}); });
        if (c.to_widgets) {
            EXPECT_EQ(reports, std::vector<std::string>{std::string("could not resolve ") + c.address}) << c.address;
        } else {
            EXPECT_TRUE(reports.empty()) << c.address;
        }
    }
}

TEST(osc_address_examples, ninety_entries_in_twelve_groups_of_which_the_templates_name_nothing)
{
    const std::vector<std::string>& examples = osc_address_examples();
    ASSERT_EQ(examples.size(), 90u);
    EXPECT_EQ(examples.front(), "/qel/keystone_io_animator");
    EXPECT_EQ(examples.back(), "/qel/keystone/element/1/pivot/col/1/row/1/yposition");
    // Eleven separators divide the list into twelve groups.
    EXPECT_EQ(std::count(examples.begin(), examples.end(), "--------"), 11);
    qel_widgetregistry registry;
    for (const std::string& entry : examples) {
        // Separators and entries with a number still to be filled in must resolve to nothing. The
        // other entries are not looked up here, as the show they name does not exist in this test.
        if (entry == "--------" || entry.find("[put no. here]") != std::string::npos) {
            EXPECT_EQ(resolve_widget_path(entry).get(), nullptr) << entry;
        }
    }
    // Both one-digit segments are replaced in one call. The replacement brings its own slashes
    // because the pattern takes in those around the digit.
    EXPECT_EQ(std::regex_replace(std::string("/qel/track/1/layer/2/opacity"), one_digit_segment_pattern(), "/active/"),
              "/qel/track/active/layer/active/opacity");
}

TEST_F(osc_dispatch_test, received_messages_are_logged_when_asked_and_a_taken_port_is_reported)
{
    add_widget("/qel/w");
    config->set_bool("/osc/", "dump_received", true);
    log.clear();
    // The second message has an ID in front of its text. Its log line shows the text without the
    // ID.
    receive({message_f("/qel/w", 0.5f), str("/qel/w") + str(",ss") + str("MSGID3") + str("text")});
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    // The number is the frame time set in SetUp, padded with blanks on the left.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    1000:/qel/w 0.500000"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    1000:/qel/w text"), lines.end());

    // The capture socket keeps its port in use while it lives, so a second hub told to receive
    // there cannot bind it.
    udp_capture taken;
    config->set_int("/osc/receiving/", "port", taken.port);
    // The hub's own start is no outside cause: the operator is told in the error box.
    config->set_int("/stability/", "allerrcount", 0);
    config->set_int("/stability/", "lasterrcount", 0);
    config->set_string("/stability/", "lasterror", "noerror");
    log.clear();
    { qel_osc second; }
    const std::vector<std::string> reports = log.texts(wxLOG_Error);
    ASSERT_EQ(reports.size(), 1u);
    // The start and the end of the report are compared separately, because the system's own words
    // for the failed bind stand between them.
    EXPECT_EQ(reports[0].rfind("OSC init error: bind: ", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find(" (Port already in use?)"), std::string::npos) << reports[0];
}

TEST_F(osc_dispatch_test, datagrams_arrive_whole_over_the_network)
{
    // A 40 KiB message: its float comes first, a blob fills the rest of the datagram.
    remote_probe& widget = add_widget("/qel/w");
    udp_capture controller;
    controller.send_to(hub->receive_port(), str("/qel/w") + str(",fb") + float32(0.5f) + blob(bytes(40000, 'b')));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The receive thread queues the datagram at its own time, so frames are run until a message
    // has been dispatched. The deadline turns a lost datagram into a failed check.
    while (hub->counters().messages_dispatched == 0 && std::chrono::steady_clock::now() < deadline) {
        hub->update();
    }
    EXPECT_FLOAT_EQ(widget.get_value(), 0.5f);
    // A datagram cut short would break off inside the blob, and the message would count as
    // malformed.
    EXPECT_EQ(hub->counters().packets_malformed, 0u);
}

TEST_F(osc_dispatch_test, nothing_is_dispatched_while_receiving_and_the_serial_bridge_are_off)
{
    remote_probe& widget = add_widget("/qel/w");
    config->set_bool("/osc/", "receive", false);
    // receive() returns here too, so packets do not stay behind as leftovers while receiving is
    // off. The same message is sent again after the switch, which makes the setting the sole
    // difference.
    receive({message_f("/qel/w", 0.5f)});
    EXPECT_EQ(widget.get_value(), 0.0f);
    config->set_bool("/osc/", "receive", true);
    receive({message_f("/qel/w", 0.5f)});
    EXPECT_EQ(widget.get_value(), 0.5f);
}

TEST_F(osc_dispatch_test, bundles_dispatch_in_order_and_a_malformed_element_drops_the_rest)
{
    remote_probe& a = add_widget("/qel/a");
    remote_probe& b = add_widget("/qel/b");
    remote_probe& c = add_widget("/qel/c");
    // The tag promises a float but no bytes follow.
    const bytes bad = str("/qel/c") + str(",f");
    // The first packet sets a to 0.1 and b to 0.2 and then meets the bad element in the inner
    // bundle. That ends the outer bundle as well, so 0.3 is not delivered. The second packet sets
    // c to 0.4.
    receive({bundle({message_f("/qel/a", 0.1f), bundle({message_f("/qel/b", 0.2f), bad}), message_f("/qel/c", 0.3f)},
                    0xFFFFFFFF),
             message_f("/qel/c", 0.4f)});
    EXPECT_FLOAT_EQ(a.get_value(), 0.1f);
    EXPECT_FLOAT_EQ(b.get_value(), 0.2f);
    // The rest of the bad packet went; the next packet did not.
    EXPECT_FLOAT_EQ(c.get_value(), 0.4f);
    const qel_osc::statistics counted = hub->counters();
    EXPECT_EQ(counted.packets_received, 2u);
    EXPECT_EQ(counted.packets_malformed, 1u);
    // The value of c alone would not show that 0.3 was dropped, since 0.4 overwrites it. The count
    // does: a, b and the c of the second packet make three, and a delivered 0.3 would make four.
    EXPECT_EQ(counted.messages_dispatched, 3u);
}

TEST_F(osc_dispatch_test, a_full_queue_drops_and_drops_are_reported_at_most_once_a_second)
{
    remote_probe& widget = add_widget("/qel/w");
    const bytes packet = message_f("/qel/w", 0.5f);
    const size_t extra = 25;
    // The queue takes packets up to its bound and refuses the 25 after that. Newcomers are
    // dropped; what already waits stays.
    for (size_t i = 0; i < osc_packet_queue::default_max_packets + extra; ++i) {
        hub->enqueue_packet(osc_sender{other_machine, 9000}, packet.data(), packet.size());
    }
    const bytes garbage(64, 'x');
    // The queue is still full, so this packet is dropped before anything looks at its content. It
    // counts as the 26th drop and not as malformed.
    hub->enqueue_packet(osc_sender{other_machine, 9000}, garbage.data(), garbage.size());
    log.clear();
    // All of it in one frame here: the reports' second is what this test is about.
    hub->dispatch_budget = std::chrono::hours(1);
    hub->update();
    const qel_osc::statistics counted = hub->counters();
    // Packets received are those the queue accepted. Dropped ones are counted apart, and the two
    // add up to all that was sent.
    EXPECT_EQ(counted.packets_received, osc_packet_queue::default_max_packets);
    EXPECT_EQ(counted.packets_dropped, extra + 1);
    EXPECT_EQ(counted.messages_dispatched, osc_packet_queue::default_max_packets);
    EXPECT_FLOAT_EQ(widget.get_value(), 0.5f);
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "OSC receive queue full: 26 packets dropped since the last report, 26 in all"),
              lines.end());

    // Within the same second further drops and malformed packets wait for the next report.
    receive({garbage});
    // With room in the queue the same garbage now gets as far as the parser and is counted at
    // once. The count does not wait; the log line does, because the drop report above has used up
    // this second.
    EXPECT_EQ(hub->counters().packets_malformed, 1u);
    for (const std::string& line : log.texts(wxLOG_Status)) {
        EXPECT_EQ(line.find("malformed"), std::string::npos) << line;
    }
    // The queue is empty again and takes packets.
    receive({message_f("/qel/w", 0.25f)});
    EXPECT_FLOAT_EQ(widget.get_value(), 0.25f);
}

TEST_F(osc_dispatch_test, a_flood_takes_its_share_of_each_frame_and_the_rest_follows_in_order)
{
    remote_probe& widget = add_widget("/qel/w");
    // No time to spare: one packet a frame, as when a flood has used up the frame's budget.
    hub->dispatch_budget = std::chrono::microseconds(0);
    for (int i = 1; i <= 4; ++i) {
        const bytes packet = message_f("/qel/w", 0.1f * static_cast<float>(i));
        hub->enqueue_packet(osc_sender{other_machine, 9000}, packet.data(), packet.size());
    }
    // Even with no budget an update dispatches one packet, so a queue cannot come to a standstill.
    // The first of the four sets 0.1 and three are left over.
    hub->update();
    EXPECT_FLOAT_EQ(widget.get_value(), 0.1f);
    EXPECT_EQ(hub->packets_waiting(), 3u);
    // What arrives meanwhile waits behind what is left over.
    const bytes later = message_f("/qel/w", 0.9f);
    hub->enqueue_packet(osc_sender{other_machine, 9000}, later.data(), later.size());
    // Frames 2 to 4 bring 0.2, 0.3 and 0.4. The packet with 0.9 came in before them but has to
    // wait its turn.
    for (int frame = 2; frame <= 4; ++frame) {
        hub->update();
        EXPECT_FLOAT_EQ(widget.get_value(), 0.1f * static_cast<float>(frame));
    }
    // The packet with 0.9 is still undelivered, yet the count is 0: it covers what an earlier
    // update took and could not finish, not what has been queued since. The next update takes the
    // new packet.
    EXPECT_EQ(hub->packets_waiting(), 0u);
    hub->update();
    EXPECT_FLOAT_EQ(widget.get_value(), 0.9f);
    const qel_osc::statistics counted = hub->counters();
    EXPECT_EQ(counted.messages_dispatched, 5u);
    EXPECT_EQ(counted.packets_dropped, 0u);
}

// LZF of the text, as another server sends a track.
bytes compressed(const std::string& text)
{
    // Data that does not compress comes out slightly larger than it went in, and lzf_compress
    // returns 0 when the result does not fit. The spare room keeps that from turning a test track
    // into an empty blob.
    bytes out(text.size() * 2 + 64);
    const unsigned int size = lzf_compress(text.data(), static_cast<unsigned int>(text.size()), out.data(),
                                           static_cast<unsigned int>(out.size()));
    out.resize(size);
    return out;
}

// A track document padded with a comment to exactly the length.
std::string track_text(size_t length)
{
    // The length must be at least that of head and tail together, 42 + 25 = 67 characters, or the
    // unsigned subtraction below wraps. For 200 characters the comment is filled with 133 letters.
    const std::string head = "<VantorellPatch_V2_0><Track name=\"t\"/><!--";
    const std::string tail = "--></VantorellPatch_V2_0>";
    return head + std::string(length - head.size() - tail.size(), 'p') + tail;
}

// The documents remote commands load, as the hub reaches them: each call is recorded.
struct recording_loaders : qel_remote_loaders {
    std::vector<std::string> tracks;
    std::vector<std::string> shows;
    std::vector<std::string> keystones;
    void load_track(const TiXmlElement& track) override { tracks.push_back(track.Attribute("name")); }
    void load_showfile(const std::string& file) override { shows.push_back(file); }
    void load_keystonefile(const std::string& file) override { keystones.push_back(file); }
};

TEST_F(osc_dispatch_test, a_compressed_track_reaches_the_track_loader_only_when_it_fits)
{
    add_widget("/qel/trackmanager");
    recording_loaders loaders;
    // The filling is declared after the loaders and so ends before them; the seam is not left
    // pointing at loaders that are gone.
    qel_seam_filling<qel_remote_loaders> in_seam(remote_loaders_seam, &loaders);
    std::vector<std::string>& loaded = loaders.tracks;
    struct blob_case {
        const char* what;
        bytes data;
        bool loads;
    };
    bytes corrupt = compressed(track_text(1000));
    // In LZF a first byte of 32 or more is a reference back to earlier output. At the very start
    // there is none, so the decompression has to fail.
    corrupt[0] = static_cast<char>(0xFF);
    // The limit itself is still allowed: a text of max_track_text characters loads and one more
    // character does not. The limit applies to the text after decompression, and the padding
    // compresses very well, so the size of the blob says little.
    const blob_case cases[] = {
        {"a small track", compressed(track_text(200)), true},
        {"the largest track", compressed(track_text(qel_osc::max_track_text)), true},
        {"one byte too long", compressed(track_text(qel_osc::max_track_text + 1)), false},
        {"corrupt data", corrupt, false},
        {"another document", compressed("<Other><Track name=\"t\"/></Other>"), false},
        {"no track inside", compressed("<VantorellPatch_V2_0><Layer/></VantorellPatch_V2_0>"), false},
        {"an empty blob", bytes{}, false},
    };
    for (const blob_case& c : cases) {
        loaded.clear();
        const std::vector<std::string> reports =
            reports_of([&] { receive({str("/qel/trackmanager") + str(",b") + blob(c.data)}); });
        EXPECT_EQ(loaded.size(), c.loads ? 1u : 0u) << c.what;
        // A track that is turned down leaves no error report marked as coming from OSC, whatever
        // the cause.
        EXPECT_TRUE(reports.empty()) << c.what;
    }
}

TEST_F(osc_dispatch_test, simulated_events_come_only_from_other_machines_and_are_never_sent_on)
{
    remote_probe& target = add_widget("/qel/target");
    auto dmx = std::make_unique<qel_iodmx>();
    // The mapping ties DMX event 5 to the target widget, so the widget's value shows whether a
    // simulated event has entered the device.
    dmx->apply_mappings(one_line_configuration(0, 5, 1, "/qel/target"));
    // Distributed events go to a capture socket standing in for the other servers.
    udp_capture others;
    config->set_bool("/osc/broadcast/", "distribute_io_events", true);
    config->set_string("/osc/broadcast/", "address", "127.0.0.1");
    // Distributed events are sent to the port in the receiving settings. The hub took its own port
    // when it was made, so changing the setting now turns the outgoing events to the capture
    // socket and leaves the hub where it is.
    config->set_int("/osc/receiving/", "port", others.port);

    const bytes simulate = str("/qel/io/simulate") + str(",s") + str("DMX 5 0.5");
    // An event that seems to come from this machine is ignored. The same bytes from another sender
    // set the target to 0.5 below, so the sender makes the difference.
    receive({simulate}, this_machine);
    dmx->tick();
    EXPECT_EQ(target.get_value(), 0.0f);
    receive({simulate}, other_machine);
    // Entered events reach the mapped widgets in the device's tick, so a check before it would
    // still see the old value.
    dmx->tick();
    EXPECT_FLOAT_EQ(target.get_value(), 0.5f);

    // The device's own event is distributed; the simulated one before it was not, so the own
    // event is the first packet the other servers get.
    dmx->enter_event(0, 7, 0.25f, 1, 4);
    // The text carries the device, the channel, the value with six decimals and the kind of event,
    // all in one string argument inside a bundle.
    EXPECT_EQ(others.receive(), bundle({str("/qel/io/simulate") + str(",s") + str("DMX 7 0.250000 fix")}));
    dmx.reset();
}

TEST_F(osc_dispatch_test, the_sender_order_of_this_machine_is_zero)
{
    // The real lookup replaces the fixed answer of SetUp here, to show that the loopback address
    // counts as this machine.
    hub->local_address_probe = local_address_for;
    // No expected result is 5, so a call that left the variable alone would be noticed.
    int order = 5;
    ASSERT_TRUE(hub->sender_order(osc_sender{0x7F000001, 9000}, order));
    EXPECT_EQ(order, 0);
    hub->local_address_probe = [](uint32_t, uint32_t& local) {
        local = this_machine;
        return true;
    };
    // The addresses are compared as numbers with this machine's 0x0A000001. A higher sender,
    // 0x0A000003, gives -1, and a lower one, 0x09000003, gives 1.
    ASSERT_TRUE(hub->sender_order(osc_sender{0x0A000003, 9000}, order));
    EXPECT_EQ(order, -1);
    ASSERT_TRUE(hub->sender_order(osc_sender{0x09000003, 9000}, order));
    EXPECT_EQ(order, 1);
}

TEST_F(osc_dispatch_test, master_commands_need_an_allowed_sender_and_a_file_inside_a_show_folder)
{
    namespace fs = std::filesystem;
    const fs::path shows = fs::path(folder.path()) / "shows";
    const fs::path elsewhere = fs::path(folder.path()) / "elsewhere";
    fs::create_directories(shows / "sub");
    fs::create_directories(elsewhere);
    // The files of the refused cases really exist, apart from the one named as missing, so those
    // refusals come from where the file lies and not from a failed look-up.
    std::ofstream(shows / "sub" / "show.qelshowfile") << "<qel_showfile/>";
    std::ofstream(elsewhere / "secret.qelshowfile") << "<qel_showfile/>";
    // The link lies in the show folder but its target does not, so a comparison of path texts
    // alone would let it through.
    fs::create_symlink(elsewhere / "secret.qelshowfile", shows / "link.qelshowfile");
    config->set_string_array("/osc/master/", "show_folders", {wxString::FromUTF8(shows.string())});
    config->set_string_array("/osc/master/", "allowed_senders", {"10.0.0.2"});

    recording_loaders loaders;
    qel_seam_filling<qel_remote_loaders> in_seam(remote_loaders_seam, &loaders);
    std::vector<std::string>& shows_loaded = loaders.shows;
    std::vector<std::string>& keystones_loaded = loaders.keystones;
    const std::string inside = (shows / "sub" / "show.qelshowfile").string();
    auto command = [](const std::string& address, const std::string& file) {
        return str(address) + str(",s") + str(file);
    };
    struct master_case {
        const char* what;
        bytes packet;
        uint32_t sender;
        bool loads;
        const char* refusal;  // the start of the report, or empty
    };
    // A command is loaded when the sender is listed and the file, with ".." and links resolved,
    // lies inside a show folder. The path through ".." begins with the show folder's own text and
    // still leads out. The command word may be in any case and have something in front of its
    // address. Unknown commands and a missing file name are ignored without a report.
    const master_case cases[] = {
        {"allowed", command("/qel/master/load_showfile", inside), other_machine, true, ""},
        {"command in any case", command("/x/qel/master/LOAD_SHOWFILE", inside), other_machine, true, ""},
        {"sender not on the list", command("/qel/master/load_showfile", inside), 0x0A000009, false,
         "OSC master command refused: 10.0.0.9 is not an allowed sender"},
        {"file outside", command("/qel/master/load_showfile", (elsewhere / "secret.qelshowfile").string()),
         other_machine, false, "OSC master command refused: "},
        {"way out through ..", command("/qel/master/load_showfile", (shows / ".." / "elsewhere" / "secret.qelshowfile").string()),
         other_machine, false, "OSC master command refused: "},
        {"way out through a link", command("/qel/master/load_showfile", (shows / "link.qelshowfile").string()),
         other_machine, false, "OSC master command refused: "},
        {"missing file", command("/qel/master/load_showfile", (shows / "none.qelshowfile").string()), other_machine,
         false, "OSC master command refused: "},
        {"another command", command("/qel/master/delete_everything", inside), other_machine, false, ""},
        {"no file name", str("/qel/master/load_showfile") + str(",f") + float32(1), other_machine, false, ""},
    };
    for (const master_case& c : cases) {
        shows_loaded.clear();
        const std::vector<std::string> reports = reports_of([&] { receive({c.packet}, c.sender); });
        EXPECT_EQ(shows_loaded, c.loads ? std::vector<std::string>{inside} : std::vector<std::string>{}) << c.what;
        // The start of the text is enough: for file refusals what follows is left open, while for
        // a sender the address is part of what is compared.
        if (*c.refusal) {
            ASSERT_EQ(reports.size(), 1u) << c.what;
            EXPECT_EQ(reports[0].rfind(c.refusal, 0), 0u) << c.what << ": " << reports[0];
        } else {
            EXPECT_TRUE(reports.empty()) << c.what;
        }
    }
    // Keystone files go through the same command path but end in their own loader.
    receive({command("/qel/master/load_keystonefile", inside)});
    EXPECT_EQ(keystones_loaded, std::vector<std::string>{inside});

    // With no allowed sender nobody may.
    config->set_string_array("/osc/master/", "allowed_senders", {});
    shows_loaded.clear();
    // This sender and file were accepted above, so the emptied list is what stops them now.
    receive({command("/qel/master/load_showfile", inside)});
    EXPECT_TRUE(shows_loaded.empty());
}

// A keystone editor's document: records the files it loads.
class keystone_document : public qel_widget, public qel_filesaveable {
public:
    keystone_document() : qel_filesaveable("keystone", "*.qks", "keystone") {}
    int type_id() const override { return 1; }
    bool save(const std::string&) override { return true; }
    // Loading succeeds without touching the disk, so the list holds exactly the names the guard
    // let through.
    bool load(const std::string& name) override
    {
        loaded.push_back(name);
        return true;
    }
    std::vector<std::string> loaded;
};

TEST_F(osc_dispatch_test, loadkeystone_to_the_editor_passes_the_guard_of_the_master_commands)
{
    namespace fs = std::filesystem;
    const fs::path shows = fs::path(folder.path()) / "shows";
    fs::create_directories(shows);
    std::ofstream(shows / "stage.qks") << "<keystone/>";
    std::ofstream(fs::path(folder.path()) / "other.qks") << "<keystone/>";
    config->set_string_array("/osc/master/", "show_folders", {wxString::FromUTF8(shows.string())});
    config->set_string_array("/osc/master/", "allowed_senders", {"10.0.0.2"});
    // The editor owns the document it is given; the maker keeps a plain pointer to it so that the
    // test can look inside. The pointer is good as long as the editor lives.
    struct keystone_maker : qel_keystone_editing {
        keystone_document* document = nullptr;
        std::unique_ptr<qel_widget> make_keystone_editor() override
        {
            auto made = std::make_unique<keystone_document>();
            document = made.get();
            return made;
        }
        bool route_keys_to_keystone(bool) override { return false; }
    } maker;
    std::unique_ptr<qel_editor> editor;
    {
        // The seam is filled just while the editor is constructed, because that is when it asks
        // for its keystone document. The check for null below would fail if it asked later.
        qel_seam_filling<qel_keystone_editing> keystone_in_seam(keystone_editing_seam, &maker);
        editor = std::make_unique<qel_editor>();
    }
    keystone_document* document = maker.document;
    ASSERT_NE(document, nullptr);
    show_address_roots roots;
    // The address roots stay in place for the rest of the test, so that /qel/editor leads to the
    // editor.
    qel_seam_filling<qel_address_roots> roots_in_seam{address_roots_seam, &roots};
    const std::string inside = (shows / "stage.qks").string();
    // The command word and the file are two string arguments to the editor's own address; nothing
    // under /qel/master/ is involved.
    auto loadkeystone = [](const std::string& file) {
        return str("/qel/editor") + str(",ss") + str("loadkeystone") + str(file);
    };
    struct row {
        const char* what;
        bytes packet;
        uint32_t sender;
        bool loads;
    };
    // The outcome must match that of the master commands, with the same beginning of the refusal,
    // although these messages take the way through a widget. The sender therefore still has to be
    // known when the editor handles the message.
    const row rows[] = {
        {"allowed", loadkeystone(inside), other_machine, true},
        {"sender not on the list", loadkeystone(inside), 0x0A000009, false},
        {"file outside", loadkeystone(folder.path() + "/other.qks"), other_machine, false},
        {"way out through ..", loadkeystone((shows / ".." / "other.qks").string()), other_machine, false},
    };
    for (const row& r : rows) {
        document->loaded.clear();
        const std::vector<std::string> reports = reports_of([&] { receive({r.packet}, r.sender); });
        EXPECT_EQ(document->loaded, r.loads ? std::vector<std::string>{inside} : std::vector<std::string>{}) << r.what;
        if (!r.loads) {
            // Each refusal gives one report; a second one from the widget, that it could not
            // handle the command, would fail here.
            ASSERT_EQ(reports.size(), 1u) << r.what;
            EXPECT_EQ(reports[0].rfind("OSC master command refused: ", 0), 0u) << r.what << ": " << reports[0];
        }
    }
}

// The example of the allow-list in control/README.md, as an operator copies it into the settings,
// is what the guard reads.
TEST_F(osc_dispatch_test, the_readmes_allow_list_example_is_read_as_written)
{
    std::ifstream readme(ORVELLA_TEST_SOURCE_DIR "/control/README.md");
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    const size_t begin = text.find("<osc><master>");
    const size_t end = text.find("</master></osc>");
    // Both positions are needed before the text is cut out, as substr throws for a start that was
    // not found.
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << "no example in the README";
    TiXmlDocument example;
    // The closing tags "</master></osc>" are 15 characters long, so the cut ends right behind them
    // and the parser gets one complete document.
    example.Parse(text.substr(begin, end + 15 - begin).c_str());
    // A text that does not parse may leave no root element, hence the test before the child is
    // looked up.
    const TiXmlElement* master = example.RootElement() ? example.RootElement()->FirstChildElement("master") : nullptr;
    ASSERT_NE(master, nullptr);
    // The element's children go into the settings under /osc/master/, the place the policy reads
    // them from.
    config->set_children("/osc/master/", *master);
    const osc_master_policy policy = osc_master_policy::from_settings();
    // The written address becomes one number with its first part in the highest byte: 0xC0 is 192
    // and 0x14 is 20.
    EXPECT_EQ(policy.allowed_senders, std::vector<uint32_t>{0xC0A80114});  // 192.168.1.20
    EXPECT_EQ(policy.show_folders, std::vector<std::string>{"/home/show/shows"});
}

TEST_F(osc_dispatch_test, midi_time_code_needs_four_arguments_with_data)
{
    // Handed to the MIDI device as four words: these must simply not read past the message (T
    // carries no data) and not reach widget resolution.
    for (const bytes& packet : {str("/qel/midi") + str(",TTTT"), str("/qel/midi") + str(",iiii") + be32(1) + be32(2) +
                                                                     be32(3) + be32(4),
                                str("/qel/midi") + str(",iiiii") + be32(1) + be32(2) + be32(3) + be32(4) + be32(5)}) {
        // The packets hold four arguments without data, four integers, and one integer too many.
        // None may lead to a report, which also shows that none was passed on to the widgets,
        // where the address names nothing.
        EXPECT_TRUE(reports_of([&] { receive({packet}); }).empty());
    }
}

}  // namespace
