#include "show/qel_save_scratch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const scratch_prefix = "orvella-save-";
// The note naming the temporary archive of the save.
const char* const temporary_note = "temporary-archive";

// Whether text ends in "." and the six letters or digits mkstemp puts in.
bool ends_in_random_suffix(const std::string& text)
{
    if (text.size() < 7 || text[text.size() - 7] != '.') {
        return false;
    }
    for (size_t i = text.size() - 6; i < text.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

bool owned(const struct stat& info)
{
    return info.st_uid == ::geteuid();
}

// Removes the file when it is a plain file of this user; true when it did.
bool remove_own_file(const fs::path& file)
{
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && owned(info) && ::unlink(file.c_str()) == 0;
}

// What the note of a leftover folder names: a temporary archive "." + target name + random suffix,
// by its full name; empty when the note names nothing of that form.
fs::path noted_temporary(const fs::path& folder)
{
    const fs::path note = folder / temporary_note;
    struct stat info {};
    if (::lstat(note.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !owned(info) || info.st_size > 8192) {
        return fs::path();
    }
    std::ifstream in(note, std::ios::binary);
    std::string text;
    std::getline(in, text);
    const fs::path file(text);
    const std::string name = file.filename().string();
    if (!file.is_absolute() || name.size() < 9 || name[0] != '.' || !ends_in_random_suffix(name)) {
        return fs::path();
    }
    return file;
}

}  // namespace

qel_save_scratch::qel_save_scratch(const std::string& parent)
{
    std::string pattern = (fs::path(parent) / (std::string(scratch_prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        return;
    }
    folder = pattern;
    lock_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd >= 0) {
        ::flock(lock_fd, LOCK_EX);
    }
}

qel_save_scratch::~qel_save_scratch()
{
    if (!folder.empty()) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    if (lock_fd >= 0) {
        ::close(lock_fd);
    }
}

void qel_save_scratch::note_temporary(const std::string& file)
{
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    const fs::path full = fs::absolute(file, error);
    std::ofstream note(fs::path(folder) / temporary_note, std::ios::binary | std::ios::trunc);
    note << (error ? file : full.lexically_normal().string()) << "\n";
}

std::vector<std::string> qel_save_scratch::remove_leftovers(const std::string& parent)
{
    std::vector<std::string> removed;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const fs::path folder = it->path();
        struct stat info {};
        if (folder.filename().string().rfind(scratch_prefix, 0) != 0 || ::lstat(folder.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || !owned(info)) {
            continue;
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A save still running (of another program sharing the folder) holds the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const fs::path temporary = noted_temporary(folder);
        if (!temporary.empty()) {
            if (remove_own_file(temporary)) {
                removed.push_back(temporary.string());
            }
            // The zip library writes the archive into a temporary of its own beside it.
            const std::string stem = temporary.filename().string();
            std::error_code listing;
            for (fs::directory_iterator beside(temporary.parent_path(), listing), last; !listing && beside != last;
                 beside.increment(listing)) {
                const std::string name = beside->path().filename().string();
                if (name.size() == stem.size() + 7 && name.compare(0, stem.size(), stem) == 0 &&
                    ends_in_random_suffix(name) && remove_own_file(beside->path())) {
                    removed.push_back(beside->path().string());
                }
            }
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        removed.push_back(folder.string());
        ::close(fd);
    }
    return removed;
}
