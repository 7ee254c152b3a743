/*
 * Holds at most one library: load drops the old one first, then resolves all symbols at once
 * (RTLD_NOW), so a library with unmet references fails here and not at a later call. Functions
 * taken from it must not be called after unload.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

shared_library::~shared_library()
{
    unload();
}

bool shared_library::load(const std::string& name)
{
    unload();
    error_text.clear();
    if (name.empty()) {
        error_text = "no library named";
        return false;
    }
    handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error_text = reason ? reason : ("cannot load " + name);
        return false;
    }
    return true;
}

void shared_library::unload()
{
    if (handle) {
        dlclose(handle);
        handle = nullptr;
    }
}

void* shared_library::symbol(const char* name) const
{
    return handle ? dlsym(handle, name) : nullptr;
}

}  // namespace platform
