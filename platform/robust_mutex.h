#pragma once
// A named mutex shared between processes: a robust, process-shared, recursive pthread mutex in a
// shared-memory object of its own. A holder that dies does not leave it locked for good: the next
// locker takes it over. Ownership is per thread, and the owning thread may lock it again (each
// lock needs its unlock).

#include "platform/posix_shared_memory.h"

#include <cstdint>
#include <string>

namespace platform {

class robust_mutex {
public:
    // A time-out that waits without limit.
    static constexpr uint32_t wait_forever = 0xFFFFFFFFu;

    enum class lock_result {
        acquired,
        acquired_from_dead_owner,  // the previous holder ended without unlocking; now ours
        timed_out,
        failed,
    };

    robust_mutex() = default;
    robust_mutex(const robust_mutex&) = delete;
    robust_mutex& operator=(const robust_mutex&) = delete;

    // Creates the mutex `name` (a system name with its leading "/") or opens the existing one.
    bool open(const std::string& name);
    bool is_open() const { return memory.view() != nullptr; }

    // Waits at most `timeout_ms` milliseconds (wait_forever: without limit).
    lock_result lock(uint32_t timeout_ms);
    // False when the calling thread does not hold the mutex.
    bool unlock();

    const std::string& error() const { return last_error; }

private:
    struct shared_state;
    shared_state* state() const;
    void initialise(shared_state* shared);

    posix_shared_memory memory;
    std::string last_error;
    // Monotonic milliseconds at which this side first found the mutex not yet made; -1 before.
    int64_t not_ready_since = -1;
};

}  // namespace platform
