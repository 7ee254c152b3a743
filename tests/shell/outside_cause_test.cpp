// Reports caused from outside: inside an outside_cause an error report is a log line naming the
// source, never a box, is left out of the boxes' ration and counts for the main window's mark
// until the operator has seen the log; floods of them are rationed to a few lines a second.
#include "shell/outside_cause.h"

#include "shell/log.h"
#include "shell/qel_config.h"
#include "tests/support/config_folder_environment.h"
#include "tests/support/file_environment.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

::testing::Environment* const outside_environment = ::testing::AddGlobalTestEnvironment(
    new file_environment(__FILE__, new config_folder_environment("outside_cause_test")));

class OutsideCause : public ::testing::Test {
protected:
    void SetUp() override
    {
        config->set_int("/stability/", "loglevel", 1);
        config->set_int("/windows/misc/", "kiosk_mode", 0);
        config->set_int("/stability/", "allerrcount", 0);
        config->set_int("/stability/", "lasterrcount", 0);
        config->set_string("/stability/", "lasterror", "noerror");
        forget_outside_reports();
    }

    singleton_ref<qel_config> config;
    log_capture log;
};

TEST_F(OutsideCause, ReportsFromOutsideAreLogLinesAndMarkedUntilSeen)
{
    EXPECT_FALSE(outside_cause::active());
    {
        outside_cause packet("OSC");
        EXPECT_TRUE(outside_cause::active());
        report_error("could not resolve /qel/nothing");
        {
            // The innermost source names the report: a script that a packet set off.
            outside_cause script("script");
            EXPECT_STREQ(outside_cause::source(), "script");
            report_error("the script stopped");
        }
        EXPECT_STREQ(outside_cause::source(), "OSC");
        // Another thread runs for nothing from outside: its reports are the operator's boxes.
        std::thread([] { EXPECT_FALSE(outside_cause::active()); }).join();
    }
    EXPECT_FALSE(outside_cause::active());
    EXPECT_STREQ(outside_cause::source(), "");
    EXPECT_TRUE(log.texts(wxLOG_Error).empty()) << "no box for what came from outside";
    EXPECT_EQ(log.texts(wxLOG_Status), (std::vector<std::string>{"Error: could not resolve /qel/nothing (from OSC)",
                                                                 "Error: the script stopped (from script)"}));
    // The boxes' ration is the operator's: untouched.
    EXPECT_EQ(config->get_int("/stability/", "allerrcount", -1), 0);
    EXPECT_EQ(config->get_string("/stability/", "lasterror", ""), "noerror");
    EXPECT_EQ(unseen_outside_reports(), 2u);

    // What the operator does by hand still shows its box; the mark stays until the log is seen.
    report_error("disk full");
    EXPECT_EQ(log.texts(wxLOG_Error), std::vector<std::string>{"disk full"});
    EXPECT_EQ(unseen_outside_reports(), 2u);
    outside_reports_seen();
    EXPECT_EQ(unseen_outside_reports(), 0u);

    // Silenced reports (log level 0) stay silent from outside too.
    config->set_int("/stability/", "loglevel", 0);
    log.clear();
    {
        outside_cause packet("OSC");
        report_error("not told");
    }
    EXPECT_TRUE(log.records().empty());
}

TEST_F(OutsideCause, AFloodIsLoggedAFewLinesASecondAndTheRestCounted)
{
    outside_report_ration ration;
    uint64_t untold = 0;
    int logged = 0;
    // Twenty-five reports within one second: the first ten are logged.
    for (int i = 0; i < 25; ++i) {
        logged += ration.take(1000 + i, untold) ? 1 : 0;
        EXPECT_EQ(untold, 0u);
    }
    EXPECT_EQ(logged, outside_report_ration::lines_per_second);
    EXPECT_EQ(ration.flush(1999), 0u) << "told once the second is over";
    EXPECT_EQ(ration.flush(2000), 15u);
    EXPECT_EQ(ration.flush(2001), 0u) << "told once";
    // The next second starts its own ten; a report after an unlogged second tells of it first.
    for (int i = 0; i < 12; ++i) {
        ration.take(2500 + i, untold);
    }
    EXPECT_TRUE(ration.take(3600, untold));
    EXPECT_EQ(untold, 2u);

    // Through the log: ten lines; the mark counts every report.
    outside_cause packet("OSC");
    for (int i = 0; i < 12; ++i) {
        report_error("bad packet");
    }
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(unseen_outside_reports(), 12u) << "the mark counts every report";
}

}  // namespace
