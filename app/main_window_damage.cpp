/*
 * Decides frame by frame whether the interface is drawn, from what it remembers between calls.
 */
#include "app/main_window_damage.h"

#include "shell/frame_values.h"

void main_window_damage::note_input(int64_t now_ms)
{
    has_input = true;
    last_input_ms = now_ms;
}

bool main_window_damage::frame_due(int64_t now_ms, int64_t frame_number, uint64_t fingerprint, bool pictures_moving)
{
    const bool changed = fingerprint != last_fingerprint;
    last_fingerprint = fingerprint;
    const bool recent_input = has_input && now_ms - last_input_ms < input_hold_ms;
    const bool due = requested || changed || pictures_moving || recent_input || is_refresh_frame(frame_number);
    // Cleared only after due has read it, so one request pays for one frame.
    requested = false;
    return due;
}
