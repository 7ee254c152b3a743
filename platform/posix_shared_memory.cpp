/*
 * Creates or opens a named shared-memory object, checks its size, reserves its pages and maps it
 * on request. open stores the descriptor and size only after all its checks have passed, so a
 * failed first call leaves the instance unopened. map and unmap both work with the size recorded
 * at that moment. The destructor unmaps and closes but leaves the name in the system, where unlink
 * removes it.
 */
#include "platform/posix_shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

namespace {

std::string system_error(const char* what, const std::string& name)
{
    return std::string(what) + " " + name + ": " + std::strerror(errno);
}

}  // namespace

posix_shared_memory::~posix_shared_memory()
{
    unmap();
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool posix_shared_memory::open(const std::string& name, size_t size, bool any_existing_size)
{
    // The descriptor is closed only by the destructor, so an instance serves one object for its
    // whole life.
    if (descriptor >= 0) {
        last_error = "shared memory " + name + " is already open";
        return false;
    }
    // off_t is signed: a size beyond its maximum would reach ftruncate as a negative length.
    if (static_cast<off_t>(size) < 0) {
        last_error = "shared memory " + name + ": size too large";
        return false;
    }

    // O_EXCL lets just one opener create the name, which settles who has to size the object. The
    // others get EEXIST and open what is there.
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool created = fd >= 0;
    if (!created && errno == EEXIST) {
        fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        last_error = system_error("cannot open shared memory", name);
        return false;
    }

    // The name is removed again on failure, or later openers would find an object that stays
    // empty.
    if (created && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        last_error = system_error("cannot size shared memory", name);
        ::close(fd);
        ::shm_unlink(name.c_str());
        return false;
    }

    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        last_error = system_error("cannot query shared memory", name);
        ::close(fd);
        return false;
    }
    // A creator elsewhere sizes its object right after making it: an empty object may be one that
    // is still being made, so it gets a short while before it is judged.
    for (int attempt = 0; !created && status.st_size == 0 && size > 0 && attempt < 100; ++attempt) {
        // At most 100 pauses of 2 ms, about 200 ms in all. An object still empty after that is
        // refused below.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (::fstat(fd, &status) != 0) {
            break;
        }
    }
    // If 8192 bytes are asked for and the existing object has 4096, it is refused by default but
    // accepted with any_existing_size. An empty existing object is refused in that mode even when
    // size is 0.
    const bool too_small = (created || !any_existing_size) ? static_cast<size_t>(status.st_size) < size
                                                           : status.st_size <= 0;
    if (too_small) {
        last_error = "shared memory " + name + " exists with " + std::to_string(status.st_size) +
                     " bytes, fewer than the " + std::to_string(size) + " asked for";
        ::close(fd);
        return false;
    }

    // A sized object is only promised memory: with /dev/shm full, the first write into a page
    // without backing ends the process with SIGBUS. Reserving every page now turns that into a
    // refusal here. Pages already in use keep their contents.
    if (status.st_size > 0) {
        // posix_fallocate returns its error instead of setting errno, so the message uses the
        // returned value. On failure only a newly created name is unlinked; an existing one may be
        // in use by others.
        const int error = ::posix_fallocate(fd, 0, status.st_size);
        if (error != 0) {
            last_error = "no room for shared memory " + name + " (" + std::to_string(status.st_size) +
                         " bytes) in /dev/shm: " + std::strerror(error);
            ::close(fd);
            if (created) {
                ::shm_unlink(name.c_str());
            }
            return false;
        }
    }

    descriptor = fd;
    existed_before = !created;
    // This may be more than was asked for, since an existing larger object is taken whole.
    real_size = static_cast<size_t>(status.st_size);
    return true;
}

void* posix_shared_memory::map()
{
    // Repeated calls share one view, so a single unmap ends it for every user of the pointer.
    if (mapped) {
        return mapped;
    }
    if (descriptor < 0 || real_size == 0) {
        last_error = "shared memory is not open or empty";
        return nullptr;
    }
    void* address = ::mmap(nullptr, real_size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        last_error = std::string("cannot map shared memory: ") + std::strerror(errno);
        return nullptr;
    }
    mapped = address;
    return mapped;
}

size_t posix_shared_memory::current_size() const
{
    struct stat status {};
    // Asks the system afresh, because real_size keeps the value from open.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_size < 0) {
        return 0;
    }
    return static_cast<size_t>(status.st_size);
}

void posix_shared_memory::unmap()
{
    if (mapped) {
        ::munmap(mapped, real_size);
        mapped = nullptr;
    }
}

bool posix_shared_memory::unlink(const std::string& name)
{
    return ::shm_unlink(name.c_str()) == 0;
}

}  // namespace platform
