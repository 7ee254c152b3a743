#pragma once
// What the OSC hub's time signal and "/qel/sync" need of the frame clock, which the main canvas
// of the application keeps. Filled at start (app/program_seams.cpp); while it is empty the hub
// neither sends nor follows time.
//
// Following: the clock takes a time as the time of its next frame and holds it against its own
// clock for 250 frame-timer ticks. A tick without a newer time runs on from the last one at the
// pace of the own clock, so a server whose master falls silent keeps playing; once the hold has
// run out it goes on with its own clock from where the followed time had brought it.

#include "shell/qel_seam.h"

#include <cstdint>

class osc_frame_clock {
public:
    virtual ~osc_frame_clock() = default;

    // Any thread: the next frame is drawn at t (milliseconds); the hold starts again at 250 ticks.
    virtual void follow_time(int64_t t) = 0;
    // Ticks left of the hold; 0 while the clock runs on its own.
    virtual int hold_count() const = 0;
    // Milliseconds since the main canvas started its stopwatch.
    virtual int64_t stopwatch_ms() const = 0;
};

extern qel_seam<osc_frame_clock> osc_frame_clock_seam;
