// Servers in step: the time signal and who follows whose, "/qel/sync" and its answer, and the
// state sending (values that changed, spread over frames, through the filter; the active track's
// content, which another server's dispatch loads back).
#include "tests/compositing/compositing_scene.h"

#include "compositing/compositing_addresses.h"
#include "control/osc_frame_clock.h"
#include "control/qel_osc.h"
#include "tests/control/osc_bytes.h"
#include "tests/control/udp_capture.h"
#include "widgets/qel_pathresolver.h"

#include <liblzf/lzf.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <set>

namespace {

using namespace osc_bytes;

// Addresses are plain numbers with the first octet highest, so "lower" is an integer comparison:
// 0x0A000000 is one below this machine and 0x0A000002 one above.
constexpr uint32_t this_machine = 0x0A000001;  // 10.0.0.1

// OSC numbers are big-endian, so the high half goes first: 1040 becomes four zero bytes and then
// be32(1040).
bytes be64(uint64_t v)
{
    return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v));
}

// Stands in for the frame clock and records each time the hub asks it to follow. Following raises
// the hold count to 250, and nothing here counts it down, so a test sets hold to 0 itself to play
// a leader that has fallen silent. The stopwatch stands still unless a test sets it, which makes
// offsets exact.
class fake_clock : public osc_frame_clock {
public:
    void follow_time(int64_t t) override
    {
        followed.push_back(t);
        hold = 250;
    }
    int hold_count() const override { return hold; }
    int64_t stopwatch_ms() const override { return stopwatch; }
    std::vector<int64_t> followed;
    int hold = 0;
    int64_t stopwatch = 0;
};

// The messages of a bundle as (address, first float or -1).
std::vector<std::pair<std::string, float>> messages_of(const std::vector<char>& datagram)
{
    std::vector<std::pair<std::string, float>> found;
    // The oscpack objects only point into the datagram, so it must outlive them. The addresses are
    // copied into strings, and the result can be kept after the datagram is gone.
    osc::ReceivedPacket packet(datagram.data(), static_cast<osc::osc_bundle_element_size_t>(datagram.size()));
    osc::ReceivedBundle bundle(packet);
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
        osc::ReceivedMessage message(*element);
        const auto argument = message.ArgumentsBegin();
        // The end check must come before IsFloat(), as a message may have no arguments. A blob
        // also gives -1, which is how the callers recognise a track content packet.
        found.emplace_back(message.AddressPattern(),
                           argument != message.ArgumentsEnd() && argument->IsFloat() ? argument->AsFloatUnchecked() : -1.0f);
    }
    return found;
}

// The messages of the next value packet (track content packets are skipped).
std::vector<std::pair<std::string, float>> next_values(udp_capture& capture)
{
    // Reads on until a packet is something other than track content, judged by its first message:
    // the track manager's address with -1 for a blob. The same address with a float of 0 or more
    // is an ordinary value. An empty result means that nothing arrived within the wait.
    while (true) {
        const std::vector<char> got = capture.receive();
        if (got.empty()) {
            return {};
        }
        const auto messages = messages_of(got);
        if (messages.empty() || messages[0].first != "/qel/trackmanager" || messages[0].second >= 0.0f) {
            return messages;
        }
    }
}

// Loads a received track into the active track, as the program does.
struct active_track_loader : qel_remote_loaders {
    void load_track(const TiXmlElement& track) override { qel_trackmanager::instance()->load_active_track_xml(&track); }
    void load_showfile(const std::string&) override {}
    void load_keystonefile(const std::string&) override {}
};

// Each test starts with a hub that receives but sends no state, replies or time signal; a test
// switches on what it needs. The hub's clock is the fake one, filled in through the seam. That
// filling holds a pointer to the clock, so clock has to stay declared before clock_filling.
class osc_sync_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        use_build_folder_as_program_folder();
        frame_time = 1000;
        // 25 frames a second make a frame 40 ms long, which the broadcast time below depends on.
        config->set_int("/performance/", "framerate", 25);
        config->set_bool("/osc/", "receive", true);
        // Port 0 lets the system choose a free port, so the tests do not collide with a running
        // program.
        config->set_int("/osc/receiving/", "port", 0);
        config->set_int("/osc/receiving/", "address", 0x7F000001);
        config->set_bool("/osc/broadcast/", "timesync", false);
        config->set_bool("/osc/broadcast/", "force_listen_timesync_regardless_ip", false);
        config->set_bool("/osc/", "send", false);
        config->set_bool("/osc/", "sendingreply", false);
        config->set_string("/osc/sending/", "filter_out", "");
        registry = std::make_unique<qel_widgetregistry>();
        registry->shift_reader = [] { return false; };
        hub = std::make_unique<qel_osc>();
        hub->local_address_probe = [](uint32_t, uint32_t& local) {
            local = this_machine;
            return true;
        };
    }
    void TearDown() override
    {
        // Taken down in the reverse order of building: the hub before the tracks whose values it
        // sends, the tracks before the pool that made their clips, and the registry last.
        hub.reset();
        tracks.reset();
        pool.reset();
        registry.reset();
    }

    // Queues the packet as if it came from the given sender and runs one frame, so its effects can
    // be checked as soon as this returns.
    void receive(const bytes& message, uint32_t sender)
    {
        hub->enqueue_packet(osc_sender{sender, 7000}, message.data(), message.size());
        frame();
    }
    // One frame of the hub: the drain and, after the drawing, the state.
    void frame()
    {
        // The order matters: packets are dispatched first, and end_frame() then sends the state
        // they left behind.
        hub->update();
        hub->end_frame();
    }

    singleton_ref<qel_config> config;
    log_capture log;
    fake_clock clock;
    qel_seam_filling<osc_frame_clock> clock_filling{osc_frame_clock_seam, &clock};
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_osc> hub;
    std::unique_ptr<test_pool> pool;
    std::unique_ptr<qel_trackmanager> tracks;
};

TEST_F(osc_sync_test, a_server_following_no_clock_broadcasts_the_time_of_its_next_frame)
{
    udp_capture others;
    config->set_string("/osc/broadcast/", "address", "127.0.0.1");
    // The time signal is sent to the receiving port, as servers in step listen on the same one;
    // pointing it at the capture brings the signal here.
    config->set_int("/osc/receiving/", "port", others.port);
    config->set_bool("/osc/broadcast/", "timesync", true);
    hub->update();
    // The frame time is 1000 and a frame lasts 1000 / 25 = 40 ms, so the next frame is at 1040.
    EXPECT_EQ(others.receive(), bundle({str("/qel/broadcast") + str(",sh") + str("time_signal") + be64(1040)}));
    // While it follows another clock it is silent.
    clock.hold = 10;
    hub->update();
    EXPECT_TRUE(others.receive(std::chrono::milliseconds(200)).empty());
}

TEST_F(osc_sync_test, the_lower_address_leads_and_a_silent_leader_is_reported)
{
    // Builds a well-formed signal with either a 64-bit ("h") or a 32-bit ("i") time, so the 32-bit
    // case is turned down for its type and not for a broken packet.
    auto signal = [](const char* tag, uint64_t t) {
        return str("/qel/broadcast") + str(std::string(",s") + tag) + str("time_signal") +
               (tag[0] == 'h' ? be64(t) : be32(static_cast<uint32_t>(t)));
    };
    struct signal_case {
        const char* what;
        bytes message;
        uint32_t sender;
        bool timesync;
        bool force;
        bool follows;
    };
    // A lower address is followed when time sync is on, a higher one only when listening to all.
    // This machine's own signal is ignored even then, or the server would follow itself.
    // "time_signals" shows that the whole word must match, not just its beginning.
    const signal_case cases[] = {
        {"a lower address", signal("h", 5000), 0x0A000000, true, false, true},
        {"a higher address", signal("h", 5000), 0x0A000002, true, false, false},
        {"a higher address, listening to all", signal("h", 5000), 0x0A000002, true, true, true},
        {"this machine, listening to all", signal("h", 5000), this_machine, true, true, false},
        {"time sync off", signal("h", 5000), 0x0A000000, false, false, false},
        {"a 32-bit time", signal("i", 5000), 0x0A000000, true, false, false},
        {"another word", str("/qel/broadcast") + str(",sh") + str("time_signals") + be64(5000), 0x0A000000, true,
         false, false},
    };
    for (const signal_case& c : cases) {
        config->set_bool("/osc/broadcast/", "timesync", c.timesync);
        config->set_bool("/osc/broadcast/", "force_listen_timesync_regardless_ip", c.force);
        clock.followed.clear();
        // A followed case leaves the hold count at 250, so it is reset to give each case a clock
        // that follows nobody.
        clock.hold = 0;
        receive(c.message, c.sender);
        EXPECT_EQ(clock.followed, c.follows ? std::vector<int64_t>{5000} : std::vector<int64_t>{}) << c.what;
    }

    config->set_bool("/osc/broadcast/", "timesync", true);
    config->set_bool("/osc/broadcast/", "force_listen_timesync_regardless_ip", false);
    // The table above has already made the hub follow signals, and their lines must not enter the
    // counts below.
    log.clear();
    receive(signal("h", 6000), 0x0A000000);
    clock.hold = 0;
    hub->update();
    // The second update shows that the end of the signal is reported once and not in each frame
    // without a leader.
    hub->update();
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Following the time signal of 10.0.0.0"), 1) << lines.size();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "The time signal of 10.0.0.0 stopped: playing on with this server's own clock"),
              1);
}

TEST_F(osc_sync_test, a_time_signal_that_waited_for_its_frame_is_followed_that_much_further_on)
{
    // The leader's next frame was 5000 when the packet arrived; dispatched 120 ms later (a slow
    // frame), the follower's next frame is that much later.
    config->set_bool("/osc/broadcast/", "timesync", true);
    const bytes signal = str("/qel/broadcast") + str(",sh") + str("time_signal") + be64(5000);
    // The third field is the packet's arrival time on the receive clock; setting it 120 ms back
    // plays the wait without sleeping.
    hub->enqueue_packet(osc_sender{0x0A000000, 7000, osc_receive_clock_ms() - 120}, signal.data(), signal.size());
    frame();
    ASSERT_EQ(clock.followed.size(), 1u);
    // 5000 plus the 120 ms waited gives 5120. Real time passes between queuing and dispatch, so
    // the result may be somewhat later, and the upper bound leaves a second for that.
    EXPECT_GE(clock.followed[0], 5120);
    EXPECT_LT(clock.followed[0], 5120 + 1000);
}

TEST_F(osc_sync_test, sync_sets_the_clock_and_answers_its_offset)
{
    udp_capture controller;
    config->set_string("/osc/sendingreply/", "address", "127.0.0.1");
    config->set_int("/osc/sendingreply/", "port", controller.port);
    clock.stopwatch = 5000;
    struct sync_case {
        bytes message;
        int64_t time;
    };
    // The fraction is cut off, not rounded, so 1500.7 gives 1500. A negative time becomes 0, as
    // does a missing or non-numeric one. An integer argument is taken as well as a float.
    const sync_case cases[] = {
        {str("/qel/sync") + str(",f") + float32(1500.7f), 1500},
        {str("/qel/sync") + str(",f") + float32(-20.0f), 0},
        {str("/qel/sync") + str(","), 0},
        {str("/qel/sync") + str(",i") + be32(300), 300},
        {str("/qel/sync") + str(",s") + str("soon"), 0},
    };
    for (const sync_case& c : cases) {
        clock.followed.clear();
        receive(c.message, 0x0A000002);
        // Each message calls follow_time() exactly once, even when the time falls back to 0. The
        // sender has a higher address and time sync is off, so the rules for time signals do not
        // hold back "/qel/sync".
        EXPECT_EQ(clock.followed, std::vector<int64_t>{c.time});
    }
    // Nothing was answered while replies are off; with them on the answer carries the ID first.
    EXPECT_TRUE(controller.receive(std::chrono::milliseconds(100)).empty());
    config->set_bool("/osc/", "sendingreply", true);
    receive(str("/qel/sync") + str(",sf") + str("MSGID9") + float32(1500.0f), 0x0A000002);
    // The answer holds the ID, the address it answers, an OSC time tag of 1 (meaning
    // "immediately") and the offset: stopwatch 5000 minus the time set, 1500, gives 3500.
    EXPECT_EQ(controller.receive(), bundle({str("/qel/reply") + str(",ssti") + str("MSGID9") + str("/qel/sync") +
                                            be64(1) + be32(3500)}));
}

TEST_F(osc_sync_test, state_goes_out_as_it_changes_and_the_active_track_loads_back)
{
    udp_capture other_server;
    config->set_string("/osc/sending/", "address", "127.0.0.1");
    config->set_int("/osc/sending/", "port", other_server.port);
    config->set_int("/windows/misc/", "track_count", 4);
    config->set_int("/windows/misc/", "layer_default_fadein", 0);
    pool = std::make_unique<test_pool>();
    tracks = std::make_unique<qel_trackmanager>();
    osc_remote_link link;
    qel_seam_filling<qel_remote_link> link_filling(remote_link_seam, &link);
    active_track_loader loader;
    qel_seam_filling<qel_remote_loaders> loader_filling(remote_loaders_seam, &loader);
    compositing_address_roots roots;
    qel_seam_filling<qel_address_roots> roots_filling(address_roots_seam, &roots);
    // Layers go on all four tracks, so there are values beyond the active track and too many for
    // one packet.
    for (int t = 0; t < 4; ++t) {
        for (int slot = 0; slot < 3; ++slot) {
            tracks->add_clip_as_layer(t, slot, pool->create_clip(nullptr));
        }
    }
    tracks->set_active_track_index(0);
    // An opacity that can be recognised later, when the track is loaded back from the packet.
    tracks->get_track(0)->get_layer(1)->opacity.set_value(0.25f);
    // A copy of the values before anything is sent, keyed by full address; what arrives in all the
    // packets together must equal it.
    std::map<std::string, float> expected;
    tracks->collect_values(expected, "/qel/");
    // The change is noted even while sending is off, so it is still there to go out once sending
    // is switched on.
    ASSERT_TRUE(hub->state_change_pending());

    // Off: nothing goes.
    frame();
    EXPECT_TRUE(other_server.receive(std::chrono::milliseconds(100)).empty());

    // On: first the active track, then every value once, a packet of at most about 1400 bytes a
    // frame, then nothing while nothing changes.
    config->set_bool("/osc/", "send", true);
    frame();
    const std::vector<char> track_packet = other_server.receive();
    ASSERT_FALSE(track_packet.empty());
    std::map<std::string, float> sent;
    int frames = 0;
    for (; frames < 10; ++frames) {
        // The first packet gets a generous wait. Later an empty read is the normal end of the
        // loop, so a short wait will do.
        const std::vector<char> values = other_server.receive(std::chrono::milliseconds(frames == 0 ? 5000 : 300));
        if (values.empty()) {
            break;
        }
        const auto messages = messages_of(values);
        // A repeated content packet is skipped without running another frame, since the value
        // packet of the same frame may still be waiting to be read.
        if (messages.size() == 1 && messages[0].first == "/qel/trackmanager" && messages[0].second < 0.0f) {
            continue;
        }
        EXPECT_LT(values.size(), 1500u);
        for (const auto& [address, value] : messages) {
            // An address seen twice would mean that an unchanged value was sent again.
            EXPECT_EQ(sent.count(address), 0u) << address;
            sent[address] = value;
        }
        frame();
    }
    // More than one packet must have come, or the values were not spread over frames.
    EXPECT_GT(frames, 1);
    EXPECT_EQ(sent, expected);

    // A change sends that value alone; an excluded one is kept back but counts as sent.
    tracks->get_track(0)->get_layer(1)->opacity.set_value(0.5f);
    tracks->get_track(1)->get_layer(0)->scale.set_value(0.75f);
    // Addresses count from 1 while the calls count from 0, so get_track(1) is "track/2" and its
    // scale is the change kept back.
    hub->set_filter_rules("-,track/2/,not the second track");
    frame();
    // Layer 1 of track 0 appears as "track/1/layer/2". Content packets are skipped here, as the
    // changed layer belongs to the active track.
    EXPECT_EQ(next_values(other_server),
              (std::vector<std::pair<std::string, float>>{{"/qel/track/1/layer/2/opacity", 0.5f}}));
    hub->set_filter_rules("");
    frame();
    // Lifting the filter does not bring the scale of 0.75 out afterwards, because it was marked as
    // sent when it was excluded.
    EXPECT_TRUE(other_server.receive(std::chrono::milliseconds(200)).empty());

    // The track blob: the active track's layers, which dispatch loads into the active track of
    // another server (here this one, emptied first).
    osc::ReceivedPacket packet(track_packet.data(), static_cast<osc::osc_bundle_element_size_t>(track_packet.size()));
    osc::ReceivedMessage message(*osc::ReceivedBundle(packet).ElementsBegin());
    EXPECT_STREQ(message.AddressPattern(), "/qel/trackmanager");
    const void* data = nullptr;
    osc::osc_bundle_element_size_t size = 0;
    // AsBlob() copies nothing: data points into track_packet, which has to stay alive until the
    // text is unpacked.
    message.ArgumentsBegin()->AsBlob(data, size);
    std::vector<char> text(qel_osc::max_track_text);
    // lzf_decompress returns 0 on damaged data or when the text exceeds the buffer. The text is
    // then empty and the check for a root element stops the test.
    const unsigned int length = lzf_decompress(data, static_cast<unsigned int>(size), text.data(),
                                               static_cast<unsigned int>(text.size()));
    TiXmlDocument document;
    // The unpacked text has no terminating zero, so it is copied by length into a string before
    // parsing.
    document.Parse(std::string(text.data(), length).c_str());
    ASSERT_NE(document.RootElement(), nullptr);
    EXPECT_STREQ(document.RootElement()->Value(), "VantorellPatch_V2_0");
    ASSERT_NE(document.RootElement()->FirstChildElement("Track"), nullptr);

    for (int slot = 0; slot < 3; ++slot) {
        tracks->clear_active_track_slot(slot);
    }
    // Makes sure the slots really are empty, so that the three layers counted next can only come
    // from the packet.
    ASSERT_EQ(tracks->count_active_track_layers(), 0);
    receive(bytes(track_packet.begin(), track_packet.end()), 0x0A000002);
    EXPECT_EQ(tracks->count_active_track_layers(), 3);
    ASSERT_NE(tracks->get_active_track_layer(1).get(), nullptr);
    // The live opacity had since been set to 0.5, so 0.25 shows that the value was loaded from the
    // earlier packet.
    EXPECT_FLOAT_EQ(tracks->get_active_track_layer(1)->opacity.get_value(), 0.25f);

    // A track element of settings only (as the track saves itself) sets them and leaves the layers
    // on; a peer's emptied active track empties this one.
    const auto track_blob = [](const std::string& track) {
        const std::string text = "<VantorellPatch_V2_0>" + track + "</VantorellPatch_V2_0>";
        // Short text may grow when compressed, so the buffer has room to spare; lzf_compress
        // returns 0 if the result does not fit.
        bytes packed(text.size() * 2 + 64);
        packed.resize(lzf_compress(text.data(), static_cast<unsigned int>(text.size()), packed.data(),
                                   static_cast<unsigned int>(packed.size())));
        return str("/qel/trackmanager") + str(",b") + blob(packed);
    };
    // The two elements sent here differ only in the Value attribute: with it the three layers
    // stay, without it they are cleared.
    receive(track_blob("<Track Value=\"0.5\"/>"), 0x0A000002);
    EXPECT_EQ(tracks->count_active_track_layers(), 3);
    EXPECT_FLOAT_EQ(tracks->get_active_track()->get_value(), 0.5f);
    receive(track_blob("<Track/>"), 0x0A000002);
    EXPECT_EQ(tracks->count_active_track_layers(), 0);

    // With the track manager's address excluded the content is never sent, and stays pending
    // (what the load above sent is read first).
    while (!other_server.receive(std::chrono::milliseconds(200)).empty()) {
    }
    // Raised by hand so that content is certainly due when the filter is set, whatever the frames
    // before have already sent.
    hub->raise_state_changed();
    hub->set_filter_rules("-,trackmanager,");
    frame();
    // A second frame shows that the pending state is not given up after one attempt.
    frame();
    for (std::vector<char> got = other_server.receive(std::chrono::milliseconds(200)); !got.empty();
         got = other_server.receive(std::chrono::milliseconds(200))) {
        // Other values may still arrive, so the packets are searched for the excluded address
        // instead of being expected to be absent.
        for (const auto& m : messages_of(got)) {
            EXPECT_NE(m.first, "/qel/trackmanager");
        }
    }
    // Unlike an excluded value, which counts as sent, excluded track content stays due.
    EXPECT_TRUE(hub->state_change_pending());
}

}  // namespace
