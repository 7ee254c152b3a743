// Scripts of mapping lines through a real device: evaluated once when the lines are read,
// on_trigger on each applied event with the widget's new value, on_repeat while it asks for more,
// on_always every frame; failures switch off what failed and are reported with the script's name
// and line; a script that runs past its time budget is stopped, reported and dropped while the
// device and the other lines go on.
#include "control/qel_iobase.h"

#include "control/qel_iodmx.h"
#include "control/qel_iowii.h"
#include "control/qel_script_engine.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The script errors the log shows (status lines: a script's fault opens no box that would hold
// the frames), without their "Error: " mark.
std::vector<std::string> script_errors(const log_capture& log)
{
    std::vector<std::string> errors;
    for (const std::string& line : log.texts(wxLOG_Status)) {
        if (line.rfind("Error: Javascript error", 0) == 0) {
            errors.push_back(line.substr(7));
        }
    }
    return errors;
}

constexpr int budget_ms = 60;

class io_scripts_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new temp_folder("orvella_io_scripts");
        {
            singleton_ref<qel_config> config;
            config->set_int("/io/javascript/", "time_budget_ms", budget_ms);
        }
        // A device without scripts keeps the script runtime between the tests.
        keeper = new qel_iowii;
    }
    static void TearDownTestSuite()
    {
        delete keeper;
        EXPECT_EQ(qel_script_engine::existing(), nullptr) << "the runtime goes with the last device";
        delete folder;
    }

    void SetUp() override
    {
        config->set_int("/stability/", "allerrcount", 0);
        frame_time = 1000;
        registry = std::make_unique<qel_widgetregistry>();
        for (const char* name : {"fader", "t", "r", "a", "other"}) {
            widgets.push_back(std::make_unique<widget_probe>(3));
            widgets.back()->set_address(std::string("/qel/test/") + name);
        }
        dmx = std::make_unique<qel_iodmx>();
    }
    void TearDown() override
    {
        apply("");  // the next test's device starts without these lines
        dmx.reset();
        widgets.clear();
        registry.reset();
    }

    // The value of the probe at /qel/test/<name>; the scripts count in hundredths.
    double count(const char* name)
    {
        for (auto& w : widgets) {
            if (w->get_address() == std::string("/qel/test/") + name) {
                return w->value * 100.0;
            }
        }
        return -1;
    }

    // One line for DMX channel key_b driving the fader at once, with the script.
    static std::string line(int key_b, const std::string& script, const std::string& receiver = "/qel/test/fader")
    {
        TiXmlElement element("iomapline");
        element.SetAttribute("keyA", 0);
        element.SetAttribute("keyB", key_b);
        element.SetAttribute("type", 1);
        element.SetAttribute("receiver", receiver);
        element.SetAttribute("script", pack_text_lzf_base64(script));
        TiXmlPrinter printer;
        element.Accept(&printer);
        return printer.CStr();
    }

    void apply(const std::string& lines)
    {
        TiXmlDocument document;
        document.Parse(("<config0>" + lines + "</config0>").c_str());
        dmx->apply_mappings(*document.RootElement());
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame_time += 40;
            dmx->tick();
        }
    }

    void event(int key_b, float value)
    {
        dmx->enter_event(0, key_b, value, 1, 4);
        frames(1);
    }

    static temp_folder* folder;
    static qel_iowii* keeper;
    singleton_ref<qel_config> config;
    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<std::unique_ptr<widget_probe>> widgets;
    std::unique_ptr<qel_iodmx> dmx;
};

temp_folder* io_scripts_test::folder = nullptr;
qel_iowii* io_scripts_test::keeper = nullptr;

// Counts each call on its probe: t for on_trigger (also keeping the value it got in other), r for
// on_repeat (which returns what the case says), a for on_always.
std::string counting_script(const std::string& repeat_result, const std::string& extra = "")
{
    return "var t = 0, r = 0, a = 0;\n"
           "function bump(name, n) { qel.widget('/qel/test/' + name).setValue(n / 100); }\n"
           "function on_trigger(v) { bump('t', ++t); qel.widget('/qel/test/other').setValue(v / 2); }\n"
           "function on_repeat() { bump('r', ++r); return " +
           repeat_result + "; }\n" + extra;
}

TEST_F(io_scripts_test, on_repeat_runs_on_while_it_returns_a_positive_integer_or_a_fraction)
{
    struct repeat_case {
        const char* result;
        int repeats_in_three_frames;
    };
    const repeat_case cases[] = {
        {"1", 3}, {"2", 3}, {"0.5", 3}, {"-0.5", 3}, {"0", 1}, {"undefined", 1}, {"true", 1}, {"-1", 1}, {"'x'", 1},
    };
    for (const repeat_case& c : cases) {
        for (auto& w : widgets) {
            w->value = 0.0;
        }
        // Reading the lines again starts each case's script afresh.
        apply(line(1, counting_script(c.result)));
        frames(2);
        EXPECT_EQ(count("r"), 0) << c.result << ": no repeat before a trigger";
        event(1, 0.5f);
        EXPECT_NEAR(count("t"), 1, 1e-3) << c.result;
        EXPECT_NEAR(count("other"), 25, 1e-3) << "on_trigger gets the widget's value after the action";
        frames(2);
        EXPECT_NEAR(count("r"), c.repeats_in_three_frames, 1e-3) << c.result;
    }
}

TEST_F(io_scripts_test, on_always_runs_every_frame_from_the_reading_and_throwing_stops_both_repeating_functions)
{
    log_capture log;
    apply(line(1, counting_script("1", "function on_always() { bump('a', ++a); if (a == 3) throw new Error('tired'); }")));
    frames(2);
    EXPECT_NEAR(count("a"), 2, 1e-3) << "without any event";
    event(1, 1.0f);   // t 1, r 1, a 3: throws
    frames(2);
    EXPECT_NEAR(count("r"), 1, 1e-3);
    EXPECT_NEAR(count("a"), 3, 1e-3);
    event(1, 1.0f);
    EXPECT_NEAR(count("t"), 2, 1e-3) << "on_trigger still runs";
    EXPECT_NEAR(count("r"), 1, 1e-3) << "on_repeat stays off";
    const std::vector<std::string> errors = script_errors(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Javascript error, stop execution: (JS for dmxmappings, keys 0 1), line 5: Error: tired");
}

TEST_F(io_scripts_test, a_throwing_on_trigger_is_off_for_good_and_leaves_the_other_lines_and_the_action)
{
    log_capture log;
    apply(line(1, "var n = 0;\nfunction on_trigger(v) { qel.widget('/qel/test/t').setValue(++n / 100);\n"
                  "  undefined_function(); }") +
          line(1, "var n = 0; function on_trigger(v) { qel.widget('/qel/test/r').setValue(++n / 100); }",
               "/qel/test/a") +
          // A script that does not evaluate defines nothing that runs; its line still acts.
          line(2, "function on_trigger(v) { qel.widget('/qel/test/r').setValue(0.9); } syntax error", "/qel/test/a"));
    event(1, 0.25f);
    event(1, 0.5f);
    event(2, 0.75f);
    EXPECT_NEAR(count("t"), 1, 1e-3);
    EXPECT_NEAR(count("r"), 2, 1e-3);
    EXPECT_NEAR(count("fader"), 50, 1e-3) << "the line's own action goes on";
    EXPECT_NEAR(count("a"), 75, 1e-3);
    // The evaluation that failed when the lines were read, then the failed trigger, once each.
    const std::vector<std::string> errors = script_errors(log);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Javascript error, stop execution: (JS for dmxmappings, keys 0 2), line 1: "
                         "SyntaxError: unexpected token: identifier");
    EXPECT_EQ(errors[1], "Javascript error, stop execution: (JS for dmxmappings, keys 0 1), line 3: "
                         "ReferenceError: undefined_function is not defined");
}

TEST_F(io_scripts_test, a_runaway_script_is_stopped_within_its_budget_and_dropped_while_the_rest_goes_on)
{
    log_capture log;
    apply(line(1, "function on_trigger(v) { while (true) {} }\n"
                  "var a = 0; function on_always() { qel.widget('/qel/test/a').setValue(++a / 100); }") +
          line(2, "var n = 0; function on_always() { qel.widget('/qel/test/r').setValue(++n / 100); }",
               "/qel/test/other"));
    frames(1);
    const auto start = std::chrono::steady_clock::now();
    event(1, 0.25f);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), budget_ms);
    EXPECT_LT(took.count(), budget_ms + 1000) << "stopped at its budget, not later";
    frames(3);
    EXPECT_NEAR(count("a"), 1, 1e-3) << "the runaway's other functions are dropped with it";
    EXPECT_NEAR(count("r"), 5, 1e-3) << "the other line's script goes on";
    event(1, 0.75f);
    EXPECT_NEAR(count("fader"), 75, 1e-3) << "the device and the line's action go on";
    const std::vector<std::string> errors = script_errors(log);
    ASSERT_EQ(errors.size(), 1u);
    std::smatch found;
    ASSERT_TRUE(std::regex_match(errors[0], found,
                                 std::regex("Javascript error, stop execution: \\(JS for dmxmappings, keys 0 1\\), "
                                            "line 1: it was stopped after (\\d+) ms \\(its time budget for one "
                                            "call is 60 ms\\)")))
        << errors[0];
    EXPECT_GE(std::stoi(found[1]), budget_ms);
    EXPECT_LE(std::stoi(found[1]), took.count());
}

// A widget that takes its time to take a value, as one that starts a clip may.
class slow_widget : public widget_probe {
public:
    void set_value(float x) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(budget_ms * 2));
        widget_probe::set_value(x);
    }
};

TEST_F(io_scripts_test, the_time_the_program_takes_for_a_script_is_not_held_against_its_budget)
{
    log_capture log;
    slow_widget slow;
    slow.set_address("/qel/test/slow");
    apply(line(1, "function on_trigger(v) { for (var i = 0; i < 3; ++i) qel.widget('/qel/test/slow').setValue(v); }"
                  "\nfunction on_always() { qel.widget('/qel/test/a').setValue(0.5); }"));
    event(1, 0.25f);
    EXPECT_EQ(slow.value, 0.25);
    EXPECT_TRUE(script_errors(log).empty()) << script_errors(log)[0];
    widgets[3]->value = 0;
    frames(1);
    EXPECT_EQ(count("a"), 50) << "the script still runs";
}

TEST_F(io_scripts_test, removing_or_rereading_lines_releases_their_scripts)
{
    apply(line(1, counting_script("1")) + line(2, counting_script("1")));
    event(1, 1.0f);
    dmx->remove_event(0, 1);
    frames(2);
    EXPECT_NEAR(count("r"), 1, 1e-3) << "the removed line's script is gone";
    ASSERT_EQ(dmx->lines_of(0, 2).size(), 1u);
    const qel_iomapline kept = dmx->lines_of(0, 2)[0];
    EXPECT_NE(dmx->script_state_of(kept), nullptr);
    ASSERT_TRUE(qel_script_engine::existing()->is_open(kept.script_handle));
    apply("");
    EXPECT_FALSE(qel_script_engine::existing()->is_open(kept.script_handle));
    EXPECT_EQ(dmx->script_state_of(kept), nullptr);
}

}  // namespace
