/*
 * Takes an exclusive flock on a file without waiting and keeps the file open for as long as the
 * lock is wanted. The descriptor is the whole state: it stays -1 until flock has succeeded, so
 * release and the destructor have one thing to close. A separate function picks an existing folder
 * in which a caller can place such a file.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool is_folder(const char* path)
{
    // Relative paths are refused, so an odd environment value cannot make the result depend on the
    // working directory.
    struct stat status {};
    return path && path[0] == '/' && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::string without_trailing_separator(std::string path)
{
    // The size test keeps the root: "/run/user//" becomes "/run/user", while "/" stays as it is.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

instance_lock::~instance_lock()
{
    release();
}

instance_lock::result instance_lock::acquire(const std::string& file)
{
    // A lock from an earlier call is dropped first, so a failed acquire leaves the object holding
    // nothing.
    release();
    last_error.clear();
    // O_NOFOLLOW: a link planted under the lock's name cannot make us create or truncate a file
    // elsewhere.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        last_error = "cannot open the lock file " + file + ": " + std::strerror(errno);
        return result::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so the reason flock gave is saved before it.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return result::held_elsewhere;
        }
        last_error = "cannot lock " + file + ": " + std::strerror(error);
        return result::failed;
    }
    descriptor = fd;
    // The process id is only information for whoever looks at the file; a failed write changes
    // nothing about the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating waits until the lock is held, so a refused start leaves the holder's id intact.
    // It also removes the tail of a longer old id.
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written;
    }
    return result::acquired;
}

void instance_lock::release()
{
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

std::string user_runtime_folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (is_folder(runtime)) {
        return without_trailing_separator(runtime);
    }
    const char* home = std::getenv("HOME");
    if (is_folder(home)) {
        return without_trailing_separator(home);
    }
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        if (is_folder(entry->pw_dir)) {
            return without_trailing_separator(entry->pw_dir);
        }
    }
    return "/tmp";
}

}  // namespace platform
