#pragma once
// Whether the main window draws its interface in the next frame. The interface changes when the
// operator works on it (pointer, keys, a paint or size event), when a widget's value, box or label
// changes (remote control, scripts, timers, a show loading), while a picture that can move is
// shown, and with time alone (the clock, the frame rate): a refresh frame (once a second, see
// is_refresh_frame) is drawn whatever happened. Otherwise the window keeps the pixels it shows and its widgets are not drawn: what a
// frame does besides showing the interface (the widgets' ticks, the output, the virtual outputs)
// runs all the same, and picking uses the rectangles of the last drawn frame.

#include <cstdint>

class main_window_damage {
public:
    // Frames are drawn for this long after the last input: widgets go on answering it for a while
    // (highlights, hover time-outs, the caret).
    static constexpr int64_t input_hold_ms = 1000;

    // Input on the main window at now_ms (a steady clock: the frame clock may follow another).
    void note_input(int64_t now_ms);
    // The next frame is drawn (the window was exposed or resized).
    void request() { requested = true; }
    // Decides the frame with the given number: fingerprint is the widgets' (see
    // qel_widgetregistry::state_fingerprint), pictures_moving whether the frame before drew a
    // picture that can change. Keeps what it needs for the next decision.
    bool frame_due(int64_t now_ms, int64_t frame_number, uint64_t fingerprint, bool pictures_moving);

private:
    bool requested = true;
    bool has_input = false;
    int64_t last_input_ms = 0;
    uint64_t last_fingerprint = 0;
};
