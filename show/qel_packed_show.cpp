/*
 * Packs the files of a show into one zip archive and unpacks such an archive into a private
 * folder, which a later unpack of the unchanged archive uses again. On the way in, collect_media
 * maps each movie text of a document to its file, write_media_list records which entry each text
 * went to, and write makes the archive. On the way out, unpack returns where each entry lies and
 * read_media_list gives back the texts with their entries; joined, these two maps are what
 * relocate_media needs. The functions share no state in memory: what one unpack tells the next is
 * the folder's name prefix, its mode and the note inside it.
 */
#include "show/qel_packed_show.h"

#include "shell/atomic_file.h"

#include <tinyxml.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

// The entry holding the media list. is_document_entry counts it as a document, so it falls under
// the document size limit and is unpacked anew even into a folder used again.
const char* const packed_media_list_entry = "qel_media.xml";

namespace {

// Closes without writing, which suits the archives opened read-only. write() holds its archive as
// a bare pointer instead, because a zip_close that succeeds has already freed it.
struct zip_closer {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using zip_handle = std::unique_ptr<zip_t, zip_closer>;

// A failed zip_open leaves no archive to ask, just a code. The text is copied before
// zip_error_fini, as it belongs to the error object.
std::string open_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Decides two things in unpack: which size limit an entry gets, and whether a copy already in a
// reused folder may stay. rfind with position 0 tests the beginning alone, so "qel_saved_2" counts
// and "my_qel_saved" does not.
bool is_document_entry(const std::string& name)
{
    return name.rfind("qel_saved", 0) == 0 || name == packed_media_list_entry;
}

// unpack adds six random characters to this prefix, and unpacked_folders finds the folders again
// by it. After a change here, folders made under the former prefix are neither reused nor removed.
const char* const unpacked_prefix = "orvella-show-";
// The note in an unpacked folder naming the archive it holds.
const char* const unpacked_note = ".orvella-unpacked";
// A large entry reports its progress each time this many more bytes are unpacked.
constexpr uint64_t progress_step = 4u << 20;

// A folder of this user, not a link, that no one else may enter: one that unpack made.
bool private_folder(const std::string& path)
{
    // lstat looks at a link itself, so a link to a folder fails S_ISDIR. Any permission bit for
    // group or others disqualifies: 0700 & 077 is 0, while 0750 & 077 is 050. mkdtemp makes its
    // folders with 0700.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// A plain file of this user (no link) of exactly this size.
bool own_file_of_size(const std::string& path, uint64_t size)
{
    // Just the size is compared, the contents are not read. In a reused folder extract_entry
    // renames a file to its entry's name when it is whole, so a partly written one does not stand
    // under that name.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
           static_cast<uint64_t>(info.st_size) == size;
}

// The archive as a later unpack recognises it: its full name, size and change time; empty when it
// cannot be told.
std::string archive_identity(const std::string& archive)
{
    // The text has three lines, for example "/shows/a.zip", "1234" and "1700000000.5", each ended
    // by a line break. Links in the path are resolved, so the archive reached through a link gives
    // the same text, while a changed size or time gives another and leads to a new folder.
    struct stat info {};
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(archive, error), error);
    if (error || ::stat(archive.c_str(), &info) != 0) {
        return std::string();
    }
    return full.string() + "\n" + std::to_string(info.st_size) + "\n" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "\n";
}

// Gives the whole file or an empty string, with nothing in between: a link, another user's file,
// more than 8192 bytes or a short read all count as no text. Callers can therefore not tell an
// empty file from a failure.
std::string read_small_file(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_size > 8192) {
        return std::string();
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    // O_NOFOLLOW repeats the link test of lstat, as the name could have come to mean something
    // else between the two calls.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::string();
    }
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    return got == static_cast<ssize_t>(text.size()) ? text : std::string();
}

// The folders unpack made under parent: their full names.
std::vector<std::string> unpacked_folders(const std::string& parent)
{
    // A parent that cannot be read gives an empty list, and an error on the way ends the walk with
    // the folders found so far. The name alone is not enough: private_folder must agree, since
    // remove_unused_unpacked deletes what is listed here.
    std::vector<std::string> folders;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(unpacked_prefix, 0) == 0 && private_folder(it->path().string())) {
            folders.push_back(it->path().string());
        }
    }
    return folders;
}

// The folder an earlier unpack of the same archive left under parent; empty when there is none.
std::string reusable_folder(const std::string& parent, const std::string& identity)
{
    // This test must come first. A folder whose unpack was cut short has no note, read_small_file
    // then returns an empty string, and an empty identity would match that incomplete folder.
    if (identity.empty()) {
        return std::string();
    }
    for (const std::string& folder : unpacked_folders(parent)) {
        if (read_small_file((fs::path(folder) / unpacked_note).string()) == identity) {
            return folder;
        }
    }
    return std::string();
}

// What cannot be deleted stays behind without a report, as the callers have nothing better to do
// about it.
void remove_folder(const std::string& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The archive at path lists exactly these entries, in order, each with its source's size.
bool lists_entries(const std::string& path, const std::vector<packed_entry>& entries, std::string& error)
{
    // Run by write on the temporary file before it replaces the target. Names and sizes are
    // compared, not contents; a source that changed its size while it was being packed is noticed
    // here.
    int code = 0;
    zip_handle archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        error = "the written archive does not open again: " + open_error_text(code);
        return false;
    }
    if (zip_get_num_entries(archive.get(), 0) != static_cast<zip_int64_t>(entries.size())) {
        error = "the written archive does not list every entry";
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        zip_stat_t stat;
        std::error_code size_error;
        const uintmax_t size = fs::file_size(entries[i].source, size_error);
        // The order matters: stat is filled only when zip_stat_index succeeds, and the name must
        // be known not to be null before it is compared.
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !stat.name || entries[i].name != stat.name ||
            size_error || stat.size != size) {
            error = "the written archive holds the entry " + entries[i].name + " wrongly";
            return false;
        }
    }
    return true;
}

// Opening for reading is enough for fsync and also works on a folder, which write uses to make its
// rename last.
bool sync_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Copies one entry into a new file of the private folder, refusing more bytes than declared. In a
// folder used again (replace) the bytes go to a temporary file that takes the entry's name once
// whole, as the running show may be reading the file of that name. read_so_far hears the bytes
// read so far now and then.
bool extract_entry(zip_t* archive, zip_uint64_t index, uint64_t declared, const std::string& target,
                   const std::string& name, bool replace, std::string& error,
                   const std::function<void(uint64_t)>& read_so_far)
{
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen_index(archive, index, 0), zip_fclose);
    if (!entry) {
        error = "the entry " + name + " cannot be read: " + zip_strerror(archive);
        return false;
    }
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the name in a single step. The prefix is the one unpack sweeps away and refuses as
    // an entry name.
    std::string temporary = replace ? (fs::path(target).parent_path() / ".unpacking-XXXXXX").string() : target;
    // In a new folder O_EXCL makes an existing name an error instead of overwriting it. This can
    // still happen after unpack's check for duplicates, for instance with "A.mp4" and "a.mp4" on a
    // file system that ignores case.
    const int fd = replace ? ::mkostemp(temporary.data(), O_CLOEXEC)
                           : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "the entry " + name +
                (errno == EEXIST ? " appears twice" : " cannot be written: " + std::string(strerror(errno)));
        return false;
    }
    std::vector<char> block(1 << 16);
    uint64_t total = 0;
    uint64_t reported = 0;
    bool good = true;
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), block.data(), block.size());
        if (read < 0) {
            error = "the entry " + name + " is damaged: " + zip_file_strerror(entry.get());
            good = false;
            break;
        }
        if (read == 0) {
            break;
        }
        total += static_cast<uint64_t>(read);
        // With full blocks of 65536 bytes a report comes every 64 blocks: an entry of 10 MiB
        // reports at 4 MiB and at 8 MiB. The end of the entry is not reported here.
        if (read_so_far && total - reported >= progress_step) {
            reported = total;
            read_so_far(total);
        }
        // Tested before the block is written, so the file on disk does not grow past the declared
        // size, on which unpack based its limits and its free space check.
        if (total > declared) {
            error = "the entry " + name + " holds more than its declared size";
            good = false;
            break;
        }
        // write may take fewer bytes than offered; the loop goes on from the first byte not yet
        // written.
        for (zip_int64_t written = 0; written < read;) {
            const ssize_t n = ::write(fd, block.data() + written, static_cast<size_t>(read - written));
            if (n <= 0) {
                error = "the entry " + name + " cannot be written: " + strerror(errno);
                good = false;
                break;
            }
            written += n;
        }
        if (!good) {
            break;
        }
    }
    if (good && total != declared) {
        error = "the entry " + name + " holds less than its declared size";
        good = false;
    }
    ::close(fd);
    if (good && replace && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "the entry " + name + " cannot be written: " + std::string(strerror(errno));
        good = false;
    }
    // Without replace a partial file stays at the target, and unpack removes the whole new folder.
    // A reused folder is kept, so here the temporary file has to go.
    if (!good && replace) {
        ::unlink(temporary.c_str());
    }
    return good;
}

// Visits an element, its descendants and then its following siblings; a null start visits nothing.
// The next sibling is fetched after the visit, so visit may change attributes but must not remove
// the element.
template <class Visit>
void each_element(TiXmlElement* element, const Visit& visit)
{
    for (; element; element = element->NextSiblingElement()) {
        visit(element);
        each_element(element->FirstChildElement(), visit);
    }
}

}  // namespace

// Returns the reason for refusing a name, or an empty string when it may be used as a file name
// directly inside the unpacked folder. Both unpack and read_media_list depend on that meaning of
// empty.
std::string qel_packed_show::refused_name(const std::string& name)
{
    if (name.empty() || name == ".") {
        return "an entry without a name";
    }
    if (name.size() > 255) {
        return "the entry " + name.substr(0, 40) + "... has too long a name";
    }
    // Covers both kinds of separator and drive letters. Any name with a colon in second place is
    // refused, so "a:b" is too.
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) {
        return "the entry " + name + " has an absolute path";
    }
    // Looks at each part between separators: "a/../b" gives "a" and then "..", which is refused,
    // while "..." passes. A plain ".." has no separator and would get past the folder check below,
    // so this loop is needed for more than its clearer message.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return "the entry " + name + " leads out of its folder";
        }
        start = end + 1;
    }
    if (name.find_first_of("/\\") != std::string::npos) {
        return "the entry " + name + " lies in a folder";
    }
    for (const char c : name) {
        // Without the cast, where char is signed, the bytes of non-ASCII UTF-8 letters would be
        // negative and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return "the entry " + name + " has a control character in its name";
        }
    }
    return std::string();
}

// The target keeps its former content until the last step: the archive is built under a temporary
// name, read back, synced and then renamed over it.
bool qel_packed_show::write(const std::string& target_name, const std::vector<packed_entry>& entries,
                            std::string& error, const std::function<void(const std::string&)>& writing_to)
{
    const fs::path target(resolve_link_target(target_name));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // For "/shows/a.zip" the template is "/shows/.a.zip.XXXXXX". It has to be in the target's own
    // folder, as rename does not work across file systems.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file for this user alone; the fchmod below lets others read it.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write in " + folder.string() + ": " + strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    ::close(fd);
    if (writing_to) {
        writing_to(temporary);
    }
    // The reason is passed as a finished string, so strerror(errno) has been evaluated before
    // unlink can change errno. An archive still open must be discarded before this is called.
    const auto fail = [&](const std::string& why) {
        error = why;
        ::unlink(temporary.c_str());
        return false;
    };

    int code = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        return fail("cannot make the archive: " + open_error_text(code));
    }
    const time_t now = time(nullptr);
    for (const packed_entry& entry : entries) {
        std::error_code missing;
        if (!fs::is_regular_file(entry.source, missing)) {
            zip_discard(archive);
            return fail("the file " + entry.source + " for " + entry.name + " is missing");
        }
        // This just registers the file; libzip reads it during zip_close, so the sources must stay
        // in place until then. A successful zip_file_add takes over the source, which is why it is
        // freed here only after a failed one.
        zip_source_t* source = zip_source_file(archive, entry.source.c_str(), 0, -1);
        const zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The message is copied first, as zip_discard frees the archive that holds it.
            const std::string why = std::string("cannot add ") + entry.name + ": " + zip_strerror(archive);
            if (source) {
                zip_source_free(source);
            }
            zip_discard(archive);
            return fail(why);
        }
        // The last argument 0 asks for the default compression level, not for none.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), now, 0);
    }
    // The reading, packing and writing happen here. A failed zip_close leaves the archive open, so
    // it still has to be discarded.
    if (zip_close(archive) != 0) {
        const std::string why = std::string("cannot write the archive: ") + zip_strerror(archive);
        zip_discard(archive);
        return fail(why);
    }
    std::string why;
    if (!lists_entries(temporary, entries, why)) {
        return fail(why);
    }
    // The contents are synced before the rename, so that after a crash the name does not stand for
    // an archive whose data had not reached the disk. If the sync fails, the rename is not tried.
    if (!sync_file(temporary) || ::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail("cannot put the archive in place: " + std::string(strerror(errno)));
    }
    // The result is ignored, as the new archive already stands under its name.
    sync_file(folder.string());
    return true;
}

// Works in three stages: check every entry, choose a folder and test the free space, then extract.
// On failure error is set and both folder and files are empty.
bool qel_packed_show::unpack(const std::string& archive_name, const std::string& parent, const unpack_limits& limits,
                             std::string& folder, std::map<std::string, std::string>& files, std::string& error,
                             const std::function<void(const std::string&, double)>& progress)
{
    folder.clear();
    files.clear();
    int code = 0;
    zip_handle archive(zip_open(archive_name.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        error = "it is no packed show or it is damaged (" + open_error_text(code) + ")";
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<uint64_t>(count) > limits.max_entries) {
        error = "it holds too many entries";
        return false;
    }

    // Every entry is checked before anything is written.
    struct checked_entry {
        zip_uint64_t index;
        std::string name;
        uint64_t size;
    };
    std::vector<checked_entry> checked;
    std::set<std::string> names;
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        // libzip marks in valid which fields it filled in; the limits below would mean nothing
        // with an unknown size.
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE)) {
            error = "an entry cannot be read";
            return false;
        }
        const std::string name = stat.name;
        const std::string refused = refused_name(name);
        if (!refused.empty()) {
            error = refused;
            return false;
        }
        // An entry with the note's name could pass for the note and make the folder match some
        // archive, and one named like a temporary file would be swept away at the next reuse.
        if (name == unpacked_note || name.rfind(".unpacking-", 0) == 0) {
            error = "the entry " + name + " has a name the unpacked folder keeps for itself";
            return false;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the upper 16 bits hold the file mode, so 0120777 there
            // means a link. A kind of 0 states no type and is accepted.
            const mode_t kind = (attributes >> 16) & S_IFMT;
            if (kind == S_IFLNK) {
                error = "the entry " + name + " is a link";
                return false;
            }
            if (kind != 0 && kind != S_IFREG) {
                error = "the entry " + name + " is no plain file";
                return false;
            }
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            error = "the entry " + name + " is encrypted";
            return false;
        }
        if (!names.insert(name).second) {
            error = "the entry " + name + " appears twice";
            return false;
        }
        const uint64_t budget = is_document_entry(name) ? limits.document_bytes : limits.media_bytes;
        if (stat.size > budget) {
            error = "the entry " + name + " is too large (" + std::to_string(stat.size) + " bytes)";
            return false;
        }
        // Entries up to 1048576 bytes are exempt from the ratio. Beyond that, 2097152 bytes packed
        // into 1000 give 2097, refused when max_ratio is lower. The max avoids a division by zero.
        if (stat.size > (1u << 20) && stat.size / std::max<uint64_t>(stat.comp_size, 1) > limits.max_ratio) {
            error = "the entry " + name + " expands too far for its packed size";
            return false;
        }
        total += stat.size;
        if (total > limits.total_bytes) {
            error = "its entries together are too large";
            return false;
        }
        checked.push_back({index, name, stat.size});
    }

    // The same archive unpacked before: its folder is used again. Its documents are unpacked anew
    // (the loader rewrites them); a medium already there whole stays, as the running show may
    // play it.
    const std::string identity = archive_identity(archive_name);
    std::string made = reusable_folder(parent, identity);
    const bool reused = !made.empty();
    if (!reused) {
        made = (fs::path(parent) / (std::string(unpacked_prefix) + "XXXXXX")).string();
        if (!::mkdtemp(made.data())) {
            error = "no private folder can be made in " + parent + ": " + strerror(errno);
            return false;
        }
    }
    // A reused folder survives a failure because the running show may be playing from it; a new
    // one is removed with all it holds.
    const auto give_up = [&]() {
        if (!reused) {
            remove_folder(made);
        }
        files.clear();
        return false;
    };
    if (reused) {
        // What an unpack cut short left of its temporary files.
        std::error_code ignored;
        for (fs::directory_iterator it(made, ignored), end; !ignored && it != end; it.increment(ignored)) {
            if (it->path().filename().string().rfind(".unpacking-", 0) == 0) {
                ::unlink(it->path().c_str());
            }
        }
    }
    // present marks the media that need no extraction, and needed sums the bytes of the rest. A
    // document counts in full even when an older copy exists, since both lie on the disk until the
    // rename.
    std::vector<bool> present(checked.size(), false);
    uint64_t needed = 0;
    for (size_t i = 0; i < checked.size(); ++i) {
        present[i] = reused && !is_document_entry(checked[i].name) &&
                     own_file_of_size((fs::path(made) / checked[i].name).string(), checked[i].size);
        needed += present[i] ? 0 : checked[i].size;
    }
    struct statvfs space;
    // f_bavail counts the blocks an ordinary user may still take. If statvfs fails, the unpack
    // goes on, and a full disk shows up as a write error.
    if (::statvfs(made.c_str(), &space) == 0 &&
        needed > static_cast<uint64_t>(space.f_bavail) * static_cast<uint64_t>(space.f_frsize)) {
        error = "there is not enough free space to unpack it";
        return give_up();
    }
    uint64_t unpacked = 0;
    const auto fraction = [total](uint64_t done) {
        // An archive of empty entries has a total of 0 and would otherwise divide by it.
        return total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    };
    for (size_t i = 0; i < checked.size(); ++i) {
        const checked_entry& entry = checked[i];
        if (progress) {
            progress(entry.name, fraction(unpacked));
        }
        const std::string target = (fs::path(made) / entry.name).string();
        if (!present[i]) {
            std::function<void(uint64_t)> read_so_far;
            if (progress) {
                // start is copied, holding the bytes finished before this entry. Media already
                // present count too: with a total of 200 and a first entry of 50 kept, the second
                // starts at 0.25 and stands at 0.75 after 100 bytes.
                read_so_far = [&, start = unpacked](uint64_t read) { progress(entry.name, fraction(start + read)); };
            }
            if (!extract_entry(archive.get(), entry.index, entry.size, target, entry.name, reused, error,
                               read_so_far)) {
                return give_up();
            }
        }
        unpacked += entry.size;
        files[entry.name] = target;
    }
    if (!reused && !identity.empty()) {
        // Written last: a folder is reused only once it holds the whole archive. Should the note
        // not be written, the folder serves this load all the same and is just not found again.
        const std::string note = (fs::path(made) / unpacked_note).string();
        write_file_atomically(note, [&identity](FILE* file) { return std::fputs(identity.c_str(), file) >= 0; });
    }
    // Set last, so a caller sees a folder name only after a complete unpack.
    folder = made;
    return true;
}

// in_use receives the path as built from parent, the same form unpack returns for that parent, so
// the two can be compared as text. The folders of every archive are considered, not those of one.
std::vector<std::string> qel_packed_show::remove_unused_unpacked(const std::string& parent,
                                                                 const std::function<bool(const std::string&)>& in_use)
{
    std::vector<std::string> removed;
    for (const std::string& folder : unpacked_folders(parent)) {
        if (!in_use(folder)) {
            remove_folder(folder);
            removed.push_back(folder);
        }
    }
    return removed;
}

std::string qel_packed_show::temporary_parent()
{
    // The system's choice, which on Linux follows variables such as TMPDIR, and /tmp when that
    // names no usable folder.
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    return error ? std::string("/tmp") : folder.string();
}

void qel_packed_show::collect_media(const TiXmlDocument& document, std::map<std::string, std::string>& media)
{
    // The const_cast is there because each_element is shared with relocate_media, which changes
    // elements; this visitor only reads them.
    each_element(const_cast<TiXmlDocument&>(document).FirstChildElement(), [&media](TiXmlElement* element) {
        const char* movie = element->Attribute("movie");
        if (!movie || !*movie || media.count(movie)) {
            return;
        }
        std::error_code error;
        // A relative text is resolved against the current working directory: "clips/../a.mp4" in
        // /shows becomes "/shows/a.mp4". The key stays the text as written, so two spellings of
        // one file give two keys with the same path. Texts that lead to no plain file are left
        // out.
        const fs::path path = fs::absolute(fs::path(movie), error).lexically_normal();
        if (!error && fs::is_regular_file(path, error)) {
            media[movie] = path.string();
        }
    });
}

bool qel_packed_show::write_media_list(const std::string& file_name, const std::map<std::string, std::string>& entry_names)
{
    TiXmlDocument document;
    TiXmlElement list("qel_media");
    // text is the movie attribute exactly as the show has it, the key by which relocate_media
    // later finds it. InsertEndChild stores a copy, so the local elements may go out of scope.
    for (const auto& [text, entry] : entry_names) {
        TiXmlElement file("file");
        file.SetAttribute("path", text);
        file.SetAttribute("entry", entry);
        list.InsertEndChild(file);
    }
    document.InsertEndChild(list);
    return save_document_atomically(document, file_name);
}

bool qel_packed_show::read_media_list(const std::string& file_name, std::map<std::string, std::string>& entry_names)
{
    TiXmlDocument document;
    if (!document.LoadFile(file_name.c_str())) {
        return false;
    }
    const TiXmlElement* list = document.FirstChildElement("qel_media");
    if (!list) {
        return false;
    }
    for (const TiXmlElement* file = list->FirstChildElement("file"); file; file = file->NextSiblingElement("file")) {
        const char* path = file->Attribute("path");
        const char* entry = file->Attribute("entry");
        // The list comes out of the archive, so its entry names pass the same check as the entries
        // themselves. Unfit or incomplete lines are skipped without failing the rest, and
        // entry_names is added to, not cleared.
        if (path && entry && refused_name(entry).empty()) {
            entry_names[path] = entry;
        }
    }
    return true;
}

int qel_packed_show::relocate_media(TiXmlDocument& document, const std::map<std::string, std::string>& moved)
{
    int changed = 0;
    each_element(document.FirstChildElement(), [&](TiXmlElement* element) {
        const char* movie = element->Attribute("movie");
        // Looked up by the exact text, without resolving paths; an element without a match keeps
        // its movie. The null test comes first because a std::string key cannot be made from a
        // null pointer.
        const auto found = movie ? moved.find(movie) : moved.end();
        if (found != moved.end()) {
            element->SetAttribute("movie", found->second);
            ++changed;
        }
    });
    // Counts elements, so one file used by three elements adds 3.
    return changed;
}

// With n = 3, "/clips/My Film.mp4" becomes "qel_media_3_My_Film.mp4". Different numbers keep files
// of the same name from different folders apart, and the "qel_media_" beginning keeps the result
// from being taken for a document entry.
std::string qel_packed_show::media_entry_name(int n, const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == '_')) {
            c = '_';
        }
    }
    return "qel_media_" + std::to_string(n) + "_" + name;
}
