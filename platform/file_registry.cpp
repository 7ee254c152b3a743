/*
 * Stores named values in small text files, with a user's folder laid over a machine-wide one.
 * Reads parse the file from both stores afresh on every call, without a lock, and take the user's
 * answer first. Writes check the names, then pass a small editing function to update(), which
 * locks the user's store, reads the file, applies the edit and has write_file() replace the file
 * as a whole. In memory a file is a list of sections whose first record is the unnamed one. The
 * name checks and read_file() must agree, so that what is written reads back the same.
 */
#include "platform/file_registry.h"
#include "platform/path_segments.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

// An unset variable and an empty one give the same result, and the callers treat both as missing.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Every folder of the path, made when missing (mode 0700 for new ones).
bool make_folders(const std::string& path)
{
    // The search starts at 1 to pass over a leading slash. "/a/b" makes "/a", then finds no
    // further slash and makes "/a/b" itself before returning.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    // A "\r" is dropped at the end only, so the line "a=1\r" from a file with "\r\n" line ends
    // reads as "a=1".
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Why a name or value cannot be stored, or nothing when it can.
const char* file_name_problem(const std::string& file)
{
    if (file.empty() || file.front() == '/' || file.back() == '/') {
        return "a registry file name must be a relative path";
    }
    for (const std::string& segment : split_slash_path(file, true)) {
        // Refusing names that start with a dot keeps callers inside the store and away from its
        // ".lock" file.
        if (segment.empty() || segment == "." || segment == ".." || segment.front() == '.') {
            return "a registry file name must not hold empty, \".\" or \"..\" parts or hidden names";
        }
    }
    // The length is given because the set includes a zero character, which would otherwise end the
    // literal. A zero inside a name would also cut the path short at the system call.
    if (file.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
        return "a registry file name must be one line";
    }
    return nullptr;
}

const char* section_name_problem(const std::string& section)
{
    // An empty name passes and means the unnamed section. Brackets are refused because read_file()
    // knows a header by its first and last characters.
    if (section.find_first_of(std::string("[]\n\r\0", 5)) != std::string::npos || trimmed(section) != section) {
        return "a registry section name must be one line without brackets or surrounding blanks";
    }
    return nullptr;
}

const char* value_problem(const std::string& name, const std::string& value)
{
    // Each refused form would be read back as something else: "#" starts a comment, "[" could make
    // a header, and the first "=" ends the name. A value may hold "=", since "a=b=c" splits into
    // "a" and "b=c".
    if (name.empty() || name.front() == '[' || name.front() == '#' || trimmed(name) != name ||
        name.find_first_of(std::string("=\n\r\0", 4)) != std::string::npos) {
        return "a registry value name must be one line without \"=\", not starting with \"[\" or \"#\"";
    }
    if (value.find_first_of(std::string("\n\r\0", 3)) != std::string::npos || trimmed(value) != value) {
        return "a registry value must be one line without surrounding blanks";
    }
    return nullptr;
}

// Holds the store's lock file locked for its life.
class store_lock {
public:
    explicit store_lock(const std::string& folder)
    {
        // Every holder opens the file anew, and flock locks belong to the open file, so threads of
        // one process exclude each other too. O_CLOEXEC keeps a program started meanwhile from
        // inheriting the descriptor and prolonging the lock.
        fd = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~store_lock()
    {
        // Closing the descriptor releases the lock. The file itself stays, because removing it
        // would let two writers lock different files of the same name.
        if (fd >= 0) {
            ::close(fd);
        }
    }
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

}  // namespace

file_registry file_registry::for_current_user()
{
    std::string user = environment("XDG_CONFIG_HOME");
    // A relative folder is ignored like an unset one, since its meaning would change with the
    // working directory.
    if (user.empty() || user.front() != '/') {
        const std::string home = environment("HOME");
        user = (home.empty() ? std::string("/tmp") : home) + "/.config";
    }
    std::string machine = environment("XDG_CONFIG_DIRS");
    // Keeps the first entry: "/a:/b" gives "/a". Without a colon, find returns npos and the whole
    // text stays.
    machine = machine.substr(0, machine.find(':'));
    if (machine.empty() || machine.front() != '/') {
        machine = "/etc/xdg";
    }
    return file_registry(user + "/orvella/registry", machine + "/orvella/registry");
}

file_registry::file_registry(std::string user_folder, std::string machine_folder)
    : user_root(std::move(user_folder)), machine_root(std::move(machine_folder))
{
}

// Always returns false, so a caller can record the reason and return in one statement. A later
// success does not clear the record.
bool file_registry::fail(const std::string& text, int number)
{
    last_error = text;
    last_errno = number;
    return false;
}

bool file_registry::usable_file_name(const std::string& file)
{
    const char* problem = file_name_problem(file);
    return !problem || fail(std::string(problem) + ": \"" + file + "\"", 0);
}

bool file_registry::usable_section_name(const std::string& section)
{
    const char* problem = section_name_problem(section);
    return !problem || fail(std::string(problem) + ": \"" + section + "\"", 0);
}

bool file_registry::usable_value(const std::string& name, const std::string& value)
{
    const char* problem = value_problem(name, value);
    return !problem || fail(std::string(problem) + ": \"" + name + "\"", 0);
}

// Returns false only when the file cannot be opened, and then leaves contents untouched. Comments
// and lines without "=" are not kept in contents, so they vanish at the next write.
bool file_registry::read_file(const std::string& path, file_contents& contents)
{
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    // The unnamed section takes the lines before the first header and must stay at index 0, where
    // write_file() can put it out without a header.
    contents.assign(1, section_record{});
    size_t current = 0;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[' && text.back() == ']') {
            const std::string name = trimmed(text.substr(1, text.size() - 2));
            const auto known = std::find_if(contents.begin(), contents.end(),
                                            [&name](const section_record& record) { return record.name == name; });
            // Taken before the push because growing the vector invalidates the iterator. For a new
            // section this is the old size, which is the index the record is about to get: with
            // two records, current becomes 2. A repeated header continues its earlier section.
            current = static_cast<size_t>(known - contents.begin());
            if (known == contents.end()) {
                contents.push_back(section_record{name, {}});
            }
            continue;
        }
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = trimmed(text.substr(0, equals));
        const std::string value = trimmed(text.substr(equals + 1));
        values& section = contents[current].contents;
        const auto known = std::find_if(section.begin(), section.end(),
                                        [&name](const std::pair<std::string, std::string>& entry) { return entry.first == name; });
        if (known != section.end()) {
            // The value changes but the entry keeps its first place in the order.
            known->second = value;  // the last of repeated names counts
        } else if (!name.empty()) {
            section.emplace_back(name, value);
        }
    }
    return true;
}

bool file_registry::write_file(const std::string& path, const file_contents& contents)
{
    const bool empty = std::all_of(contents.begin(), contents.end(),
                                   [](const section_record& record) { return record.contents.empty(); });
    // A file without values is removed, and one that is already gone counts as success. Its
    // folders stay.
    if (empty) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return fail("cannot remove " + path + ": " + std::strerror(errno), errno);
        }
        return true;
    }
    const size_t slash = path.rfind('/');
    if (!make_folders(path.substr(0, slash))) {
        return fail("cannot make the folder of " + path + ": " + std::strerror(errno), errno);
    }

    std::string text = "# orvella registry file\n";
    for (const section_record& record : contents) {
        // Sections emptied by an edit disappear here, so edits can clear a record without erasing
        // it.
        if (record.contents.empty()) {
            continue;
        }
        if (!record.name.empty()) {
            text += "[" + record.name + "]\n";
        }
        for (const auto& entry : record.contents) {
            text += entry.first + "=" + entry.second + "\n";
        }
    }

    // The temporary file lies in the same folder because rename cannot cross file systems. mkstemp
    // replaces the six X characters in the string itself, so temporary then holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) {
        return fail("cannot write beside " + path + ": " + std::strerror(errno), errno);
    }
    size_t written = 0;
    while (written < text.size()) {
        // A write may take only part of the text, so the loop goes on from what was taken and
        // repeats an interrupted call.
        const ssize_t done = ::write(fd, text.data() + written, text.size() - written);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            break;
        }
        written += static_cast<size_t>(done);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file.
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    // Saved now because close may change errno.
    const int error = errno;
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Read before the unlink below, which may overwrite errno: the rename's error if the text
        // was complete, else the one saved above.
        const int reason = complete ? errno : error;
        ::unlink(temporary.c_str());
        return fail("cannot write " + path + ": " + std::strerror(reason) + "; it is left as it was", reason);
    }
    return true;
}

// The change function edits the sections in place and returns whether to write them back; false
// ends the update as a success with the file untouched.
template <typename Change>
bool file_registry::update(const std::string& file, Change change)
{
    // The store's folder has to exist before the lock file can be created in it.
    if (!make_folders(user_root)) {
        return fail("cannot make the registry folder " + user_root + ": " + std::strerror(errno), errno);
    }
    // Taken before the read and held past the write. If the file were read first, another writer's
    // values stored in between would be overwritten.
    store_lock lock(user_root);
    if (!lock.held()) {
        return fail("cannot lock the registry " + user_root + ": " + std::strerror(errno), errno);
    }
    const std::string path = user_root + "/" + file;
    file_contents contents(1, section_record{});
    struct stat status {};
    // A missing file starts as an empty one, but any other failure stops the update. Treating an
    // unreadable file as empty would replace all its values with the new one.
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            return fail("cannot read " + path + ": " + std::strerror(errno), errno);
        }
    } else if (!read_file(path, contents)) {
        // The stream gives no dependable system error number, so a general input/output error is
        // reported.
        return fail("cannot read " + path, EIO);
    }
    if (!change(contents)) {
        return true;
    }
    return write_file(path, contents);
}

std::vector<file_registry::file_contents> file_registry::read_stores(const std::string& file) const
{
    std::vector<file_contents> found;
    // Calls the plain check instead of usable_file_name(), because reads are const and leave the
    // recorded error alone.
    if (file_name_problem(file)) {
        return found;
    }
    for (const std::string* root : {&user_root, &machine_root}) {
        file_contents contents;
        // With an empty root the path would start at "/", so that store is skipped.
        if (!root->empty() && read_file(*root + "/" + file, contents)) {
            found.push_back(std::move(contents));
        }
    }
    return found;
}

std::optional<file_registry::values> file_registry::get_section(const std::string& file, const std::string& section) const
{
    for (const file_contents& contents : read_stores(file)) {
        for (const section_record& record : contents) {
            // Stores are not merged here: if the user's section holds a=1 and the machine's a=2
            // and b=3, the result is a=1 alone, while get() still finds b=3. A section without
            // values counts as absent and lets the machine's one through.
            if (record.name == section && !record.contents.empty()) {
                return record.contents;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> file_registry::get(const std::string& file, const std::string& section,
                                              const std::string& name) const
{
    for (const file_contents& contents : read_stores(file)) {
        for (const section_record& record : contents) {
            if (record.name != section) {
                continue;
            }
            for (const auto& entry : record.contents) {
                if (entry.first == name) {
                    // An empty value is still a value and hides the machine's.
                    return entry.second;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<long long> file_registry::parse_number(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    // The base is chosen here instead of by strtoll, which would take a leading zero as octal:
    // "010" gives 10. "0x" alone is read as decimal, stops at the "x" and gives nothing.
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoll sets errno on overflow but never clears it, so an old error would make a good number
    // fail.
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, hexadecimal ? 16 : 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return number;
}

std::optional<long long> file_registry::get_number(const std::string& file, const std::string& section,
                                                   const std::string& name) const
{
    const std::optional<std::string> text = get(file, section, name);
    // The store is chosen before the text is parsed, so a user's value that is no number gives
    // nothing even if the machine's is one.
    return text ? parse_number(*text) : std::nullopt;
}

bool file_registry::set(const std::string& file, const std::string& section, const std::string& name,
                        const std::string& value)
{
    if (!usable_file_name(file) || !usable_section_name(section) || !usable_value(name, value)) {
        return false;
    }
    return update(file, [&](file_contents& contents) {
        auto record = std::find_if(contents.begin(), contents.end(),
                                   [&section](const section_record& known) { return known.name == section; });
        if (record == contents.end()) {
            contents.push_back(section_record{section, {}});
            // Fetched again because the push may have moved the records. The unnamed section never
            // gets here, as it is always present.
            record = contents.end() - 1;
        }
        for (auto& entry : record->contents) {
            if (entry.first == name) {
                entry.second = value;
                return true;
            }
        }
        record->contents.emplace_back(name, value);
        return true;
    });
}

bool file_registry::set_section(const std::string& file, const std::string& section, const values& contents)
{
    if (!usable_file_name(file) || !usable_section_name(section)) {
        return false;
    }
    // Every entry is checked before the update starts, so one bad entry leaves the whole section
    // as it was.
    for (const auto& entry : contents) {
        if (!usable_value(entry.first, entry.second)) {
            return false;
        }
    }
    return update(file, [&](file_contents& all) {
        auto record = std::find_if(all.begin(), all.end(),
                                   [&section](const section_record& known) { return known.name == section; });
        if (record == all.end()) {
            all.push_back(section_record{section, contents});
        } else {
            // The old values are dropped, not merged. An empty list therefore removes the section
            // from the written file.
            record->contents = contents;
        }
        return true;
    });
}

std::vector<std::string> file_registry::sections(const std::string& file) const
{
    std::vector<std::string> names;
    for (const file_contents& contents : read_stores(file)) {
        for (const section_record& record : contents) {
            // The unnamed section is listed as "" when it holds values. A section without values
            // is left out, in line with get_section().
            if (!record.contents.empty() && std::find(names.begin(), names.end(), record.name) == names.end()) {
                names.push_back(record.name);
            }
        }
    }
    return names;
}

bool file_registry::remove_section(const std::string& file, const std::string& section)
{
    if (!usable_file_name(file) || !usable_section_name(section)) {
        return false;
    }
    return update(file, [&](file_contents& contents) {
        const auto known = std::find_if(contents.begin(), contents.end(),
                                        [&section](const section_record& record) { return record.name == section; });
        if (known == contents.end()) {
            // Nothing to remove means nothing to write, and update() reports success.
            return false;
        }
        // Cleared instead of erased, so the unnamed record keeps its place at index 0. Values of
        // that section in the machine's store become visible again.
        known->contents.clear();
        return true;
    });
}

bool file_registry::remove_file(const std::string& file)
{
    if (!usable_file_name(file)) {
        return false;
    }
    return update(file, [](file_contents& contents) {
        // Leaves a list without values, which makes write_file() delete the file while the lock is
        // held.
        contents.assign(1, section_record{});
        return true;
    });
}

}  // namespace platform
