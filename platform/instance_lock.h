#pragma once
// One running instance per user: an exclusive flock on a file in the user's runtime folder. The
// kernel releases the lock when the holder's last descriptor of the file closes, so a crashed or
// killed holder never blocks the next start, whatever process id the file names.

#include <string>

namespace platform {

class instance_lock {
public:
    enum class result {
        acquired,        // this process holds the lock now
        held_elsewhere,  // another process holds it
        failed,          // the lock file cannot be opened or locked (see error())
    };

    instance_lock() = default;
    // Releases the lock.
    ~instance_lock();
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    // Opens (creating when missing) the file and takes the lock without waiting. The file is
    // opened close-on-exec, so programs this process starts never inherit the lock. While held,
    // the file holds the holder's process id, for people looking; nothing reads it.
    result acquire(const std::string& file);
    // Gives the lock up; harmless when not held.
    void release();

    bool held() const { return descriptor >= 0; }
    const std::string& error() const { return last_error; }

private:
    int descriptor = -1;
    std::string last_error;
};

// The folder for per-user runtime files: $XDG_RUNTIME_DIR when it names a folder, else the home
// folder ($HOME, else the password entry's), else "/tmp". Without a trailing separator.
std::string user_runtime_folder();

}  // namespace platform
