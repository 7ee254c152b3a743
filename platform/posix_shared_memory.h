#pragma once
// A named POSIX shared-memory object ("/<name>" under /dev/shm, mode 0600) mapped into this
// process. Whoever opens a name first creates the object with the asked size; later openers get
// the existing object with the size its creator gave it.

#include <cstddef>
#include <string>

namespace platform {

class posix_shared_memory {
public:
    posix_shared_memory() = default;
    // Unmaps the view and closes the object; the object itself stays until it is unlinked.
    ~posix_shared_memory();
    posix_shared_memory(const posix_shared_memory&) = delete;
    posix_shared_memory& operator=(const posix_shared_memory&) = delete;

    // Creates the object `name` (a system name with its leading "/") of `size` bytes, or opens the
    // existing one. An existing object smaller than `size` is refused unless `any_existing_size`
    // is set (the caller then reads its size from size()). Every page of the object is reserved,
    // so writing into the view can never fail for want of memory; when /dev/shm has no room the
    // object is refused (and a new one removed again). False with error() set when the object
    // cannot be created, opened or reserved.
    bool open(const std::string& name, size_t size, bool any_existing_size = false);

    // Maps the whole object readable and writable; null (with error() set) when that fails.
    void* map();
    // Unmaps the view; harmless when nothing is mapped.
    void unmap();

    bool is_open() const { return descriptor >= 0; }
    // True when the object already existed when open ran.
    bool existed() const { return existed_before; }
    // The object's real size in bytes when it was opened, which is the size mapped.
    size_t size() const { return real_size; }
    // The object's size now: another process may have cut it since it was mapped (0 when it
    // cannot be asked). Reading a mapped page beyond it would fault.
    size_t current_size() const;
    void* view() const { return mapped; }
    // What went wrong last, for the caller's log line.
    const std::string& error() const { return last_error; }

    // Removes the name from the system; the memory lives on while anyone has it open or mapped.
    static bool unlink(const std::string& name);

private:
    int descriptor = -1;
    bool existed_before = false;
    size_t real_size = 0;
    void* mapped = nullptr;
    std::string last_error;
};

}  // namespace platform
