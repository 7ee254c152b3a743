// Script handles: `qel` reads and sets widgets by remote path, `widget` through a tracking pointer
// that turns harmless once its widget is gone; paths that name nothing are reported on the script
// console (or in the log when no window can exist).
#include "widgets/qel_script_handles.h"

#include "dialogs/program_dialogs.h"
#include "dialogs/qel_jsconsole.h"
#include "shell/frame_values.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_valueanimator.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Checks what scripts can do with widgets, either by path through qel or by a handle on one
// widget. Each test gets a new registry and one probe with a known address. Failed lookups are
// read back from the console window or, if there is none, from the captured log. Because the
// console is a single window that outlives a call, it is destroyed after each test; several tests
// rely on its absence to show that nothing was printed.
class script_handles_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, because the seams are given their addresses and go on using them after this
        // function returns.
        static program_dialogs dialogs;
        static jsconsole_printer console;
        modal_dialogs_seam.fill(&dialogs);
        script_console_seam.fill(&console);
        gui = start_wx_gui("qel_script_handles_test");
    }

    void SetUp() override
    {
        registry = std::make_unique<qel_widgetregistry>();
        probe = std::make_unique<widget_probe>(3);
        probe->set_address("/qel/test/fader");
    }
    void TearDown() override
    {
        probe.reset();
        registry.reset();
        if (qel_jsconsole* console = qel_jsconsole::existing_instance()) {
            console->Destroy();
            // wxWidgets defers the deletion of a top-level window, so events have to run before
            // the next test can count on the console being gone.
            settle_wx_gui(50);
        }
    }

    // The lines printed to the script console since the test began.
    std::string console_text(const log_capture& log) const
    {
        if (qel_jsconsole* console = qel_jsconsole::existing_instance()) {
            return console->contents().utf8_string();
        }
        std::string text;
        for (const auto& record : log.records()) {
            const std::string prefix = "qel_jsconsole::print - ";
            // True when the record starts with the prefix; other log lines are passed over.
            if (record.text.rfind(prefix, 0) == 0) {
                // The line end is added so that the text equals what the console window would
                // hold.
                text += record.text.substr(prefix.size()) + "\n";
            }
        }
        return text;
    }

    static bool gui;
    temp_folder folder;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<widget_probe> probe;
};

bool script_handles_test::gui = false;

TEST_F(script_handles_test, paths_that_name_no_widget_read_minus_33_and_say_so)
{
    log_capture log;
    qel handles;
    const std::string path = "/qel/track/active/layer/active/opacity";
    // The same -33 is what a handle returns once its widget is gone.
    EXPECT_EQ(handles.get_widget_value(path), -33.0);
    EXPECT_EQ(console_text(log), "could not resolve " + path + "\n");
    if (gui) {
        ASSERT_NE(qel_jsconsole::existing_instance(), nullptr);
        EXPECT_EQ(qel_jsconsole::existing_instance()->GetTitle(), "Javascript Console");
    }
    handles.set_widget_value("/qel/nothing/here", 0.5);
    // Output accumulates, so the line of the first lookup is expected again ahead of the new one.
    EXPECT_EQ(console_text(log), "could not resolve " + path + "\ncould not resolve /qel/nothing/here\n");
}

TEST_F(script_handles_test, qel_reads_and_sets_widgets_by_path)
{
    qel handles;
    handles.set_widget_value("/qel/test/fader", 0.25);
    EXPECT_DOUBLE_EQ(probe->value, 0.25);
    EXPECT_DOUBLE_EQ(handles.get_widget_value("/qel/test/fader"), 0.25);
    handles.set_widget_value("/qel/test/fader", 1.5);
    EXPECT_DOUBLE_EQ(handles.get_widget_value("/qel/test/fader"), 1.0) << "the widget clamps";
    EXPECT_EQ(qel_jsconsole::existing_instance(), nullptr) << "nothing was printed";
}

TEST_F(script_handles_test, widget_handles_set_values_in_range_and_animate)
{
    widget handle{qel_ptr<qel_widget>(probe.get())};
    handle.set_value(1.5);
    EXPECT_DOUBLE_EQ(handle.get_value(), 1.0);
    probe->set_range(0, 255);
    // Maps the number from the probe's range to 0..1: 51 / 255 = 0.2.
    handle.set_value_in_range(51);
    EXPECT_NEAR(handle.get_value(), 0.2, 1e-6);

    // Must be set before animating, as the animation takes its start time from it.
    frame_time = 5000;
    handle.animate(0.2, 0.0, 1000.0, 0.8, 3);
    ASSERT_NE(probe->animator, nullptr);
    const qel_valueanimator& animator = *probe->animator;
    EXPECT_EQ(animator.start_time, 5000.0);
    EXPECT_EQ(animator.start_value, 0.2);
    EXPECT_EQ(animator.duration, 1000.0);
    EXPECT_EQ(animator.amount, 0.8);
    EXPECT_EQ(animator.curve_type, 3);
    EXPECT_TRUE(registry->is_ticked(probe.get())) << "the animated widget is ticked every frame";
    // Half of the 1000 has passed at 5500, and 0.5 lies midway between 0.2 and 0.8.
    EXPECT_NEAR(probe->animator->evaluate_at(5500), 0.5, 1e-9);
}

TEST_F(script_handles_test, handles_of_deleted_widgets_turn_harmless)
{
    widget handle{qel_ptr<qel_widget>(probe.get())};
    // The handle does not keep the widget alive; its pointer turns null here, and each call below
    // has to cope with that.
    probe.reset();
    EXPECT_EQ(handle.get_value(), -33.0);
    handle.set_value(0.5);
    handle.set_value_in_range(3);
    handle.animate(0, 0, 100, 1, 3);
    EXPECT_EQ(handle.target.get(), nullptr);
    EXPECT_EQ(qel_jsconsole::existing_instance(), nullptr) << "silently";

    // A handle that never had a widget behaves like one that lost it.
    widget empty{qel_ptr<qel_widget>()};
    EXPECT_EQ(empty.get_value(), -33.0);
}

}  // namespace
