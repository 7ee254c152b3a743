#include "compositing/fx_archive.h"

#include "compositing/fx_shader_source.h"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A shader source beyond this is no shader.
const uint64_t shader_limit = 4u << 20;
// Pictures of a pack: generous for any texture a shader samples.
const uint64_t picture_limit = 256u << 20;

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

class private_folder {
public:
    private_folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/orvella-effects-XXXXXX";
        if (mkdtemp(pattern.data())) {
            path = pattern + "/";
        }
    }
    ~private_folder()
    {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    std::string path;
};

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

bool fx_archive::copy_to_file(const std::string& name, const std::string& file, uint64_t limit)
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
    return ok;
}

fx_pack_contents read_fx_pack(const std::string& path, const std::string& effect_name, const std::string& folder)
{
    fx_pack_contents pack;
    fx_archive archive;
    if (!archive.open(path)) {
        pack.reports.push_back("Cannot read effect pack " + path + ": " + archive.error_text());
        return pack;
    }
    const std::vector<std::string> names = archive.names();
    std::vector<std::string> pictures;
    for (const std::string& name : names) {
        if (name.compare(0, 9, "textures/") != 0 || name.size() == 9) {
            continue;
        }
        const std::string file = name.substr(9);
        if (!is_picture_file_name(file) || effect_name.find('/') != std::string::npos) {
            pack.reports.push_back("Refused texture name \"" + file + "\" in effect pack " + path);
            pack.refused = true;
            return pack;
        }
        pictures.push_back(file);
    }
    for (const std::string& file : folder.empty() ? std::vector<std::string>() : pictures) {
        // Unreadable pictures are left out (so is every picture without a folder to put it in);
        // the shader that samples one reports it.
        const std::string target = folder + effect_name + file;
        if (archive.copy_to_file("textures/" + file, target, picture_limit)) {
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

const std::string& fx_private_folder()
{
    static private_folder folder;
    return folder.path;
}
