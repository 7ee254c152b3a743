// The TUIO device: event names and keys of the cursor profile, taps numbered by the latest
// "alive", the values a "set" enters, and the reports of malformed "set" messages.
#include "control/qel_iotuio.h"

#include "shell/qel_config.h"
#include "tests/control/event_recorder.h"
#include "tests/control/osc_bytes.h"
#include "tests/support/log_capture.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace osc_bytes;

// The device number expected as the last field of each event this device enters.
constexpr int32_t tuio = 8;

// The device holds the recorder's address in its listeners, and the recorder is the last member
// and so is destroyed first. TearDown therefore deletes the device while the recorder still
// exists.
class tuio_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Five taps with five values each make the 25 names counted in the first test. Session 6
        // in the last test lies beyond the same limit.
        config->set_int("/io/tuio", "max_tap_count", 5);
        registry = std::make_unique<qel_widgetregistry>();
        device = std::make_unique<qel_iotuio>();
        device->listeners.insert(&recorder);
    }
    void TearDown() override
    {
        device.reset();
        registry.reset();
    }

    // The message handed to the device, then the frame that applies its events; the error reports.
    std::vector<std::string> receive(const bytes& message)
    {
        // The error count and the last error text go back to their start values before each
        // message, so that one case's report leaves nothing in the settings for the next.
        config->set_int("/stability/", "allerrcount", 0);
        config->set_string("/stability/", "lasterror", "noerror");
        log.clear();
        // The packet reads from the message's bytes without copying them, so the message has to
        // outlive both the parsing and the call that follows.
        osc::ReceivedPacket packet(message.data(), static_cast<osc::osc_bundle_element_size_t>(message.size()));
        device->receive_message(osc::ReceivedMessage(packet));
        device->tick();
        return log.texts(wxLOG_Error);
    }

    static bytes alive(const std::vector<int32_t>& ids, const std::string& address = "/tuio/2Dcur")
    {
        // One s for the command word, then one i per session: alive({12, 7}) gets the tags ",sii".
        bytes tags = str(",s" + std::string(ids.size(), 'i'));
        bytes out = str(address) + tags + str("alive");
        for (int32_t id : ids) {
            out = out + be32(static_cast<uint32_t>(id));
        }
        return out;
    }

    // "set" with the session id and the values, tagged by the text (f float, s string).
    static bytes set(int32_t id, const std::string& tags, const std::string& address = "/tuio/2Dcur")
    {
        // The command word and the session id take the first two tags, so set(7, "fffff") is
        // tagged ",sifffff" and carries 0.1 to 0.5.
        bytes out = str(address) + str(",si" + tags) + str("set") + be32(static_cast<uint32_t>(id));
        for (size_t i = 0; i < tags.size(); ++i) {
            // The number follows the position in the tags, not the count of floats: "ffsff"
            // carries 0.1, 0.2, "x", 0.4, 0.5.
            out = out + (tags[i] == 'f' ? float32(0.1f * static_cast<float>(i + 1)) : str("x"));
        }
        return out;
    }

    singleton_ref<qel_config> config;
    log_capture log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_iotuio> device;
    event_recorder recorder;
};

TEST_F(tuio_test, five_taps_name_five_values_each)
{
    const std::vector<std::string> names = device->list_event_names();
    ASSERT_EQ(names.size(), 25u);
    // The list runs through the taps for one value before the next value starts, so the index is
    // value * 5 + tap: y of tap 0 is 1 * 5 + 0 = 5, and m of tap 4 is 4 * 5 + 4 = 24.
    EXPECT_EQ(names[0], "2Dcur_Tap00_x");
    EXPECT_EQ(names[5], "2Dcur_Tap00_y");
    EXPECT_EQ(names[24], "2Dcur_Tap04_m");
    EXPECT_EQ(device->parse_event_name("2Dcur_Tap00_x"), std::make_pair(0, 0));
    EXPECT_EQ(device->parse_event_name("2Dcur_Tap03_m"), std::make_pair(3, 4));
    // Tap 5 would be the sixth. A name outside the list gives the pair -33, -33, and keys outside
    // it give an empty name.
    EXPECT_EQ(device->parse_event_name("2Dcur_Tap05_x"), std::make_pair(-33, -33));
    EXPECT_EQ(device->event_name(1, 2), "2Dcur_Tap01_X");
    EXPECT_EQ(device->event_name(7, 0), "");
}

TEST_F(tuio_test, set_enters_the_values_of_the_tap_its_session_has)
{
    EXPECT_TRUE(receive(alive({12, 7})).empty());
    // Session 7 stands second in the alive, so its events carry tap 1 as first key. The second key
    // is the position of the value.
    EXPECT_TRUE(receive(set(7, "fffff")).empty());
    ASSERT_EQ(recorder.events.size(), 5u);
    for (int32_t j = 0; j < 5; ++j) {
        EXPECT_EQ(recorder.events[static_cast<size_t>(j)],
                  (recorded_event{1, j, 0.1f * static_cast<float>(j + 1), 1, tuio}));
    }

    struct set_case {
        const char* what;
        bytes message;
        size_t entered;
        const char* report;  // empty: none
    };
    // Sessions 12 and 7 are still known from the alive above. Values are entered one by one until
    // the message fails, so "ffsff" leaves two events and the floats behind the string are lost.
    const set_case cases[] = {
        {"a session the last alive did not list", set(99, "fffff"), 0,
         "TUIO IO: Session ID (temporary object ID) unknown"},
        {"three values of five", set(12, "fff"), 3, "TUIO IO: set command missing values"},
        {"a string among the values", set(12, "ffsff"), 2, "TUIO IO: set command value is not a float"},
        {"no index", str("/tuio/2Dcur") + str(",s") + str("set"), 0, "TUIO IO: set command has no index"},
        {"an index that is no number", str("/tuio/2Dcur") + str(",sf") + str("set") + float32(1), 0,
         "TUIO IO: set index is not a number"},
        {"no command at all", str("/tuio/2Dcur") + str(","), 0, "TUIO IO: no command found"},
        {"another profile", set(12, "fffff", "/tuio/2Dobj"), 0, ""},
        {"the frame sequence", str("/tuio/2Dcur") + str(",si") + str("fseq") + be32(3), 0, ""},
    };
    for (const set_case& c : cases) {
        recorder.events.clear();
        const std::vector<std::string> reports = receive(c.message);
        EXPECT_EQ(recorder.events.size(), c.entered) << c.what;
        EXPECT_EQ(reports, *c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{}) << c.what;
    }
}

TEST_F(tuio_test, taps_beyond_the_maximum_enter_nothing_and_any_alive_renumbers)
{
    // The tap is the position in this list: session 5 gets tap 4, the last one allowed, and
    // session 6 would need tap 5.
    receive(alive({1, 2, 3, 4, 5, 6}));
    recorder.events.clear();
    receive(set(6, "fffff"));
    EXPECT_TRUE(recorder.events.empty());
    receive(set(5, "fffff"));
    ASSERT_EQ(recorder.events.size(), 5u);
    EXPECT_EQ(recorder.events[0].key_a, 4);

    // An alive of the object profile resets the cursors' taps too.
    receive(alive({6}, "/tuio/2Dobj"));
    recorder.events.clear();
    receive(set(6, "fffff"));
    ASSERT_EQ(recorder.events.size(), 5u);
    // Session 6 had no usable tap before; as the sole entry of the newer alive it now has tap 0.
    EXPECT_EQ(recorder.events[0].key_a, 0);
}

}  // namespace
