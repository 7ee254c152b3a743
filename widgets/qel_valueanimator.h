#pragma once
// Moves a widget's value over time along one of nine curves, measured in milliseconds of frame
// time. A widget gets its animator from qel_widget::get_animator, and its tick sets the value to
// evaluate() every frame while the curve type is not 0. GUI thread only.
//
// Curve types (start (t, v, c, d, e, type): start time t, start value v, parameter c, duration d,
// amount e):
//   0 not running
//   1 holds v, jumps to c at the end        2 holds v, jumps to 1 - c at the end
//   3 ramps from v to e                     4 ramps by e, clamped to 0..1
//   5 ramps by e, wrapping around 0..1      6 ping-pong by e, carried on over repeated starts
//   7 ramps from v to e with a little noise 8 a random value every frame, e at the end

#include <cstdint>

class qel_valueanimator {
public:
    // Starts a run at frame time t (ms) from the value v; see the curve types above. A type above
    // 8 keeps the previous end value.
    void start(double t, double v, double c, double d, double e, int type);
    // The value at the current frame time, 0..1. From the end time on the run is over (curve type
    // 0) and the end value is returned unclamped.
    double evaluate();
    // The same at a given frame time in milliseconds.
    double evaluate_at(int64_t now);

    // v rising from 0 to 1, falling back to 0, rising again, and so on: the fractional part of v
    // while its whole part is even, 1 minus it while odd.
    static double ping_pong(double v);

    // Fields; all start at 0. Times are frame times in milliseconds.
    double start_value = 0.0;
    double start_time = 0.0;
    double parameter = 0.0;      // c
    double amount = 0.0;         // e
    double duration = 0.0;       // d
    int32_t curve_type = 0;      // 0: not running
    int32_t count = 0;           // starts since the last reset
    double base_value = 0.0;     // the start value at the last reset
    double last_amount = 0.0;    // e of the last reset
    double last_duration = 0.0;  // d of the last reset
    double end_time = 0.0;
    double end_value = 0.0;
};
