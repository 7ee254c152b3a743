#pragma once
// A shared library loaded at run time by a name from the settings (a bare name is looked up the way
// the dynamic linker does, a name with a slash is a path), and its C functions by name. For the
// driver libraries of device makers, whose absence is a normal state.

#include <string>

namespace platform {

class shared_library {
public:
    shared_library() = default;
    ~shared_library();
    shared_library(const shared_library&) = delete;
    shared_library& operator=(const shared_library&) = delete;

    // Loads the library; false with the loader's reason in error(). Unloads what was loaded before.
    bool load(const std::string& name);
    void unload();
    bool loaded() const { return handle != nullptr; }
    const std::string& error() const { return error_text; }

    // The function of that name, or null (also when nothing is loaded).
    template <class Function>
    Function function(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    void* symbol(const char* name) const;

    void* handle = nullptr;
    std::string error_text;
};

}  // namespace platform
