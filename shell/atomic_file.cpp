/*
 * Replaces files in one step, so a crash or a full disk does not leave a half-written document
 * under the real name. write_file_atomically resolves links, lets a callback fill a temporary
 * file, forces it to disk and renames it over the target; save_document_atomically supplies a
 * callback for TinyXML. The order matters: the data must be on disk before the rename, and the
 * folder is synced after it.
 */
#include "shell/atomic_file.h"

#include "shell/log.h"

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// The rename changes the folder, not the file, so the folder needs its own fsync to survive a
// power cut. Failure is ignored because the new file is already in place.
void sync_folder_of(const std::string& file)
{
    const size_t slash = file.rfind('/');
    // Keeping the slash makes "/a.xml" give "/" instead of an empty name.
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string resolve_link_target(const std::string& file_name)
{
    std::string name = file_name;
    // The limit ends a circle of links; the name reached by then is returned.
    for (int step = 0; step < 40; ++step) {
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return name;
        }
        // Some file systems report size 0 for a link, hence the 255. The extra byte shows
        // truncation: a target that fills the whole buffer may have been cut off, and is refused
        // below.
        std::vector<char> target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            return name;
        }
        std::string next(target.data(), static_cast<size_t>(length));
        if (next[0] != '/') {
            // A relative link is relative to the folder that holds it.
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos) {
                // For "/a/b.qls" pointing to "../c/d.qls" this gives "/a/../c/d.qls".
                next = name.substr(0, slash + 1) + next;
            }
        }
        name = next;
    }
    return name;
}

bool write_file_atomically(const std::string& given_name, const std::function<bool(FILE*)>& write)
{
    if (given_name.empty()) {
        log_printf("write_file_atomically - no file name given");
        return false;
    }
    // Renaming onto a link would put a plain file in its place; the link's target is what the
    // user keeps the document in.
    const std::string file_name = resolve_link_target(given_name);
    // It lies in the target's folder because rename cannot cross file systems.
    const std::string temporary = file_name + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        log_printf("write_file_atomically - cannot write %s: %s; %s is left as it was", temporary.c_str(),
                   std::strerror(errno), file_name.c_str());
        return false;
    }
    bool written = false;
    // Stays 0 when the callback itself fails, which selects the log message without a system
    // error.
    int error = 0;
    try {
        written = write && write(file);
    } catch (const std::exception& failure) {
        log_printf("write_file_atomically - writing %s failed: %s", file_name.c_str(), failure.what());
    }
    // Catches a failed write that the callback overlooked. The stream's flag carries no errno, so
    // EIO stands in.
    if (written && std::ferror(file)) {
        written = false;
        error = EIO;
    }
    // fflush hands the C library's buffer to the kernel; without it fsync would miss those bytes.
    if (written && std::fflush(file) != 0) {
        written = false;
        error = errno;
    }
    if (written && ::fsync(fileno(file)) != 0) {
        written = false;
        error = errno;
    }
    // The file is closed on every path, but an earlier error is not overwritten.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::remove(temporary.c_str());
        if (error != 0) {
            log_printf("write_file_atomically - cannot write %s: %s; %s is left as it was", temporary.c_str(),
                       std::strerror(error), file_name.c_str());
        } else {
            log_printf("write_file_atomically - the contents of %s could not be written; it is left as it was",
                       file_name.c_str());
        }
        return false;
    }
    if (std::rename(temporary.c_str(), file_name.c_str()) != 0) {
        // Saved first, since remove may change errno.
        error = errno;
        std::remove(temporary.c_str());
        log_printf("write_file_atomically - cannot replace %s: %s; it is left as it was", file_name.c_str(),
                   std::strerror(error));
        return false;
    }
    sync_folder_of(file_name);
    return true;
}

bool save_document_atomically(const TiXmlDocument& document, const std::string& file_name)
{
    return write_file_atomically(file_name, [&document](FILE* file) { return document.SaveFile(file); });
}
