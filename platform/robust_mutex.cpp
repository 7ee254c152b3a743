/*
 * Makes one pthread mutex usable by several processes through a small shared-memory object. open
 * maps the object, and the process that created it writes its id, builds the mutex and then sets
 * the ready mark; other processes do not wait there but in lock. lock first polls for the ready
 * mark, builds the mutex itself when the maker is gone, and then takes the pthread mutex, so a
 * lock may finish the work that a dead maker left.
 */
#include "platform/robust_mutex.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

// Layout of the shared object. A new object is all zeros; its maker records its process id,
// initialises the mutex and then marks the object ready.
struct robust_mutex::shared_state {
    std::atomic<uint32_t> ready;
    std::atomic<int32_t> maker;
    pthread_mutex_t mutex;
};

namespace {

constexpr uint32_t ready_mark = 0x51454c4du;
// An object without a ready mark and without a maker for this long was left by a maker that ended
// at once after creating it.
constexpr int64_t orphan_grace_ms = 500;

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the ready mark is shared between processes");
static_assert(std::atomic<int32_t>::is_always_lock_free, "the maker id is shared between processes");

int64_t monotonic_ms()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// An absolute time for pthread_mutex_clocklock. One carry is enough, as both nanosecond parts are
// below a second: at 700000000 ns, 1500 ms adds 1 s and 500000000 ns, and the sum 1200000000
// becomes one more second and 200000000 ns.
timespec monotonic_deadline(uint32_t timeout_ms)
{
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

bool process_gone(int32_t pid)
{
    // Signal 0 only probes. Only ESRCH counts as gone, so a process of another user (EPERM) is
    // still alive, and 0 is excluded because kill would take it as the caller's process group.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

robust_mutex::shared_state* robust_mutex::state() const
{
    return static_cast<shared_state*>(memory.view());
}

void robust_mutex::initialise(shared_state* shared)
{
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    ::pthread_mutex_init(&shared->mutex, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
    // Must come last: the release store pairs with the acquire load in lock, so whoever sees the
    // mark also sees the finished mutex.
    shared->ready.store(ready_mark, std::memory_order_release);
}

bool robust_mutex::open(const std::string& name)
{
    if (is_open()) {
        last_error = "mutex " + name + " is already open";
        return false;
    }
    if (!memory.open(name, sizeof(shared_state))) {
        last_error = memory.error();
        return false;
    }
    shared_state* shared = static_cast<shared_state*>(memory.map());
    if (!shared) {
        last_error = memory.error();
        return false;
    }
    if (!memory.existed()) {
        shared->maker.store(static_cast<int32_t>(::getpid()), std::memory_order_relaxed);
        initialise(shared);
    }
    return true;
}

robust_mutex::lock_result robust_mutex::lock(uint32_t timeout_ms)
{
    shared_state* shared = state();
    if (!shared) {
        last_error = "mutex is not open";
        return lock_result::failed;
    }
    const bool forever = timeout_ms == wait_forever;
    const int64_t start = monotonic_ms();
    // Fixed before the wait for the maker, so that wait counts against the same time-out.
    const timespec deadline = monotonic_deadline(forever ? 0 : timeout_ms);

    // Wait for the maker to finish the mutex, or take its work over when the maker ended first.
    while (shared->ready.load(std::memory_order_acquire) != ready_mark) {
        const int64_t now = monotonic_ms();
        // Kept between calls, so short time-outs add up: a caller that retries with 100 ms each
        // still reaches the 500 ms grace.
        if (not_ready_since < 0) {
            not_ready_since = now;
        }
        int32_t maker = shared->maker.load(std::memory_order_relaxed);
        const bool orphaned = process_gone(maker) || (maker == 0 && now - not_ready_since >= orphan_grace_ms);
        // The exchange succeeds in only one of several waiters; the others find a changed maker id
        // and wait on.
        if (orphaned && shared->maker.compare_exchange_strong(maker, static_cast<int32_t>(::getpid()))) {
            initialise(shared);
            break;
        }
        if (!forever && now - start >= static_cast<int64_t>(timeout_ms)) {
            return lock_result::timed_out;
        }
        timespec pause {0, 1000000L};
        ::nanosleep(&pause, nullptr);
    }

    const int result = forever ? ::pthread_mutex_lock(&shared->mutex)
                               : ::pthread_mutex_clocklock(&shared->mutex, CLOCK_MONOTONIC, &deadline);
    switch (result) {
    case 0:
        return lock_result::acquired;
    // The lock is already held here; without the consistent call the next unlock would make the
    // mutex unusable for good.
    case EOWNERDEAD:
        ::pthread_mutex_consistent(&shared->mutex);
        return lock_result::acquired_from_dead_owner;
    case ETIMEDOUT:
        return lock_result::timed_out;
    default:
        last_error = std::string("cannot lock mutex: ") + std::strerror(result);
        return lock_result::failed;
    }
}

bool robust_mutex::unlock()
{
    shared_state* shared = state();
    if (!shared) {
        last_error = "mutex is not open";
        return false;
    }
    const int result = ::pthread_mutex_unlock(&shared->mutex);
    if (result != 0) {
        last_error = std::string("cannot unlock mutex: ") + std::strerror(result);
        return false;
    }
    return true;
}

}  // namespace platform
