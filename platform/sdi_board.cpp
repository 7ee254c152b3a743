/*
 * Fills a table of function pointers from a board library opened at run time. load starts from an
 * empty table, opens the file, looks up each export and either leaves the table complete or
 * empties it again, so after load_result::loaded every pointer is set. Pointers must not be kept
 * past unload, which also runs in the destructor.
 */
#include "platform/sdi_board.h"

#include "platform/process.h"

#include <dlfcn.h>

namespace platform {

namespace {

// Adds a name that is not found to the list in missing, so one failed load reports all gaps, such
// as "qel_sdi_board_stop, qel_sdi_board_close".
template <class Function>
bool look_up(void* handle, const char* name, Function& function, std::string& missing)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function) {
        missing += missing.empty() ? name : std::string(", ") + name;
        return false;
    }
    return true;
}

}  // namespace

sdi_board_library::~sdi_board_library()
{
    unload();
}

void sdi_board_library::unload()
{
    if (handle) {
        dlclose(handle);
        handle = nullptr;
    }
    caps = nullptr;
    open = nullptr;
    configure = nullptr;
    bind_video = nullptr;
    start = nullptr;
    is_running = nullptr;
    send_frame = nullptr;
    stop = nullptr;
    release_video = nullptr;
    close = nullptr;
    last_error_text = nullptr;
}

sdi_board_library::load_result sdi_board_library::load(const std::string& path)
{
    unload();
    error_text.clear();
    // dlopen would search its library folders for a name without a slash; this check keeps that
    // search out.
    if (path.empty() || path.front() != '/') {
        error_text = "no board library: \"" + path + "\" is not a full path";
        return load_result::not_found;
    }
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error_text = reason ? reason : ("cannot load " + path);
        return load_result::not_found;
    }
    std::string missing;
    bool complete = look_up(handle, "qel_sdi_board_caps", caps, missing);
    // The look-up stands left of && so that it runs even after an earlier one failed.
    complete = look_up(handle, "qel_sdi_board_open", open, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_configure", configure, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_bind_video", bind_video, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_start", start, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_is_running", is_running, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_send_frame", send_frame, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_stop", stop, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_release_video", release_video, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_close", close, missing) && complete;
    complete = look_up(handle, "qel_sdi_board_last_error", last_error_text, missing) && complete;
    if (!complete) {
        error_text = path + " lacks " + missing;
        unload();
        return load_result::incomplete;
    }
    return load_result::loaded;
}

std::string sdi_board_library::last_error() const
{
    // The pointer is null while no library is loaded, so this can be called then too.
    const char* text = last_error_text ? last_error_text() : nullptr;
    return text && *text ? text : "the board reported a failure";
}

std::string sdi_board_library::default_path()
{
    const std::string program = executable_path();
    const size_t slash = program.rfind('/');
    // Without a slash the result is empty, and load then answers not_found.
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1) + "orvella-sdi-board.so";
}

}  // namespace platform
