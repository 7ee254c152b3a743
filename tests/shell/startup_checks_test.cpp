/*
 * Checks what the program looks at when it starts: missing OpenGL extensions, monitors whose
 * refresh rate does not fit the frame rate, and copies of configuration files. The extension test
 * works on strings alone. The display and copy tests use a "config" folder under the working
 * directory, and their fixtures delete it after each test so that nothing carries over. Warnings
 * are read back from the captured log, and copies are judged by comparing the contents of the
 * whole folder.
 */
#include "shell/startup_checks.h"

#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/file_environment.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The configuration folder is found through the program folder, which is fixed at its first use:
// the whole program runs in one folder of its own.
class folder_environment : public ::testing::Environment {
public:
    // The environment object is created during static initialisation, before main, so the folder
    // is made here and not in a constructor.
    void SetUp() override { folder = std::make_unique<temp_folder>("startup_checks_test"); }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<temp_folder> folder;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new folder_environment));

// The order counts: the expected texts are put together in this order and compared as one string.
const std::vector<std::string> required = {
    "GL_ARB_fragment_shader",      "GL_ARB_vertex_shader",       "GL_ARB_shader_objects",
    "GL_ARB_shading_language_100", "GL_ARB_pixel_buffer_object", "GL_ARB_texture_compression",
    "GL_EXT_framebuffer_blit",     "GL_EXT_framebuffer_object",  "GL_EXT_framebuffer_multisample",
};

// Builds a space-separated list, the form in which OpenGL reports extensions. It opens with a name
// that is not required, so every required name has a space before it and the list is not empty
// even if all are left out.
std::string all_but(const std::vector<std::string>& left_out, const std::string& extra = "")
{
    std::string list = "GL_ARB_multitexture";
    for (const std::string& name : required) {
        bool skip = false;
        for (const std::string& out : left_out) {
            skip = skip || out == name;
        }
        if (!skip) {
            list += " " + name;
        }
    }
    return list + (extra.empty() ? "" : " " + extra);
}

// The heading is repeated for every name, so two missing extensions give four lines.
std::string missing(const std::string& name)
{
    return "Driver does not support neccessary OpenGL Extension\n" + name + "\n";
}

TEST(MissingGlExtensions, ListsEachMissingNameInOrder)
{
    struct row {
        const char* what;
        std::string gl;
        std::string glx;
        std::string vendor;
        std::string expected;
    };
    const std::string swap = "GLX_ARB_create_context GLX_EXT_swap_control";
    std::string everything_missing;
    for (const std::string& name : required) {
        everything_missing += missing(name);
    }
    // The longer-name row fails if names are searched as substrings, because
    // "GL_EXT_framebuffer_object" is the beginning of the extra name; whole names have to be
    // compared. In the empty row all nine messages come, and the empty vendor adds none for swap
    // control. GLX_EXT_swap_control is looked for in the second list and is demanded only in the
    // NVIDIA rows.
    const std::vector<row> rows = {
        {"complete", all_but({}), "", "Mesa", ""},
        {"two missing, reported in table order", all_but({"GL_EXT_framebuffer_blit", "GL_ARB_vertex_shader"}), swap,
         "Mesa", missing("GL_ARB_vertex_shader") + missing("GL_EXT_framebuffer_blit")},
        {"a longer name does not stand in for a missing one",
         all_but({"GL_EXT_framebuffer_object"}, "GL_EXT_framebuffer_object_extended"), "", "AMD",
         missing("GL_EXT_framebuffer_object")},
        {"empty extension string", "", "", "", everything_missing},
        {"NVIDIA without swap control", all_but({}), "GLX_ARB_create_context", "NVIDIA Corporation",
         missing("GLX_EXT_swap_control")},
        {"NVIDIA with swap control", all_but({}), swap, "NVIDIA Corporation", ""},
        {"other vendors need no swap control", all_but({}), "", "ATI Technologies Inc.", ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(std::string(missing_gl_extensions(r.gl, r.glx, r.vendor).utf8_str()), r.expected) << r.what;
    }
}

// Answers with a fixed list of screens, so the result does not depend on the monitors of the
// machine running the test.
class fake_displays : public display_source {
public:
    explicit fake_displays(std::vector<display_mode> modes) : modes(std::move(modes)) {}
    std::vector<display_mode> displays() override { return modes; }

private:
    std::vector<display_mode> modes;
};

class DisplayCheckTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        qel_config::release_instance();
        // Passing an error code keeps a failed delete from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all("config", ignored);
    }

    // Stores the settings, runs the check on the given screens and returns the status lines it
    // logged.
    std::vector<std::string> warnings(int framerate, std::vector<display_mode> modes, bool enabled = true)
    {
        {
            // The block ends this holder before the check runs, so the check cannot lean on its
            // reference.
            singleton_ref<qel_config> config;
            config->set_int("/performance/", "framerate", framerate);
            config->set_bool("/performance/", "warn_monitor_framerate_mismatch", enabled);
        }
        // Starts only after the settings are stored, so that lines logged while storing them are
        // not taken for warnings.
        log_capture log;
        fake_displays displays(std::move(modes));
        warn_monitor_framerate_mismatch(displays);
        return log.texts(wxLOG_Status);
    }
};

TEST_F(DisplayCheckTest, WarnsForRatesThatAreNoMultipleOfTheFrameRate)
{
    // At 25 frames, 60 leaves 10 and 72 leaves 22, while 50 divides evenly. At 30 frames 60 fits,
    // but 50 leaves 20 and 72 leaves 12. The screen reporting 0 Hz gives no warning at any of
    // these rates.
    const std::vector<display_mode> screens = {{"DP-1", 60}, {"HDMI-1", 50}, {"VGA-1", 0}, {"DP-2", 72}};
    EXPECT_EQ(warnings(25, screens),
              (std::vector<std::string>{
                  "Quality Warning: Display Refresh Rate DP-1 (60Hz) is not a multiple of the video engine framerate (25Hz)",
                  "Quality Warning: Display Refresh Rate DP-2 (72Hz) is not a multiple of the video engine framerate (25Hz)"}));
    EXPECT_EQ(warnings(30, screens).size(), 2u) << "50 and 72 Hz";
    EXPECT_TRUE(warnings(25, screens, false).empty()) << "switched off";
    EXPECT_TRUE(warnings(0, screens).empty()) << "a frame rate below 1 runs as 1, which divides every rate";
}

// The files of the configuration folder and their contents.
std::map<std::string, std::string> config_folder()
{
    std::map<std::string, std::string> files;
    // Goes one level deep and throws if the folder does not exist. A subfolder appears as an entry
    // of its own, so a test also sees when one was replaced by a file.
    for (const auto& item : fs::directory_iterator("config")) {
        std::string bytes;
        if (item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            bytes = text.str();
        } else {
            bytes = "<folder>";
        }
        // The map sorts by name, which makes the comparison independent of the order the file
        // system lists entries in.
        files[item.path().filename().string()] = bytes;
    }
    return files;
}

// The config folder has to exist, as a stream that fails to open drops the bytes without an error.
// The stream closes on return, so the file is complete before a copy reads it.
void write_config_file(const std::string& name, const std::string& bytes)
{
    std::ofstream out("config/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class CopyConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory("config"); }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all("config", ignored);
    }
};

TEST_F(CopyConfigFileTest, CopiesByteForByteOverAnOlderCopy)
{
    std::string bytes(200000, '\0');
    // The fixed seed gives the same bytes on every run. The cast keeps the low eight bits, so
    // zeros and control characters occur in the data too.
    std::mt19937 random(7);
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    bytes += "\r\n\x1a\n";  // line ends and an end-of-file mark stay as they are
    write_config_file("config.xml", bytes);
    // Longer than the new content, 300000 bytes against 200004, so a copy that overwrites without
    // cutting the file off would leave a tail of x.
    write_config_file("config_startup_copy.xml", std::string(300000, 'x'));

    copy_config_file("config.xml", "config_startup_copy.xml");
    const auto files = config_folder();
    // Two files and no more: a temporary file left behind by the copy would be counted here.
    EXPECT_EQ(files.size(), 2u);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 200 KB on a
    // failure.
    EXPECT_TRUE(files.at("config_startup_copy.xml") == bytes);
}

TEST_F(CopyConfigFileTest, MissingSourceCopiesNothing)
{
    write_config_file("config-last-known-good-startup.xml", "older");
    // Here the target exists and has to keep its content. In the next call neither file exists,
    // and no empty target may appear.
    copy_config_file("config_startup_copy.xml", "config-last-known-good-startup.xml");
    copy_config_file("config.xml", "config_startup_copy.xml");
    EXPECT_EQ(config_folder(), (std::map<std::string, std::string>{{"config-last-known-good-startup.xml", "older"}}));
}

TEST_F(CopyConfigFileTest, FailedCopyLeavesTheTargetAsItWas)
{
    const std::string source(100000, 's');

    // The source cannot be read (it is a folder).
    fs::create_directory("config/unreadable.xml");
    write_config_file("backup.xml", "previous backup");
    copy_config_file("unreadable.xml", "backup.xml");
    // Comparing the whole folder shows both that the old backup survived and that no partial copy
    // stayed under another name.
    EXPECT_EQ(config_folder(), (std::map<std::string, std::string>{{"backup.xml", "previous backup"},
                                                                    {"unreadable.xml", "<folder>"}}));
    fs::remove("config/unreadable.xml");

    // The disk fills up in the middle of the copy: writes beyond 4096 bytes fail.
    write_config_file("config.xml", source);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write goes past the size limit. Ignored, it
    // lets the write fail with an error that the copy has to handle.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, which a process may raise again up to the hard limit without
    // privileges. The source has 100000 bytes, so the copy breaks off partway.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    copy_config_file("config.xml", "backup.xml");
    // The limit applies to every file the process writes, so it is lifted right after the copy.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(config_folder(), (std::map<std::string, std::string>{{"backup.xml", "previous backup"},
                                                                    {"config.xml", source}}));

    // The target's name is taken by a folder.
    fs::remove("config/backup.xml");
    // A file can be neither opened for writing nor renamed over a folder, so the copy has to give
    // up and leave both the folder and the source alone.
    fs::create_directory("config/backup.xml");
    copy_config_file("config.xml", "backup.xml");
    EXPECT_EQ(config_folder(), (std::map<std::string, std::string>{{"backup.xml", "<folder>"}, {"config.xml", source}}));
}

}  // namespace
