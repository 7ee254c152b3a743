/*
 * Keeps one process-wide sink pointer in an atomic, so it can be replaced while other threads are
 * logging.
 */
#include "platform/log_sink.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<log_sink_function> current_sink{nullptr};

}  // namespace

void set_log_sink(log_sink_function sink)
{
    current_sink.store(sink, std::memory_order_release);
}

void log_line(log_level level, const char* text)
{
    // The pointer is loaded once, so the one tested is the one called.
    if (const log_sink_function sink = current_sink.load(std::memory_order_acquire)) {
        sink(level, text ? text : "");
    }
}

}  // namespace platform
