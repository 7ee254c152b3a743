#include "shell/cpu_usage.h"

#include "platform/process_cpu_time.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace {

// Feeds the meter a scripted series of readings; nothing stands for a failed read.
struct scripted_readings {
    std::deque<std::optional<CCpuUsage::sample>> readings;
    CCpuUsage::sample_source source()
    {
        return [this]() {
            std::optional<CCpuUsage::sample> next = readings.front();
            readings.pop_front();
            return next;
        };
    }
};

constexpr uint64_t ms = 1000000;  // nanoseconds

TEST(CpuUsage, PercentOfOneProcessorBetweenCalls)
{
    scripted_readings script;
    script.readings = {
        CCpuUsage::sample{5000 * ms, 1000 * ms},  // first call: 0 whatever was used before
        CCpuUsage::sample{5500 * ms, 2000 * ms},  // half a processor
        CCpuUsage::sample{7000 * ms, 3000 * ms},  // one and a half processors: no upper clamp
        CCpuUsage::sample{6000 * ms, 4000 * ms},  // a counter that went back: never below 0
        CCpuUsage::sample{6299 * ms, 4300 * ms},  // 99.7 is truncated, not rounded
    };
    CCpuUsage meter(script.source());
    EXPECT_EQ(meter.get_cpu_usage(), 0);
    EXPECT_EQ(meter.get_cpu_usage(), 50);
    EXPECT_EQ(meter.get_cpu_usage(), 150);
    EXPECT_EQ(meter.get_cpu_usage(), 0);
    EXPECT_EQ(meter.get_cpu_usage(), 99);
}

TEST(CpuUsage, FailedReadIsUnknownAndDoesNotEnterTheFigure)
{
    scripted_readings script;
    script.readings = {
        std::nullopt,                             // failed first read: unknown, still the first call
        CCpuUsage::sample{1000 * ms, 1000 * ms},  // the real first reading
        std::nullopt,
        CCpuUsage::sample{1250 * ms, 1000 * ms},  // no time passed since the last good reading
        CCpuUsage::sample{1500 * ms, 2000 * ms},  // measured from the last good reading
    };
    CCpuUsage meter(script.source());
    EXPECT_EQ(meter.get_cpu_usage(), std::nullopt);
    EXPECT_EQ(meter.get_cpu_usage(), 0);
    EXPECT_EQ(meter.get_cpu_usage(), std::nullopt);
    EXPECT_EQ(meter.get_cpu_usage(), std::nullopt);
    EXPECT_EQ(meter.get_cpu_usage(), 50);

    EXPECT_EQ(cpu_usage_text(std::nullopt), "unknown");
    EXPECT_EQ(cpu_usage_text(42), "42");
}

TEST(CpuUsage, StatLinesAreParsedPastTheProcessName)
{
    const struct {
        const char* line;
        std::optional<uint64_t> ticks;
    } cases[] = {
        {"1234 (orvella) S 1 1234 1234 0 -1 4194560 500 0 0 0 17 5 0 0 20 0 4 0 100 1000 50", 22},
        {"1234 (a) b (c) R 1 1234 1234 0 -1 4194560 500 0 0 0 170 30 0 0 20 0 4 0 100 1000 50", 200},
        {"1234 (orvella) S 1 1234 1234 0 -1 4194560 500 0 0 0 17", std::nullopt},
        {"1234 (orvella) S 1 1234 1234 0 -1 4194560 500 0 0 0 x 5 0", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::parse_stat_cpu_ticks(c.line), c.ticks) << c.line;
    }
}

TEST(CpuUsage, TheRunningProcessIsMeasured)
{
    CCpuUsage& meter = CCpuUsage::process();
    EXPECT_EQ(meter.get_cpu_usage(), 0);
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i) {
        sink = sink + i * 0.5;
    }
    const std::optional<int> busy = meter.get_cpu_usage();
    ASSERT_TRUE(busy.has_value());
    EXPECT_GE(*busy, 0);
}

}  // namespace
