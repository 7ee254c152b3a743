// The timer device on a clock the test sets (local time is universal time here): which events a
// tick fires as the clock passes seconds, minutes, hours, days, weeks and the sun's rise and set,
// the time warp's virtual clock and its end, and the warp's settings read back.
#include "control/qel_iotimer.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tinyxml.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class event_counter : public qel_iolistener {
public:
    void on_io_event(int32_t a, int32_t b, float value, int32_t kind, int32_t code) override
    {
        EXPECT_EQ(a, 0);
        EXPECT_EQ(value, 0.0f);
        EXPECT_EQ(kind, io_kind_set);
        EXPECT_EQ(code, io_device_timer);
        ++counts[b];
        order.push_back(b);
    }
    std::map<int32_t, int> counts;
    std::vector<int32_t> order;
};

// Milliseconds since 1970 of a universal time.
int64_t utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t)) * 1000;
}

class timer_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void SetUp() override { frame_time = 1000; }
    void TearDown() override
    {
        timer.reset();
        registry.reset();
    }

    // A timer whose lines map the given events (to no widget: the listener sees them).
    void make_timer(int64_t start, const std::vector<int>& mapped)
    {
        now = start;
        timer = std::make_unique<qel_iotimer>([this] { return now; });
        TiXmlElement lines("config0");
        for (int event : mapped) {
            TiXmlElement line("iomapline");
            line.SetAttribute("keyA", 0);
            line.SetAttribute("keyB", event);
            line.SetAttribute("receiver", "/qel/nothing");
            lines.InsertEndChild(line);
        }
        timer->apply_mappings(lines);
        timer->listeners.insert(&events);
    }

    // Ticks every step milliseconds of the clock until it has run on by span.
    void run(int64_t span, int64_t step)
    {
        for (int64_t t = 0; t < span; t += step) {
            now += step;
            timer->tick();
        }
    }

    temp_folder folder{"orvella_iotimer"};
    singleton_ref<qel_config> config;
    std::unique_ptr<qel_widgetregistry> registry = std::make_unique<qel_widgetregistry>();
    event_counter events;
    int64_t now = 0;
    std::unique_ptr<qel_iotimer> timer;
};

TEST_F(timer_test, event_names_read_back_exactly)
{
    make_timer(utc(2024, 6, 1, 10, 0, 0), {});
    EXPECT_EQ(timer->list_event_names(),
              (std::vector<std::string>{"century", "daily", "hourly", "minutely", "monthly", "secondly", "sunrise",
                                        "sunset", "system start", "warp start", "weekly", "yearly"}));
    for (int n = 0; n <= 11; ++n) {
        EXPECT_EQ(timer->parse_event_name(timer->event_name(0, n)), std::make_pair(0, n));
    }
    EXPECT_EQ(timer->event_name(-33, -33), "---");
    EXPECT_EQ(timer->event_name(0, 12), "---");
    EXPECT_EQ(timer->parse_event_name("Sunrise"), std::make_pair(-33, -33));
}

TEST_F(timer_test, an_event_two_seconds_ahead_fires_once_and_unmapped_events_enter_nothing)
{
    // Noon, the daily time, is two seconds ahead.
    make_timer(utc(2024, 6, 3, 11, 59, 58), {timer_minutely, timer_daily, timer_system_start});
    run(4000, 250);
    EXPECT_EQ(events.counts[timer_minutely], 1);
    EXPECT_EQ(events.counts[timer_daily], 1);
    // Seconds and hours passed too, but nothing maps them.
    EXPECT_EQ(events.counts.count(timer_secondly), 0u);
    EXPECT_EQ(events.counts.count(timer_hourly), 0u);
    EXPECT_FALSE(timer->fire_event(timer_secondly));

    EXPECT_TRUE(timer->fire_event(timer_system_start));
    timer->tick();
    EXPECT_EQ(events.counts[timer_system_start], 1);
}

TEST_F(timer_test, midnight_fires_the_seconds_minutes_hours_and_a_new_week_in_one_tick)
{
    // Sunday to Monday; the daily time is later in the day.
    make_timer(utc(2024, 6, 2, 23, 59, 59), {timer_secondly, timer_minutely, timer_hourly, timer_daily, timer_weekly,
                                             timer_monthly});
    run(1000, 1000);
    EXPECT_EQ(events.order, (std::vector<int32_t>{timer_secondly, timer_minutely, timer_hourly, timer_weekly}));
}

TEST_F(timer_test, the_daily_time_is_compared_by_hour_and_minute_apart)
{
    config->set_string("/windows/misc/", "timer_daily_triggertime", "12:30");
    // Started at 13:10 with the daily event still armed: it waits for minute 30.
    make_timer(utc(2024, 6, 3, 13, 10, 0), {timer_daily});
    run(19 * 60000, 60000);
    EXPECT_EQ(events.counts[timer_daily], 0);
    run(60000, 60000);
    EXPECT_EQ(events.counts[timer_daily], 1);
    // Once a day: the next day at 12:30.
    run(23 * 3600000 - 60000, 60000);
    EXPECT_EQ(events.counts[timer_daily], 1);
    run(60000, 60000);
    EXPECT_EQ(events.counts[timer_daily], 2);

    // A time that does not read keeps the event armed and silent.
    config->set_string("/windows/misc/", "timer_daily_triggertime", "noon");
    run(2 * 86400000, 3600000);
    EXPECT_EQ(events.counts[timer_daily], 2);
}

TEST_F(timer_test, a_warp_from_a_date_runs_the_virtual_clock_for_its_count_of_events)
{
    config->set_int("/io/dialog_timewarp", "starttimetype", 1);
    config->set_int("/io/dialog_timewarp", "startdate", static_cast<int>(utc(2024, 6, 1, 15, 20, 0) / 1000));
    config->set_string("/io/dialog_timewarp", "starttime", "23:59:59");
    config->set_string("/io/dialog_timewarp", "warpspeed", "60.0 (1sec ~ 1min)");
    config->set_string("/io/dialog_timewarp", "stepcount", "3");
    config->set_int("/io/dialog_timewarp", "steptype", 0);
    make_timer(utc(2024, 9, 9, 9, 9, 9), {timer_hourly});
    timer->start_timewarp();
    EXPECT_TRUE(is_timewarp_running());
    // One second before the start time.
    EXPECT_EQ(get_timewarp_now(), utc(2024, 6, 1, 23, 59, 58));

    // A real second per frame is a virtual minute.
    frame_time += 1000;
    timer->tick();
    EXPECT_EQ(events.counts[timer_hourly], 1);
    EXPECT_EQ(get_timewarp_date_text(), "2024-06-02");
    EXPECT_EQ(get_timewarp_time_text(), "00:00:58");
    // Playlist conditions test the warped time.
    EXPECT_EQ(io_timer_now_ms(), get_timewarp_now());
    for (int minute = 2; minute <= 200 && is_timewarp_running(); ++minute) {
        frame_time += 1000;
        timer->tick();
    }
    // The third hour ends the warp: the texts empty, the clock real again.
    EXPECT_EQ(events.counts[timer_hourly], 3);
    EXPECT_FALSE(is_timewarp_running());
    EXPECT_EQ(get_timewarp_date_text(), "");
    EXPECT_EQ(get_timewarp_now(), utc(2024, 9, 9, 9, 9, 9));
    // Without a warp they test the real clock.
    const int64_t real = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(double(io_timer_now_ms()), double(real), 60000.0);
}

TEST_F(timer_test, a_warp_counted_in_real_seconds_ends_after_them_and_the_next_tick_is_real)
{
    config->set_int("/io/dialog_timewarp", "starttimetype", 0);
    config->set_string("/io/dialog_timewarp", "warpspeed", "10.0");
    config->set_string("/io/dialog_timewarp", "stepcount", "10");
    config->set_int("/io/dialog_timewarp", "steptype", 1);
    const int64_t start = utc(2024, 6, 3, 8, 0, 0);
    make_timer(start, {});
    timer->start_timewarp();
    frame_time += 10000;
    timer->tick();
    EXPECT_TRUE(is_timewarp_running());
    EXPECT_EQ(get_timewarp_now(), start + 100000);
    frame_time += 1;
    timer->tick();
    // This tick still ran warped.
    EXPECT_FALSE(is_timewarp_running());
    EXPECT_EQ(get_timewarp_now(), start + 100010);
    timer->tick();
    EXPECT_EQ(get_timewarp_now(), start);

    // The same menu entry stops a running warp.
    timer->start_timewarp();
    EXPECT_TRUE(is_timewarp_running());
    timer->start_timewarp();
    EXPECT_FALSE(is_timewarp_running());
}

TEST_F(timer_test, unreadable_warp_settings_are_reported_and_start_nothing)
{
    log_capture log;
    make_timer(utc(2024, 6, 3, 8, 0, 0), {timer_warp_start});
    config->set_string("/io/dialog_timewarp", "warpspeed", "fast");
    timer->start_timewarp();
    config->set_string("/io/dialog_timewarp", "warpspeed", "10.0");
    config->set_string("/io/dialog_timewarp", "stepcount", "ten");
    timer->start_timewarp();
    timer->tick();
    EXPECT_EQ(log.texts(wxLOG_Error), (std::vector<std::string>{"Error: Cannot read warp speed, try eg. 10.0",
                                                                "Error: Cannot read  step count, try eg. 10"}));
    EXPECT_FALSE(is_timewarp_running());
    EXPECT_EQ(events.counts.count(timer_warp_start), 0u);

    // "Do only warps": without a warp the timer does nothing at all.
    timer->do_only_warps = true;
    timer->fire_event(timer_warp_start);
    timer->tick();
    EXPECT_EQ(events.counts.count(timer_warp_start), 0u);
}

TEST_F(timer_test, sunrise_and_sunset_fire_once_a_day_widened_by_the_offset)
{
    // The default place, 52.5 N 13.5 E, on 21 June 2010: up from 02:43 until 19:33 universal time.
    struct day_case {
        int offset;
        const char* latitude;
        int rises;
        int64_t rise, set;
    };
    const day_case cases[] = {
        {0, "52.5", 1, utc(2010, 6, 21, 2, 43, 0), utc(2010, 6, 21, 19, 33, 0)},
        {30, "north", 1, utc(2010, 6, 21, 2, 13, 0), utc(2010, 6, 21, 20, 3, 0)},
        // The sun stays up all day.
        {0, "78", 0, 0, 0},
    };
    for (const day_case& c : cases) {
        config->set_int("/windows/misc/", "suntimes_trigger_offset", c.offset);
        config->set_string("/windows/misc/", "latitude", c.latitude);
        events.counts.clear();
        make_timer(utc(2010, 6, 21, 0, 0, 0), {timer_sunrise, timer_sunset});
        std::vector<int64_t> changes;
        for (int minute = 0; minute < 24 * 60 - 1; ++minute) {
            const size_t before = events.order.size();
            run(60000, 60000);
            if (events.order.size() != before) {
                changes.push_back(now);
            }
        }
        EXPECT_EQ(events.counts[timer_sunrise], c.rises) << c.latitude;
        EXPECT_EQ(events.counts[timer_sunset], c.rises) << c.latitude;
        if (c.rises == 1) {
            ASSERT_EQ(changes.size(), 2u);
            EXPECT_EQ(changes[0], c.rise) << c.offset;
            EXPECT_EQ(changes[1], c.set) << c.offset;
        }
        events.order.clear();
        timer.reset();
    }
}

}  // namespace
