/*
 * Loads plug-in files with dlopen and turns each request of the host into a call of the plug-in's
 * single entry point, which takes a function code and one pointer-wide argument. The library
 * object does the loading and querying once and records what it learned; instance objects hold it
 * by shared pointer and add the plug-in's own instance handle. Control runs from load() to
 * instantiate_gl(), then the setters and process_opengl(). A non-null id implies a held library,
 * so the calls that need an instance test only id.
 */
#include "platform/ffgl_host.h"

#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace ffgl {

namespace {

// The pointer-wide member is cleared first because the number fills just 32 bits, and the plug-in
// may look at the whole argument.
mixed number(uint32_t value)
{
    mixed m;
    m.pointer_value = nullptr;
    m.uint_value = value;
    return m;
}

mixed pointer(void* value)
{
    mixed m;
    m.pointer_value = value;
    return m;
}

// Compares the 32-bit member alone, so a failure is recognised even if the plug-in left the other
// half of the answer unset.
bool failed(const mixed& result)
{
    return result.uint_value == fail;
}

// A text of at most 16 characters that the plug-in need not have terminated.
std::string short_text(const char* text)
{
    return text ? std::string(text, strnlen(text, 16)) : std::string();
}

// The slash matters because dlopen searches the system's library folders for a bare name. At least
// one character must stand before the ending: "/a.so" has 5 characters from the slash on and
// passes, "/.so" has 4 and is refused.
bool loadable_name(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && path.size() - slash > 4 && path.compare(path.size() - 3, 3, ".so") == 0;
}

std::mutex table_lock;
// Weak pointers let a library unload with its last user while its key stays in the table; open()
// then fills the same slot again.
std::map<std::string, std::weak_ptr<library>>& library_table()
{
    static std::map<std::string, std::weak_ptr<library>> table;
    return table;
}

}  // namespace

std::shared_ptr<library> library::open(const std::string& path, std::string& reason)
{
    if (!loadable_name(path)) {
        reason = "not a plug-in library (a folder and a name ending in \".so\"): " + path;
        return nullptr;
    }
    char resolved[PATH_MAX];
    // Resolving links makes two paths to one file share a key. When resolving fails, the path
    // itself is the key and dlopen reports what is wrong.
    const std::string key = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    // Held until the library has started, so two threads opening the same file cannot both
    // initialise it.
    std::lock_guard<std::mutex> guard(table_lock);
    std::weak_ptr<library>& slot = library_table()[key];
    if (std::shared_ptr<library> loaded = slot.lock()) {
        return loaded;
    }
    std::shared_ptr<library> opened(new library());
    opened->file = path;
    // On failure the slot stays empty and the destructor undoes whatever start() had reached.
    if (!opened->start(reason)) {
        return nullptr;
    }
    slot = opened;
    return opened;
}

bool library::start(std::string& reason)
{
    // Clears an older error, so the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of during a later call; RTLD_LOCAL keeps
    // the plug-in's symbols from serving libraries loaded afterwards.
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        reason = std::string("cannot load ") + file + ": " + (why ? why : "unknown reason");
        return false;
    }
    void* symbol = dlsym(handle, "plugMain");
    if (!symbol) {
        reason = "no plugMain in " + file;
        return false;
    }
    entry = reinterpret_cast<entry_point>(symbol);
    if (failed(call(initialise, pointer(nullptr), nullptr))) {
        reason = "the plug-in " + file + " failed to initialise";
        return false;
    }
    // Set before the remaining checks, so a plug-in refused by one of them is still
    // de-initialised.
    initialised = true;
    const mixed info = call(get_info, pointer(nullptr), nullptr);
    if (failed(info) || !info.pointer_value) {
        reason = "the plug-in " + file + " gives no info";
        return false;
    }
    const auto* facts = static_cast<const plugin_info*>(info.pointer_value);
    plugin_name = short_text(facts->name);
    kind = facts->type;
    if (call(get_plugin_caps, number(cap_process_opengl), nullptr).uint_value != supported) {
        reason = "the plug-in " + file + " cannot process in OpenGL";
        return false;
    }
    const mixed count = call(get_num_parameters, pointer(nullptr), nullptr);
    const uint32_t declared = failed(count) ? 0 : count.uint_value;
    // Stops at the first unusable name instead of skipping it, because a position in the table is
    // also the index sent to the plug-in. A plug-in declaring 200 parameters is asked for 64 at
    // most.
    for (uint32_t i = 0; i < declared && i < static_cast<uint32_t>(max_parameters); ++i) {
        const mixed name = call(get_parameter_name, number(i), nullptr);
        if (failed(name) || !name.pointer_value) {
            break;
        }
        parameter entry_facts;
        entry_facts.name = short_text(static_cast<const char*>(name.pointer_value));
        if (entry_facts.name.empty()) {
            break;
        }
        const mixed default_value = call(get_parameter_default, number(i), nullptr);
        if (!failed(default_value)) {
            // The answer carries a float's bits, so they are copied, not converted. The failure
            // pattern 0xFFFFFFFF is a NaN as a float and cannot hide an ordinary default.
            std::memcpy(&entry_facts.default_value, &default_value.uint_value, sizeof(float));
        }
        const mixed type = call(get_parameter_type, number(i), nullptr);
        entry_facts.type = failed(type) ? type_standard : type.uint_value;
        parameter_table.push_back(entry_facts);
    }
    return true;
}

library::~library()
{
    // De-initialising comes before dlclose, which may unmap the code being called.
    if (initialised) {
        call(deinitialise, pointer(nullptr), nullptr);
    }
    if (handle) {
        dlclose(handle);
    }
}

mixed library::call(uint32_t code, mixed input, instance_id instance) const
{
    if (!entry) {
        return number(fail);
    }
    try {
        return entry(code, input, instance);
    } catch (...) {
        return number(fail);
    }
}

instance::~instance()
{
    unload();
}

uint32_t instance::load(const std::string& path)
{
    std::shared_ptr<library> opened = library::open(path, error);
    if (!opened) {
        return fail;
    }
    // Loading the same library again keeps the current instance. For another one, the old instance
    // must go while its library is still held.
    if (opened != plugin) {
        deinstantiate_gl();
        plugin = std::move(opened);
    }
    return success;
}

void instance::unload()
{
    deinstantiate_gl();
    plugin.reset();
}

uint32_t instance::instantiate_gl(const viewport_struct& viewport)
{
    deinstantiate_gl();
    if (!plugin) {
        error = "no plug-in loaded";
        return fail;
    }
    // The plug-in receives a writable pointer, so it gets a copy and the caller's viewport stays
    // untouched.
    viewport_struct copy = viewport;
    // The ffgl:: prefix picks the function code; the plain name would mean this method.
    const mixed made = plugin->call(ffgl::instantiate_gl, pointer(&copy), nullptr);
    if (failed(made) || !made.pointer_value) {
        error = "the plug-in " + plugin->path() + " failed to instantiate";
        return fail;
    }
    id = made.pointer_value;
    return success;
}

void instance::deinstantiate_gl()
{
    if (plugin && id) {
        plugin->call(ffgl::deinstantiate_gl, pointer(nullptr), id);
    }
    id = nullptr;
}

int instance::parameter_count() const
{
    return plugin ? static_cast<int>(plugin->parameters().size()) : 0;
}

std::string instance::parameter_name(int index) const
{
    return index >= 0 && index < parameter_count() ? plugin->parameters()[static_cast<size_t>(index)].name
                                                   : std::string();
}

float instance::parameter_default(int index) const
{
    return index >= 0 && index < parameter_count() ? plugin->parameters()[static_cast<size_t>(index)].default_value
                                                   : 0.0f;
}

void instance::set_time(double seconds)
{
    if (id) {
        double time = seconds;
        plugin->call(ffgl::set_time, pointer(&time), id);
    }
}

void instance::set_float_parameter(int index, float value)
{
    // The plug-in is sent a float's bits here, which are no text, so text parameters are left
    // alone.
    if (!id || index < 0 || index >= parameter_count() ||
        plugin->parameters()[static_cast<size_t>(index)].type == type_text) {
        return;
    }
    set_parameter_struct change;
    change.index = static_cast<uint32_t>(index);
    change.value.pointer_value = nullptr;
    // Sends the bit pattern: 1.0f travels as 0x3F800000.
    std::memcpy(&change.value.uint_value, &value, sizeof(float));
    plugin->call(set_parameter, pointer(&change), id);
}

uint32_t instance::process_opengl(const texture_struct& input, uint32_t host_fbo)
{
    if (!id) {
        return fail;
    }
    // The copy, the array and the frame live on the stack, so these pointers are valid only during
    // the call.
    texture_struct texture = input;
    texture_struct* inputs[1] = {&texture};
    process_opengl_struct frame;
    frame.input_count = 1;
    frame.inputs = inputs;
    frame.host_fbo = host_fbo;
    return plugin->call(ffgl::process_opengl, pointer(&frame), id).uint_value == success ? success : fail;
}

}  // namespace ffgl
