#pragma once
// Effect packs on disk: zip archives holding one fragment shader under "effects/" (the first
// "effects/<name>.qlf") and the pictures it samples under "textures/". Entries are reached by
// their names; the archive's names never become paths of ours. A shader's sampler names its
// picture as <base>.<ext>, each one or more of A-Z, a-z, 0-9 and "_"; such a picture is written to
// a file we name ourselves: the folder given + the effect name + <base>.<ext>. Pictures of any
// other name ("my-logo.png", a sub-folder, "../x.png") can never be sampled and stay in the
// archive; the pack itself is taken. A picture may take 64 MiB and a pack's pictures 128 MiB
// together (fx_pack_limits): sizes are checked before anything is written, and again as the bytes
// arrive.
//
// No GL, no toolkit: the effect pack class turns what is read here into its declarations.

#include <cstdint>
#include <string>
#include <vector>

struct zip;
struct zip_file;

class fx_archive {
public:
    fx_archive() = default;
    ~fx_archive();
    fx_archive(const fx_archive&) = delete;
    fx_archive& operator=(const fx_archive&) = delete;

    // Opens the archive read-only; false with error_text set otherwise. Entry data is checked
    // against its CRC as it is read.
    bool open(const std::string& path);
    const std::string& error_text() const { return error; }

    // Every entry name, in archive order.
    std::vector<std::string> names() const;
    // The whole entry of that exact name, when it holds at most limit bytes and reads without error.
    bool read(const std::string& name, std::string& bytes, uint64_t limit);
    // The size the archive declares for the entry (0 when it names none).
    uint64_t entry_size(const std::string& name) const;
    // Copies the entry of that exact name into a new file (replacing one that is there; a link in
    // its place is not followed), in blocks of 4096 bytes, stopping with a failure past limit
    // bytes; written gets the bytes copied. A failed copy leaves no file.
    bool copy_to_file(const std::string& name, const std::string& file, uint64_t limit, uint64_t* written = nullptr);

private:
    // The entry of that exact name, opened for reading; null with error set.
    zip_file* open_entry(const std::string& name);
    // The next block of the entry, counted into total: its size, 0 at the end, -1 (error set) on a
    // read error or when total passes the limit.
    int64_t read_block(zip_file* entry, char* block, size_t size, uint64_t& total, uint64_t limit);

    zip* archive = nullptr;
    std::string error;
};

// Most bytes one picture of a pack, and all its pictures together, are written out with.
struct fx_pack_limits {
    uint64_t picture = uint64_t(64) << 20;
    uint64_t pack = uint64_t(128) << 20;
};

struct fx_pack_contents {
    // The text of the pack's shader source; empty when the pack has none.
    std::string shader_text;
    bool has_shader = false;
    // Full paths of the pictures written, in archive order.
    std::vector<std::string> pictures;
    // What the operator is told, in order.
    std::vector<std::string> reports;
};

// Reads the pack at path for the effect named effect_name: writes the pictures a sampler can name
// into folder (ending in "/"; none without a folder), then reads the first "effects/*.qlf".
// Reports an unreadable archive ("Cannot read effect pack ..."), a picture too large or past the
// pack's total (it is left out, and in the second case the ones after it) and a pack without
// shader ("No shader source in effect pack ...").
fx_pack_contents read_fx_pack(const std::string& path, const std::string& effect_name, const std::string& folder,
                              const fx_pack_limits& limits = fx_pack_limits());

// A folder of this run's own, made with mkdtemp under the first of bases (full paths) where one can
// be made, readable by this user only, removed with its content when the holder ends. The holder
// keeps a lock on a file inside it, which names the run once locked; folders of earlier runs that
// nobody holds any more (a killed or crashed program) are removed from each base tried, never the
// folder of a run starting beside this one. The path ends in "/"; empty when no
// folder could be made.
class fx_private_folder_holder {
public:
    explicit fx_private_folder_holder(const std::vector<std::string>& bases);
    ~fx_private_folder_holder();
    fx_private_folder_holder(const fx_private_folder_holder&) = delete;
    fx_private_folder_holder& operator=(const fx_private_folder_holder&) = delete;
    std::string path;

private:
    int owner = -1;
};

// Where the private folder is tried, in order: $TMPDIR when it is a full path, /tmp, /var/tmp (a
// $TMPDIR that names no folder, or one this user cannot write to, leaves the packs their pictures).
std::vector<std::string> fx_private_folder_bases();

// The folder where this run's packs put their pictures: a fx_private_folder_holder of
// fx_private_folder_bases, made on first use and kept until the program ends; logged once when
// none could be made.
const std::string& fx_private_folder();
