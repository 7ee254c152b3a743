#pragma once
// What the file cache dialog shows of the absolute cache folder and what its "Delete" removes.
// Only what the program writes there goes: chunk files ("*.qlc") and the folders that hold nothing
// else once they are gone. A symbolic link is never followed nor removed, and nothing outside the
// cache folder is touched, whatever path is asked for. Plain file system work, any thread.

#include <string>
#include <vector>

struct cache_tree_folder {
    std::string path;                 // full path of a folder below the cache folder
    std::vector<std::string> chunks;  // full paths of its chunk files, by name
};

// Every folder below root (at any depth, links not followed), each with its chunk files, in the
// order of their paths; chunk files lying in root itself come first, under root's own path.
std::vector<cache_tree_folder> list_cache_folders(const std::string& root);

// Removes the chunk files at or below path (a folder or one chunk file inside root), then every
// folder on the way that is left empty (root itself stays). Returns how many files were removed;
// a path outside root, a link, or anything else removes nothing.
int remove_cache_files(const std::string& root, const std::string& path);
