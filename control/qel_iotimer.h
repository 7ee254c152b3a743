#pragma once
// The timer device: the passing of clock time as IO events (a new second, minute, hour, day at a
// set time of day, week, month, year and century; sunrise and sunset at a set place; program start
// and the start of a time warp). Key A is always 0, key B the event number.
//
// The time warp replaces the timer's clock by a virtual one that starts at a chosen date and time
// (or now) and runs faster by a chosen factor, for a chosen number of events or seconds, so that a
// show with timed events can be tried out in little time. The warp state is the program's, not
// the device's: one warp whatever timer exists.
//
// Settings: "latitude", "longitude", "suntimes_trigger_offset" and "timer_daily_triggertime" under
// "/windows/misc/"; the warp's under "/io/dialog_timewarp" (control/README.md). GUI thread only.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class wxWindow;

// Event numbers (key B).
enum qel_timer_event : int32_t {
    timer_secondly = 0,
    timer_minutely = 1,
    timer_hourly = 2,
    timer_daily = 3,
    timer_weekly = 4,
    timer_monthly = 5,
    timer_yearly = 6,
    timer_century = 7,
    timer_sunrise = 8,
    timer_sunset = 9,
    timer_warp_start = 10,
    timer_system_start = 11,
};

class qel_iotimer : public qel_iobase, public process_wide<qel_iotimer> {
public:
    // Milliseconds since 1970 on the real clock.
    using wall_clock = std::function<int64_t()>;

    // The real clock unless another is given (tests). Stops any warp (the warp state is reset to
    // the present) and arms "daily".
    explicit qel_iotimer(wall_clock clock = wall_clock());
    ~qel_iotimer() override = default;

    // Every event name, in byte order.
    std::vector<std::string> list_event_names() override;
    std::string type_name() const override { return "Timer"; }
    // The name of event key B; "---" for none. Key A is not looked at.
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    // (0, number) for a name of the table, compared exactly; else (-33, -33).
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;
    // Compares the (real or warped) time with the last tick's and fires what changed, then
    // applies the events. With "Do only warps" checked and no warp running it does nothing at all.
    void tick() override;

    // Enters event n (value 0, kind set) when a mapping line exists for it; whether it did.
    bool fire_event(int event_number);

    // The menu's "Run Time Warp": starts a warp from the settings under "/io/dialog_timewarp", or
    // stops the running one. A speed or count that does not read is reported and starts nothing.
    void start_timewarp();
    // The menu's "Stop Time Warp": no warp, the clock back to the present.
    void reset_timewarp();
    // The menu's "Define Time Warp": the setup dialog, filled from the settings and stored on OK.
    void edit_timewarp_settings(wxWindow* parent);

    // 1 when the sun is up at the local time t (ms since 1970) at the set place, widened by the
    // set offset; else 0.
    int is_sun_up(int64_t t) const;

    // The main menu's check entry "Do only warps" (kept by the main frame).
    std::atomic<bool> do_only_warps{false};

private:
    // The real clock now, whole seconds, in ms.
    int64_t real_now() const;

    wall_clock clock;
    std::map<std::string, int32_t> numbers_by_name;
    std::map<int32_t, std::string> names_by_number;
};

// Fires "system start" on the program's timer device, when there is one.
void fire_system_start();

// The warp as others show it (the playlist shows the virtual date and time while a warp runs):
// "%Y-%m-%d" and "%H:%M:%S" of the virtual clock, empty while no warp has run since the last reset.
std::string get_timewarp_date_text();
std::string get_timewarp_time_text();
// The time the timer compared against last, ms since 1970.
int64_t get_timewarp_now();
bool is_timewarp_running();
// The IO timer's current time, ms since 1970, as playlist conditions test it: the warped time
// while a warp runs, else the real clock.
int64_t io_timer_now_ms();

// The broken-down local time of t (ms since 1970).
std::tm local_time_of(int64_t t);
