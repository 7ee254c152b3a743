// vcam-regsvr: registers a component library (by default the capture filter library beside this
// program) through its DllRegisterServer, or removes it with -u through DllUnregisterServer.

#include "vcamfilter/library_exports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Puts file into the folder of the running executable: for /opt/vcam/bin/vcam-regsvr the result is
// /opt/vcam/bin/ followed by file. If the link cannot be read, the bare name comes back.
std::string beside_this_program(const std::string& file)
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return file;
    }
    // readlink adds no terminating zero, so the text is built from the returned length.
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.rfind('/') + 1) + file;
}

}  // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // "/u" has to be tested before the library name, since it would otherwise pass as a path.
        if (argument == "-u" || argument == "/u") {
            unregister = true;
        } else if (library.empty() && !argument.empty() && argument[0] != '-') {
            library = argument;
        } else {
            std::fprintf(stderr, "usage: vcam-regsvr [-u] [LIBRARY]\n"
                                 "Registers LIBRARY (default: libvcamfilter.so beside this program); -u removes it.\n");
            return 2;
        }
    }
    if (library.empty()) {
        library = beside_this_program("libvcamfilter.so");
    }
    // The library is loaded by its full path, never through the library search path.
    char resolved[PATH_MAX];
    if (!::realpath(library.c_str(), resolved)) {
        std::fprintf(stderr, "vcam-regsvr: cannot find %s\n", library.c_str());
        return 1;
    }
    // RTLD_NOW makes missing symbols fail here, with a message, rather than in the middle of a
    // registration.
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        std::fprintf(stderr, "vcam-regsvr: cannot load %s: %s\n", resolved, reason ? reason : "unknown error");
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // Both entry points are called through the same function type, so their signatures must stay
    // alike.
    const auto function = reinterpret_cast<DllRegisterServer_function>(dlsym(handle, entry));
    if (!function) {
        std::fprintf(stderr, "vcam-regsvr: %s has no %s\n", resolved, entry);
        dlclose(handle);
        return 1;
    }
    const HRESULT result = function();
    // The result is a plain number and outlives the library; function must not be called after
    // this.
    dlclose(handle);
    // Only negative codes are failures, so S_FALSE passes as success. E_FAIL would print as
    // 0x80004005.
    if (FAILED(result)) {
        std::fprintf(stderr, "vcam-regsvr: %s in %s failed: 0x%08X\n", entry, resolved, static_cast<unsigned>(result));
        return 1;
    }
    std::printf("%s in %s succeeded.\n", entry, resolved);
    return 0;
}
