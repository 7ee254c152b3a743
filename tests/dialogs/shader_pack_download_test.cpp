// Packs from a pack server: which list entries are fetched at all, how packs reach the effects
// folder (whole, under their own name, or not at all), and when plain HTTP is tried. The transfer
// is a fake that serves bodies by URL; the real client meets a real server in the end-to-end test.
#include "dialogs/shader_pack_download.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

namespace {

class served_packs : public shader_pack_transport {
public:
    std::map<std::string, std::string> bodies;  // by URL
    bool https_answers = false;                 // else HTTPS URLs find no server at all
    size_t cut_after = std::string::npos;       // a connection that breaks after so many bytes
    std::vector<std::string> requested;

    shader_fetch_result fetch(const std::string& url, int64_t max_bytes,
                              const std::function<bool(const char*, size_t)>& sink,
                              const std::function<bool()>&) override
    {
        requested.push_back(url);
        shader_fetch_result result;
        if (url.rfind("https://", 0) == 0 && !https_answers) {
            result.error = "no TLS";
            return result;
        }
        result.connected = true;
        const auto found = bodies.find(url);
        if (found == bodies.end()) {
            result.status = 404;
            result.complete = true;
            return result;
        }
        result.status = 200;
        std::string body = found->second;
        if (static_cast<int64_t>(body.size()) > max_bytes) {
            sink(body.data(), static_cast<size_t>(max_bytes));
            result.too_large = true;
            return result;
        }
        const bool cut = body.size() > cut_after;
        if (cut) {
            body.resize(cut_after);
        }
        sink(body.data(), body.size());
        result.complete = !cut;
        return result;
    }
};

std::vector<std::string> folder_files(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    if (dir) {
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A disk with room to spare.
int64_t plenty_of_space(const std::string&)
{
    return int64_t{1} << 40;
}

}  // namespace

TEST(ShaderPackList, WordsNamesAndLengths)
{
    const auto entries = parse_shader_pack_list("a.fxpack b.fxpack\n\tc-1.fxpack 42\r\nd_2.fxpack\t\t7 99\n");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "a.fxpack");
    EXPECT_EQ(entries[0].length, -1);
    EXPECT_EQ(entries[2].name, "c-1.fxpack");
    EXPECT_EQ(entries[2].length, 42);
    EXPECT_EQ(entries[3].length, 7);
    // A second number is no length: it stands as a name of its own, and is refused.
    EXPECT_EQ(entries[4].name, "99");
    EXPECT_FALSE(entries[4].acceptable);

    const struct {
        const char* name;
        bool acceptable;
    } names[] = {
        {"blur.fxpack", true},       {"Sys_2-x.fxpack", true}, {"../x.fxpack", false}, {"a/b.fxpack", false},
        {"a\\b.fxpack", false},      {"c:x.fxpack", false},    {".fxpack", false},     {"..", false},
        {"x.fxpack.so", false},      {"x.FXPACK", false},      {"x y.fxpack", false},  {"\xc3\xa9.fxpack", false},
        {"/etc/passwd", false},      {"x.so", false},
    };
    for (const auto& row : names) {
        EXPECT_EQ(is_acceptable_pack_name(row.name), row.acceptable) << row.name;
    }
}

TEST(ShaderPackDownload, OnlyWholeListedPacksReachTheFolder)
{
    temp_folder folder("shader_pack_download");
    served_packs server;
    const std::string good(3000, 'g');
    server.bodies["http://127.0.0.1:9/fxpack.txt"] =
        "good.fxpack 3000 short.fxpack 100 ../x.fxpack a/b.fxpack missing.fxpack unlisted.fxpack big.fxpack 10\n";
    server.bodies["http://127.0.0.1:9/good.fxpack"] = good;
    server.bodies["http://127.0.0.1:9/short.fxpack"] = std::string(50, 's');
    server.bodies["http://127.0.0.1:9/unlisted.fxpack"] = "u";
    server.bodies["http://127.0.0.1:9/big.fxpack"] = std::string(20, 'b');
    // A pack of this name already there is replaced only by a whole new one.
    std::ofstream(folder.path() + "/short.fxpack") << "old";

    shader_pack_downloader downloader(server, folder.path());
    downloader.free_space = plenty_of_space;
    std::string list;
    std::string error;
    ASSERT_TRUE(downloader.fetch_list("127.0.0.1:9", list, error)) << error;
    // HTTPS first; plain HTTP only because no TLS server answered.
    ASSERT_EQ(server.requested.size(), 2u);
    EXPECT_EQ(server.requested[0], "https://127.0.0.1:9/fxpack.txt");
    EXPECT_EQ(downloader.base_url(), "http://127.0.0.1:9");

    std::map<std::string, bool> fetched;
    for (const shader_pack_entry& entry : parse_shader_pack_list(list)) {
        fetched[entry.name] = downloader.fetch_pack(entry, error);
    }
    const std::map<std::string, bool> expected = {
        {"good.fxpack", true},     {"short.fxpack", false}, {"../x.fxpack", false}, {"a/b.fxpack", false},
        {"missing.fxpack", false}, {"unlisted.fxpack", true}, {"big.fxpack", false},
    };
    EXPECT_EQ(fetched, expected);
    // Refused names were never asked for.
    for (const std::string& url : server.requested) {
        EXPECT_EQ(url.find(".."), std::string::npos) << url;
        EXPECT_EQ(url.find("a/b"), std::string::npos) << url;
    }
    // Nothing half-written, no temporary file left, the old pack kept.
    EXPECT_EQ(folder_files(folder.path()), (std::vector<std::string>{"good.fxpack", "short.fxpack", "unlisted.fxpack"}));
    EXPECT_EQ(file_text(folder.path() + "/good.fxpack"), good);
    EXPECT_EQ(file_text(folder.path() + "/short.fxpack"), "old");
}

TEST(ShaderPackDownload, BrokenTransfersAndServersThatSpeakHttps)
{
    temp_folder folder("shader_pack_broken");
    served_packs server;
    server.https_answers = true;
    server.bodies["https://packs.test/fxpack.txt"] = "cut.fxpack";
    server.bodies["https://packs.test/cut.fxpack"] = std::string(500, 'c');
    server.cut_after = 200;  // no length in the list: the transfer itself knows it was cut
    shader_pack_downloader downloader(server, folder.path());
    downloader.free_space = plenty_of_space;
    std::string list;
    std::string error;
    ASSERT_TRUE(downloader.fetch_list("packs.test/", list, error));
    EXPECT_EQ(downloader.base_url(), "https://packs.test");
    EXPECT_FALSE(downloader.fetch_pack(parse_shader_pack_list(list).at(0), error));
    EXPECT_TRUE(folder_files(folder.path()).empty());

    // A server that answers HTTPS without the list is never asked over plain HTTP, nor is one
    // named with https://.
    server.requested.clear();
    EXPECT_FALSE(downloader.fetch_list("elsewhere.test", list, error));
    EXPECT_EQ(server.requested, std::vector<std::string>{"https://elsewhere.test/fxpack.txt"});
    server.https_answers = false;
    server.requested.clear();
    EXPECT_FALSE(downloader.fetch_list("https://packs.test", list, error));
    EXPECT_EQ(server.requested.size(), 1u);
    EXPECT_FALSE(downloader.fetch_list("ftp://packs.test", list, error));
    EXPECT_FALSE(downloader.fetch_list("  ", list, error));
    EXPECT_EQ(server.requested.size(), 1u);
}

TEST(ShaderPackDownload, ADownloadStaysWithinItsTotalAndTheDisksFreeSpace)
{
    temp_folder folder("shader_pack_room");
    served_packs server;
    server.https_answers = true;
    server.bodies["https://packs.test/fxpack.txt"] =
        "a.fxpack 3000 b.fxpack 3000 c.fxpack d.fxpack e.fxpack 500 f.fxpack 10\n";
    server.bodies["https://packs.test/a.fxpack"] = std::string(3000, 'a');
    server.bodies["https://packs.test/b.fxpack"] = std::string(3000, 'b');
    server.bodies["https://packs.test/c.fxpack"] = std::string(1500, 'c');
    server.bodies["https://packs.test/d.fxpack"] = std::string(1000, 'd');
    server.bodies["https://packs.test/e.fxpack"] = std::string(500, 'e');
    server.bodies["https://packs.test/f.fxpack"] = std::string(10, 'f');

    // The total: 5000 bytes a download. What no longer fits is refused, unasked when listed; once
    // the total is written the download ends.
    shader_pack_downloader downloader(server, folder.path());
    downloader.free_space = plenty_of_space;
    downloader.total_limit = 5000;
    std::string list;
    std::string error;
    ASSERT_TRUE(downloader.fetch_list("packs.test", list, error)) << error;
    std::map<std::string, bool> fetched;
    for (const shader_pack_entry& entry : parse_shader_pack_list(list)) {
        server.requested.clear();
        fetched[entry.name] = downloader.fetch_pack(entry, error);
        if (entry.name == "b.fxpack") {
            EXPECT_TRUE(server.requested.empty()) << "a listed pack past the room is not asked for";
        }
    }
    EXPECT_EQ(fetched, (std::map<std::string, bool>{{"a.fxpack", true}, {"b.fxpack", false}, {"c.fxpack", true},
                                                    {"d.fxpack", false}, {"e.fxpack", true}, {"f.fxpack", false}}));
    EXPECT_TRUE(downloader.out_of_room());
    EXPECT_EQ(downloader.written_bytes(), 5000);
    EXPECT_EQ(folder_files(folder.path()), (std::vector<std::string>{"a.fxpack", "c.fxpack", "e.fxpack"}));

    // The disk: its reserve stays free; a disk whose free space cannot be told takes nothing.
    struct disk_case {
        int64_t free;
        bool fetched;
    };
    for (const disk_case& c : {disk_case{1000 + 1500, true}, disk_case{1000 + 1499, false}, disk_case{1000, false},
                               disk_case{-1, false}}) {
        temp_folder other("shader_pack_disk");
        shader_pack_downloader on_disk(server, other.path());
        on_disk.free_space = [&c](const std::string&) { return c.free; };
        on_disk.reserve = 1000;
        ASSERT_TRUE(on_disk.fetch_list("packs.test", list, error)) << error;
        EXPECT_EQ(on_disk.fetch_pack({"c.fxpack", -1, true}, error), c.fetched) << c.free << ": " << error;
        EXPECT_EQ(folder_files(other.path()).size(), c.fetched ? 1u : 0u) << c.free;
    }
}

TEST(ShaderPackDownload, TemporariesOfAStoppedDownloadAreRemovedByTheNext)
{
    temp_folder folder("shader_pack_left_over");
    for (const char* name : {"_download_a1B2c3", "_download_x", "blur.fxpack", "_blur.fxpack"}) {
        std::ofstream(folder.path() + "/" + name) << "x";
    }
    served_packs server;
    shader_pack_downloader downloader(server, folder.path());
    EXPECT_EQ(downloader.remove_left_over_temporaries(), 1);
    EXPECT_EQ(folder_files(folder.path()), (std::vector<std::string>{"_blur.fxpack", "_download_x", "blur.fxpack"}));
}
