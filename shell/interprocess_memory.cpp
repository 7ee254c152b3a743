#include "shell/interprocess_memory.h"

#include "shell/log.h"

#include <cstring>
#include <string>

interprocess_memory::interprocess_memory()
    : existed(false), locked(false), opened(false), size(0), timeout(0), view(nullptr)
{
    std::memset(user_area, 0, sizeof(user_area));
    std::memset(name, 0, sizeof(name));
}

interprocess_memory::~interprocess_memory()
{
    unlock();
    close();
}

bool interprocess_memory::open(const char* block_name, size_t block_size, uint32_t timeout_ms)
{
    if (opened) {
        return false;
    }
    const std::string text = block_name ? block_name : "";
    if (text.empty() || text.size() > max_name_length || text.find('/') != std::string::npos) {
        log_printf("interprocess_memory::open - unusable block name \"%s\": it must have 1 to %zu characters and no \"/\"",
                   text.c_str(), max_name_length);
        return false;
    }

    std::memcpy(name, text.c_str(), text.size() + 1);
    size = block_size;
    timeout = timeout_ms;

    if (!mapping.open("/" + text, block_size)) {
        log_printf("interprocess_memory::open - %s", mapping.error().c_str());
        return false;
    }
    existed = mapping.existed();
    view = mapping.map();
    if (!view) {
        log_printf("interprocess_memory::open - %s", mapping.error().c_str());
    }
    if (!mutex.open("/" + text + ".mutex")) {
        log_printf("interprocess_memory::open - %s", mutex.error().c_str());
    }
    opened = true;
    return true;
}

void* interprocess_memory::lock()
{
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
        log_printf("interprocess_memory::lock - the mutex of %s was left locked by a process that ended; taken over", name);
        break;
    case platform::robust_mutex::lock_result::timed_out:
        return nullptr;
    case platform::robust_mutex::lock_result::failed:
        report_error(wxString::Format("interprocess_memory::lock - %s: %s", name, mutex.error().c_str()));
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
        log_printf("interprocess_memory::unlock - %s: %s", name, mutex.error().c_str());
    }
    locked = false;
}

void interprocess_memory::close()
{
    if (opened && view) {
        mapping.unmap();
        view = nullptr;
    }
}
