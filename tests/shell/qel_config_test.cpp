/*
 * Drives the XML settings store through real files, checking both what it answers and what it
 * leaves on disk. Tests typically take a reference, read or write settings, drop the last
 * reference so that the store saves, and then parse the saved file separately with TinyXML, so the
 * store is not the judge of its own output. The fixture gives each test its own working folder and
 * clears the static load state, which outlives an instance. Further cases cover damaged, linked
 * and unwritable files, a comma-decimal locale, several threads, and the making of setting names
 * from free text.
 */
#include "shell/qel_config.h"

#include "tests/support/german_locale.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are, which the comparisons with damaged files depend on. A
// missing file gives an empty string, just as an empty one does.
std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder must exist already. The stream closes on return, so a store taken next sees the
// complete text.
void write_file(const std::string& name, const std::string& text)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

// The element at a slash-separated path below "Configuration0" in a document loaded on its own.
const TiXmlElement* find(const TiXmlDocument& document, const std::string& path)
{
    const TiXmlElement* root = document.FirstChildElement("VantorellConfiguration20");
    const TiXmlElement* element = root ? root->FirstChildElement("Configuration0") : nullptr;
    std::stringstream segments(path);
    std::string segment;
    // The walk stops at the first missing element and returns null, so callers check the result
    // before using it.
    while (element && std::getline(segments, segment, '/')) {
        // Leading, trailing and doubled slashes give empty segments, which are skipped.
        // "/performance/" splits into "" and "performance", and "/" alone therefore returns
        // "Configuration0" itself.
        if (!segment.empty()) {
            element = element->FirstChildElement(segment.c_str());
        }
    }
    return element;
}

// Counts direct children only, not deeper descendants. The element must not be null.
int count_children(const TiXmlElement* element, const char* name)
{
    int count = 0;
    for (const TiXmlElement* child = element->FirstChildElement(name); child; child = child->NextSiblingElement(name)) {
        ++count;
    }
    return count;
}

// Saved files must begin with exactly these characters, so a change to the declaration that the
// store writes has to be made here too. Some tests also use it as the start of their prepared
// files.
const char* const header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// Every test runs in a fresh working folder, because the store works on "./config/config.xml".
class ConfigStoreTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the template has to be a writable array. The
    // old folder is noted before chdir because TearDown returns there. The working folder belongs
    // to the whole process, so two of these tests cannot run at once in one process.
    void SetUp() override
    {
        char folder_template[] = "/tmp/qel_config_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        folder = folder_template;
        old_folder = fs::current_path();
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }

    void TearDown() override
    {
        // References go first, while the test folder is still current: the last release saves to a
        // relative path and would otherwise write a config folder into the directory the tests
        // were started from.
        while (qel_config::exists()) {
            qel_config::release_instance();
        }
        // The load state is static and survives the instance, so without this a damaged file in
        // one test would still be reported in the next.
        qel_config::forget_load_state();
        EXPECT_EQ(chdir(old_folder.c_str()), 0);
        // With an error code the removal does not throw on a file system error, so leftovers in
        // /tmp do not fail a test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Writes a config file before the store is taken.
    static void prepare_file(const std::string& text)
    {
        // An existing folder is not an error here, so a test can call this again to replace the
        // file between two takes of the store.
        fs::create_directory("config");
        write_file("config/config.xml", text);
    }

    // Releases every reference (which saves) and loads the saved file on its own.
    static void release_and_load(TiXmlDocument& document)
    {
        // Callers may still have a singleton_ref in scope, so this loop releases until no instance
        // is left instead of waiting for the end of their block. Such a reference must not be used
        // after this call.
        while (qel_config::exists()) {
            qel_config::release_instance();
        }
        // A failed assertion ends only this helper, not the calling test. The document is then
        // incomplete, and the callers' null checks on find() stop them.
        ASSERT_TRUE(document.LoadFile("config/config.xml")) << document.ErrorDesc();
    }

    std::string folder;
    fs::path old_folder;
};

TEST_F(ConfigStoreTest, ReadOfMissingSettingCreatesItAndLastReleaseSavesIt)
{
    ASSERT_FALSE(fs::exists("config"));
    {
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_int("/performance/", "framerate", 25), 25);
        EXPECT_TRUE(fs::is_directory("config"));
        EXPECT_FALSE(fs::exists("config/config.xml"));  // nothing is written before the last release
    }
    EXPECT_FALSE(qel_config::exists());

    const std::string text = read_file("config/config.xml");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the header.
    EXPECT_EQ(text.rfind(header, 0), 0u) << text;
    EXPECT_NE(text.find("<performance framerate=\"25\" />"), std::string::npos) << text;
    // The temporary file used while saving must be gone once the save has succeeded.
    EXPECT_FALSE(fs::exists("config/config.xml.tmp"));

    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile("config/config.xml"));
    const TiXmlElement* performance = find(document, "/performance/");
    ASSERT_NE(performance, nullptr);
    EXPECT_STREQ(performance->Attribute("framerate"), "25");
}

TEST_F(ConfigStoreTest, NextTakeAfterLastReleaseReadsTheFileAgain)
{
    {
        singleton_ref<qel_config> config;
        config->set_string("/show/", "name", "first");
    }
    // The file is edited while no store exists. If the next reference were served from memory kept
    // since the first block, it would answer "first" instead of "edited".
    std::string text = read_file("config/config.xml");
    const size_t at = text.find("first");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 5, "edited");
    write_file("config/config.xml", text);

    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_string("/show/", "name", "none"), "edited");
}

TEST_F(ConfigStoreTest, IntegerReadsKeepLeadingNumbersAndReplaceTheRest)
{
    struct row {
        const char* stored;
        int default_value;
        int read;
        const char* stored_after;
    };
    // A leading number is enough: "12abc" reads as 12 and the text stays as stored. Text without a
    // number, such as "abc" or "", gives the default, which also replaces the stored text. Numbers
    // too large for an int are held at INT_MAX or INT_MIN, again without touching the text.
    const row rows[] = {
        {"12abc", 3, 12, "12abc"},
        {"abc", 3, 3, "3"},
        {"", 7, 7, "7"},
        {"  -5", 0, -5, "  -5"},
        {"+8", 0, 8, "+8"},
        {"99999999999", 0, INT_MAX, "99999999999"},
        {"-99999999999", 0, INT_MIN, "-99999999999"},
    };
    singleton_ref<qel_config> config;
    int index = 0;
    for (const row& r : rows) {
        // Each row has a key of its own, k0 to k6, so that all of them are still in the file for
        // the second loop, which counts through the rows in the same order.
        const wxString key = wxString::Format("k%d", index++);
        config->set_string("/numbers/", key, r.stored);
        EXPECT_EQ(config->get_int("/numbers/", key, r.default_value), r.read) << r.stored;
    }
    TiXmlDocument document;
    release_and_load(document);
    const TiXmlElement* numbers = find(document, "/numbers/");
    ASSERT_NE(numbers, nullptr);
    index = 0;
    for (const row& r : rows) {
        const std::string key = "k" + std::to_string(index++);
        EXPECT_STREQ(numbers->Attribute(key.c_str()), r.stored_after) << r.stored;
    }
}

TEST_F(ConfigStoreTest, SizingSettingsAreKeptWithinTheirBudgetAndSaySo)
{
    struct row {
        const char* stored;  // null: the setting is missing
        int used;
        const char* logged;  // null: nothing is logged
    };
    // A budget of 1 to 1000 around a default of 20.
    const row rows[] = {
        {"2000000", 1000, "qel_config - \"rows\" under \"/grid/\" is 2000000, beyond its budget of 1 to 1000; 1000 is used"},
        {"-3", 1, "qel_config - \"rows\" under \"/grid/\" is -3, beyond its budget of 1 to 1000; 1 is used"},
        {"99999999999", 1000, "qel_config - \"rows\" under \"/grid/\" is 2147483647, beyond its budget of 1 to 1000; 1000 is used"},
        {"1000", 1000, nullptr},
        {"1", 1, nullptr},
        {nullptr, 20, nullptr},
    };
    singleton_ref<qel_config> config;
    for (const row& r : rows) {
        // Clears the previous row's value, without which the row with a null text would not be a
        // missing setting.
        config->remove_path("/grid/");
        if (r.stored) {
            config->set_string("/grid/", "rows", r.stored);
        }
        // The capture starts after the setting is written, so it holds only what the read itself
        // logs.
        log_capture capture;
        EXPECT_EQ(config->get_int_within("/grid/", "rows", 20, 1, 1000), r.used) << (r.stored ? r.stored : "missing");
        const std::vector<std::string> lines = capture.texts(wxLOG_Status);
        EXPECT_EQ(lines, r.logged ? std::vector<std::string>{r.logged} : std::vector<std::string>{})
            << (r.stored ? r.stored : "missing");
        // The file keeps what the operator wrote.
        EXPECT_EQ(config->get_string("/grid/", "rows", ""), r.stored ? r.stored : "20");
    }
}

TEST_F(ConfigStoreTest, FlagsArePositiveIntegers)
{
    singleton_ref<qel_config> config;
    const std::pair<const char*, bool> rows[] = {{"2", true}, {"1", true}, {"0", false}, {"-1", false}};
    for (const auto& [text, expected] : rows) {
        config->set_string("/flags/", "f", text);
        // The default is the opposite of the expected answer, so a read that wrongly fell back to
        // it would fail.
        EXPECT_EQ(config->get_bool("/flags/", "f", !expected), expected) << text;
    }
    EXPECT_TRUE(config->get_bool("/flags/", "missing", true));
    // Reading the missing flag stored its default, and a true flag is stored as "1". The default
    // "x" would show up here if nothing had been written.
    EXPECT_EQ(config->get_string("/flags/", "missing", "x"), "1");
    config->set_bool("/flags/", "f", false);
    EXPECT_EQ(config->get_string("/flags/", "f", "x"), "0");
}

TEST_F(ConfigStoreTest, EmptyTextIsReplacedByTheDefault)
{
    singleton_ref<qel_config> config;
    config->set_string("/a/", "s", "");
    EXPECT_EQ(config->get_string("/a/", "s", "fallback"), "fallback");
    // A different default is passed on purpose. The answer is still "fallback", which shows that
    // the first read stored its default over the empty text.
    EXPECT_EQ(config->get_string("/a/", "s", "other"), "fallback");
    EXPECT_EQ(config->get_string("/a/", "missing", "given"), "given");
    EXPECT_EQ(config->get_string("/a/", "missing", "other"), "given");
}

// A cached integer must never outlive a write to its setting, whatever the writer and however the
// path is spelt.
TEST_F(ConfigStoreTest, EveryWriteToASettingDropsItsCachedInteger)
{
    // The lambdas capture nothing, so they convert to plain function pointers and the writers fit
    // in one table. A new setter belongs in this table, because one that forgets the cache would
    // leave old integers being read.
    struct writer {
        const char* name;
        void (*write)(qel_config&, const wxString& path);
        int expected;
    };
    const writer writers[] = {
        {"set_int", [](qel_config& c, const wxString& p) { c.set_int(p, "n", 5); }, 5},
        {"set_bool", [](qel_config& c, const wxString& p) { c.set_bool(p, "n", false); }, 0},
        {"set_string", [](qel_config& c, const wxString& p) { c.set_string(p, "n", "6"); }, 6},
        {"set_double", [](qel_config& c, const wxString& p) { c.set_double(p, "n", 7.0); }, 7},
    };
    const char* const spellings[] = {"/perf/", "perf", "//perf//"};
    singleton_ref<qel_config> config;
    for (const writer& w : writers) {
        for (const char* spelling : spellings) {
            // Puts the value back to 1 and reads it under two spellings, so that an integer cached
            // under either one would be caught when the writer changes the setting, perhaps
            // through a third spelling.
            config->set_int("/perf/", "n", 1);
            ASSERT_EQ(config->get_int("/perf/", "n", 9), 1);
            ASSERT_EQ(config->get_int("perf/", "n", 9), 1);
            w.write(*config, spelling);
            EXPECT_EQ(config->get_int("/perf/", "n", 9), w.expected) << w.name << " via " << spelling;
            EXPECT_EQ(config->get_int("perf/", "n", 9), w.expected) << w.name << " via " << spelling;
            // Texts written in the code and texts made at run time share one cache.
            EXPECT_EQ(config->get_int(wxString("/perf/"), wxString("n"), 9), w.expected) << w.name << " via " << spelling;
            // A flag is read from the same setting as the integer, so it has to follow the write
            // too: 0 from set_bool gives false, and 5, 6 and 7 give true.
            EXPECT_EQ(config->get_bool("/perf/", "n", true), w.expected > 0) << w.name << " via " << spelling;
        }
    }
}

TEST_F(ConfigStoreTest, StructuralChangesDropEveryCachedInteger)
{
    struct change {
        const char* name;
        void (*apply)(qel_config&);
        int expected;
    };
    // Each change affects "/a/b/" without naming "n" in a setter. set_children brings in a new "b"
    // with 9. The other two take away the element that held "n", so the read gives its default 4;
    // a cached value would still give 1.
    const change changes[] = {
        {"set_children",
            [](qel_config& c) {
                TiXmlElement source("source");
                TiXmlElement b("b");
                b.SetAttribute("n", "9");
                source.InsertEndChild(b);
                c.set_children("/a/", source);
            },
            9},
        {"remove_path", [](qel_config& c) { c.remove_path("/a/"); }, 4},
        {"set_string_array", [](qel_config& c) { c.set_string_array("/a/", "b", {"x"}); }, 4},
    };
    singleton_ref<qel_config> config;
    for (const change& ch : changes) {
        // Removes what the previous change left under "/a/", such as the list stored as "b", so
        // each row starts with a plain element.
        config->remove_path("/a/");
        config->set_int("/a/b/", "n", 1);
        ASSERT_EQ(config->get_int("/a/b/", "n", 4), 1);
        ch.apply(*config);
        EXPECT_EQ(config->get_int("/a/b/", "n", 4), ch.expected) << ch.name;
    }
}

TEST_F(ConfigStoreTest, PathSpellingsNameTheSameElements)
{
    singleton_ref<qel_config> config;
    config->set_int("/media/virtual/", "width", 320);
    EXPECT_EQ(config->get_int("media/virtual", "width", 0), 320);
    EXPECT_EQ(config->get_int("//media///virtual//", "width", 0), 320);
    EXPECT_EQ(config->get_int("/Media/virtual/", "width", 0), 0);  // names are case-sensitive

    TiXmlDocument document;
    release_and_load(document);
    const TiXmlElement* configuration = find(document, "/");
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(count_children(configuration, "media"), 1);
    EXPECT_EQ(count_children(configuration->FirstChildElement("media"), "virtual"), 1);
    // The one "Media" element comes from the read with the capital letter above: reading a missing
    // setting creates its path, so the spelling with another case became a separate element beside
    // "media".
    EXPECT_EQ(count_children(configuration, "Media"), 1);
}

// Refused paths and names never reach the document, where they would make the file unreadable.
TEST_F(ConfigStoreTest, RefusedPathsAndNamesLeaveTheDocumentAlone)
{
    // The first six rows have a path that is refused: nothing but slashes or no text at all, a
    // leading digit, a space, or a "<". The other four have a good path with a bad setting name,
    // so there the path itself may be created.
    const std::pair<const char*, const char*> rows[] = {
        {"", "k"}, {"/", "k"}, {"///", "k"}, {"/1st/", "k"}, {"/a b/", "k"}, {"/a<b/", "k"},
        {"/ok/", ""}, {"/ok/", "2nd"}, {"/ok/", "a b"}, {"/ok/", "a\"b"},
    };
    {
        singleton_ref<qel_config> config;
        for (const auto& [path, key] : rows) {
            EXPECT_EQ(config->get_int(path, key, 11), 11) << path << " " << key;
            EXPECT_TRUE(config->get_bool(path, key, true));
            EXPECT_EQ(config->get_string(path, key, "d"), "d");
            EXPECT_DOUBLE_EQ(config->get_double(path, key, 2.5), 2.5);
            config->set_int(path, key, 1);
            config->set_bool(path, key, true);
            config->set_string(path, key, "x");
            config->set_double(path, key, 1.5);
            EXPECT_TRUE(config->get_string_array(path, key).empty());
            config->set_string_array(path, key, {"x"});
            config->set_children(path, TiXmlElement("x"));
            config->remove_path(path);
            // Asks again with another default. An answer of 11 or 1 would mean that an earlier
            // read or one of the writes had been remembered although the name is refused.
            EXPECT_EQ(config->get_int(path, key, 12), 12);
        }
        // A refused path gives an element with an empty name, not a copy of the configuration
        // element.
        EXPECT_STREQ(config->get_element("/").Value(), "");
    }
    TiXmlDocument document;
    release_and_load(document);
    const TiXmlElement* configuration = find(document, "/");
    ASSERT_NE(configuration, nullptr);
    // Had "/" been taken as the configuration element, the writes of "k" would have left an
    // attribute here.
    EXPECT_EQ(configuration->FirstAttribute(), nullptr);
    // "/ok/" may exist for the refused keys, but empty.
    for (const TiXmlElement* child = configuration->FirstChildElement(); child; child = child->NextSiblingElement()) {
        EXPECT_STREQ(child->Value(), "ok");
        EXPECT_EQ(child->FirstAttribute(), nullptr);
        EXPECT_TRUE(child->NoChildren());
    }
}

TEST_F(ConfigStoreTest, RemovePathRemovesTheSubtreeAndKeepsParents)
{
    singleton_ref<qel_config> config;
    // Removing a path that does not exist still creates its parents: "/x/y/" is in the saved file,
    // but "z" is not.
    config->remove_path("/x/y/z/");
    config->set_int("/keep/a/b/", "n", 1);
    config->set_int("/keep/sibling/", "n", 2);
    config->remove_path("/keep/a/");

    TiXmlDocument document;
    release_and_load(document);
    const TiXmlElement* y = find(document, "/x/y/");
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(y->NoChildren());
    EXPECT_EQ(y->FirstAttribute(), nullptr);
    const TiXmlElement* keep = find(document, "/keep/");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->FirstChildElement("a"), nullptr);
    ASSERT_NE(keep->FirstChildElement("sibling"), nullptr);
    EXPECT_STREQ(keep->FirstChildElement("sibling")->Attribute("n"), "2");
}

TEST_F(ConfigStoreTest, LoadingFixesTheDeclarationAndKeepsForeignNodes)
{
    struct row {
        const char* file;
        const char* first_element;
        const char* kept_value;  // value of "/a/" "x" read back, or null
    };
    // The first file names a wrong encoding and has a foreign top element, the second has a
    // comment and no declaration, and the third has a declaration without an encoding and a
    // foreign element before "Configuration0".
    const row rows[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<Other a=\"1\" />\n", "Other", nullptr},
        {"<!-- note --><VantorellConfiguration20><Configuration0><a x=\"7\" /></Configuration0></VantorellConfiguration20>",
            "VantorellConfiguration20", "7"},
        {"<?xml version=\"1.0\"?><VantorellConfiguration20><Other /><Configuration0><a x=\"8\" /></Configuration0>"
         "</VantorellConfiguration20>",
            "VantorellConfiguration20", "8"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        prepare_file(r.file);
        {
            // Taking and releasing the store is enough to have the file rewritten; for the first
            // row no setting is touched at all.
            singleton_ref<qel_config> config;
            if (r.kept_value) {
                EXPECT_EQ(config->get_string("/a/", "x", "none"), r.kept_value);
            }
        }
        const std::string text = read_file("config/config.xml");
        EXPECT_EQ(text.rfind(header, 0), 0u) << text;
        EXPECT_EQ(text.find("ISO-8859-1"), std::string::npos);
        TiXmlDocument document;
        ASSERT_TRUE(document.LoadFile("config/config.xml"));
        ASSERT_NE(document.FirstChild()->ToDeclaration(), nullptr);
        ASSERT_NE(document.FirstChildElement(), nullptr);
        EXPECT_STREQ(document.FirstChildElement()->Value(), r.first_element);
        const TiXmlElement* root = document.FirstChildElement("VantorellConfiguration20");
        ASSERT_NE(root, nullptr);
        // An existing "Configuration0" must be found and used even when it is not the first child.
        // A second one added beside it would hide or split the settings.
        EXPECT_EQ(count_children(root, "Configuration0"), 1);
        if (std::string(r.first_element) == "Other") {
            EXPECT_EQ(root->PreviousSibling()->ToElement()->ValueStr(), "Other");  // root appended after it
            EXPECT_STREQ(document.FirstChildElement("Other")->Attribute("a"), "1");
        }
    }
}

// The files of the configuration folder whose names begin with the prefix.
std::vector<std::string> files_starting_with(const std::string& prefix)
{
    std::vector<std::string> names;
    // The iterator throws if the folder does not exist, so call this only once "config" has been
    // created.
    for (const auto& item : fs::directory_iterator("config")) {
        const std::string name = item.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

TEST_F(ConfigStoreTest, DamagedFilesAreKeptAsideAndReportedOthersLoad)
{
    struct row {
        const char* name;
        std::string file;
        int expected_x;  // "/a/" "x" read with default -1
        bool damaged;
    };
    // Damage does not mean that everything is lost: settings parsed before the break are still
    // read, as with x=1 in the truncated row. Bytes that are not UTF-8 inside a value do not count
    // as damage. The garbage row passes its length of 12 because its leading zero byte would
    // otherwise end the string at once.
    const row rows[] = {
        {"truncated", std::string(header) + "<VantorellConfiguration20><Configuration0><a x=\"1\" /><b y=", 1, true},
        {"empty", "", -1, true},
        {"garbage", std::string("\x00\xff\xfe<<<>>>&&&", 12), -1, true},
        {"unclosed root", "<VantorellConfiguration20><Configuration0><a x=\"3\" />", 3, true},
        {"names that are not XML", "<VantorellConfiguration20><Configuration0><a x=\"6\" /><b my key=\"1\" /></Configuration0></VantorellConfiguration20>", 6, true},
        {"bad utf-8 text", "<VantorellConfiguration20><Configuration0><a x=\"4\" s=\"\xe9t\xe9\" /></Configuration0></VantorellConfiguration20>", 4, false},
        {"whole", std::string(header) + "<VantorellConfiguration20><Configuration0><a x=\"7\" /></Configuration0></VantorellConfiguration20>", 7, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears the flag and the reports of the previous row, and the next step removes the files
        // it kept aside; otherwise the counts below would add up over the rows.
        qel_config::forget_load_state();
        fs::remove_all("config");
        prepare_file(r.file);
        {
            singleton_ref<qel_config> config;
            EXPECT_EQ(config->get_int("/a/", "x", -1), r.expected_x);
            config->get_string("/a/", "s", "");
            config->set_int("/a/", "written", 5);
        }
        // The saved file is whole again and holds what was read and written.
        TiXmlDocument document;
        ASSERT_TRUE(document.LoadFile("config/config.xml")) << document.ErrorDesc();
        const TiXmlElement* a = find(document, "/a/");
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->Attribute("written"), "5");

        // A damaged file is kept, byte for byte, under a name of its own, and the operator is told.
        const std::vector<std::string> kept = files_starting_with("config.xml.damaged-");
        // Asked after the store has been released, so the load state has to outlive the instance
        // that loaded the file.
        EXPECT_EQ(qel_config::loaded_damaged_file(), r.damaged);
        const std::vector<wxString> reports = qel_config::take_load_reports();
        if (r.damaged) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_TRUE(read_file("config/" + kept[0]) == r.file);
            ASSERT_EQ(reports.size(), 1u);
            // The report has to contain the name of the kept file, so that the operator can find
            // it.
            EXPECT_NE(reports[0].Find(wxString::FromUTF8(kept[0])), wxNOT_FOUND) << reports[0];
            EXPECT_TRUE(qel_config::take_load_reports().empty()) << "each report is handed out once";
        } else {
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(reports.empty());
        }
    }

    // Text that is not UTF-8 keeps its bytes as Latin-1 characters instead of turning empty.
    prepare_file("<VantorellConfiguration20><Configuration0><a s=\"\xe9t\xe9\" /></Configuration0></VantorellConfiguration20>");
    singleton_ref<qel_config> config;
    // Byte E9 is the character U+00E9 in Latin-1, which UTF-8 writes as C3 A9. The word therefore
    // comes back with its three characters and not as "default".
    EXPECT_EQ(config->get_string("/a/", "s", "default"), wxString::FromUTF8("\xc3\xa9t\xc3\xa9"));
}

TEST_F(ConfigStoreTest, AnUnreadableFileIsKeptAside)
{
    // Permission bits do not stop root from reading, so the file would load normally and there
    // would be nothing to keep aside.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const std::string text = std::string(header) + "<VantorellConfiguration20><Configuration0><a x=\"1\" /></Configuration0></VantorellConfiguration20>";
    prepare_file(text);
    // Mode 0 blocks reading, but renaming a file needs write access only to its folder, so it can
    // still be moved aside with its bytes unchanged.
    chmod("config/config.xml", 0);
    {
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_int("/a/", "x", -1), -1);
    }
    const std::vector<std::string> kept = files_starting_with("config.xml.damaged-");
    ASSERT_EQ(kept.size(), 1u);
    // The kept file may still have mode 0, so it is made readable before its content is compared.
    chmod(("config/" + kept[0]).c_str(), 0600);
    EXPECT_EQ(read_file("config/" + kept[0]), text);
    EXPECT_EQ(qel_config::take_load_reports().size(), 1u);
    qel_config::forget_load_state();
}

TEST_F(ConfigStoreTest, ALinkedFileIsWrittenThroughTheLink)
{
    fs::create_directory("elsewhere");
    write_file("elsewhere/settings.xml", std::string(header) +
                                             "<VantorellConfiguration20><Configuration0><a x=\"1\" /></Configuration0>"
                                             "</VantorellConfiguration20>");
    fs::create_directory("config");
    // A relative link target is resolved from the folder that holds the link, here "config", hence
    // the leading "..".
    fs::create_symlink("../elsewhere/settings.xml", "config/config.xml");
    {
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_int("/a/", "x", -1), 1);
        config->set_int("/a/", "x", 2);
    }
    // Renaming a finished temporary file over "config/config.xml" would replace the link with an
    // ordinary file and leave the target at x=1. Both this check and the next are needed to rule
    // that out.
    EXPECT_TRUE(fs::is_symlink("config/config.xml"));
    EXPECT_NE(read_file("elsewhere/settings.xml").find("x=\"2\""), std::string::npos);
    EXPECT_FALSE(fs::exists("config/config.xml.tmp"));

    // Damaged behind the link: the file itself is kept aside, the link stays and is written through.
    write_file("elsewhere/settings.xml", "<VantorellConfiguration20><Configu");
    qel_config::forget_load_state();
    {
        singleton_ref<qel_config> config;
        config->set_int("/a/", "x", 3);
    }
    EXPECT_TRUE(fs::is_symlink("config/config.xml"));
    EXPECT_NE(read_file("elsewhere/settings.xml").find("x=\"3\""), std::string::npos);
    bool kept = false;
    // The kept copy is looked for beside the real file, not beside the link. Only the start of its
    // name is fixed, so the folder is searched and the content compared as well.
    for (const auto& item : fs::directory_iterator("elsewhere")) {
        kept = kept || (item.path().filename().string().rfind("settings.xml.damaged-", 0) == 0 &&
                        read_file(item.path().string()) == "<VantorellConfiguration20><Configu");
    }
    EXPECT_TRUE(kept);
    qel_config::forget_load_state();
}

TEST_F(ConfigStoreTest, AFolderInPlaceOfTheFileIsSurvived)
{
    // The inner folder makes the obstacle non-empty, so a plain remove or rename cannot clear it
    // away.
    fs::create_directories("config/config.xml/inner");
    {
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_int("/a/", "x", 2), 2);
        // The save has to report failure and not throw. The release at the end of the block tries
        // to save again and must also leave the folder and its content in place, with no temporary
        // file behind.
        EXPECT_FALSE(config->save_now());
    }
    EXPECT_TRUE(fs::is_directory("config/config.xml/inner"));
    EXPECT_FALSE(fs::exists("config/config.xml.tmp"));
}

TEST_F(ConfigStoreTest, SavingIsAllOrNothing)
{
    singleton_ref<qel_config> config;
    config->set_string("/a/", "v", "old");
    ASSERT_TRUE(config->save_now());
    EXPECT_FALSE(fs::exists("config/config.xml.tmp"));
    const std::string before = read_file("config/config.xml");
    ASSERT_NE(before.find("\"old\""), std::string::npos);

    // A folder where the temporary file should go makes the write fail before the file is touched.
    fs::create_directories("config/config.xml.tmp/blocker");
    config->set_string("/a/", "v", "new");
    EXPECT_FALSE(config->save_now());
    EXPECT_EQ(read_file("config/config.xml"), before);

    fs::remove_all("config/config.xml.tmp");
    // The failed save must not lose the change: the same store still holds "new" and writes it
    // once the obstacle is gone.
    EXPECT_TRUE(config->save_now());
    EXPECT_NE(read_file("config/config.xml").find("\"new\""), std::string::npos);
    EXPECT_FALSE(fs::exists("config/config.xml.tmp"));
}

TEST_F(ConfigStoreTest, StringListsRoundTrip)
{
    // The empty item must keep its place in the list, and the last one has characters that XML has
    // to escape as well as one outside ASCII.
    const std::vector<wxString> items = {"first", "", wxString::FromUTF8("dritte <\xc3\xa4> & \"q\"")};
    {
        singleton_ref<qel_config> config;
        // Writes a shorter list first, so the second call must replace it. Exactly one "files"
        // element is expected in the saved file.
        config->set_string_array("/recent/", "files", {"stale", "stale"});
        config->set_string_array("/recent/", "files", items);
        EXPECT_EQ(config->get_string_array("/recent/", "files"), items);
        EXPECT_TRUE(config->get_string_array("/recent/", "absent").empty());
        // Reading a missing list creates the elements of its path but no list, which is why
        // "/elsewhere/" is later found in the file without children.
        EXPECT_TRUE(config->get_string_array("/elsewhere/", "files").empty());
    }
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile("config/config.xml"));
    const TiXmlElement* recent = find(document, "/recent/");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(count_children(recent, "files"), 1);
    EXPECT_EQ(recent->FirstChildElement("absent"), nullptr);  // reading creates nothing below the path
    const TiXmlElement* files = recent->FirstChildElement("files");
    // A list is one element with its length in "string_array_count" and its entries in "item_0",
    // "item_1" and so on. Files already saved depend on these names.
    EXPECT_STREQ(files->Attribute("string_array_count"), "3");
    EXPECT_STREQ(files->Attribute("item_0"), "first");
    EXPECT_STREQ(files->Attribute("item_2"), "dritte <\xc3\xa4> & \"q\"");
    ASSERT_NE(find(document, "/elsewhere/"), nullptr);
    EXPECT_TRUE(find(document, "/elsewhere/")->NoChildren());
}

TEST_F(ConfigStoreTest, StringListsFromHandEditedFiles)
{
    struct row {
        const char* list;
        std::vector<wxString> expected;
    };
    // The count decides the length: 3 with one item gives two empty entries after it. A missing,
    // non-numeric or negative count gives an empty list whatever items are there. Of two lists
    // with the same name the first is read.
    const row rows[] = {
        {"<l string_array_count=\"3\" item_0=\"only\" />", {"only", "", ""}},
        {"<l item_0=\"x\" />", {}},
        {"<l string_array_count=\"many\" item_0=\"x\" />", {}},
        {"<l string_array_count=\"-2\" item_0=\"x\" />", {}},
        {"<l string_array_count=\"1\" item_0=\"a\" /><l string_array_count=\"1\" item_0=\"b\" />", {"a"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.list);
        prepare_file(std::string("<VantorellConfiguration20><Configuration0><p>") + r.list +
                     "</p></Configuration0></VantorellConfiguration20>");
        // This reference ends with each pass, so the store saves before the next row overwrites
        // the file and then loads it afresh.
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_string_array("/p/", "l"), r.expected);
    }
    // A duplicate list is replaced along with the first, so the new items are what a reader finds.
    {
        // The file still holds the last row's two lists named "l", which is the duplicate this
        // block needs.
        singleton_ref<qel_config> config;
        config->set_string_array("/p/", "l", {"new"});
        EXPECT_EQ(config->get_string_array("/p/", "l"), std::vector<wxString>{"new"});
    }
    // An absurd count is cut to a sane length rather than exhausting memory.
    prepare_file("<VantorellConfiguration20><Configuration0><p><l string_array_count=\"2000000000\" item_0=\"x\" />"
                 "</p></Configuration0></VantorellConfiguration20>");
    singleton_ref<qel_config> config;
    const std::vector<wxString> items = config->get_string_array("/p/", "l");
    // The count of 2000000000 is cut to 100000 entries, and the item that does exist is still
    // read.
    EXPECT_EQ(items.size(), 100000u);
    EXPECT_EQ(items.front(), "x");
}

TEST_F(ConfigStoreTest, ElementsAreCopiedInAndOut)
{
    singleton_ref<qel_config> config;
    config->set_int("/tree/a/", "n", 1);

    TiXmlElement copy = config->get_element("/tree/");
    ASSERT_NE(copy.FirstChildElement("a"), nullptr);
    copy.FirstChildElement("a")->SetAttribute("n", "99");
    EXPECT_EQ(config->get_int("/tree/a/", "n", 0), 1);  // the copy is deep

    TiXmlElement source("anything");
    source.SetAttribute("ignored", "1");
    TiXmlElement b("b");
    b.SetAttribute("m", "2");
    source.InsertEndChild(b);
    source.InsertEndChild(TiXmlText("text is dropped"));
    source.InsertEndChild(TiXmlComment("so are comments"));
    source.InsertEndChild(TiXmlElement("c"));
    // Only the child elements of the source are taken over. Its own name and attributes are
    // ignored, and the old child "a" is gone, as the list of names below shows.
    config->set_children("/tree/", source);

    const TiXmlElement tree = config->get_element("/tree/");
    EXPECT_EQ(tree.Attribute("ignored"), nullptr);
    std::vector<std::string> names;
    for (const TiXmlNode* child = tree.FirstChild(); child; child = child->NextSibling()) {
        names.push_back(child->ValueStr());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(config->get_int("/tree/b/", "m", 0), 2);

    // The source may be the store's own element.
    const TiXmlElement* own = config->RootElement()->FirstChildElement("Configuration0")->FirstChildElement("tree");
    ASSERT_NE(own, nullptr);
    // The source is the very element whose children are replaced, so they have to be copied before
    // the old ones are deleted; otherwise the copy would read freed nodes.
    config->set_children("/tree/", *own);
    EXPECT_EQ(config->get_int("/tree/b/", "m", 0), 2);
    // ... or an ancestor of the target.
    config->set_children("/tree/b/", *own);
    EXPECT_EQ(config->get_int("/tree/b/b/", "m", 0), 2);
}

TEST_F(ConfigStoreTest, TextRoundTripsThroughTheFile)
{
    // The literal is split before "e" because a hex escape takes as many hex digits as follow:
    // "\x9fe" would be read as one escape. The double spaces, line break and tab are there because
    // XML parsers may normalise white space in attributes.
    const wxString value = wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f" "e & <b> \"q\" 'a'  two  spaces\nline\ttab");
    {
        singleton_ref<qel_config> config;
        config->set_string("/text/", "v", value);
    }
    // Characters outside ASCII must be in the file as plain UTF-8 bytes, not as numeric character
    // references.
    EXPECT_NE(read_file("config/config.xml").find("Gr\xc3\xbc\xc3\x9f" "e"), std::string::npos);
    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_string("/text/", "v", ""), value);
}

TEST_F(ConfigStoreTest, DoublesUseADecimalPointUnderAGermanLocale)
{
    german_locale locale;
    if (!locale.active) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.25);
    ASSERT_STREQ(probe, "0,25");  // the locale is really in force

    {
        singleton_ref<qel_config> config;
        config->set_double("/d/", "quarter", 0.25);
        config->set_double("/d/", "big", 1500000.0);
        EXPECT_DOUBLE_EQ(config->get_double("/d/", "quarter", 0.0), 0.25);
        // Doubles are stored with six significant digits, so 0.1234567 becomes "0.123457". The
        // first read already returns that rounded value, the same as later reads will.
        EXPECT_DOUBLE_EQ(config->get_double("/d/", "fresh", 0.1234567), 0.123457);  // written, then read back
        config->set_string("/d/", "exp", "1.5e+3");
        EXPECT_DOUBLE_EQ(config->get_double("/d/", "exp", 0.0), 1500.0);
        config->set_string("/d/", "comma", "2,5");
        // A comma does not count as a decimal separator even under this locale: reading stops
        // there and "2,5" gives 2.
        EXPECT_DOUBLE_EQ(config->get_double("/d/", "comma", 0.0), 2.0);
        config->set_string("/d/", "word", "half");
        // There is no number in "half", so the default is returned and also replaces the text, as
        // the saved "0.5" shows.
        EXPECT_DOUBLE_EQ(config->get_double("/d/", "word", 0.5), 0.5);
    }
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile("config/config.xml"));
    const TiXmlElement* d = find(document, "/d/");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->Attribute("quarter"), "0.25");
    // 1500000 has seven digits before the point, more than the six significant ones, so it is
    // written with an exponent. The separator is a point although the locale uses a comma.
    EXPECT_STREQ(d->Attribute("big"), "1.5e+06");
    EXPECT_STREQ(d->Attribute("fresh"), "0.123457");
    EXPECT_STREQ(d->Attribute("word"), "0.5");
}

TEST_F(ConfigStoreTest, ManyThreadsShareTheStore)
{
    // While this reference is held, the ones taken in the threads are never the last, so the loops
    // do not save and reload the file on each round.
    singleton_ref<qel_config> kept;  // like the long-lived start-up reference
    const int threads = 8;
    const int rounds = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Each thread writes to its own key, so reading back anything but its own last number
            // means that a value was lost or a stale one was served.
            const wxString key = wxString::Format("t%d", t);
            for (int i = 0; i < rounds; ++i) {
                singleton_ref<qel_config> config;
                config->set_int("/threads/", key, i);
                if (config->get_int("/threads/", key, -1) != i) {
                    ADD_FAILURE() << "thread " << t << " read a stale value";
                    return;
                }
                config->get_int("/shared/", "framerate", 25);
                config->set_string("/shared/", "text", key);
                config->get_double("/shared/", "ratio", 0.5);
                // The list write and the deep copy run at i = 0, 50, 100 and 150, so they overlap
                // with other threads changing the same "/shared/" element.
                if (i % 50 == 0) {
                    config->set_string_array("/shared/", "list", {key});
                    config->get_element("/shared/");
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // After the joins only the reference taken at the top is left; a higher number would mean that
    // a thread's reference was not given back.
    EXPECT_EQ(qel_config::reference_count(), 1);
    for (int t = 0; t < threads; ++t) {
        // The last round writes 199, and that value must still be there for each thread.
        EXPECT_EQ(kept->get_int("/threads/", wxString::Format("t%d", t), -1), rounds - 1);
    }
}

// Writes a file that tests/shell/config_file_test.py checks with Python's own XML parser; it is
// copied to $ORVELLA_CONFIG_EXPORT_DIR when that is set.
TEST_F(ConfigStoreTest, FileForIndependentCheck)
{
    // Used without a skip: the file is written under the German locale if it is installed and
    // under the default one otherwise. The numbers must come out with a decimal point in both
    // cases.
    german_locale locale;
    {
        singleton_ref<qel_config> config;
        config->get_int("/performance/", "framerate", 25);
        config->set_bool("/windows/misc/", "kiosk_mode", true);
        config->set_double("/keystone/", "quarter", 0.25);
        // One million and 0.00001 are stored with exponents, so the file also holds this form of
        // number for the other parser to read.
        config->set_double("/keystone/", "million", 1000000.0);
        config->set_double("/keystone/", "small", 0.00001);
        config->set_double("/keystone/", "negative", -2.5);
        config->set_string("/windows/misc/", "title", wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f" "e & <b> \"q\""));
        config->set_string_array("/recent/", "files", {"a.mov", "", "c d.png"});
        config->set_int("/performance/", "threads", -3);
    }
    ASSERT_TRUE(fs::exists("config/config.xml"));
    if (const char* target = std::getenv("ORVELLA_CONFIG_EXPORT_DIR")) {
        fs::copy_file("config/config.xml", fs::path(target) / "config.xml", fs::copy_options::overwrite_existing);
        // Records which locale was in force, so whoever checks the file can tell whether the
        // comma-decimal case was really covered. The target folder must exist already.
        write_file((fs::path(target) / "locale.txt").string(), locale.active ? "de_DE" : "C");
    }
}

TEST(MakeConfigKey, KeepsLettersAndDigitsLowerCased)
{
    // Each character other than an ASCII letter or digit becomes one underscore, so " #" gives
    // two, and the umlaut gives one although it takes two bytes in UTF-8. A leading digit gets an
    // underscore in front because an XML name may not start with a digit. Different texts can
    // share a key: "a b" and "a.b" both give "a_b".
    const std::pair<wxString, wxString> rows[] = {
        {"USB Video Device #2", "usb_video_device__2"},
        {"/home/show/Clip.MOV", "_home_show_clip_mov"},
        {wxString::FromUTF8("\xc3\x84pfel"), "_pfel"},
        {"", ""},
        {"abc123", "abc123"},
        {"2nd Camera", "_2nd_camera"},
    };
    for (const auto& [text, key] : rows) {
        EXPECT_EQ(make_config_key(text), key) << text;
    }
}

}  // namespace
