// Effect-pack archives: the shader and pictures come out by name, pictures land only in the folder
// given and only under names we make, within their size limits, and damaged archives are reported.

#include "compositing/fx_archive.h"
#include "tests/compositing/zip_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string here, with no error, so callers that need
// real bytes must check the size themselves.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Directory iteration has no fixed order, so the names are sorted to let tests compare whole
// lists. Subfolders and names starting with a dot are listed too, and a folder that does not exist
// throws.
std::vector<std::string> folder_names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The sampler name stands for textures/noise.png. The damage test searches the archive's raw bytes
// for "void main", so that text has to stay in this string.
const std::string shader = "uniform sampler2D qel_tex_noise_png_qel;\nvoid main() {}\n";

// Archives are written and read by relative name, yet are expected inside folder.path(), so these
// tests rely on temp_folder being the working directory while it lives.
class FxArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(folder.path() + "/out");
        // The closing slash matters: expected picture paths are plain joins of folder, effect name
        // and picture name, as in out + "blur" + "noise.png".
        out = folder.path() + "/out/";
    }

    temp_folder folder{"fx_archive"};
    std::string out;
};

}  // namespace

TEST_F(FxArchive, PackGivesItsShaderAndWritesItsPicturesUnderTheEffectName)
{
    const std::string noise(5000, '\x7f');
    // Decoys stand around the real shader: one in a subfolder of effects/ before it, and a second
    // direct .qlf after it. The first .qlf lying directly in effects/ has to win, and the entries
    // passed over must cause no report.
    write_zip("blur.fxpack", {{"textures/", ""},
                              {"textures/noise.png", noise},
                              {"textures/Logo_2.jpg", "jpeg"},
                              {"readme.txt", "hello"},
                              {"effects/sub/other.qlf", "not this"},
                              {"effects/blur.qlf", shader},
                              {"effects/second.qlf", "nor this"}});
    const fx_pack_contents pack = read_fx_pack("blur.fxpack", "blur", out);
    // The message is evaluated only when the check fails, which is when a report exists, so
    // front() is never called on an empty list.
    EXPECT_TRUE(pack.reports.empty()) << pack.reports.front();
    EXPECT_TRUE(pack.has_shader);
    EXPECT_EQ(pack.shader_text, shader);
    // Pictures are listed in archive order, while the folder listing on the next check is sorted
    // by byte value, which puts "L" before "n".
    EXPECT_EQ(pack.pictures, (std::vector<std::string>{out + "blurnoise.png", out + "blurLogo_2.jpg"}));
    EXPECT_EQ(folder_names(out), (std::vector<std::string>{"blurLogo_2.jpg", "blurnoise.png"}));
    EXPECT_EQ(file_bytes(out + "blurnoise.png"), noise);
    struct stat info {};
    ASSERT_EQ(stat((out + "blurnoise.png").c_str(), &info), 0);
    // The mask drops the file type bits. A file made in the ordinary way under a umask of 022
    // would show 0644, so the owner-only mode has to be asked for explicitly.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Pictures a sampler cannot name stay in the archive; the pack is taken with its shader and the
// pictures it can sample.
TEST_F(FxArchive, PicturesNoSamplerCanNameStayInTheArchive)
{
    // Each name breaks a different rule: a character no GLSL identifier can hold, a step out of
    // the folder, a subfolder, a folder entry, no extension, an empty base, an empty extension, a
    // second dot, or letters outside ASCII.
    const char* names[] = {"textures/my-logo.png", "textures/../x.png", "textures/../../x.png", "textures/sub/x.png",
                           "textures/sub/",        "textures/a b.png",  "textures/x",           "textures/.png",
                           "textures/x.",          "textures/a.b.png",  "textures/\xc3\xa9.png"};
    for (const char* name : names) {
        // The folder is emptied for each name, so a file left by an earlier round cannot be
        // mistaken for output of this one.
        fs::remove_all(out);
        fs::create_directory(out);
        // The odd name stands between a good picture and the shader, so skipping it must not end
        // the walk through the archive.
        write_zip("odd.fxpack", {{"textures/fine.png", "ok"}, {name, "payload"}, {"effects/odd.qlf", shader}});
        const fx_pack_contents pack = read_fx_pack("odd.fxpack", "odd", out);
        EXPECT_TRUE(pack.has_shader) << name;
        EXPECT_TRUE(pack.reports.empty()) << name;
        EXPECT_EQ(pack.pictures, std::vector<std::string>{out + "oddfine.png"}) << name;
        // Nothing else is written, inside the folder or beside it.
        EXPECT_EQ(folder_names(out), std::vector<std::string>{"oddfine.png"}) << name;
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"odd.fxpack", "out"})) << name;
    }
}

// Sizes are checked before a picture is written: one too large is left out, and once the pack's
// pictures would pass their total, the rest are.
TEST_F(FxArchive, PicturesPastTheirLimitsAreLeftOutWithAReport)
{
    fx_pack_limits limits;
    // With these limits a.png brings the total to 3000. huge.png at 5000 is over 4096 and adds
    // nothing to the total, or b.png would not fit; b.png makes 5000. c.png would make 7000, past
    // 6000, and ends the pictures, so d.png is left out too although its 10 bytes would fit.
    limits.picture = 4096;
    limits.pack = 6000;
    write_zip("big.fxpack", {{"textures/a.png", std::string(3000, 'a')},
                             {"textures/huge.png", std::string(5000, 'h')},
                             {"textures/b.png", std::string(2000, 'b')},
                             {"textures/c.png", std::string(2000, 'c')},
                             {"textures/d.png", std::string(10, 'd')},
                             {"effects/big.qlf", shader}});
    const fx_pack_contents pack = read_fx_pack("big.fxpack", "big", out, limits);
    // The shader comes after the pictures in the archive, so reaching the total stops only the
    // pictures and not the reading.
    EXPECT_TRUE(pack.has_shader);
    EXPECT_EQ(pack.pictures, (std::vector<std::string>{out + "biga.png", out + "bigb.png"}));
    EXPECT_EQ(folder_names(out), (std::vector<std::string>{"biga.png", "bigb.png"}));
    ASSERT_EQ(pack.reports.size(), 2u);
    // rfind with position 0 tests for a prefix, which leaves the rest of the message free to
    // change.
    EXPECT_EQ(pack.reports[0].rfind("Texture \"huge.png\" of effect pack big.fxpack is left out", 0), 0u) << pack.reports[0];
    EXPECT_EQ(pack.reports[1].rfind("Effect pack big.fxpack holds more than ", 0), 0u) << pack.reports[1];
    EXPECT_NE(pack.reports[1].find("\"c.png\" and the textures after it are left out"), std::string::npos);
}

TEST_F(FxArchive, PackWithoutShaderIsReportedAndKeepsItsPictures)
{
    // Neither decoy counts as a shader: one lies too deep and the other has the wrong extension.
    // The two-byte picture is still written, so its content is not checked for being an image.
    write_zip("empty.zip", {{"textures/grain.pgm", "P2"}, {"effects/sub/a.qlf", shader}, {"effects/a.txt", shader}});
    const fx_pack_contents pack = read_fx_pack("empty.zip", "empty", out);
    EXPECT_FALSE(pack.has_shader);
    EXPECT_EQ(pack.reports, std::vector<std::string>{"No shader source in effect pack empty.zip"});
    EXPECT_EQ(folder_names(out), std::vector<std::string>{"emptygrain.pgm"});
}

TEST_F(FxArchive, DamagedArchivesAreReportedWithoutHarm)
{
    write_zip("whole.fxpack", {{"textures/noise.png", std::string(3000, 'n')}, {"effects/whole.qlf", shader}});
    const std::string whole = file_bytes("whole.fxpack");
    // file_bytes gives an empty string on failure, and the loop below would then pass without
    // trying a single cut.
    ASSERT_GT(whole.size(), 100u);
    // A zip file ends with the record that locates its directory, so every shortened copy lacks at
    // least the last byte of it. The loop stops before the full length, at which the archive would
    // be whole.
    for (size_t length = 1; length < whole.size(); length += 13) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the archive is read.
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
    // Replacing one byte keeps all sizes and offsets right, so only the entry's checksum can
    // reveal the change. This needs the shader stored uncompressed, which the search above
    // confirms.
    spoiled[at] = 'V';
    std::ofstream("spoiled.fxpack", std::ios::binary).write(spoiled.data(), static_cast<long>(spoiled.size()));
    const fx_pack_contents pack = read_fx_pack("spoiled.fxpack", "spoiled", out);
    EXPECT_FALSE(pack.has_shader);
    // Exactly one report: a shader that fails its check is not also reported as absent.
    ASSERT_EQ(pack.reports.size(), 1u);
    EXPECT_EQ(pack.reports[0].rfind("Cannot read effect pack spoiled.fxpack: ", 0), 0u) << pack.reports[0];
    EXPECT_EQ(read_fx_pack("missing.fxpack", "missing", out).reports.size(), 1u);
}

TEST_F(FxArchive, LinkInAPicturesPlaceIsReplacedNotFollowed)
{
    std::ofstream(folder.path() + "/victim") << "keep me";
    // The link carries the very name the picture will get. Writing through it would change the
    // victim file.
    fs::create_symlink(folder.path() + "/victim", out + "blurnoise.png");
    write_zip("blur.fxpack", {{"textures/noise.png", "picture"}, {"effects/blur.qlf", shader}});
    const fx_pack_contents pack = read_fx_pack("blur.fxpack", "blur", out);
    EXPECT_TRUE(pack.reports.empty());
    EXPECT_EQ(file_bytes(folder.path() + "/victim"), "keep me");
    // is_symlink looks at the link itself, whereas file_bytes would follow it and read the same
    // text either way.
    EXPECT_FALSE(fs::is_symlink(out + "blurnoise.png"));
    EXPECT_EQ(file_bytes(out + "blurnoise.png"), "picture");
}

// The folder of this run; folders a killed run left behind go when it is made, those of runs
// still going stay, and so do those of runs starting beside it (an owner file made, not yet locked
// and named).
TEST(FxPrivateFolder, OneFolderOfOurOwnPerRunAndNoneLeftByEarlierRuns)
{
    temp_folder base("fx_private");
    const std::string tmp = base.path() + "/tmp";
    // A null owner makes no owner file, an empty string makes an empty one, and other text stands
    // for a process number.
    auto left = [&tmp](const std::string& name, const char* owner) {
        fs::create_directories(tmp + "/" + name);
        std::ofstream(tmp + "/" + name + "/blurnoise.png") << "picture";
        if (owner) {
            std::ofstream(tmp + "/" + name + "/.owner") << owner;
        }
    };
    // Expected outcomes: killed goes, as its owner file is filled but unlocked; running stays by
    // its lock; locking stays because its owner file is still empty; ancient has no owner file and
    // goes by age; starting has none either but is fresh; other-program stays by its name.
    left("orvella-effects-killed", "4242\n");
    left("orvella-effects-running", "4243\n");
    left("orvella-effects-locking", "");
    left("orvella-effects-ancient", nullptr);
    left("orvella-effects-starting", nullptr);
    left("other-program", "4244\n");
    const time_t two_hours_ago = time(nullptr) - 7200;
    const struct timeval times[2] = {{two_hours_ago, 0}, {two_hours_ago, 0}};
    // The times are set after the folder is filled, because creating files in it would renew its
    // modification time.
    ASSERT_EQ(utimes((tmp + "/orvella-effects-ancient").c_str(), times), 0);
    // A run still going holds the lock on its owner file.
    const int running = open((tmp + "/orvella-effects-running/.owner").c_str(), O_RDONLY);
    // flock locks belong to the open file description, so a second open of the file conflicts even
    // within one process. That lets this test play the part of another run.
    ASSERT_EQ(flock(running, LOCK_EX), 0);
    // The folder is made once and the same object is returned afterwards, so TMPDIR must be set
    // before the first call in this process.
    ASSERT_EQ(setenv("TMPDIR", tmp.c_str(), 1), 0);

    const std::string& folder = fx_private_folder();
    unsetenv("TMPDIR");
    // Closing releases the lock, so it must come after the call that clears old folders.
    close(running);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(&fx_private_folder(), &folder);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    std::vector<std::string> kept = folder_names(tmp);
    // With its closing slash the path has an empty last part; parent_path drops that, and filename
    // then gives the folder's own name.
    const std::string own = fs::path(folder).parent_path().filename().string();
    EXPECT_NE(std::find(kept.begin(), kept.end(), own), kept.end());
    kept.erase(std::find(kept.begin(), kept.end(), own));
    EXPECT_EQ(kept, (std::vector<std::string>{"orvella-effects-locking", "orvella-effects-running",
                                              "orvella-effects-starting", "other-program"}));
    // This run's owner file is locked and names it.
    const int own_owner = open((folder + ".owner").c_str(), O_RDONLY);
    ASSERT_GE(own_owner, 0);
    // LOCK_NB makes the attempt fail at once. Without it the test would wait forever for a lock
    // its own process holds.
    EXPECT_EQ(flock(own_owner, LOCK_EX | LOCK_NB), -1);
    close(own_owner);
    EXPECT_EQ(file_bytes(folder + ".owner"), std::to_string(getpid()) + "\n");
}

// A base where no folder can be made (a $TMPDIR naming a folder that is gone, or a file) gives
// way to the next; with none left there is no folder.
TEST(FxPrivateFolder, MadeUnderTheFirstBaseThatTakesOne)
{
    temp_folder base("fx_private_bases");
    const std::string closed = base.path() + "/a_file";
    std::ofstream(closed) << "not a folder";
    const std::string open = base.path() + "/open";
    fs::create_directories(open);
    std::string made;
    {
        // The holder removes its folder when the block ends, so the path is copied out for the
        // check that follows.
        const fx_private_folder_holder holder({base.path() + "/gone", closed, open});
        made = holder.path;
        ASSERT_EQ(made.rfind(open + "/orvella-effects-", 0), 0u) << made;
        EXPECT_TRUE(fs::is_directory(made));
    }
    EXPECT_FALSE(fs::exists(made)) << "removed with its holder";
    // Running out of bases gives an empty path and no exception, so users of the holder must test
    // for it.
    const fx_private_folder_holder none({base.path() + "/gone", closed});
    EXPECT_EQ(none.path, "");
}
