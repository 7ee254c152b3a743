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
