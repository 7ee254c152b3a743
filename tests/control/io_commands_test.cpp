// Simulated IO event commands: what each command enters on which device, what it reports, and a
// mapping line that routes a simulated event to its widget.
#include "control/io_commands.h"

#include "control/qel_iodmx.h"
#include "control/qel_iomidi.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/control/mapping_lines.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using heard_event = std::tuple<int32_t, int32_t, float, int32_t, int32_t>;

// Keeps events as tuples in argument order, so expected ones can be written as brace lists.
class recording_listener : public qel_iolistener {
public:
    void on_io_event(int32_t a, int32_t b, float value, int32_t kind, int32_t code) override
    {
        heard.emplace_back(a, b, value, kind, code);
    }
    std::vector<heard_event> heard;
};

// The devices hold pointers to the two listeners. They are declared after them and therefore
// destroyed first, so no device outlives its listener.
class io_commands_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dmx = std::make_unique<qel_iodmx>();
        midi = std::make_unique<qel_iomidi>();
        dmx->listeners.insert(&dmx_events);
        midi->listeners.insert(&midi_events);
    }

    // Simulated events wait in their device until it ticks, so tests call this before looking at
    // what was heard. Both devices must exist.
    void tick()
    {
        dmx->tick();
        midi->tick();
    }

    std::vector<std::string> errors() const { return log.texts(wxLOG_Error); }

    temp_folder folder{"orvella_io_commands"};
    singleton_ref<qel_config> config;
    log_capture log;
    recording_listener dmx_events;
    recording_listener midi_events;
    std::unique_ptr<qel_iodmx> dmx;
    std::unique_ptr<qel_iomidi> midi;
};

TEST_F(io_commands_test, commands_enter_their_events)
{
    struct command_case {
        const char* command;
        bool dmx;
        heard_event event;
    };
    // Each event lists key a, key b, value, kind and device code: "Midi 3/64 1 Increment" gives 3,
    // 64, 1, kind 2, device 3. A missing value reads as 0, and tabs or line breaks separate words
    // as spaces do. The last word is case-sensitive: "decrement" falls back to kind 1, whereas
    // "Decrement" gives 3.
    const command_case cases[] = {
        {"DMX 5 0.5", true, {0, 5, 0.5f, 1, 4}},
        {"DMX 5", true, {0, 5, 0.0f, 1, 4}},
        {"  DMX\t7\r\n1e-1  ", true, {0, 7, 0.1f, 1, 4}},
        {"Midi 3/64 1 Increment", false, {3, 64, 1.0f, 2, 3}},
        {"Midi 3/64 1 Decrement", false, {3, 64, 1.0f, 3, 3}},
        {"Midi 3/64 1 decrement", false, {3, 64, 1.0f, 1, 3}},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.command);
        // Emptied for each case, so the size check below counts this command's events alone.
        dmx_events.heard.clear();
        midi_events.heard.clear();
        EXPECT_TRUE(simulate_io_event(c.command));
        tick();
        const std::vector<heard_event>& heard = c.dmx ? dmx_events.heard : midi_events.heard;
        // Must be an ASSERT: going on with an empty vector would make heard[0] read out of bounds.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], c.event);
        EXPECT_TRUE((c.dmx ? midi_events.heard : dmx_events.heard).empty());
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(io_commands_test, unreadable_commands_report_and_enter_nothing)
{
    // A value must be a number to its last character and fit the range, so "0.5x" and "1e999" both
    // fail. Receiver names are case-sensitive, hence "dmx" is unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"DMX", "simulate event: not enough arguments"},
        {"DMX 5 half", "simulate event: cannot read value"},
        {"DMX 5 0.5x", "simulate event: cannot read value"},
        {"DMX 5 1e999", "simulate event: cannot read value"},
        {"dmx 5 0.5", "simulate event: cannot read receiver dmx"},
        {"Timer daily", "simulate event: cannot read receiver Timer"},
        {"DMX five", "simulate event: cannot read event, copy/past from I/O panel"},
        {"Midi 3/", "simulate event: cannot read event, copy/past from I/O panel"},
    };
    for (const auto& c : cases) {
        // Without this, earlier errors would stay in the list, which must hold exactly one message
        // per command.
        log.clear();
        EXPECT_FALSE(simulate_io_event(c.first)) << c.first;
        EXPECT_EQ(errors(), std::vector<std::string>{c.second}) << c.first;
    }
    // Delivers whatever a rejected command might have queued; without the tick the empty checks
    // would pass regardless.
    tick();
    EXPECT_TRUE(dmx_events.heard.empty());
    EXPECT_TRUE(midi_events.heard.empty());

    // Without the device the receiver cannot be read either.
    midi.reset();
    log.clear();
    // The command is well formed, so the missing device alone accounts for the error. No tick may
    // follow, as midi is now null.
    EXPECT_FALSE(simulate_io_event("Midi 3/64 1"));
    EXPECT_EQ(errors(), std::vector<std::string>{"simulate event: cannot read receiver Midi"});
}

TEST_F(io_commands_test, command_lists_run_every_piece)
{
    run_io_commands("DMX 5 0.5, DMX 6 1");
    tick();
    EXPECT_EQ(dmx_events.heard, (std::vector<heard_event>{{0, 5, 0.5f, 1, 4}, {0, 6, 1.0f, 1, 4}}));
    EXPECT_TRUE(errors().empty());

    dmx_events.heard.clear();
    // The empty piece between the two commas reports one error and does not stop "DMX 6 0.75"
    // after it. The trailing comma adds no second error.
    run_io_commands("DMX 5 0.25,,DMX 6 0.75,");
    tick();
    EXPECT_EQ(dmx_events.heard, (std::vector<heard_event>{{0, 5, 0.25f, 1, 4}, {0, 6, 0.75f, 1, 4}}));
    EXPECT_EQ(errors(), std::vector<std::string>{"simulate event: not enough arguments"});
}

TEST_F(io_commands_test, a_mapping_line_routes_a_simulated_event_to_its_widget)
{
    frame_time = 1000;
    auto registry = std::make_unique<qel_widgetregistry>();
    auto target = std::make_unique<widget_probe>(3);
    target->set_address("/qel/target");
    // Keys 0 and 5 are those that "DMX 5" enters, so this line matches the event simulated below.
    dmx->apply_mappings(one_line_configuration(0, 5, 1, "/qel/target"));

    run_io_commands("DMX 5 0.5");
    // Still 0 here: the command only queues the event, and the mapping is applied during the tick.
    EXPECT_EQ(target->get_value(), 0.0f);
    tick();
    EXPECT_FLOAT_EQ(target->get_value(), 0.5f);
    target.reset();
}

}  // namespace
