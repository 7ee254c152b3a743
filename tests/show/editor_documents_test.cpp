// The editor's packed show document over stand-in IO mapping documents: a save carries every
// component and the media they name, a load points them at the unpacked media, a component that
// does not load puts back what the others held, and a failed save keeps the previous file.
#include "show/qel_editor.h"

#include "show/qel_packed_show.h"
#include "show/show_seams.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_widgetregistry.h"

#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A mapping document holding one value and the movie it names.
class stand_in_document : public qel_filesaveable {
public:
    explicit stand_in_document(const std::string& kind) : qel_filesaveable("settings_" + kind, "*." + kind, "test") {}
    using qel_filesaveable::save;
    bool save(const std::string& file_name) override
    {
        if (fails_to_save) {
            return false;
        }
        TiXmlDocument document;
        TiXmlElement element("mapping");
        element.SetAttribute("value", value);
        element.SetAttribute("movie", movie);
        document.InsertEndChild(element);
        return document.SaveFile(file_name.c_str());
    }
    bool load(const std::string& file_name) override
    {
        ++loads;
        TiXmlDocument document;
        const TiXmlElement* element = document.LoadFile(file_name.c_str()) ? document.FirstChildElement("mapping") : nullptr;
        if (fails_to_load || !element) {
            value = "half loaded";
            return false;
        }
        value = element->Attribute("value") ? element->Attribute("value") : "";
        movie = element->Attribute("movie") ? element->Attribute("movie") : "";
        return true;
    }
    std::string value;
    std::string movie;
    bool fails_to_save = false;
    bool fails_to_load = false;
    int loads = 0;
};

class stand_in_devices : public qel_io_documents {
public:
    std::vector<qel_filesaveable*> mapping_documents() override { return {&dmx, nullptr, &keyboard}; }
    stand_in_document dmx{"dmxmappings"};
    stand_in_document keyboard{"keyboardmappings"};
};

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class editor_documents : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::make_unique<temp_folder>("editor_documents");
        // Shows unpack into a temporary folder of the test's own, which nothing else sweeps.
        fs::create_directory("tmp");
        temporary = std::make_unique<scoped_environment_variable>("TMPDIR", folder->path() + "/tmp");
        registry = std::make_unique<qel_widgetregistry>();
        editor = std::make_unique<qel_editor>();
        std::ofstream("opening.mov", std::ios::binary) << std::string(5000, 'm');
        devices.dmx.value = "dmx show";
        devices.dmx.movie = "opening.mov";
        devices.keyboard.value = "keys show";
    }
    void TearDown() override
    {
        editor.reset();
        registry.reset();
        temporary.reset();
        folder.reset();
    }
    // The folders the shows were unpacked into.
    static std::vector<std::string> unpacked()
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator("tmp")) {
            if (entry.path().filename().string().rfind("orvella-show-", 0) == 0) {
                found.push_back(entry.path().filename().string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<scoped_environment_variable> temporary;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_editor> editor;
    stand_in_devices devices;
    qel_seam_filling<qel_io_documents> filled{io_documents_seam, &devices};
};

}  // namespace

TEST_F(editor_documents, a_saved_show_loads_back_with_its_media_from_the_private_folder)
{
    ASSERT_TRUE(editor->save("show.qel"));
    devices.dmx.value = "changed";
    devices.keyboard.value = "changed";
    fs::remove("opening.mov");

    ASSERT_TRUE(editor->load_file(fs::absolute("show.qel").string()));
    EXPECT_EQ(devices.dmx.value, "dmx show");
    EXPECT_EQ(devices.keyboard.value, "keys show");
    // The movie now lies in a private folder of its own, with its bytes.
    EXPECT_NE(devices.dmx.movie, "opening.mov");
    EXPECT_EQ(fs::path(devices.dmx.movie).filename(), "qel_media_1_opening.mov");
    EXPECT_EQ(read_all(devices.dmx.movie), std::string(5000, 'm'));
    EXPECT_EQ(fs::status(fs::path(devices.dmx.movie).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove_all(fs::path(devices.dmx.movie).parent_path());
}

TEST_F(editor_documents, loading_a_show_again_takes_no_more_room_and_what_nothing_names_goes)
{
    // Left by earlier runs: a show nothing names any more, and one a document still names (by a
    // name relative to the working folder, as clips write them).
    for (const char* name : {"tmp/orvella-show-forgotten", "tmp/orvella-show-named"}) {
        fs::create_directory(name);
        fs::permissions(name, fs::perms::owner_all);
        std::ofstream(std::string(name) + "/qel_media_1_old.mov") << "old";
    }
    devices.keyboard.movie = "tmp/./orvella-show-named";
    ASSERT_TRUE(editor->save("show.qel"));

    std::vector<std::string> expected;
    for (int load = 1; load <= 5; ++load) {
        ASSERT_TRUE(editor->load_file(fs::absolute("show.qel").string())) << load;
        if (load == 1) {
            expected = {fs::path(devices.dmx.movie).parent_path().filename().string(), "orvella-show-named"};
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(unpacked(), expected) << load;
    }
    EXPECT_EQ(read_all(devices.dmx.movie), std::string(5000, 'm'));

    // Another show loaded: the first one's folder is named by nothing now and goes; so does the
    // named one, which the new show's documents no longer name.
    const std::string first = fs::path(devices.dmx.movie).parent_path().filename().string();
    devices.dmx.value = "second show";
    devices.keyboard.movie.clear();
    ASSERT_TRUE(editor->save("second.qel"));
    log_capture log;
    ASSERT_TRUE(editor->load_file(fs::absolute("second.qel").string()));
    const std::vector<std::string> left = unpacked();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0], first);
    EXPECT_EQ(fs::path(devices.dmx.movie).parent_path().filename().string(), left[0]);
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("which nothing names any more") != std::string::npos; }),
              2);
}

TEST_F(editor_documents, a_component_that_does_not_load_leaves_the_running_show_as_it_was)
{
    ASSERT_TRUE(editor->save("show.qel"));
    devices.dmx.value = "running";
    devices.dmx.current_file = "/shows/running.dmxmappings";
    devices.keyboard.value = "running keys";
    devices.keyboard.fails_to_load = true;

    log_capture log;
    EXPECT_FALSE(editor->load_file("show.qel"));
    EXPECT_EQ(devices.dmx.value, "running");
    EXPECT_EQ(devices.dmx.current_file, "/shows/running.dmxmappings");
    EXPECT_EQ(devices.keyboard.value, "half loaded");  // its own put-back fails too: it fails every load
    const std::vector<std::string> errors = log.texts(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("show.qel"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("settings_keyboardmappings"), std::string::npos) << errors[0];

    // A damaged archive changes nothing at all.
    devices.keyboard.fails_to_load = false;
    const int loads = devices.dmx.loads;
    std::ofstream("damaged.qel", std::ios::binary) << read_all("show.qel").substr(0, 300);
    EXPECT_FALSE(editor->load_file("damaged.qel"));
    EXPECT_EQ(devices.dmx.loads, loads);
    EXPECT_EQ(devices.dmx.value, "running");
}

TEST_F(editor_documents, a_failed_save_keeps_the_previous_file)
{
    ASSERT_TRUE(editor->save("show.qel"));
    const std::string before = read_all("show.qel");
    devices.keyboard.fails_to_save = true;
    log_capture log;
    EXPECT_FALSE(editor->save("show.qel"));
    EXPECT_EQ(read_all("show.qel"), before);
    EXPECT_EQ(log.texts(wxLOG_Error).size(), 1u);
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().find(".show.qel"), std::string::npos) << entry.path();
    }
}
