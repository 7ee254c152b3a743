#pragma once
// Processor time the running program uses, in percent of one processor, between two samples.
// One process-wide meter serves the widget registry's load average.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CCpuUsage {
public:
    struct sample {
        uint64_t process_time_ns;  // processor time of the whole process so far
        uint64_t clock_ns;         // a monotonic clock at the same moment
    };
    using sample_source = std::function<std::optional<sample>()>;

    // Samples the running process.
    CCpuUsage();
    // Samples through `source` (nothing from it means the read failed).
    explicit CCpuUsage(sample_source source);
    virtual ~CCpuUsage() = default;

    // Percent of one processor's time used since the previous call: 0 on the first call, never
    // below 0, above 100 when several processors were busy. Nothing (unknown) when the reading
    // fails; the next good reading then measures from the last good one.
    std::optional<int> get_cpu_usage();

    // The meter of the running process.
    static CCpuUsage& process();

private:
    sample_source source;
    bool first_call = true;
    uint64_t last_value = 0;
    uint64_t last_time = 0;
};

// A reading as text: the number, or "unknown".
std::string cpu_usage_text(const std::optional<int>& percent);
