#pragma once
// Process-wide values of the frame loop. Each is written by one thread and read by others.

#include <atomic>
#include <cstdint>
#include <string>

// The program's "now" in milliseconds, set once per frame tick.
extern std::atomic<int64_t> frame_time;
extern std::atomic<double> frame_time_real;
// Frames drawn so far.
extern std::atomic<int64_t> drawn_frame_count;
// Client size of the main canvas as last applied by its size handler; 0 until the GL context exists.
extern std::atomic<int> canvas_width;
extern std::atomic<int> canvas_height;
// frame_time at the last mouse event on the main canvas.
extern std::atomic<int64_t> last_pointer_time;
// drawn_frame_count of the last frame that drew a picture able to change from one frame to the
// next (a clip with media, an effect on the output): the main window shows such pictures, so
// while they come it draws its interface every frame.
extern std::atomic<int64_t> moving_picture_frame;
inline void note_moving_picture()
{
    moving_picture_frame = drawn_frame_count.load();
}
// Frames from one refresh frame to the next: the frame rate, so that a refresh comes once a second
// (the main canvas sets it from the rate; 25 until then).
extern std::atomic<int> refresh_period;
inline bool is_refresh_frame(int64_t frame_number)
{
    const int period = refresh_period.load();
    return period <= 1 || frame_number % period == 0;
}
// Passes that keep their picture from frame to frame while their inputs stay the same draw anyway
// in a refresh frame, so that nothing they missed lasts longer than a second.
inline bool kept_picture_refresh_due()
{
    return is_refresh_frame(drawn_frame_count.load());
}

// Set once when the shutdown begins, never cleared.
extern std::atomic<bool> shutting_down;
// Set once a termination signal asked the program to close, just before the open dialogs are
// answered with "cancel"; never cleared.
extern std::atomic<bool> termination_requested;
// The program is on its way out: windows closed now were closed by the shutdown, not by the
// operator, and nothing new should open.
inline bool program_is_closing()
{
    return shutting_down.load() || termination_requested.load();
}
// Set while OnInit runs.
extern std::atomic<bool> starting_up;
// Set by early start-up when the crash marker of the previous run was still there.
extern bool previous_run_crashed;
// Full name of the crash marker; empty when none is kept.
extern std::string crash_marker_path;

// Frames are drawn only while this is false (see qel_frameloop_suspender).
bool frameloop_is_suspended();

// Suspends the frame loop while a modal window is up. Holders are counted, so nested suspenders
// keep the loop suspended until the outermost ends. Only the GUI thread takes and releases it;
// on any other thread the suspender does nothing.
class qel_frameloop_suspender {
public:
    qel_frameloop_suspender();
    ~qel_frameloop_suspender();
    qel_frameloop_suspender(const qel_frameloop_suspender&) = delete;
    qel_frameloop_suspender& operator=(const qel_frameloop_suspender&) = delete;

private:
    bool counted;
};
