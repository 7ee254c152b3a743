// Early start-up: the crash marker, the start-up copy of the settings taken before the store saves
// them back, a damaged settings file kept aside, and the backups the exit routine writes.

#include "app/startup.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/file_environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The program folder is fixed at its first use: the whole test program runs in one folder.
class folder_environment : public ::testing::Environment {
public:
    void SetUp() override { folder = std::make_unique<temp_folder>("startup_test"); }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<temp_folder> folder;
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new folder_environment));

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// The configuration folder: file name to contents, damaged copies under the name "damaged".
std::map<std::string, std::string> config_folder()
{
    std::map<std::string, std::string> files;
    for (const auto& item : fs::directory_iterator("config")) {
        std::string name = item.path().filename().string();
        if (name.rfind("config.xml.damaged-", 0) == 0) {
            name = "damaged";
        }
        files[name] = read_file(item.path().string());
    }
    return files;
}

const std::string good =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<VantorellConfiguration20><Configuration0><performance framerate=\"50\" />"
    "<show name=\"Opening night\" /></Configuration0></VantorellConfiguration20>\n";
const std::string previous_start = "last good at a start";
const std::string previous_end = "last good at an end";

class EarlyStartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all("config");
        fs::remove(".qel_running");
        fs::create_directory("config");
        write_file("config/config-last-known-good-startup.xml", previous_start);
        write_file("config/config-last-known-good-shutdown.xml", previous_end);
        crash_marker_path.clear();
        previous_run_crashed = false;
        qel_config::forget_load_state();
    }
    void TearDown() override { qel_config::forget_load_state(); }
};

TEST_F(EarlyStartUpTest, TheStartUpCopyHoldsTheFileAsTheRunFoundIt)
{
    write_file("config/config.xml", good);
    write_start_up_files();
    EXPECT_TRUE(fs::exists(".qel_running"));
    auto files = config_folder();
    EXPECT_EQ(files["config_startup_copy.xml"], good) << "taken before the store saved its defaults back";
    EXPECT_NE(files["config.xml"], good);
    EXPECT_NE(files["config.xml"].find("framerate=\"50\""), std::string::npos);

    write_config_backups_at_exit();
    files = config_folder();
    EXPECT_FALSE(fs::exists(".qel_running"));
    EXPECT_EQ(files.count("config_startup_copy.xml"), 0u);
    EXPECT_EQ(files["config-last-known-good-startup.xml"], good);
    EXPECT_EQ(files["config-last-known-good-shutdown.xml"], files["config.xml"]);
}

TEST_F(EarlyStartUpTest, DamagedSettingsAreKeptAsideAndNeverBecomeABackup)
{
    struct row {
        const char* what;
        std::string bytes;
    };
    const row rows[] = {
        {"cut off inside an element", good.substr(0, good.find("name=") + 8)},
        {"binary garbage", std::string("\x7f" "ELF\x02\x01\x01\x00\xff\xfe<\x00>", 13)},
        {"empty", ""},
        {"names that are not XML", "<VantorellConfiguration20><Configuration0><show my name=\"x\" /></Configuration0></VantorellConfiguration20>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        write_file("config/config.xml", r.bytes);
        write_start_up_files();
        auto files = config_folder();
        EXPECT_TRUE(files["damaged"] == r.bytes) << "the damaged file is kept byte for byte";
        EXPECT_EQ(files.count("config_startup_copy.xml"), 0u);
        EXPECT_EQ(qel_config::take_load_reports().size(), 1u);
        // The store started afresh and saved a whole file.
        EXPECT_NE(files["config.xml"].find("<VantorellConfiguration20>"), std::string::npos);

        // The run ends: the marker goes, the last good copies stay what they were.
        write_config_backups_at_exit();
        files = config_folder();
        EXPECT_FALSE(fs::exists(".qel_running"));
        EXPECT_EQ(files["config-last-known-good-startup.xml"], previous_start);
        EXPECT_EQ(files["config-last-known-good-shutdown.xml"], previous_end);
        EXPECT_TRUE(files["damaged"] == r.bytes);
    }
}

TEST_F(EarlyStartUpTest, AFirstRunHasNoStartUpCopy)
{
    write_start_up_files();
    EXPECT_EQ(config_folder().count("config_startup_copy.xml"), 0u);
    fs::remove("config/config-last-known-good-startup.xml");
    write_config_backups_at_exit();
    const auto files = config_folder();
    EXPECT_EQ(files.count("config-last-known-good-startup.xml"), 0u);
    EXPECT_EQ(files.at("config-last-known-good-shutdown.xml"), files.at("config.xml"));
}

// Goes one folder deeper (made on the way); false when that fails.
bool descend(const std::string& name, int& levels)
{
    if (mkdir(name.c_str(), 0755) != 0 || chdir(name.c_str()) != 0) {
        return false;
    }
    ++levels;
    return true;
}

// What check_working_folder says at each depth: 0 when all is as it should be.
int check_depths()
{
    const std::string step(200, 'd');
    int levels = 0;
    size_t depth = working_folder().utf8_string().size();
    while (depth + step.size() + 1 <= max_program_folder_length) {
        if (!descend(step, levels)) {
            return 10;
        }
        depth += step.size() + 1;
    }
    if (!check_working_folder().empty()) {
        return 11;  // still within the limit
    }
    if (!descend(step, levels) || !check_working_folder().Contains("shorter path")) {
        return 12;
    }
    // Beyond what the system can even name.
    for (int i = 0; i < 3; ++i) {
        if (!descend(step, levels)) {
            return 13;
        }
    }
    if (!working_folder().empty() || !check_working_folder().Contains("cannot be read")) {
        return 14;
    }
    // Climb back, removing the folders (too deep for the test folder's own removal).
    while (levels-- > 0) {
        if (chdir("..") != 0 || rmdir(step.c_str()) != 0) {
            return 15;
        }
    }
    return 0;
}

TEST(WorkingFolder, PathsBeyondTheSystemLimitStopTheStart)
{
    EXPECT_TRUE(check_working_folder().empty());
    // In a child: the working folder moves deeper than a test can come back from.
    const pid_t child = fork();
    if (child == 0) {
        _exit(check_depths());
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
