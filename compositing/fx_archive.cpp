#include "compositing/fx_archive.h"

#include "compositing/fx_shader_source.h"
#include "shell/log.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace {

// A shader source beyond this is no shader.
const uint64_t shader_limit = 4u << 20;

struct entry_closer {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using entry_handle = std::unique_ptr<zip_file_t, entry_closer>;

bool name_ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "<base>.<ext>" with both parts made of the allowed characters.
bool is_picture_file_name(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && is_fx_texture_name(name.substr(0, dot)) &&
           is_fx_texture_name(name.substr(dot + 1));
}

const char* const private_prefix = "orvella-effects-";
const char* const owner_file = ".owner";

// Removes the private folders of earlier runs in base that are gone: folders of this user whose
// owner file nobody holds locked any more and that names its run, and folders without an owner
// file or with an empty one (a run making its folder right now, one that ended while it did, or a
// program of before the owner file) older than an hour. A run writes its process id into the owner
// file only once it holds the lock: an empty owner file that is not locked may belong to a run
// that is starting beside this one, between making the file and locking it.
void remove_stale_private_folders(const std::string& base)
{
    DIR* folder = opendir(base.c_str());
    if (!folder) {
        return;
    }
    const uid_t user = getuid();
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, std::strlen(private_prefix), private_prefix) != 0) {
            continue;
        }
        const std::string path = base + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user) {
            continue;
        }
        bool stale = false;
        const int owner = ::open((path + "/" + owner_file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        bool unowned = false;
        if (owner >= 0) {
            struct stat owner_info {};
            if (flock(owner, LOCK_EX | LOCK_NB) == 0 && fstat(owner, &owner_info) == 0) {
                stale = owner_info.st_size > 0;
                unowned = owner_info.st_size == 0;
            }
            ::close(owner);
        } else {
            unowned = errno == ENOENT;
        }
        if (unowned) {
            stale = now - info.st_mtime > 3600;
        }
        if (stale) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    closedir(folder);
}

}  // namespace

fx_archive::~fx_archive()
{
    if (archive) {
        zip_discard(archive);
    }
}

bool fx_archive::open(const std::string& path)
{
    if (archive) {
        zip_discard(archive);
        archive = nullptr;
    }
    int code = 0;
    archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        error = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        return false;
    }
    error.clear();
    return true;
}

std::vector<std::string> fx_archive::names() const
{
    std::vector<std::string> result;
    const zip_int64_t count = archive ? zip_get_num_entries(archive, 0) : 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) {
            result.emplace_back(name);
        }
    }
    return result;
}

zip_file_t* fx_archive::open_entry(const std::string& name)
{
    const zip_int64_t index = archive ? zip_name_locate(archive, name.c_str(), 0) : -1;
    if (index < 0) {
        error = "no entry " + name;
        return nullptr;
    }
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!entry) {
        error = zip_strerror(archive);
    }
    return entry;
}

int64_t fx_archive::read_block(zip_file_t* entry, char* block, size_t size, uint64_t& total, uint64_t limit)
{
    const zip_int64_t got = zip_fread(entry, block, size);
    if (got < 0) {
        error = zip_file_strerror(entry);
        return -1;
    }
    total += static_cast<uint64_t>(got);
    if (total > limit) {
        error = "entry too large";
        return -1;
    }
    return got;
}

bool fx_archive::read(const std::string& name, std::string& bytes, uint64_t limit)
{
    bytes.clear();
    entry_handle entry(open_entry(name));
    if (!entry) {
        return false;
    }
    char block[4096];
    uint64_t total = 0;
    for (;;) {
        const int64_t got = read_block(entry.get(), block, sizeof(block), total, limit);
        if (got <= 0) {
            if (got < 0) {
                bytes.clear();
            }
            return got == 0;
        }
        bytes.append(block, static_cast<size_t>(got));
    }
}

uint64_t fx_archive::entry_size(const std::string& name) const
{
    zip_stat_t info;
    zip_stat_init(&info);
    if (!archive || zip_stat(archive, name.c_str(), 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) {
        return 0;
    }
    return info.size;
}

bool fx_archive::copy_to_file(const std::string& name, const std::string& file, uint64_t limit, uint64_t* written)
{
    entry_handle entry(open_entry(name));
    if (!entry) {
        return false;
    }
    // A link or anything else in the file's place is removed rather than written through.
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        error = "cannot replace " + file;
        return false;
    }
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "cannot write " + file + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    uint64_t total = 0;
    char block[4096];
    for (;;) {
        const int64_t got = read_block(entry.get(), block, sizeof(block), total, limit);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (int64_t done = 0; done < got;) {
            const ssize_t written = ::write(out, block + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                error = "cannot write " + file + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            done += written;
        }
        if (!ok) {
            break;
        }
    }
    if (::close(out) != 0 && ok) {
        error = "cannot write " + file + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(file.c_str());
    }
    if (written) {
        *written = ok ? total : 0;
    }
    return ok;
}

namespace {

std::string mebibytes(uint64_t bytes)
{
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

}  // namespace

fx_pack_contents read_fx_pack(const std::string& path, const std::string& effect_name, const std::string& folder,
                              const fx_pack_limits& limits)
{
    fx_pack_contents pack;
    fx_archive archive;
    if (!archive.open(path)) {
        pack.reports.push_back("Cannot read effect pack " + path + ": " + archive.error_text());
        return pack;
    }
    const std::vector<std::string> names = archive.names();
    // Without a folder to put them in (or with an effect name that is no file name) no picture is
    // written; the shader that samples one reports it.
    const bool extract = !folder.empty() && !effect_name.empty() && effect_name.find('/') == std::string::npos;
    uint64_t extracted = 0;
    for (const std::string& name : extract ? names : std::vector<std::string>()) {
        if (name.compare(0, 9, "textures/") != 0) {
            continue;
        }
        // A sampler names its picture as <base>.<ext> of identifier characters: pictures named
        // otherwise ("my-logo.png", "sub/x.png") can never be sampled and stay in the archive.
        const std::string file = name.substr(9);
        if (!is_picture_file_name(file)) {
            continue;
        }
        const uint64_t declared = archive.entry_size(name);
        if (declared > limits.picture) {
            pack.reports.push_back("Texture \"" + file + "\" of effect pack " + path + " is left out: it takes " +
                                   mebibytes(declared) + ", a picture may take " + mebibytes(limits.picture));
            continue;
        }
        if (declared > limits.pack - extracted) {
            pack.reports.push_back("Effect pack " + path + " holds more than " + mebibytes(limits.pack) +
                                   " of textures; \"" + file + "\" and the textures after it are left out");
            break;
        }
        // The entry's real size is held to what is left, whatever it declares. Unreadable pictures
        // are left out; the shader that samples one reports it.
        const std::string target = folder + effect_name + file;
        uint64_t written = 0;
        if (archive.copy_to_file(name, target, std::min(limits.picture, limits.pack - extracted), &written)) {
            extracted += written;
            pack.pictures.push_back(target);
        }
    }
    for (const std::string& name : names) {
        const std::string file = name.compare(0, 8, "effects/") == 0 ? name.substr(8) : std::string();
        if (file.size() > 4 && name_ends_with(file, ".qlf") && file.find('/') == std::string::npos) {
            if (!archive.read(name, pack.shader_text, shader_limit)) {
                pack.reports.push_back("Cannot read effect pack " + path + ": " + archive.error_text());
                return pack;
            }
            pack.has_shader = true;
            return pack;
        }
    }
    pack.reports.push_back("No shader source in effect pack " + path);
    return pack;
}

fx_private_folder_holder::fx_private_folder_holder(const std::vector<std::string>& bases)
{
    for (const std::string& base : bases) {
        remove_stale_private_folders(base);
        std::string pattern = base + "/" + private_prefix + "XXXXXX";
        if (!mkdtemp(pattern.data())) {
            continue;
        }
        // Held for the whole run: while it is, no other run takes the folder for stale. Another
        // run looking for stale folders may hold the lock for an instant: this run waits for it
        // rather than go without. The process id goes in once the lock is held.
        owner = ::open((pattern + "/" + owner_file).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (owner >= 0) {
            int locked = -1;
            do {
                locked = flock(owner, LOCK_EX);
            } while (locked != 0 && errno == EINTR);
            if (locked == 0) {
                // Should the write fail, the file stays empty and the folder counts as one being
                // made: other runs remove it an hour after, not while this one uses it.
                const std::string id = std::to_string(getpid()) + "\n";
                [[maybe_unused]] const ssize_t written = ::write(owner, id.data(), id.size());
            }
        }
        path = pattern + "/";
        return;
    }
}

fx_private_folder_holder::~fx_private_folder_holder()
{
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    if (owner >= 0) {
        ::close(owner);
    }
}

std::vector<std::string> fx_private_folder_bases()
{
    std::vector<std::string> bases;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir == '/') {
        bases.emplace_back(tmpdir);
    }
    for (const char* base : {"/tmp", "/var/tmp"}) {
        if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
            bases.emplace_back(base);
        }
    }
    return bases;
}

const std::string& fx_private_folder()
{
    static const fx_private_folder_holder folder(fx_private_folder_bases());
    static const bool told = [] {
        if (folder.path.empty()) {
            log_printf("fx_private_folder - no folder for the effect packs' pictures could be made under $TMPDIR, "
                       "/tmp or /var/tmp: packs that sample a picture will miss it");
        }
        return true;
    }();
    (void)told;
    return folder.path;
}
