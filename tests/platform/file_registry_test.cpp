/*
 * Runs file_registry on a user folder and a machine folder below a temporary one: values are
 * written to sections of files, read back through the store and in places checked on the disk
 * itself. Reads fall back from the user's files to the machine's, while writes go to the user's
 * only. The last test puts class_registry on top of such a store and registers a server and
 * filters through it.
 */
#include "platform/class_registry.h"
#include "platform/file_registry.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The fixture creates neither folder: the store's first write has to make the user folder and its
// parents, and write_machine_file makes the machine side.
class FileRegistry : public ::testing::Test {
protected:
    std::string user() const { return folder.path() + "/user"; }
    std::string machine() const { return folder.path() + "/machine"; }
    // Each call gives a new store on the same two folders, so a test or a child process can open
    // its own.
    platform::file_registry registry() const { return platform::file_registry(user(), machine()); }

    void write_machine_file(const std::string& file, const std::string& text)
    {
        const std::string path = machine() + "/" + file;
        // Makes each parent folder from the left: /t/machine/a/f gives /t, /t/machine and
        // /t/machine/a, and no folder for f, as no slash follows it. The search starts at 1 to
        // pass over the leading slash. mkdir fails for folders that exist, which does no harm.
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            ::mkdir(path.substr(0, slash).c_str(), 0700);
        }
        std::ofstream(path) << text;
    }

    // True for folders as well as files; any failure of stat counts as not there.
    static bool exists(const std::string& path)
    {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0;
    }

    temp_folder folder{"file_registry_test"};
};

TEST_F(FileRegistry, ValuesLiveInSectionsOfFilesAndEmptyFilesGo)
{
    platform::file_registry store = registry();
    EXPECT_FALSE(store.get("Software/Maker/Program", "media/virtual", "width"));
    ASSERT_TRUE(store.set("Software/Maker/Program", "media/virtual", "width", "640"));
    ASSERT_TRUE(store.set("Software/Maker/Program", "media/virtual", "width", "800"));
    // The empty section name stands for values outside any named section. It is listed first
    // below, although it is written after media/virtual.
    ASSERT_TRUE(store.set("Software/Maker/Program", "", "Name", "top level"));
    ASSERT_TRUE(store.set_section("Software/Maker/Program", "other", {{"a", "1"}, {"b", "0x1F"}}));

    EXPECT_EQ(store.get("Software/Maker/Program", "media/virtual", "width").value_or(""), "800");
    EXPECT_EQ(store.get("Software/Maker/Program", "", "Name").value_or(""), "top level");
    // Numbers may be hexadecimal: 0x1F is 16 + 15 = 31. Text such as "top level" gives no value
    // rather than 0.
    EXPECT_EQ(store.get_number("Software/Maker/Program", "other", "b").value_or(0), 31);
    EXPECT_FALSE(store.get_number("Software/Maker/Program", "", "Name"));
    EXPECT_EQ(store.sections("Software/Maker/Program"), (std::vector<std::string>{"", "media/virtual", "other"}));

    // set_section replaces the whole section, so a and b are gone afterwards.
    ASSERT_TRUE(store.set_section("Software/Maker/Program", "other", {{"c", "3"}}));
    EXPECT_FALSE(store.get("Software/Maker/Program", "other", "a"));
    ASSERT_TRUE(store.remove_section("Software/Maker/Program", "other"));
    // Removing what is not there counts as success, as it does for remove_file at the end.
    ASSERT_TRUE(store.remove_section("Software/Maker/Program", "never there"));
    EXPECT_FALSE(store.get("Software/Maker/Program", "other", "c"));
    // The file stays while another section has values, and goes with the last one.
    EXPECT_TRUE(exists(user() + "/Software/Maker/Program"));
    ASSERT_TRUE(store.remove_section("Software/Maker/Program", "media/virtual"));
    ASSERT_TRUE(store.remove_section("Software/Maker/Program", ""));
    EXPECT_FALSE(exists(user() + "/Software/Maker/Program"));
    EXPECT_TRUE(store.remove_file("Software/Maker/Program"));
}

TEST_F(FileRegistry, MachineStoreIsReadWhereTheUserHasNoValueAndNeverWritten)
{
    // Covers what a hand-written file may hold: a comment, blanks around name and value, an empty
    // line and a section heading that comes twice, whose values are read as one section.
    write_machine_file("Software/Maker/Program", "# written by hand\n[media/virtual]\n width = 1024 \nfps=30\n\n[media/virtual]\nheight=768\n");
    platform::file_registry store = registry();
    EXPECT_EQ(store.get_number("Software/Maker/Program", "media/virtual", "width").value_or(0), 1024);
    EXPECT_EQ(store.get_number("Software/Maker/Program", "media/virtual", "height").value_or(0), 768);
    // The user's file now has media/virtual with fps alone. The fallback works value by value, so
    // width still comes from the machine's file.
    ASSERT_TRUE(store.set("Software/Maker/Program", "media/virtual", "fps", "50"));
    EXPECT_EQ(store.get_number("Software/Maker/Program", "media/virtual", "fps").value_or(0), 50);
    EXPECT_EQ(store.get_number("Software/Maker/Program", "media/virtual", "width").value_or(0), 1024);
    // Removes only the user's file, so the machine's 30 shows through again.
    ASSERT_TRUE(store.remove_file("Software/Maker/Program"));
    EXPECT_EQ(store.get_number("Software/Maker/Program", "media/virtual", "fps").value_or(0), 30);
    std::ifstream machine_file(machine() + "/Software/Maker/Program");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(machine_file), {}).find("fps=30"), std::string::npos);
}

TEST_F(FileRegistry, UnusableNamesAndValuesAreRefusedAndWriteNothing)
{
    platform::file_registry store = registry();
    // File names must stay below the store's folder, without empty parts or a leading dot. The
    // other cases would upset the line format: a name na=me with value v, for instance, could read
    // back as na with value me=v.
    const struct {
        const char* file;
        const char* section;
        const char* name;
        const char* value;
    } cases[] = {
        {"../escape", "s", "n", "v"},     {"/absolute", "s", "n", "v"}, {"a//b", "s", "n", "v"},
        {".hidden", "s", "n", "v"},       {"a/", "s", "n", "v"},        {"", "s", "n", "v"},
        {"f", "bad]section", "n", "v"},   {"f", "two\nlines", "n", "v"}, {"f", "s", "na=me", "v"},
        {"f", "s", "[name", "v"},         {"f", "s", "", "v"},           {"f", "s", "n", "two\nlines"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(store.set(c.file, c.section, c.name, c.value)) << c.file << " " << c.section << " " << c.name;
        EXPECT_FALSE(store.error().empty());
    }
    // A refusal for section, name or value must come before the file f is created.
    EXPECT_FALSE(exists(user() + "/f"));
    // This is where "../escape" would land, seen from the user folder.
    EXPECT_FALSE(exists(folder.path() + "/escape"));
}

TEST_F(FileRegistry, WritersInSeveralProcessesLoseNoValues)
{
    constexpr int writers = 4;
    constexpr int values_each = 25;
    pid_t children[writers];
    for (int w = 0; w < writers; ++w) {
        // Four processes write 25 values each to one file, every process in its own section. set
        // has to be one step across processes: if two writers started from the same old contents,
        // the later one would drop the other's value.
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            platform::file_registry store = registry();
            bool all = true;
            for (int v = 0; v < values_each; ++v) {
                // set stands left of &&, so the remaining values are still written after a
                // failure.
                all = store.set("shared", "writer" + std::to_string(w), "v" + std::to_string(v), std::to_string(v)) && all;
            }
            ::_exit(all ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    platform::file_registry store = registry();
    for (int w = 0; w < writers; ++w) {
        const auto section = store.get_section("shared", "writer" + std::to_string(w));
        ASSERT_TRUE(section);
        EXPECT_EQ(section->size(), static_cast<size_t>(values_each)) << w;
    }
}

TEST_F(FileRegistry, ClassesAndFiltersAreRegisteredAndRemoved)
{
    platform::class_registry classes(registry());
    const std::string id = "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679}";
    // Refused for the missing braces around the id, and the next one for its relative library
    // path. Neither may leave an entry behind.
    EXPECT_FALSE(classes.register_server("6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679", "x", "/lib/x.so", "Both"));
    EXPECT_FALSE(classes.register_server(id, "x", "relative/x.so", "Both"));
    EXPECT_FALSE(classes.server_library(id));
    ASSERT_TRUE(classes.register_server(id, "Camera", "/opt/lib/camera.so", "Both"));
    EXPECT_EQ(classes.server_library(id).value_or(""), "/opt/lib/camera.so");

    platform::registered_pin pin;
    pin.name = "Output";
    pin.output = true;
    pin.connects_to_filter = "{00000000-0000-0000-0000-000000000000}";
    pin.media_types = {{"{73646976-0000-0010-8000-00AA00389B71}", "{00000000-0000-0000-0000-000000000000}"}};
    platform::registered_filter filter;
    filter.class_id = id;
    filter.friendly_name = "Camera";
    filter.instance_key = "Camera";
    filter.merit = 0x00200000;
    // The same pin twice: both have to come back, as pins are kept as a list and not merged by
    // name.
    filter.pins = {pin, pin};
    ASSERT_TRUE(classes.register_filter(platform::video_input_device_category, filter));
    // The class id then serves as the key, so this adds a second entry and does not replace
    // "Camera".
    filter.instance_key = "";  // keyed by its class id
    ASSERT_TRUE(classes.register_filter(platform::video_input_device_category, filter));

    const auto found = classes.filters(platform::video_input_device_category);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].instance_key, "Camera");
    EXPECT_EQ(found[1].instance_key, id);
    EXPECT_EQ(found[0].merit, 0x00200000u);
    ASSERT_EQ(found[0].pins.size(), 2u);
    EXPECT_EQ(found[0].pins[1].name, "Output");
    EXPECT_TRUE(found[0].pins[1].output);
    // rendered was never set above, so this checks that its default survives storing.
    EXPECT_FALSE(found[0].pins[1].rendered);
    EXPECT_EQ(found[0].pins[1].media_types, pin.media_types);

    // Removing twice succeeds both times and leaves the entry keyed by the class id.
    ASSERT_TRUE(classes.unregister_filter(platform::video_input_device_category, "Camera"));
    ASSERT_TRUE(classes.unregister_filter(platform::video_input_device_category, "Camera"));
    EXPECT_EQ(classes.filters(platform::video_input_device_category).size(), 1u);
    ASSERT_TRUE(classes.unregister_server(id));
    ASSERT_TRUE(classes.unregister_server(id));
    EXPECT_FALSE(classes.server_library(id));
}

}  // namespace
