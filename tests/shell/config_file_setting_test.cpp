// One setting read from or changed in the configuration file without the settings store.

#include "shell/config_file.h"
#include "shell/qel_config.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The path is relative, so it resolves against the working directory at the time of each call.
const char* const config_file = "./config/config.xml";

// The filecache element carries two attributes, so a test can change one and check that the other
// survives. The text is also compared byte for byte after reads.
const char* const stored =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<VantorellConfiguration20><Configuration0>"
    "<filecache usecache=\"2\" abspath=\"/old/\" />"
    "<performance framerate=\"30\" />"
    "</Configuration0></VantorellConfiguration20>\n";

}  // namespace

TEST(ConfigFile, ReadingChangesNothing)
{
    temp_folder folder("orvella_config_file");
    std::string value;
    // Reading a missing file reports failure and must not create the folder on the way.
    EXPECT_FALSE(read_config_file_setting(config_file, "/filecache/", "abspath", &value));
    EXPECT_FALSE(fs::exists("config"));

    write_file_text(config_file, stored);
    EXPECT_TRUE(read_config_file_setting(config_file, "/filecache/", "abspath", &value));
    EXPECT_EQ(value, "/old/");
    // This path form and the "/performance/" used in the update test reach the same element.
    EXPECT_TRUE(read_config_file_setting(config_file, "//performance", "framerate", &value));
    EXPECT_EQ(value, "30");
    // A missing attribute on an existing element and a missing element both return false.
    EXPECT_FALSE(read_config_file_setting(config_file, "/filecache/", "relpath", &value));
    EXPECT_FALSE(read_config_file_setting(config_file, "/media/live/", "open", &value));
    EXPECT_EQ(read_file_text(config_file), stored);
}

TEST(ConfigFile, UpdateChangesOneSetting)
{
    temp_folder folder("orvella_config_file");
    std::string error;
    // Without a file: a new one the settings store reads.
    ASSERT_TRUE(update_config_file_setting(config_file, "/filecache/", "abspath", "/first/", &error)) << error;
    {
        // The reference is confined to this block, so it is released before the file is replaced
        // below.
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_string("/filecache/", "abspath", "x"), "/first/");
    }

    write_file_text(config_file, stored);
    ASSERT_TRUE(update_config_file_setting(config_file, "/filecache/", "abspath", "/new cache/", &error)) << error;
    // The stored text has no such element, so the update has to create the path as well as the
    // attribute.
    ASSERT_TRUE(update_config_file_setting(config_file, "/media/virtual/", "open", "0", &error)) << error;
    std::string value;
    EXPECT_TRUE(read_config_file_setting(config_file, "/filecache/", "abspath", &value));
    EXPECT_EQ(value, "/new cache/");
    EXPECT_TRUE(read_config_file_setting(config_file, "/filecache/", "usecache", &value));
    EXPECT_EQ(value, "2");
    EXPECT_TRUE(read_config_file_setting(config_file, "/performance/", "framerate", &value));
    EXPECT_EQ(value, "30");
    EXPECT_TRUE(read_config_file_setting(config_file, "/media/virtual/", "open", &value));
    EXPECT_EQ(value, "0");
    // No temporary file may remain beside the real one once the updates have succeeded.
    EXPECT_FALSE(fs::exists(std::string(config_file) + ".tmp"));

    // A damaged file is left for its owner to deal with.
    const std::string damaged = "<VantorellConfiguration20><Configuration0><filecache abspath=\"/x/\"";
    // The text breaks off inside the filecache tag, so it cannot be parsed. The update must fail
    // with a message and leave the bytes as they were.
    write_file_text(config_file, damaged);
    EXPECT_FALSE(update_config_file_setting(config_file, "/filecache/", "abspath", "/y/", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_file_text(config_file), damaged);
}

// Two processes changing different settings at once: each change reads the file the other wrote,
// so none is lost.
TEST(ConfigFile, ConcurrentUpdatesLoseNothing)
{
    temp_folder folder("orvella_config_file");
    // The file is written before the forks, so both children start from the same content.
    write_file_text(config_file, stored);
    const int rounds = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            const std::string key = c == 0 ? "first" : "second";
            bool ok = true;
            for (int i = 1; i <= rounds; ++i) {
                // The update stands before "&& ok" so that it still runs after an earlier round
                // has failed; the other order would skip it.
                ok = update_config_file_setting(config_file, "/race/", key, std::to_string(i), nullptr) && ok;
            }
            // _Exit ends the child without running destructors or exit handlers, so the child's
            // copy of folder is not destroyed while the parent still uses the directory.
            std::_Exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        // Both children must have ended before the file is read, or the counters could still be on
        // their way to 60.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string value;
    EXPECT_TRUE(read_config_file_setting(config_file, "/race/", "first", &value));
    EXPECT_EQ(value, std::to_string(rounds));
    EXPECT_TRUE(read_config_file_setting(config_file, "/race/", "second", &value));
    EXPECT_EQ(value, std::to_string(rounds));
    EXPECT_TRUE(read_config_file_setting(config_file, "/filecache/", "abspath", &value));
    EXPECT_EQ(value, "/old/");
}
