// The file cache dialog's view of the absolute cache folder and its "Delete": chunk files and the
// folders they leave empty go, anything else stays, and no link leads the deletion out of the
// cache folder.
#include "dialogs/cache_folder_cleaner.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

TEST(CacheFolderCleaner, TreeShowsMovieFoldersWithTheirChunks)
{
    temp_folder folder("cache_tree");
    const fs::path root = fs::path(folder.path()) / "cache";
    touch(root / "walk_avi" / "__0.qlc");
    touch(root / "walk_avi" / "__50.qlc");
    touch(root / "walk_avi" / "qelvideoinfo.qelvideoinfo");
    touch(root / "run_mp4" / "__0.qlc");
    touch(root / "run_mp4" / "__50.qlc");
    const auto folders = list_cache_folders(root.string());
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].path, (root / "run_mp4").string());
    EXPECT_EQ(folders[1].chunks, (std::vector<std::string>{(root / "walk_avi" / "__0.qlc").string(),
                                                           (root / "walk_avi" / "__50.qlc").string()}));
    EXPECT_TRUE(list_cache_folders((root / "none").string()).empty());
}

TEST(CacheFolderCleaner, DeletesOnlyChunksInsideTheCacheFolder)
{
    temp_folder folder("cache_delete");
    const fs::path root = fs::path(folder.path()) / "cache";
    const fs::path outside = fs::path(folder.path()) / "show";
    touch(root / "a" / "__0.qlc");
    touch(root / "a" / "__50.qlc");
    touch(root / "b" / "__0.qlc");
    touch(root / "b" / "notes.txt");
    touch(outside / "__0.qlc");
    touch(outside / "deep" / "__0.qlc");
    // Links inside the cache folder to a folder and a chunk outside it.
    fs::create_directory_symlink(outside, root / "link");
    fs::create_symlink(outside / "__0.qlc", root / "a" / "__100.qlc");

    // A movie folder: its chunks go; the link in it is left alone (so the folder stays).
    EXPECT_EQ(remove_cache_files(root.string(), (root / "a").string()), 2);
    EXPECT_TRUE(fs::is_symlink(root / "a" / "__100.qlc"));
    // A folder with another file keeps the file and stays.
    EXPECT_EQ(remove_cache_files(root.string(), (root / "b").string()), 1);
    EXPECT_TRUE(fs::exists(root / "b" / "notes.txt"));
    // Nothing through or outside the cache folder.
    const std::string refused[] = {(root / "link").string(), (root / "link" / "__0.qlc").string(),
                                   (root / ".." / "show").string(), outside.string(),
                                   (outside / "__0.qlc").string(), ""};
    for (const std::string& path : refused) {
        EXPECT_EQ(remove_cache_files(root.string(), path), 0) << path;
    }
    touch(root / "c" / "d" / "__0.qlc");
    // The whole cache: every chunk below it, the cache folder itself kept.
    EXPECT_EQ(remove_cache_files(root.string(), root.string()), 1);
    EXPECT_FALSE(fs::exists(root / "c"));
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::exists(outside / "__0.qlc"));
    EXPECT_TRUE(fs::exists(outside / "deep" / "__0.qlc"));
}
