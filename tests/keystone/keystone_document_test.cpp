// The keystone editor as a document and a list, without GL: keystone files saved, loaded and
// saved again; files that are refused whole (and leave the layout as it was); old files; parts
// kept for later versions; finding elements; the class-wide selections; the arrow keys; remote pivot positions;
// duplicating and removing elements.
#include "keystone/keystone_file_check.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/output_size.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

// Stands in for the real message boxes: each request's text is kept in order and answered with yes
// at once, so a test neither waits for a user nor loses what would have been shown.
class answering_dialogs : public modal_dialogs {
public:
    int show_message_box(const message_box_request& request) override
    {
        messages.push_back(request.text.utf8_string());
        return wxID_YES;
    }
    std::vector<std::string> messages;
};

// A file that cannot be opened gives an empty text, the same as an empty file. Callers therefore
// assert that a save succeeded before they compare texts.
std::string file_text(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& file, const std::string& text)
{
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // next line loads it. An existing file of the same name is replaced, which the loops over
    // cases rely on.
    std::ofstream(file) << text;
}

// Widget ids differ from run to run: each distinct id becomes its number of first appearance.
std::string with_ids_in_order(const std::string& text)
{
    // The raw string needs the delimiter "re" because the pattern itself holds a closing bracket
    // followed by a quote, which would end a plain raw string. The pattern is compiled once and
    // shared by later calls.
    static const std::regex id(R"re(id="([0-9]+)")re");
    std::map<std::string, int> numbers;
    std::string out;
    std::sregex_iterator it(text.begin(), text.end(), id);
    size_t last = 0;
    for (; it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[1];
        // emplace leaves a known id's entry as it is and returns it. The size is taken before the
        // insertion, so the numbers start at 0: ids 41, 57, 41 become #0, #1, #0. Two files thus
        // compare equal only where the same ids repeat in the same places.
        const auto known = numbers.emplace(value, int(numbers.size())).first;
        out += text.substr(last, size_t(it->position()) - last) + "id=\"#" + std::to_string(known->second) + "\"";
        last = size_t(it->position() + it->length());
    }
    // The text after the last match; with no match at all, this is the whole input unchanged.
    return out + text.substr(last);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A file of two plain elements (2 x 2); the second's attributes and first pivot are given.
std::string two_element_file(const std::string& second_attributes, const std::string& second_pivot,
                             const std::string& version = " Version=\"1918\"")
{
    // The variable part goes into the second element, behind a good first one. A loader that took
    // over elements while reading would already have changed the layout when it met the bad one,
    // and the tests would see it.
    const std::string pivot = "<Keystone2Pivot u_coord=\"0\" v_coord=\"0\"><Pivot transX=\"-0.5\" transY=\"-0.5\" /></Keystone2Pivot>";
    return "<VantorellKeystone2File" + version + ">"
           "<Keystone2Element element_name=\"Left\" inumpivots=\"2\" type=\"0\"><Pivot transX=\"0.25\" transY=\"0.5\" />" +
           pivot + pivot + pivot + pivot +
           "</Keystone2Element>"
           "<Keystone2Element element_name=\"Right\" " + second_attributes + ">" + second_pivot + pivot + pivot + pivot +
           "</Keystone2Element></VantorellKeystone2File>";
}

// A file of n plain elements of 2 x 2 pivots at the given mesh precision, after the given parts.
std::string many_element_file(int n, int precision, const std::string& first = "")
{
    const std::string pivot = "<Keystone2Pivot u_coord=\"0\" v_coord=\"0\"><Pivot transX=\"0\" transY=\"0\" /></Keystone2Pivot>";
    // An element asks for precision times precision mesh cells, so at 128 each one costs 16384 of
    // the budget, however few pivots it has.
    const std::string element = "<Keystone2Element inumpivots=\"2\" iprecision=\"" + std::to_string(precision) +
                                "\" type=\"0\">" + pivot + pivot + pivot + pivot + "</Keystone2Element>";
    std::string text = "<VantorellKeystone2File Version=\"1918\">" + first;
    for (int i = 0; i < n; ++i) {
        text += element;
    }
    return text + "</VantorellKeystone2File>";
}

// Gives each test a fresh editor with its widget registry, a temporary folder, a captured log and
// answered message boxes. Tests set the control and shift flags to hold those keys down.
class keystone_document : public ::testing::Test {
protected:
    void SetUp() override
    {
        allow_more_errors();
        registry = std::make_unique<qel_widgetregistry>();
        // The readers look at the flags when they are called, not now, so a test can press or
        // release a key between two calls.
        registry->control_reader = [this] { return control; };
        registry->shift_reader = [this] { return shift; };
        // The registry has to be there before the editor, whose elements are registered in it;
        // TearDown takes them away in the opposite order.
        keystone = std::make_unique<qel_keystone2>();
    }
    void TearDown() override
    {
        keystone.reset();
        registry.reset();
    }

    // The error channel stops showing errors after ten in a run.
    static void allow_more_errors()
    {
        // Sets the count of errors back to zero and forgets the last one. Tests that provoke many
        // errors call this again on the way, or later messages would not reach the log they read.
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "allerrcount", 0);
        config->set_string("/stability/", "lasterror", "");
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    std::vector<std::string> errors() const { return log.texts(wxLOG_Error); }

    // An element of n x n pivots appended to the list.
    qel_keystone2element* add_element(int n, int kind, const std::string& name)
    {
        qel_ptr<qel_keystone2element> element = keystone->new_default_element();
        // Size and kind have to be set before rebuild_grid, which makes the pivots for them: a
        // size of 3 gives nine pivots.
        element->grid_size = n;
        element->kind = kind;
        element->rebuild_grid();
        element->set_element_name(name);
        element->x = 0.5f;
        element->y = 0.5f;
        keystone->elements.push_back(element);
        // The list shares ownership, so the plain pointer can be used as long as the element stays
        // listed.
        return element.get();
    }

    temp_folder folder{"keystone_document_test"};
    log_capture log;
    answering_dialogs dialogs;
    // Declared after the dialogs it points to, so it is destroyed first and the seam is not left
    // with a dead object.
    qel_seam_filling<modal_dialogs> dialogs_in_seam{modal_dialogs_seam, &dialogs};
    bool control = false;
    bool shift = false;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_keystone2> keystone;
};

}  // namespace

// Saves a layout, loads it into a second editor and saves it from there. Single values are checked
// after the load, and comparing the two files as text also covers attributes that no check names.
TEST_F(keystone_document, a_new_layout_saved_loads_back_and_saves_the_same_file)
{
    // A new editor starts with one keystone element over the whole output.
    ASSERT_EQ(keystone->elements.size(), 1u);
    const qel_keystone2element& element = *keystone->elements[0];
    EXPECT_EQ(element.kind, 0);
    EXPECT_EQ(element.grid_size, 2);
    EXPECT_EQ(element.grade, 10);
    EXPECT_TRUE(element.show_construction);
    EXPECT_EQ(element.x, 0.5f);
    EXPECT_EQ(element.y, 0.5f);
    ASSERT_EQ(element.pivots.size(), 4u);
    // The fourth pivot of a 2 x 2 grid is the corner opposite the first, at 0.5 with texture
    // coordinate 1; the first one sits at -0.5.
    EXPECT_EQ(element.pivots[3]->x, 0.5f);
    EXPECT_EQ(element.pivots[3]->u_coord, 1.0);

    keystone->clear_elements();
    keystone->create_element("Keystone");
    keystone->create_element("Softedge");
    qel_keystone2element* bent = add_element(3, 0, "Bent");
    // Pivots are stored column by column, so index 4 of a 3 x 3 grid is 1 * 3 + 1, the middle one.
    qel_keystone2pivot& middle = *bent->pivots[4];
    // 0.125 and -0.0625 are exact in binary and survive being written as decimal text, which
    // allows the exact comparisons after loading.
    middle.x = 0.125f;
    middle.y = -0.0625f;
    middle.set_color(rgba_color(0.5, 0.25, 1.0, 0.75));
    middle.set_texture_coordinates(0.4, 0.6);
    // State 0 is stored while x is 0.125 and state 1 after x became 0.25. A loader that mixed up
    // the stored states and the current position would show it in the checks below.
    middle.store_state(0);
    middle.x = 0.25f;
    middle.store_state(1);
    bent->grade = 17;
    // Makes the file hold a reference to a pivot. After loading, it has to lead to the second
    // editor's own pivot and not to this object, which is still alive.
    keystone->animation_controller.add_animateable(&middle);

    const std::string first = path("first.qelkeystone2");
    ASSERT_TRUE(keystone->save(first));

    qel_keystone2 loaded;
    ASSERT_TRUE(loaded.load_file(first));
    ASSERT_EQ(loaded.elements.size(), 3u);
    // The element made as "Keystone" is of kind 0 with 2 x 2 pivots, the one made as "Softedge" of
    // kind 5 with 4 x 4, and the bent one of kind 0 with 3 x 3.
    const int kinds[] = {0, 5, 0};
    const int grids[] = {2, 4, 3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.elements[i]->kind, kinds[i]);
        EXPECT_EQ(loaded.elements[i]->grid_size, grids[i]);
        EXPECT_EQ(loaded.elements[i]->pivots.size(), size_t(grids[i] * grids[i]));
    }
    qel_keystone2element& copy = *loaded.elements[2];
    EXPECT_EQ(copy.get_element_name(), "Bent");
    EXPECT_EQ(copy.grade, 17);
    EXPECT_EQ(copy.x, 0.5f);
    const qel_keystone2pivot& moved = *copy.pivots[4];
    EXPECT_EQ(moved.x, 0.25f);
    EXPECT_EQ(moved.y, -0.0625f);
    EXPECT_DOUBLE_EQ(moved.u_coord, 0.4);
    EXPECT_FLOAT_EQ(moved.color.g, 0.25f);
    ASSERT_EQ(moved.states.size(), 2u);
    EXPECT_DOUBLE_EQ(moved.states[0].x, 0.125);
    EXPECT_TRUE(loaded.elements[1]->curve.get());
    // The animation controller holds the loaded pivot again.
    ASSERT_EQ(loaded.animation_controller.get_animateables().size(), 1u);
    // The controller lists its entries by their base class, so the pivot's address is converted to
    // that base before the two are compared.
    EXPECT_EQ(*loaded.animation_controller.get_animateables().begin(), static_cast<qel_animateablebase*>(copy.pivots[4].get()));

    const std::string second = path("second.qelkeystone2");
    ASSERT_TRUE(loaded.save(second));
    EXPECT_EQ(with_ids_in_order(file_text(second)), with_ids_in_order(file_text(first)));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors().empty()) << errors().front();

    // A save that cannot be written is reported.
    EXPECT_FALSE(keystone->save(path("no/such/folder/x.qelkeystone2")));
    // Has to stop the test when the list is empty, since the next line reads its last entry.
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), "Could not save keystone");
}

// Loads a good file first and then each bad one over it. A refusal has to leave the list, the
// element objects and the current file name as they were, and to name both the file and the
// reason.
TEST_F(keystone_document, a_file_with_a_bad_element_or_no_keystone_at_all_changes_nothing)
{
    const std::string good_pivot = "<Keystone2Pivot u_coord=\"1\" v_coord=\"0\"><Pivot transX=\"0.5\" transY=\"-0.5\" /></Keystone2Pivot>";
    // Each case pairs a text with a part of the message it must cause. In the last one, 65
    // elements at 128 ask for 65 * 16384 = 1064960 cells, one element more than the 1048576
    // allowed; its 65 elements are far below the other limit of 512.
    const struct {
        std::string text;
        std::string reported;
    } cases[] = {
        {"<VantorellKeystone2File><Keystone2Element", "is not loaded"},
        {"<VantorellSetFile />", "no keystone file"},
        {two_element_file("inumpivots=\"9\"", good_pivot), "element 2 (\"Right\"): \"inumpivots\" is 9; 2 to 8"},
        {two_element_file("inumpivots=\"1\"", good_pivot), "\"inumpivots\" is 1"},
        {two_element_file("inumpivots=\"two\"", good_pivot), "\"inumpivots\" is \"two\""},
        {two_element_file("iprecision=\"0\"", good_pivot), "\"iprecision\" is 0"},
        {two_element_file("", "<Keystone2Pivot><Pivot transX=\"nan\" /></Keystone2Pivot>"), "pivot 1 position \"transX\" is \"nan\""},
        {two_element_file("", "<Keystone2Pivot u_coord=\"inf\" />"), "\"u_coord\" is \"inf\""},
        {two_element_file("", "<Keystone2Pivot><Pivot transY=\"1e999\" /></Keystone2Pivot>"), "\"transY\" is \"1e999\""},
        {two_element_file("", "<Keystone2Pivot><color r=\"x\" /></Keystone2Pivot>"), "pivot 1 colour \"r\""},
        // Every element passes on its own; the file as a whole is beyond the budget (it once took
        // gigabytes and minutes of stopped frames).
        {many_element_file(5000, 128), "it holds 5000 elements and grabbers, more than the 512 of the budget of a keystone file"},
        {many_element_file(65, 128), "ask for 1064960 mesh cells together, more than the 1048576 of the budget"},
    };
    const std::string good = path("good.qelkeystone2");
    write_text(good, two_element_file("inumpivots=\"2\"", good_pivot));
    ASSERT_TRUE(keystone->load_file(good));
    // The addresses are kept, not the values: a refused load must leave these very objects in the
    // list, since equal copies would break pointers held elsewhere.
    const std::vector<qel_keystone2element*> before = {keystone->elements[0].get(), keystone->elements[1].get()};
    for (const auto& item : cases) {
        const std::string bad = path("bad.qelkeystone2");
        write_text(bad, item.text);
        // There are twelve cases, more than the ten errors shown in a run, so the count starts
        // again for each.
        allow_more_errors();
        // Without this, the last error of an earlier case could pass for the one expected here.
        log.clear();
        EXPECT_FALSE(keystone->load_file(bad)) << item.text;
        ASSERT_EQ(keystone->elements.size(), 2u);
        EXPECT_EQ(keystone->elements[0].get(), before[0]);
        EXPECT_EQ(keystone->elements[1].get(), before[1]);
        EXPECT_EQ(keystone->get_current_file(), good);
        ASSERT_FALSE(errors().empty()) << item.text;
        EXPECT_TRUE(contains(errors().back(), bad)) << errors().back();
        EXPECT_TRUE(contains(errors().back(), item.reported)) << errors().back();
    }
}

// The check works on the parsed XML alone, so no editor is needed. An empty answer means that the
// file is within the budget.
TEST(keystone_file_budget, files_up_to_the_budget_pass_and_one_element_more_is_refused)
{
    // Both limits are met exactly and then passed. 512 elements at 10 need only 51200 cells; 513
    // at 1 fail by number alone. 64 * 128 * 128 and 256 * 64 * 64 both give 1048576 and pass,
    // while 65 at 128 are too many cells.
    const struct {
        int elements;
        int precision;
        bool within;
    } cases[] = {{512, 10, true}, {513, 1, false}, {64, 128, true}, {65, 128, false}, {256, 64, true}};
    for (const auto& item : cases) {
        TiXmlDocument document;
        document.Parse(many_element_file(item.elements, item.precision).c_str());
        ASSERT_NE(document.RootElement(), nullptr);
        EXPECT_EQ(keystone_file_problem(*document.RootElement()).empty(), item.within)
            << item.elements << " elements at " << item.precision;
    }
    // A grabber counts as an element, at the mesh of the element inside it.
    TiXmlDocument grabbers;
    // The 64 elements use up the cells exactly, and the one inside the grabber adds 1 * 1, giving
    // 1048577. The file is refused only if the grabber's mesh is counted too; the number of
    // elements, 65, cannot be the cause.
    grabbers.Parse(many_element_file(64, 128, "<Keystone2Grabber_DMX><Keystone2Element iprecision=\"1\" /></Keystone2Grabber_DMX>").c_str());
    ASSERT_NE(grabbers.RootElement(), nullptr);
    const std::string problem = keystone_file_problem(*grabbers.RootElement());
    EXPECT_TRUE(contains(problem, "mesh cells")) << problem;
}

TEST_F(keystone_document, loading_converts_old_files_keeps_short_elements_and_parts_for_later_versions)
{
    // Old files have their texture coordinates divided by the render extents.
    {
        // Render size 320 x 240: extents 320 / 512 and 240 / 256.
        const std::string pivot = "<Keystone2Pivot u_coord=\"0.3125\" v_coord=\"0.46875\" />";
        const std::string element = "<Keystone2Element inumpivots=\"2\">" + pivot + pivot + pivot + pivot + "</Keystone2Element>";
        // 1784 is the last version converted and 1785 the first one taken as it is. A file without
        // a version counts as new, but one whose version is no number counts as old.
        const struct {
            std::string version;
            bool converted;
        } cases[] = {{" Version=\"1784\"", true}, {" Version=\"1785\"", false}, {"", false}, {" Version=\"abc\"", true}};
        for (const auto& item : cases) {
            const std::string file = path("old.qelkeystone2");
            write_text(file, "<VantorellKeystone2File" + item.version + ">" + element + "</VantorellKeystone2File>");
            log.clear();
            ASSERT_TRUE(keystone->load_file(file)) << item.version;
            const qel_keystone2pivot& p = *keystone->elements[0]->pivots[0];
            // The extents are 320 / 512 = 0.625 and 240 / 256 = 0.9375, so 0.3125 / 0.625 and
            // 0.46875 / 0.9375 both come to 0.5. The values were chosen to make the results exact.
            EXPECT_DOUBLE_EQ(p.u_coord, item.converted ? 0.5 : 0.3125) << item.version;
            EXPECT_DOUBLE_EQ(p.v_coord, item.converted ? 0.5 : 0.46875) << item.version;
            const std::vector<std::string> reported = errors();
            EXPECT_EQ(reported.size(), item.converted ? 1u : 0u) << item.version;
            if (item.converted) {
                EXPECT_TRUE(contains(reported[0], "Old keystone file version found"));
            }
        }
    }
    // An element with too few pivots keeps those it read and is reported.
    {
        allow_more_errors();
        log.clear();
        const std::string pivot = "<Keystone2Pivot><Pivot transX=\"0.125\" /></Keystone2Pivot>";
        // Three pivots a side ask for nine, but only two are given. This is no reason to refuse
        // the file: the load succeeds and the other seven keep their default places.
        write_text(path("short.qelkeystone2"), "<VantorellKeystone2File><Keystone2Element inumpivots=\"3\">" + pivot + pivot +
                                                   "</Keystone2Element></VantorellKeystone2File>");
        ASSERT_TRUE(keystone->load_file(path("short.qelkeystone2")));
        ASSERT_EQ(keystone->elements.size(), 1u);
        const qel_keystone2element& element = *keystone->elements[0];
        ASSERT_EQ(element.pivots.size(), 9u);
        EXPECT_EQ(element.pivots[1]->x, 0.125f);
        // The first pivot that was not read. Index 2 is still in the first column of three, so its
        // default x is -0.5, which also differs from the 0.125 of those read.
        EXPECT_EQ(element.pivots[2]->x, -0.5f);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_TRUE(contains(errors()[0], "cannot load keystone2 element")) << errors()[0];
    }
    // Parts this version does not run are written back after the elements; a DMX grabber runs
    // and is written in its own form, after the warp elements; the mask is written back at its size.
    {
        // The grabber stands before the element here, so the order of tags checked below comes
        // from the saving and not from the file.
        write_text(path("full.qelkeystone2"),
                   "<VantorellKeystone2File Version=\"1918\"><Keystone2Grabber_DMX universe=\"3\"><Extra /></Keystone2Grabber_DMX>"
                   "<Keystone2Element inumpivots=\"2\" /><Bitmask width=\"64\" height=\"32\" /></VantorellKeystone2File>");
        ASSERT_TRUE(keystone->load_file(path("full.qelkeystone2")));
        ASSERT_TRUE(keystone->save(path("again.qelkeystone2")));
        TiXmlDocument again;
        ASSERT_TRUE(again.LoadFile(path("again.qelkeystone2").c_str()));
        std::vector<std::string> tags;
        for (const TiXmlElement* child = again.RootElement()->FirstChildElement(); child; child = child->NextSiblingElement()) {
            tags.push_back(child->Value());
        }
        // The AnimationController is written although the loaded file had none.
        EXPECT_EQ(tags, (std::vector<std::string>{"Keystone2Element", "Keystone2Grabber_DMX", "Bitmask", "AnimationController"}));
        // The loaded file had no such attribute, so its presence shows that the grabber was
        // written from its running state and not copied from the text read.
        EXPECT_STREQ(again.RootElement()->FirstChildElement("Keystone2Grabber_DMX")->Attribute("dmx_sendtype"), "0");
        EXPECT_STREQ(again.RootElement()->FirstChildElement("Bitmask")->Attribute("width"), "64");
    }
}

TEST_F(keystone_document, elements_are_found_by_kind_word_and_number_and_by_name)
{
    // The default element has to go, or it would shift the indices used in the table.
    keystone->clear_elements();
    add_element(2, 0, "A");
    add_element(2, 5, "Edge");
    add_element(2, 0, "A");
    // A plain element copied from a DMX grabber keeps the grabber's kind.
    add_element(2, 9, "a");
    // The number counts only elements of the kind asked for, from 0: "element" 1 skips the soft
    // edge and gives index 2. Both grabber words reach kind 9. A number past the end, a negative
    // one and an unknown word give null.
    const struct {
        const char* word;
        int n;
        int index;
    } cases[] = {{"element", 1, 2}, {"softedge", 0, 1}, {"grabber", 0, 3}, {"grabber_dmx", 0, 3},
                 {"softedge", 1, -1}, {"element", -1, -1}, {"unknown", 0, -1}};
    for (const auto& item : cases) {
        const qel_keystone2element* found = keystone->find_element_by_kind(item.word, item.n).get();
        EXPECT_EQ(found, item.index < 0 ? nullptr : keystone->elements[size_t(item.index)].get()) << item.word << item.n;
    }
    // Of two elements with the same name the first in the list is found. Names are compared with
    // their case, so "a" passes over both "A" and gives the fourth.
    EXPECT_EQ(keystone->find_element_by_name("A").get(), keystone->elements[0].get());
    EXPECT_EQ(keystone->find_element_by_name("a").get(), keystone->elements[3].get());
    EXPECT_EQ(keystone->find_element_by_name("B").get(), nullptr);
}

// Two kinds of list are in play: one selection for each class, and a common list of highlighted
// pivots that shows the class selected last. The test follows how they part and come together
// again.
TEST_F(keystone_document, selections_are_kept_per_class_and_mirrored_into_the_pivot_selection)
{
    qel_keystone2element& element = *keystone->elements[0];
    qel_keystone2pivot* a = element.pivots[0].get();
    qel_keystone2pivot* b = element.pivots[1].get();
    qel_keystone2pivot::select_object(a);
    qel_keystone2pivot::select_object(b);
    EXPECT_EQ(qel_keystone2pivot::get_selection().size(), 1u);
    EXPECT_TRUE(b->is_selected());
    EXPECT_FALSE(a->is_selected());
    // With Ctrl held, selecting adds to the class's selection; without it, as just seen, the new
    // pivot replaces the old one.
    control = true;
    qel_keystone2pivot::select_object(a);
    EXPECT_EQ(qel_keystone2pivot::get_selection().size(), 2u);
    EXPECT_EQ(selected_pivots().size(), 2u);
    control = false;

    // Selecting an element makes it the only highlighted pivot; the pivots stay in their class.
    qel_keystone2element::select_object(&element);
    // An element is a pivot itself, which is why it can stand in this list.
    EXPECT_EQ(selected_pivots(), std::vector<qel_pivot*>{&element});
    EXPECT_EQ(qel_keystone2pivot::get_selection().size(), 2u);

    // Ctrl + right moves both a step of two along the list.
    control = true;
    // The element took over the highlighted list above; this puts the two selected pivots back
    // into it before they are stepped.
    qel_keystone2pivot::mirror_selection();
    // A column of this grid has two pivots, so one step right adds 2 to the index: 0 becomes 2 and
    // 1 becomes 3.
    element.move_pivot_selection(keystone_key_right);
    EXPECT_TRUE(qel_keystone2pivot::is_object_selected(element.pivots[2].get()));
    EXPECT_TRUE(qel_keystone2pivot::is_object_selected(element.pivots[3].get()));
    EXPECT_FALSE(qel_keystone2pivot::is_object_selected(a));
    control = false;

    // The rubber band takes pivots lying wholly inside, whatever the corner order.
    a->screen_rect = qel_rect{10, 10, 20, 20};
    b->screen_rect = qel_rect{15, 15, 40, 40};
    const std::vector<qel_ptr<qel_keystone2pivot>> list{qel_ptr<qel_keystone2pivot>(a), qel_ptr<qel_keystone2pivot>(b)};
    for (const qel_rect& band : {qel_rect{5, 5, 30, 30}, qel_rect{30, 30, 5, 5}}) {
        const std::vector<qel_ptr<qel_keystone2pivot>> inside = pivots_in_rect(band, list);
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_EQ(inside[0].get(), a);
    }

    // Rebuilding a grid deselects every pivot; deleting an element every element.
    element.rebuild_grid();
    EXPECT_TRUE(qel_keystone2pivot::class_selection().empty());
    keystone->clear_elements();
    EXPECT_TRUE(qel_keystone2element::class_selection().empty());
    EXPECT_TRUE(selected_pivots().empty());
}

TEST_F(keystone_document, a_rubber_band_over_grabbers_selects_one_grabber_alone_and_opens_its_page)
{
    // Handles drawn side by side, 20 pixels apart: a warp element, a DMX grabber, a matrix-server
    // grabber, a second DMX grabber.
    keystone->clear_elements();
    std::vector<qel_keystone2element*> drawn;
    const auto place = [&](qel_ptr<qel_keystone2element> element) {
        // The handles lie at 10 to 20, 30 to 40, 50 to 60 and 70 to 80 in x, and all at 10 to 20
        // in y.
        const float x = 10.0f + 20.0f * float(drawn.size());
        // Nothing is drawn in this test, so the rectangle the rubber band compares with is set by
        // hand.
        element->screen_rect = qel_rect{x, 10.0f, x + 10.0f, 20.0f};
        keystone->elements.push_back(element);
        drawn.push_back(element.get());
    };
    place(keystone->new_default_element());
    place(keystone->new_grabber(keystone_kind_grabber_dmx));
    place(keystone->new_grabber(keystone_kind_grabber_olma));
    place(keystone->new_grabber(keystone_kind_grabber_dmx));
    const auto band = [this](float x1, float x2) {
        // The band starts at the press and ends where the pointer is let go, so the three events
        // must come in this order. From 5 to 25 in y it covers the full height of the handles;
        // only x decides what is inside.
        for (int code : {qel_code_press, qel_code_drag, qel_code_release}) {
            qel_pointer_event event;
            event.code = code;
            event.x = int32_t(code == qel_code_press ? x1 : x2);
            event.y = code == qel_code_press ? 5 : 25;
            keystone->on_pointer_event(event);
        }
    };
    struct band_case {
        const char* what;
        float x1, x2;
        std::vector<int> selected;  // indices into drawn
        const char* page;
    };
    // 5 to 45 takes in the first two handles, 25 to 85 the last three and 5 to 25 only the first.
    // In the second case the DMX grabber comes earlier in the list and still loses to the
    // matrix-server one.
    const band_case cases[] = {
        {"an element and a DMX grabber: the grabber alone", 5, 45, {1}, "DMX"},
        {"the matrix-server grabber goes before a DMX grabber found first", 25, 85, {2}, "OLMA"},
        {"elements only", 5, 25, {0}, "Element"},
    };
    for (const band_case& c : cases) {
        SCOPED_TRACE(c.what);
        band(c.x1, c.x2);
        std::vector<qel_keystone2element*> expected;
        for (int i : c.selected) {
            expected.push_back(drawn[size_t(i)]);
        }
        std::vector<qel_keystone2element*> selected;
        for (const qel_ptr<qel_keystone2element>& e : qel_keystone2element::get_selection()) {
            selected.push_back(e.get());
        }
        EXPECT_EQ(selected, expected);
        std::vector<qel_keystone2element*> page;
        for (const qel_ptr<qel_keystone2element>& e : keystone->page_elements) {
            page.push_back(e.get());
        }
        EXPECT_EQ(page, expected);
        ASSERT_TRUE(keystone->notebook.has_fourth_page());
        EXPECT_EQ(keystone->notebook.pages.back().label, c.page);
    }
    // The DMX page's panel holds the grabber alone.
    band(5, 45);
    // The last case left the warp element selected, so the band is drawn again to bring the
    // grabber's page back.
    EXPECT_EQ(keystone->dmx_grabber_control.get_single_dmx_grabber(), drawn[1]);
}

TEST_F(keystone_document, arrow_keys_move_the_selected_pivots_by_pixels_and_ctrl_arrows_step_the_selection)
{
    {
        singleton_ref<qel_config> config;
        config->set_bool("/windows/out/", "use_different_rendersize", true);
        config->set_int("/windows/out/", "rendersizeX", 640);
        config->set_int("/windows/out/", "rendersizeY", 400);
    }
    int width = 0;
    int height = 0;
    // The expected moves are worked out from the size in force and not from the numbers set above;
    // a pixel is 1 / width or 1 / height of the picture.
    get_render_size(width, height);
    ASSERT_GT(width, 1);
    ASSERT_GT(height, 1);
    qel_keystone2element& element = *keystone->elements[0];
    qel_keystone2pivot& first = *element.pivots[0];
    qel_keystone2pivot::select_object(&first);
    const float x0 = first.x;
    const float y0 = first.y;
    // dx and dy are the sums since the start, not the step of each key. Shift makes a step ten
    // pixels instead of one: right 10, then left 1 leaves 9; up 1, then down 10 leaves -9. A move
    // happens when the key is released, with value 0.
    const struct {
        int key;
        float value;
        bool shift;
        float dx;
        float dy;
    } keys[] = {
        {keystone_key_right, 0.0f, true, 10.0f / width, 0.0f},
        {keystone_key_up, 0.0f, false, 10.0f / width, 1.0f / height},
        {keystone_key_left, 0.0f, false, 9.0f / width, 1.0f / height},
        {keystone_key_down, 0.0f, true, 9.0f / width, -9.0f / height},
        {keystone_key_down, 1.0f, false, 9.0f / width, -9.0f / height},  // a press moves nothing
        {'a', 0.0f, false, 9.0f / width, -9.0f / height},                 // nor does another key
    };
    for (const auto& k : keys) {
        shift = k.shift;
        keystone->on_io_event(0, k.key, k.value, 0, 0);
        // The position is added up in float steps, so it is compared with a tolerance, which is
        // far smaller than a pixel.
        EXPECT_NEAR(first.x, x0 + k.dx, 1e-6f) << k.key;
        EXPECT_NEAR(first.y, y0 + k.dy, 1e-6f) << k.key;
    }
    shift = false;

    // Ctrl + right hands the selection to the next column and moves no pivot.
    control = true;
    keystone->on_io_event(0, keystone_key_right, 0.0f, 0, 0);
    EXPECT_FALSE(qel_keystone2pivot::is_object_selected(&first));
    EXPECT_TRUE(qel_keystone2pivot::is_object_selected(element.pivots[2].get()));
    EXPECT_NEAR(first.x, x0 + 9.0f / width, 1e-6f);
    control = false;
    singleton_ref<qel_config> config;
    // The configuration is shared, so the other render size is switched off again before another
    // test asks for it.
    config->set_bool("/windows/out/", "use_different_rendersize", false);
}

TEST_F(keystone_document, remote_pivot_positions_are_clamped_and_elements_duplicate_and_go)
{
    qel_keystone2element& element = *keystone->elements[0];
    qel_keystone2pivot& pivot = *element.pivots[0];
    pivot.xposition.set_value(2.0f);
    // Values beyond the range stop at its end, here 1.5 above and -0.5 below, and are not refused.
    EXPECT_EQ(pivot.x, 1.5f);
    pivot.yposition.set_value(-3.0f);
    EXPECT_EQ(pivot.y, -0.5f);
    pivot.xposition.set_value(0.25f);
    EXPECT_EQ(pivot.x, 0.25f);
    // Not-a-number compares false with both limits, so limiting alone would let it through. The
    // pivot has to keep its last good position.
    pivot.xposition.set_value(std::nanf(""));
    EXPECT_EQ(pivot.x, 0.25f);

    // No element page has been opened yet, so this gives the first message and adds nothing.
    keystone->duplicate_selected_element();
    add_element(3, 5, "Edge");
    control = true;
    qel_keystone2element::select_object(&element);
    qel_keystone2element::select_object(keystone->elements[1].get());
    // Duplicating goes by the elements of the open page, so the page is opened again after each
    // change of the selection. With two elements on it, the request is refused.
    keystone->open_element_page();
    keystone->duplicate_selected_element();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Error: No element selected", "Error: More than one element selected"}));
    // The default element and "Edge": neither refused request has added a copy.
    ASSERT_EQ(keystone->elements.size(), 2u);

    control = false;
    qel_keystone2element::set_selection({keystone->elements[1]});
    keystone->open_element_page();
    keystone->duplicate_selected_element();
    ASSERT_EQ(keystone->elements.size(), 3u);
    const qel_keystone2element& copy = *keystone->elements[2];
    EXPECT_EQ(copy.get_element_name(), "Edge");
    EXPECT_EQ(copy.kind, 5);
    EXPECT_EQ(copy.pivots.size(), 9u);

    // A removed element leaves the list at once and the registry at the next frame; the page
    // list empties also for an element that is not listed.
    qel_keystone2element* gone = keystone->elements[0].get();
    keystone->remove_element(gone);
    EXPECT_EQ(keystone->elements.size(), 2u);
    EXPECT_TRUE(keystone->page_elements.empty());
    EXPECT_TRUE(registry->is_registered(gone));
    // Fills the page again from the selection, which still holds "Edge". Without this, the check
    // after the second removal would find a list that was empty already.
    keystone->open_element_page();
    keystone->remove_element(gone);
    EXPECT_TRUE(keystone->page_elements.empty());
    EXPECT_EQ(keystone->elements.size(), 2u);
}

namespace {

TEST_F(keystone_document, a_mesh_file_that_does_not_load_is_reported_kept_for_the_file_and_changes_nothing)
{
    // A 3DS file cut off inside its first chunk, and one that is not there (its question is
    // cancelled here).
    const std::string damaged = path("damaged.3ds");
    {
        std::ofstream out(damaged, std::ios::binary);
        // The length is given because the data holds zero bytes, at which a plain string would
        // end. Binary mode keeps the bytes as they are.
        out.write("\x4d\x4d\xff\x00\x00\x00\x3d\x3d", 8);
    }
    const std::string missing = path("missing.3ds");
    const std::string file = path("meshes.qelkeystone2");
    {
        std::ofstream out(file);
        out << "<VantorellKeystone2File Version=\"1918\">"
               "<Keystone2Element element_name=\"Damaged\" mesh_file=\"" << damaged
            << "\" mesh_current_viewer=\"viewer_2\" projector_fov=\"33\" />"
               "<Keystone2Element element_name=\"Missing\" mesh_file=\"" << missing << "\" />"
               "</VantorellKeystone2File>";
    }
    // The load as a whole succeeds although neither mesh can be had; each element comes in without
    // one.
    ASSERT_TRUE(keystone->load(file));
    ASSERT_EQ(keystone->elements.size(), 2u);
    const qel_keystone2element& first = *keystone->elements[0];
    EXPECT_FALSE(first.has_mesh);
    EXPECT_EQ(first.mesh_file, damaged);
    EXPECT_EQ(first.mesh_current_viewer, "viewer_2");
    EXPECT_EQ(first.projector_fov, 33.0);
    const std::vector<std::string> load_errors = errors();
    // Looks through all the errors because the importer's message need not be the only one or the
    // last.
    EXPECT_TRUE(std::any_of(load_errors.begin(), load_errors.end(), [](const std::string& text) {
        return contains(text, "3DS importer: Error: Loading 3DS file failed");
    })) << ::testing::PrintToString(load_errors);
    EXPECT_FALSE(keystone->elements[1]->has_mesh);
    // With the question cancelled the name is dropped, unlike that of the damaged file, which is
    // kept.
    EXPECT_EQ(keystone->elements[1]->mesh_file, "");

    // The element panel's load of a damaged file leaves the element as it was.
    qel_keystone2element& element = *keystone->elements[0];
    // Values that differ from those in the file, so a failed load that had already changed the
    // name or the field of view would be noticed.
    element.mesh_file = "earlier.3ds";
    element.viewer_fov = 40.0;
    const size_t reported = errors().size();
    element.load_mesh(damaged);
    EXPECT_FALSE(element.has_mesh);
    EXPECT_EQ(element.mesh_file, "earlier.3ds");
    EXPECT_EQ(element.viewer_fov, 40.0);
    EXPECT_EQ(errors().size(), reported + 1);

    // Saved, the names and fields of view are written back as read.
    ASSERT_TRUE(keystone->save(path("saved.qelkeystone2")));
    TiXmlDocument saved(path("saved.qelkeystone2"));
    ASSERT_TRUE(saved.LoadFile());
    const TiXmlElement* written = saved.RootElement()->FirstChildElement("Keystone2Element");
    ASSERT_NE(written, nullptr);
    // The name set by hand above is what gets saved: the failed load_mesh did not put the damaged
    // file's name in its place.
    EXPECT_STREQ(written->Attribute("mesh_file"), "earlier.3ds");
    EXPECT_STREQ(written->Attribute("mesh_current_viewer"), "viewer_2");

    // Loaded for something from outside (a remote command, a cue), where nobody is asked: the
    // element goes without its mesh and keeps the missing file's name for the next save.
    const size_t boxes = errors().size();
    {
        // The marker holds until the end of the block, so only this load counts as coming from
        // outside.
        outside_cause packet("OSC");
        ASSERT_TRUE(keystone->load(file));
    }
    ASSERT_EQ(keystone->elements.size(), 2u);
    EXPECT_FALSE(keystone->elements[1]->has_mesh);
    // The opposite of the first load, where the cancelled question emptied the name: here nobody
    // decided anything, so the name must survive.
    EXPECT_EQ(keystone->elements[1]->mesh_file, missing);
    EXPECT_EQ(errors().size(), boxes) << "no box for what came from outside";
}

}  // namespace
