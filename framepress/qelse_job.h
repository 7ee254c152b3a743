#pragma once
// One movie in the encoder's job list, with its quality mode and state, and the job list the
// window and the compress thread share.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum qelse_quality : int32_t {
    qelse_quality_fast = 0,
    qelse_quality_quality = 1,
    qelse_quality_high = 2,
    qelse_quality_ultra = 3,
};
constexpr int qelse_quality_count = 4;

enum qelse_state : int32_t {
    qelse_state_waiting = 0,
    qelse_state_running = 1,
    qelse_state_trans_to_wait = 2,
    qelse_state_disabled = 3,
    qelse_state_ready = 4,
    qelse_state_error = 5,
};
constexpr int qelse_state_count = 6;

// "Fast", "Quality", "High Quality", "Ultra Quality"; "Waiting", "Running", "Trans To Wait",
// "Disabled", "Ready", "Error". Empty outside the range.
const char* qelse_quality_name(int quality);
const char* qelse_state_name(int state);

struct qelse_job {
    std::string path;               // the movie file's full path
    int32_t quality = qelse_quality_fast;
    int32_t state = qelse_state_waiting;
    bool overwrite = false;         // replace existing chunk files
    int64_t estimated = 0;          // estimated encoding time, milliseconds
    int64_t remaining = 0;          // remaining time, milliseconds
};

// The jobs in the order the movies were added, shared by the window and the compress thread. The
// lock guards the jobs, the running row and the last error; it is recursive because the window's
// handlers take it and call helpers that take it again.
struct qelse_joblist {
    std::recursive_mutex lock;
    std::vector<qelse_job> jobs;
    // The compress thread starts jobs only while this is on; it checks it between frames.
    std::atomic<bool> running{false};
    int running_row = -1;           // position of the job being encoded
    std::string last_error;         // message of the last failed job

    // Appends one Waiting job per path (defaults otherwise), under the lock.
    void add(const std::vector<std::string>& paths);
    std::vector<qelse_job> copy();
};

// Pixels per second the estimate assumes for a quality mode: "Fast" 5,242,880, "Quality"
// 1,152,000, "High Quality" 236,307, "Ultra Quality" 102,400.
int64_t qelse_quality_speed(int quality);

// Whole seconds of work for `frames` frames of width x height at the quality's speed, in
// milliseconds: (width x height x frames / speed, integer division) x 1000.
int64_t qelse_estimate_ms(int64_t width, int64_t height, int64_t frames, int quality);

// A time span as days, hours, minutes and seconds: "0:00:06:35" for 395,000 ms. Negative spans
// show as 0.
std::string qelse_format_time_span(int64_t milliseconds);

// The number of processors this process may run on (at least 1).
int qelse_processor_count();
