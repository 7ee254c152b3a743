/*
 * Lists the chunk files of a cache folder tree and removes them, with the folders this leaves
 * empty. Both walks read one folder completely before they go down into its subfolders, and both
 * judge entries by symlink_status, so a link counts neither as a folder nor as a chunk file.
 * remove_cache_files first resolves root and path to real paths and compares them; only then does
 * it hand over to the recursive removal. File system errors come back as error codes and lead to
 * skipped entries or smaller counts.
 */
#include "dialogs/cache_folder_cleaner.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool is_cache_chunk_file(const fs::path& path, const fs::file_status& status)
{
    return fs::is_regular_file(status) && path.extension() == ".qlc";
}

// The path with "." and ".." resolved and every link on the way followed; empty when it cannot be.
fs::path cache_real_path(const fs::path& path)
{
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? fs::path() : real;
}

// Whether inside lies within (or is) folder; both real paths.
bool cache_lies_within(const fs::path& inside, const fs::path& folder)
{
    auto a = folder.begin();
    auto b = inside.begin();
    for (; a != folder.end(); ++a, ++b) {
        // A folder path ending in a separator yields an empty last component, which inside need
        // not have.
        if (a->empty() && std::next(a) == folder.end()) {
            break;  // a trailing separator
        }
        if (b == inside.end() || *a != *b) {
            return false;
        }
    }
    return true;
}

// Chunk files of the folder (links skipped), then its real subfolders, depth first.
int remove_chunks_below(const fs::path& folder, bool keep_folder)
{
    int removed = 0;
    std::error_code error;
    // Subfolders are gathered here and visited after the loop, so no folder is removed while its
    // parent is still being iterated, and no iterator stays open during the descent.
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        // An entry whose status cannot be read is passed over; the rest of the folder is still
        // handled.
        if (error) {
            error.clear();
            continue;
        }
        if (fs::is_directory(status)) {
            folders.push_back(it->path());
        } else if (is_cache_chunk_file(it->path(), status)) {
            std::error_code gone;
            // Only files really removed count; one that fails stays and keeps its folder from
            // being empty.
            removed += fs::remove(it->path(), gone) ? 1 : 0;
        }
    }
    for (const fs::path& below : folders) {
        removed += remove_chunks_below(below, false);
    }
    // This comes after the subfolders, so a chain of nested folders goes from the innermost
    // outwards. A folder with any other file, or with a link in it, is not empty and stays.
    if (!keep_folder) {
        std::error_code ignored;
        if (fs::is_empty(folder, ignored) && !ignored) {
            fs::remove(folder, ignored);
        }
    }
    return removed;
}

void collect_cache_folders(const fs::path& folder, std::vector<cache_tree_folder>& folders)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting gives the list a stable one.
    std::sort(entries.begin(), entries.end());
    cache_tree_folder own{folder.string(), {}};
    std::vector<fs::path> below;
    for (const fs::path& entry : entries) {
        std::error_code status_error;
        const fs::file_status status = fs::symlink_status(entry, status_error);
        if (status_error) {
            continue;
        }
        if (fs::is_directory(status)) {
            below.push_back(entry);
        } else if (is_cache_chunk_file(entry, status)) {
            own.chunks.push_back(entry.string());
        }
    }
    // The folder goes in before its subfolders, which puts root at the front of the list.
    // list_cache_folders relies on that.
    folders.push_back(own);
    for (const fs::path& next : below) {
        collect_cache_folders(next, folders);
    }
}

}  // namespace

std::vector<cache_tree_folder> list_cache_folders(const std::string& root)
{
    std::vector<cache_tree_folder> folders;
    std::error_code error;
    if (root.empty() || !fs::is_directory(fs::symlink_status(root, error)) || error) {
        // A cache folder given through a link is still listed: the link is the operator's choice.
        if (root.empty() || !fs::is_directory(fs::status(root, error)) || error) {
            return folders;
        }
    }
    collect_cache_folders(fs::path(root), folders);
    // Root is dropped when it has no chunk files of its own; folders below it are listed even when
    // they have none.
    if (!folders.empty() && folders.front().chunks.empty()) {
        folders.erase(folders.begin());
    }
    return folders;
}

int remove_cache_files(const std::string& root, const std::string& path)
{
    const fs::path real_root = cache_real_path(root);
    if (real_root.empty() || path.empty()) {
        return 0;
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // Checked on the path as given, because once resolved a link can no longer be told from its
    // target.
    if (error || fs::is_symlink(status)) {
        return 0;
    }
    // The path itself is no link; its folder may be reached through the root's own link.
    const fs::path real = cache_real_path(path);
    // A link or ".." further up in the path shows here: "cache/../other" resolves to a place
    // outside root and is refused.
    if (real.empty() || !cache_lies_within(real, real_root)) {
        return 0;
    }
    if (fs::is_directory(status)) {
        // keep_folder is true just when the path is root itself; a chosen subfolder goes too if it
        // ends up empty.
        return remove_chunks_below(real, real == real_root);
    }
    if (is_cache_chunk_file(real, status)) {
        return fs::remove(real, error) ? 1 : 0;
    }
    return 0;
}
