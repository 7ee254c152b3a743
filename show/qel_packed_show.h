#pragma once
// The packed show file ("*.qel"): a zip archive holding each document of a show as one entry
// ("qel_saved" + the document's extension, exactly the document's own file) and the media those
// documents play ("qel_media_<n>_<name>", listed with the path each document named them by in
// the entry "qel_media.xml"). Plain file work, no GUI: the editor hands it the documents' files.
//
// Writing goes to a temporary file beside the target that is listed again before it is renamed
// into place, so a failed save leaves the previous file. Unpacking goes into a private folder of
// its own ("orvella-show-XXXXXX", mode 0700) and takes only plain file names: entries with
// folders, "..", absolute paths, links or other special files are refused, and the sizes the
// archive declares are checked against per-entry and total budgets (and the deflate ratio) before
// anything is written; an entry that yields more than it declared is refused while it is read.
// The folder notes the archive it holds (name, size, change time): unpacking the same archive
// again reuses it, unpacking only its documents anew and whatever media is missing, so a show
// loaded again takes no more room. Folders nothing uses any more are removed by
// remove_unused_unpacked.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TiXmlDocument;

// The name of the entry listing the packed media.
extern const char* const packed_media_list_entry;

struct packed_entry {
    // The entry's name in the archive (a plain file name).
    std::string name;
    // The file whose bytes it holds.
    std::string source;
    // Stored as it is rather than deflated (media, which deflate cannot shrink).
    bool stored = false;
};

struct unpack_limits {
    // The largest document entry ("qel_saved..." and the media list).
    uint64_t document_bytes = 64ull << 20;
    // The largest media entry.
    uint64_t media_bytes = 16ull << 30;
    // All entries together; also at most the free space of the folder unpacked into.
    uint64_t total_bytes = 32ull << 30;
    // Entries larger than 1 MiB may expand at most this many times their packed size.
    uint64_t max_ratio = 200;
    // At most this many entries.
    uint64_t max_entries = 10000;
};

class qel_packed_show {
public:
    // Writes the entries, in order, deflated, into the archive at target. False with error set
    // when any source cannot be read or the archive cannot be written or listed again; the
    // target is then as it was. writing_to, when given, hears the name of the temporary file
    // before anything is written into it.
    static bool write(const std::string& target, const std::vector<packed_entry>& entries, std::string& error,
                      const std::function<void(const std::string&)>& writing_to = {});

    // Unpacks every entry of the archive into a private folder under parent: the one an earlier
    // unpack of the same archive made, else a new one. On success folder is that folder and
    // files maps each entry name to its unpacked file. On failure error says why and folder is
    // empty; nothing is left of a new folder (a reused one stays for remove_unused_unpacked).
    // progress, when given, hears each entry's name before it is unpacked and as a large one is
    // read, with the fraction of all bytes unpacked so far.
    static bool unpack(const std::string& archive, const std::string& parent, const unpack_limits& limits,
                       std::string& folder, std::map<std::string, std::string>& files, std::string& error,
                       const std::function<void(const std::string&, double)>& progress = {});

    // Removes every folder unpack made under parent (of this user, private, no link) for which
    // in_use answers false. Returns the folders removed.
    static std::vector<std::string> remove_unused_unpacked(const std::string& parent,
                                                           const std::function<bool(const std::string&)>& in_use);

    // Where shows are unpacked and saves keep their scratch files: $TMPDIR, else /tmp.
    static std::string temporary_parent();

    // Why an entry name is refused ("" when it is a plain file name).
    static std::string refused_name(const std::string& name);

    // The media a document names: every "movie" attribute whose file (taken against the current
    // folder when relative) is a regular file. Each distinct text is added once to media (text ->
    // full path).
    static void collect_media(const TiXmlDocument& document, std::map<std::string, std::string>& media);
    // The media list entry for those media: the entry name of each text, given in entry_names.
    static bool write_media_list(const std::string& file_name, const std::map<std::string, std::string>& entry_names);
    // Reads a media list: text -> entry name; entry names that are not plain file names are left out.
    static bool read_media_list(const std::string& file_name, std::map<std::string, std::string>& entry_names);
    // Points every "movie" attribute whose text is a key of moved at the mapped path; the number
    // of attributes changed.
    static int relocate_media(TiXmlDocument& document, const std::map<std::string, std::string>& moved);
    // The entry name of the n-th media file (from 1): "qel_media_<n>_" + its file name.
    static std::string media_entry_name(int n, const std::string& path);
};
