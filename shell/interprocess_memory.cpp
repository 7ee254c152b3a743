/*
 * Shares a named block of memory between processes under a named mutex. open maps the block and
 * opens the mutex, lock waits for the mutex and hands out the view, unlock releases it and close
 * unmaps. open can succeed without a view, so only a non-null result of lock tells a caller it may
 * touch the memory. close leaves opened set, so a later open on the same object is refused.
 */
#include "shell/interprocess_memory.h"

#include "platform/log_sink.h"

#include <cstring>
#include <string>

namespace {

// The shell's log when the program has it; the capture filter, which holds this record inside
// other programs, logs nothing.
void log_status(const std::string& text)
{
    platform::log_line(platform::log_level::status, text.c_str());
}

}  // namespace

interprocess_memory::interprocess_memory()
    : existed(false), locked(false), opened(false), size(0), timeout(0), view(nullptr)
{
    std::memset(user_area, 0, sizeof(user_area));
    std::memset(name, 0, sizeof(name));
}

interprocess_memory::~interprocess_memory()
{
    // Released before unmapping, so the other side is not kept waiting. Both calls do nothing on
    // an object that was never opened.
    unlock();
    close();
}

bool interprocess_memory::open(const char* block_name, size_t block_size, uint32_t timeout_ms, bool any_existing_size)
{
    if (opened) {
        return false;
    }
    const std::string text = block_name ? block_name : "";
    // A null name counts as empty. Slashes are refused because the leading one is added below:
    // "abc" becomes "/abc" and "/abc.mutex".
    if (text.empty() || text.size() > max_name_length || text.find('/') != std::string::npos) {
        log_status("interprocess_memory::open - unusable block name \"" + text + "\": it must have 1 to " +
                   std::to_string(max_name_length) + " characters and no \"/\"");
        return false;
    }

    std::memcpy(name, text.c_str(), text.size() + 1);
    size = block_size;
    timeout = timeout_ms;

    if (!mapping.open("/" + text, block_size, any_existing_size)) {
        log_status("interprocess_memory::open - " + mapping.error());
        // opened is still false here, so the caller may try again.
        return false;
    }
    existed = mapping.existed();
    view = mapping.map();
    if (!view) {
        log_status("interprocess_memory::open - " + mapping.error());
    }
    if (!mutex.open("/" + text + ".mutex")) {
        log_status("interprocess_memory::open - " + mutex.error());
    }
    opened = true;
    return true;
}

void* interprocess_memory::lock()
{
    // Locks are not counted: a repeated lock returns the view at once, and a single unlock
    // releases the mutex.
    if (locked) {
        return view;
    }
    // Without a view there is nothing to guard; taking the mutex would only keep it from the other
    // side, because callers that get no view do not unlock.
    if (!view) {
        return nullptr;
    }
    switch (mutex.lock(timeout)) {
    case platform::robust_mutex::lock_result::acquired:
        break;
    case platform::robust_mutex::lock_result::acquired_from_dead_owner:
        // The mutex is held as usual, but the block is as the ended process left it, perhaps half
        // written.
        log_status(std::string("interprocess_memory::lock - the mutex of ") + name +
                   " was left locked by a process that ended; taken over");
        break;
    case platform::robust_mutex::lock_result::timed_out:
        return nullptr;
    case platform::robust_mutex::lock_result::failed:
        platform::log_line(platform::log_level::error,
                           (std::string("interprocess_memory::lock - ") + name + ": " + mutex.error()).c_str());
        return nullptr;
    }
    locked = true;
    return view;
}

void interprocess_memory::unlock()
{
    if (!locked) {
        return;
    }
    if (!mutex.unlock()) {
        log_status(std::string("interprocess_memory::unlock - ") + name + ": " + mutex.error());
    }
    // Cleared even when the release failed, so the next lock goes to the mutex again.
    locked = false;
}

void interprocess_memory::close()
{
    // Does not release the mutex; unlock has to come first, as in the destructor. Afterwards lock
    // returns null.
    if (opened && view) {
        mapping.unmap();
        view = nullptr;
    }
}
