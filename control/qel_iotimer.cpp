/*
 * Turns the passing of time into IO events. Each tick breaks the current and the last processed
 * instant into local time and fires an event for each calendar field that differs, plus a daily
 * trigger time and the changes of the sun's state. A time warp replaces the real clock by a
 * virtual one that runs from a reference instant at a chosen speed; its state is shared by the
 * whole program through warp(). start_timewarp sets that state up from the settings, tick advances
 * and ends it, and reset_timewarp returns to real time. The free functions at the end let other
 * code read the warped time.
 */
#include "control/qel_iotimer.h"

#include "control/sun_times.h"
#include "dialogs/qel_dialog_timewarp.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/timespan.h"

#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// The position is the event number, used as key B, so the order must match the timer_ constants
// that tick fires.
const char* const timer_event_names[] = {"secondly", "minutely",   "hourly",  "daily",   "weekly",     "monthly",
                                         "yearly",   "century",    "sunrise", "sunset",  "warp start", "system start"};

const char* const misc_path = "/windows/misc/";
const char* const warp_path = "/io/dialog_timewarp";

// The program's one warp, whatever timer device exists.
struct qel_timewarp_state {
    int64_t last_processed = 0;  // ms since 1970
    int64_t reference = 0;       // origin of the virtual clock, ms since 1970
    // Frame clock (ms) at the start of the warp; elapsed time is measured from here.
    int64_t start_frame_time = 0;
    // Virtual milliseconds per millisecond of the frame clock: at 60 a second lasts a minute.
    double warp_speed = 1.0;
    // What remaining counts: 0 ticks in which a mapped event fired, 1 real seconds, 2 virtual
    // seconds.
    int step_type = 0;
    // Above 0 while a warp runs. Only step type 0 counts it down; with the other two it keeps the
    // limit until that has passed, then drops to 0.
    int32_t remaining = 0;
    // True until the daily event has had its turn; a change of day sets it again.
    bool daily_pending = true;
    // 1 with the sun up, 0 with it down, as is_sun_up returns it.
    int last_sun_state = 0;
    std::string date_text;
    std::string time_text;
};

qel_timewarp_state& warp()
{
    static qel_timewarp_state state;
    return state;
}

const locale_t& c_numbers()
{
    // Gives a decimal point whatever the user's locale; under one with a decimal comma, plain
    // strtod would stop at the point of "52.5". Made once and kept.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The whole text as a number in the "C" locale, blanks around it allowed.
bool read_number(const std::string& text, double& number)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // Cleared first, because strtod_l sets errno on an error but does not reset it on success.
    errno = 0;
    const double parsed = strtod_l(start, &end, c_numbers());
    // Refuses text without a number, values out of range, and the "inf" and "nan" that strtod
    // accepts. The caller's number is untouched on failure.
    if (end == start || errno == ERANGE || !std::isfinite(parsed)) {
        return false;
    }
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    number = parsed;
    return true;
}

// The whole text as a base-10 integer in int range, blanks around it allowed.
bool read_integer(const std::string& text, int32_t& number)
{
    // Trims the blanks before parsing: " 10 " has its first digit at 1 and its last at 2, which
    // gives "10".
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos) {
        return false;
    }
    return parse_io_number(text.substr(first, last - first + 1), number);
}

// Two defaults for two cases: default_text stands in for a missing setting, fallback for one that
// does not read as a number.
double setting_number(const char* key, const char* default_text, double fallback)
{
    wxString text;
    {
        singleton_ref<qel_config> config;
        text = config->get_string(misc_path, key, default_text);
    }
    double number = fallback;
    return read_number(text.utf8_string(), number) ? number : fallback;
}

std::string format_time(int64_t t, const char* format)
{
    const std::tm local = local_time_of(t);
    char text[64];
    // A result too long for the buffer gives length 0 and so an empty string.
    const size_t length = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, length);
}

// ISO 8601 week number, which changes on Mondays. It needs the weekday and day of the year in
// local, as local_time_of fills them.
int iso_week(const std::tm& local)
{
    char text[8];
    std::strftime(text, sizeof(text), "%V", &local);
    return std::atoi(text);
}

// Local midnight of the day of t (seconds since 1970).
int64_t local_midnight(int64_t seconds)
{
    std::tm local = local_time_of(seconds * 1000);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time holds at midnight; on the day of a change it can
    // differ from the time of day passed in.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

}  // namespace

// Rounds down to the second rather than towards zero: -1 ms becomes second -1, where plain
// division would give 0, and -1000 ms also stays at -1.
std::tm local_time_of(int64_t t)
{
    // Whole seconds, also before 1970.
    const int64_t seconds = t >= 0 ? t / 1000 : -((-t + 999) / 1000);
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

qel_iotimer::qel_iotimer(wall_clock given) : qel_iobase("timermappings"), clock(std::move(given))
{
    if (!clock) {
        // Without a given clock the system clock is used, in ms since 1970.
        clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    for (int32_t n = 0; n < static_cast<int32_t>(std::size(timer_event_names)); ++n) {
        numbers_by_name[timer_event_names[n]] = n;
    }
    for (const auto& item : numbers_by_name) {
        names_by_number[item.second] = item.first;
    }
    // Needs the clock set above. The warp state belongs to the program, so building a device also
    // ends a running warp, and time before this moment fires nothing.
    reset_timewarp();
    // A start after the trigger time still gets its daily event: with "12:00" and a start at
    // 15:30, the first tick fires it.
    warp().daily_pending = true;
}

int64_t qel_iotimer::real_now() const
{
    const int64_t t = clock();
    // Cuts to the whole second, downwards also for negative times: 1234 becomes 1000, and -1500
    // has the remainder 500 and becomes -2000.
    return t - ((t % 1000) + 1000) % 1000;
}

std::vector<std::string> qel_iotimer::list_event_names()
{
    std::vector<std::string> names;
    for (const auto& item : numbers_by_name) {
        names.push_back(item.first);
    }
    return names;
}

std::string qel_iotimer::event_name(int32_t key_a, int32_t key_b) const
{
    if (key_a == io_no_key && key_b == io_no_key) {
        return "---";
    }
    const auto found = names_by_number.find(key_b);
    return found == names_by_number.end() ? "---" : found->second;
}

// An unknown name, "---" included, gives the pair that event_name shows as "---".
std::pair<int32_t, int32_t> qel_iotimer::parse_event_name(const std::string& name) const
{
    const auto found = numbers_by_name.find(name);
    if (found == numbers_by_name.end()) {
        return {io_no_key, io_no_key};
    }
    return {0, found->second};
}

// Returns whether anything is mapped to the event; tick relies on this to count the steps of a
// warp.
bool qel_iotimer::fire_event(int event_number)
{
    if (!has_mapping(0, event_number)) {
        return false;
    }
    enter_event(0, event_number, 0.0f, io_kind_set, io_device_timer);
    return true;
}

void qel_iotimer::tick()
{
    qel_timewarp_state& state = warp();
    // last_processed stays where it is here, so when real time counts again the first comparison
    // is with that older instant.
    if (state.remaining == 0 && do_only_warps.load()) {
        return;
    }
    int64_t now = real_now();
    // Kept from before the limit check, so the tick that ends the warp still works on virtual
    // time.
    const bool warping = state.remaining > 0;
    if (warping) {
        const float real_elapsed = static_cast<float>(frame_time.load() - state.start_frame_time);
        const float simulated = static_cast<float>(real_elapsed * state.warp_speed);
        // The limit must be exceeded: a count of 10 ends type 1 after more than 10000 ms of frame
        // time, and type 2 at speed 60 after about 167 ms.
        if ((state.step_type == 1 && static_cast<float>(state.remaining) * 1000.0f < real_elapsed) ||
            (state.step_type == 2 && static_cast<float>(state.remaining) * 1000.0f < simulated)) {
            // No reset: from the next tick on the clock is real again and compares against the
            // last warped time.
            state.remaining = 0;
        }
        // Always worked out from the reference, so rounding does not add up from tick to tick. At
        // speed 60, 2500 ms of frame time put the virtual clock 150 seconds on.
        now = state.reference + static_cast<int64_t>(simulated);
        state.date_text = format_time(now, "%Y-%m-%d");
        state.time_text = format_time(now, "%H:%M:%S");
    }

    const std::tm current = local_time_of(now);
    // Fields are compared, not durations, so a jump fires each event at most once: from 10:59:59
    // to 11:03:00 gives one secondly, one minutely and one hourly event.
    const std::tm last = local_time_of(state.last_processed);
    int fired = 0;
    const auto fire = [this, &fired](int32_t event) {
        if (fire_event(event)) {
            ++fired;
        }
    };
    if (current.tm_sec != last.tm_sec) {
        fire(timer_secondly);
    }
    if (current.tm_min != last.tm_min) {
        fire(timer_minutely);
    }
    if (current.tm_hour != last.tm_hour) {
        fire(timer_hourly);
    }
    if (current.tm_mday != last.tm_mday) {
        state.daily_pending = true;
    }
    if (state.daily_pending) {
        wxString trigger;
        {
            // Read anew on each tick while the event is pending, so a changed trigger time counts
            // at once. A text that does not parse leaves the event pending.
            singleton_ref<qel_config> config;
            trigger = config->get_string(misc_path, "timer_daily_triggertime", "12:00");
        }
        const std::string text = trigger.utf8_string();
        const size_t colon = text.find(':');
        int32_t hour = 0;
        int32_t minute = 0;
        if (parse_io_number(text.substr(0, colon), hour) &&
            parse_io_number(colon == std::string::npos ? std::string() : text.substr(colon + 1), minute) &&
            current.tm_hour >= hour && current.tm_min >= minute) {
            fire(timer_daily);
            // Settled for the day even if nothing is mapped to the event.
            state.daily_pending = false;
        }
    }
    if (iso_week(current) != iso_week(last)) {
        fire(timer_weekly);
    }
    if (current.tm_mon != last.tm_mon) {
        fire(timer_monthly);
    }
    if (current.tm_year != last.tm_year) {
        fire(timer_yearly);
    }
    // Goes by the hundreds of the year, so the century turns from 1999 to 2000.
    if ((current.tm_year + 1900) / 100 != (last.tm_year + 1900) / 100) {
        fire(timer_century);
    }
    // The sun's state goes by the minute: it is worked out again when the minute turns (a changed
    // place or offset counts from the next minute on).
    const bool new_minute = current.tm_min != last.tm_min || current.tm_hour != last.tm_hour ||
                            current.tm_yday != last.tm_yday || current.tm_year != last.tm_year;
    if (new_minute) {
        const int sun = is_sun_up(now);
        if (sun != state.last_sun_state) {
            fire(sun == 1 ? timer_sunrise : timer_sunset);
            // Stored even without a mapping, so one change is not found again a minute later.
            state.last_sun_state = sun;
        }
    }
    state.last_processed = now;

    // A tick is one step however many events it fired, and ticks without a mapped event are free.
    // At the end the reset takes real time as the new base, so the jump back fires nothing.
    if (warping && state.remaining > 0 && state.step_type == 0 && fired > 0) {
        --state.remaining;
        if (state.remaining == 0) {
            reset_timewarp();
        }
    }
    // Comes last so that the events entered above are handled in this same tick.
    qel_iobase::tick();
}

// Works out the sun's times for the local date of t at the configured place and returns 1 if t
// lies between them, both ends included. Days without a rise or set are answered before any times
// are used.
int qel_iotimer::is_sun_up(int64_t t) const
{
    const double latitude = setting_number("latitude", "52.5", 52.5);
    const double longitude = setting_number("longitude", "13.5", 13.5);
    int offset = 0;
    {
        singleton_ref<qel_config> config;
        offset = config->get_int(misc_path, "suntimes_trigger_offset", 0);
    }
    const std::tm local = local_time_of(t);
    double rise = 0.0;
    double set = 0.0;
    const int kind = sun_rise_set(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, longitude, latitude,
                                  sun_refraction_altitude, rise, set);
    if (kind == 1) {
        return 1;
    }
    if (kind == -1) {
        return 0;
    }
    // Whole hours between local time and universal time, on the real clock also during a warp.
    const double zone = static_cast<double>(local_time_of(clock()).tm_gmtoff / 3600);
    // A positive offset (minutes) lengthens the day at both ends. With a rise at 4.5 h universal
    // time, zone 2 and offset 10, the day begins at minute 380, 06:20; a set at 18.0 h gives
    // minute 1210, 20:10.
    const double rise_minutes = (rise + zone) * 60.0 - offset;
    const double set_minutes = (set + zone) * 60.0 + offset;
    const double m = local.tm_hour * 60.0 + local.tm_min;
    // Put in order because the zone and offset can bring the set before the rise.
    const double low = std::min(rise_minutes, set_minutes);
    const double high = std::max(rise_minutes, set_minutes);
    return m >= low && m <= high ? 1 : 0;
}

void qel_iotimer::start_timewarp()
{
    qel_timewarp_state& state = warp();
    // Works as a switch: a call during a warp stops it and starts no new one.
    if (state.remaining > 0) {
        reset_timewarp();
        return;
    }
    int step_type = 0;
    int start_type = 0;
    wxString speed_text;
    wxString count_text;
    {
        singleton_ref<qel_config> config;
        step_type = config->get_int(warp_path, "steptype", 0);
        start_type = config->get_int(warp_path, "starttimetype", 0);
        speed_text = config->get_string(warp_path, "warpspeed", "10.0");
        count_text = config->get_string(warp_path, "stepcount", "10");
    }
    state.step_type = step_type;
    // The speed is the number before the first blank: "60.0 (1sec ~ 1min)" runs at 60.
    std::string speed_part = speed_text.utf8_string();
    speed_part = speed_part.substr(0, speed_part.find(' '));
    double speed = 0.0;
    if (!read_number(speed_part, speed)) {
        report_error("Error: Cannot read warp speed, try eg. 10.0");
        // remaining is still 0 here, so an unreadable setting leaves real time running.
        return;
    }
    int32_t count = 0;
    if (!read_integer(count_text.utf8_string(), count)) {
        report_error("Error: Cannot read  step count, try eg. 10");
        return;
    }
    state.warp_speed = speed;
    // A count below 1 runs no warp.
    state.remaining = count > 0 ? count : 0;
    state.start_frame_time = frame_time.load();
    if (start_type != 0) {
        const int64_t now_seconds = real_now() / 1000;
        wxString start_time;
        int start_date = 0;
        {
            singleton_ref<qel_config> config;
            const int fallback = now_seconds >= 0 && now_seconds <= INT_MAX ? static_cast<int>(now_seconds) : -1;
            start_date = config->get_int(warp_path, "startdate", fallback);
            start_time = config->get_string(warp_path, "starttime", "00:00:00");
        }
        // The stored date only picks the day. With "06:00:00" the warp starts at 05:59:59 of that
        // day, and reaching 06:00:00 turns second, minute and hour together.
        const wxTimeSpan span = parse_timespan(start_time);
        // One second before the start, so that the events of the start instant fire once the
        // warp reaches it.
        const int64_t start =
            (local_midnight(start_date) + span.GetSeconds().GetValue() - 1) * 1000;
        // The start day may have its daily event even if today's has already fired.
        state.daily_pending = true;
        state.last_processed = start;
        state.reference = start;
    } else {
        state.last_processed = real_now();
        state.reference = state.last_processed;
    }
    fire_event(timer_warp_start);
}

// Ends a warp and takes the real time as the new base of comparison, so the gap between virtual
// and real time fires no events. daily_pending is left alone.
void qel_iotimer::reset_timewarp()
{
    qel_timewarp_state& state = warp();
    state.remaining = 0;
    state.date_text.clear();
    state.time_text.clear();
    state.last_processed = real_now();
    state.reference = state.last_processed;
    // Taken from the real time, so the next tick does not report a sun state that already holds as
    // a change.
    state.last_sun_state = is_sun_up(state.last_processed);
}

void qel_iotimer::edit_timewarp_settings(wxWindow* parent)
{
    qel_dialog_timewarp dialog(parent, _("Time Warp Setup"));
    {
        singleton_ref<qel_config> config;
        dialog.start_type()->SetSelection(config->get_int(warp_path, "starttimetype", 0) == 0 ? 0 : 1);
        qel_dialog_timewarp::show_combo_text(dialog.speed_box(), config->get_string(warp_path, "warpspeed", "10.0"));
        qel_dialog_timewarp::show_combo_text(dialog.count_box(), config->get_string(warp_path, "stepcount", "10"));
        const int step_type = config->get_int(warp_path, "steptype", 0);
        // A stored value outside 0 to 2 shows the first unit instead of an invalid selection.
        dialog.unit_choice()->SetSelection(step_type >= 0 && step_type <= 2 ? step_type : 0);
        dialog.time_field()->ChangeValue(config->get_string(warp_path, "starttime", "00:00:00"));
        const int64_t now_seconds = real_now() / 1000;
        const int fallback = now_seconds >= 0 && now_seconds <= INT_MAX - 1 ? static_cast<int>(now_seconds) : -1;
        const int start_date = config->get_int(warp_path, "startdate", fallback);
        // A negative date means none was stored, and the calendar keeps the date it opened with.
        if (start_date >= 0) {
            dialog.calendar()->SetDate(wxDateTime(static_cast<wxLongLong>(start_date) * 1000));
        }
    }
    dialog.refresh_start_controls();
    // Leaving the dialog any other way saves nothing.
    if (dialog.ShowModal() != qel_dialog_timewarp::ok_id) {
        return;
    }
    singleton_ref<qel_config> config;
    config->set_int(warp_path, "starttimetype", dialog.start_type()->GetSelection());
    const wxDateTime date = dialog.calendar()->GetDate();
    // Stored in seconds; start_timewarp goes back to that day's local midnight. A running warp is
    // not changed, since the settings are read when one starts.
    config->set_int(warp_path, "startdate",
                    date.IsValid() ? static_cast<int>(date.GetValue().GetValue() / 1000) : -1);
    config->set_int(warp_path, "steptype", dialog.unit_choice()->GetSelection());
    config->set_string(warp_path, "warpspeed", dialog.speed_box()->GetValue());
    config->set_string(warp_path, "stepcount", dialog.count_box()->GetValue());
    config->set_string(warp_path, "starttime", dialog.time_field()->GetValue());
}

// Does nothing while no timer device exists.
void fire_system_start()
{
    if (qel_iotimer* timer = qel_iotimer::instance()) {
        timer->fire_event(timer_system_start);
    }
}

std::string get_timewarp_date_text()
{
    return warp().date_text;
}

std::string get_timewarp_time_text()
{
    return warp().time_text;
}

// The instant of the last processed tick: virtual during a warp, otherwise real time in whole
// seconds.
int64_t get_timewarp_now()
{
    return warp().last_processed;
}

bool is_timewarp_running()
{
    return warp().remaining > 0;
}

int64_t io_timer_now_ms()
{
    // During a warp the time stands still between ticks; without one it comes straight from the
    // system clock with its milliseconds, not from a clock given to the device.
    if (is_timewarp_running()) {
        return get_timewarp_now();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
