#pragma once
// Screenshots asked for by mapping-line scripts. A script may ask on every call, and each
// screenshot is a PNG of the output written while the frame waits: at most one a second of frame
// clock is taken, and at most max_per_run in a run. The requests past that are refused; how many
// is told in the log, at most once a second. The operator's own (the menu, the script console)
// are not counted.

#include <cstdint>

class script_screenshot_gate {
public:
    static constexpr int64_t interval_ms = 1000;
    static constexpr uint64_t max_per_run = 1000;

    // Whether a request at the frame time now is taken.
    bool take(int64_t now_ms);

    uint64_t taken_count() const { return taken; }
    uint64_t refused_count() const { return refused; }

private:
    int64_t last_taken = 0;
    bool any_taken = false;
    uint64_t taken = 0;
    uint64_t refused = 0;
    // Refusals not told yet, and when the log last told of some.
    uint64_t untold = 0;
    int64_t last_told = 0;
    bool any_told = false;
    bool told_run_limit = false;
};
