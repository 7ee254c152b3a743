/*
 * Creates a uniquely named folder and enters it, then on destruction goes back and deletes it.
 */
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include <cstdlib>
#include <stdlib.h>
#include <unistd.h>

temp_folder::temp_folder(const std::string& tag)
{
    const char* base = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over for /tmp, so the path stays valid after chdir. mkdtemp
    // replaces the six X characters in place, hence the writable, terminated copy.
    std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/" + tag + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        throw std::runtime_error("temp_folder: cannot create " + pattern);
    }
    folder = name.data();
    previous = std::filesystem::current_path().string();
    if (chdir(folder.c_str()) != 0) {
        // The destructor does not run when the constructor throws, so the folder is removed here.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw std::runtime_error("temp_folder: cannot enter " + folder);
    }
}

temp_folder::~temp_folder()
{
    if (chdir(previous.c_str()) != 0) {
        // Stay somewhere that exists, so the removal below does not pull the floor away.
        (void)chdir("/tmp");
    }
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
