// Screenshots asked for by mapping-line scripts: one a second of frame clock, a thousand a run; the
// refused requests are told in the log at most once a second.
#include "control/script_screenshot_gate.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ScriptScreenshotGate, OneASecondAndAThousandARun)
{
    log_capture log;
    script_screenshot_gate gate;
    // A script asking every frame (40 ms) for three seconds, then a clock set back by a sync.
    std::vector<int64_t> taken;
    for (int64_t t = 1000; t < 4000; t += 40) {
        if (gate.take(t)) {
            taken.push_back(t);
        }
    }
    EXPECT_EQ(taken, (std::vector<int64_t>{1000, 2000, 3000}));
    EXPECT_TRUE(gate.take(500)) << "a clock that went back starts the second anew";
    EXPECT_EQ(gate.refused_count(), 75u - 3u);
    // The refusals in a few lines, not one each.
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "qel.makescreenshot - scripts ask for more than one screenshot a second; refused since the "
                        "last note: 1");

    // After the thousandth, none: told once.
    int64_t t = 10000;
    while (gate.taken_count() < script_screenshot_gate::max_per_run) {
        gate.take(t += 1000);
    }
    log.clear();
    EXPECT_FALSE(gate.take(t += 1000));
    EXPECT_FALSE(gate.take(t += 1000));
    EXPECT_EQ(log.texts(wxLOG_Status),
              std::vector<std::string>{"qel.makescreenshot - scripts took 1000 screenshots in this run; further "
                                       "requests of scripts are refused"});
}

}  // namespace
