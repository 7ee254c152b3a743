// Effect-pack archives: the shader and pictures come out by name, pictures land only in the folder
// given and only under names we make, and damaged or hostile archives are refused with a report.

#include "compositing/fx_archive.h"
#include "tests/compositing/zip_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> folder_names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::string shader = "uniform sampler2D qel_tex_noise_png_qel;\nvoid main() {}\n";

class FxArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(folder.path() + "/out");
        out = folder.path() + "/out/";
    }

    temp_folder folder{"fx_archive"};
    std::string out;
};

}  // namespace

TEST_F(FxArchive, PackGivesItsShaderAndWritesItsPicturesUnderTheEffectName)
{
    const std::string noise(5000, '\x7f');
    write_zip("blur.fxpack", {{"textures/", ""},
                              {"textures/noise.png", noise},
                              {"textures/Logo_2.jpg", "jpeg"},
                              {"readme.txt", "hello"},
                              {"effects/sub/other.qlf", "not this"},
                              {"effects/blur.qlf", shader},
                              {"effects/second.qlf", "nor this"}});
    const fx_pack_contents pack = read_fx_pack("blur.fxpack", "blur", out);
    EXPECT_TRUE(pack.reports.empty()) << pack.reports.front();
    EXPECT_TRUE(pack.has_shader);
    EXPECT_FALSE(pack.refused);
    EXPECT_EQ(pack.shader_text, shader);
    EXPECT_EQ(pack.pictures, (std::vector<std::string>{out + "blurnoise.png", out + "blurLogo_2.jpg"}));
    EXPECT_EQ(folder_names(out), (std::vector<std::string>{"blurLogo_2.jpg", "blurnoise.png"}));
    EXPECT_EQ(file_bytes(out + "blurnoise.png"), noise);
    struct stat info {};
    ASSERT_EQ(stat((out + "blurnoise.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FxArchive, PictureNamesOutsideTheRulesRefuseThePack)
{
    const char* names[] = {"textures/../x.png", "textures/../../x.png", "textures/sub/x.png", "textures/sub/",
                           "textures/a b.png",  "textures/x",          "textures/.png",      "textures/x.",
                           "textures/a.b.png",  "textures/\xc3\xa9.png"};
    for (const char* name : names) {
        write_zip("bad.fxpack", {{"textures/fine.png", "ok"}, {name, "payload"}, {"effects/bad.qlf", shader}});
        const fx_pack_contents pack = read_fx_pack("bad.fxpack", "bad", out);
        EXPECT_TRUE(pack.refused) << name;
        EXPECT_FALSE(pack.has_shader) << name;
        ASSERT_EQ(pack.reports.size(), 1u) << name;
        EXPECT_EQ(pack.reports[0],
                  "Refused texture name \"" + std::string(name).substr(9) + "\" in effect pack bad.fxpack");
        // Nothing is written, inside the folder or beside it.
        EXPECT_TRUE(folder_names(out).empty()) << name;
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"bad.fxpack", "out"})) << name;
    }
}

TEST_F(FxArchive, PackWithoutShaderIsReportedAndKeepsItsPictures)
{
    write_zip("empty.zip", {{"textures/grain.pgm", "P2"}, {"effects/sub/a.qlf", shader}, {"effects/a.txt", shader}});
    const fx_pack_contents pack = read_fx_pack("empty.zip", "empty", out);
    EXPECT_FALSE(pack.has_shader);
    EXPECT_FALSE(pack.refused);
    EXPECT_EQ(pack.reports, std::vector<std::string>{"No shader source in effect pack empty.zip"});
    EXPECT_EQ(folder_names(out), std::vector<std::string>{"emptygrain.pgm"});
}

TEST_F(FxArchive, DamagedArchivesAreReportedWithoutHarm)
{
    write_zip("whole.fxpack", {{"textures/noise.png", std::string(3000, 'n')}, {"effects/whole.qlf", shader}});
    const std::string whole = file_bytes("whole.fxpack");
    ASSERT_GT(whole.size(), 100u);
    for (size_t length = 1; length < whole.size(); length += 13) {
        std::ofstream("cut.fxpack", std::ios::binary | std::ios::trunc).write(whole.data(), static_cast<long>(length));
        const fx_pack_contents pack = read_fx_pack("cut.fxpack", "cut", out);
        EXPECT_FALSE(pack.has_shader) << length;
        ASSERT_FALSE(pack.reports.empty()) << length;
        EXPECT_EQ(pack.reports[0].rfind("Cannot read effect pack cut.fxpack: ", 0), 0u) << pack.reports[0];
    }
    // Bytes changed inside the shader's data: the archive opens, the entry fails its check.
    std::string spoiled = whole;
    const size_t at = spoiled.find("void main");
    ASSERT_NE(at, std::string::npos);
    spoiled[at] = 'V';
    std::ofstream("spoiled.fxpack", std::ios::binary).write(spoiled.data(), static_cast<long>(spoiled.size()));
    const fx_pack_contents pack = read_fx_pack("spoiled.fxpack", "spoiled", out);
    EXPECT_FALSE(pack.has_shader);
    ASSERT_EQ(pack.reports.size(), 1u);
    EXPECT_EQ(pack.reports[0].rfind("Cannot read effect pack spoiled.fxpack: ", 0), 0u) << pack.reports[0];
    EXPECT_EQ(read_fx_pack("missing.fxpack", "missing", out).reports.size(), 1u);
}

TEST_F(FxArchive, LinkInAPicturesPlaceIsReplacedNotFollowed)
{
    std::ofstream(folder.path() + "/victim") << "keep me";
    fs::create_symlink(folder.path() + "/victim", out + "blurnoise.png");
    write_zip("blur.fxpack", {{"textures/noise.png", "picture"}, {"effects/blur.qlf", shader}});
    const fx_pack_contents pack = read_fx_pack("blur.fxpack", "blur", out);
    EXPECT_TRUE(pack.reports.empty());
    EXPECT_EQ(file_bytes(folder.path() + "/victim"), "keep me");
    EXPECT_FALSE(fs::is_symlink(out + "blurnoise.png"));
    EXPECT_EQ(file_bytes(out + "blurnoise.png"), "picture");
}

TEST(FxPrivateFolder, OneFolderOfOurOwnPerRun)
{
    const std::string& folder = fx_private_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(&fx_private_folder(), &folder);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
}
