/*
 * Checks free functions of the program by direct calls: recognising set files by name, wheel
 * steps, the geometry of the main canvas and its panels, and reading a show file. The tests share
 * no state and may run in any order. Each walks a table of inputs with expected results, and since
 * the EXPECT macros do not stop a test, one run reports every row that fails. Only the show file
 * test writes to disk.
 */
#include "app/canvas_layout.h"
#include "app/qel_app.h"
#include "app/qel_droptarget.h"
#include "app/qel_glcanvas.h"
#include "app/showfile.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>

namespace {

// The match is case-sensitive and needs the dot: "show.QLS" and "qls" are both refused. A folder
// ending in .qls does not count, because only the end of the whole path matters.
TEST(DropTarget, OnlyNamesEndingInQlsAreSetFiles)
{
    struct row {
        const char* name;
        bool set_file;
    };
    const row rows[] = {
        {"show.qls", true},
        {"/media/Live Show 2/opening.qls", true},
        {"show.qls.bak", false},    // a backup copy opens as media, not as a set
        {"show.qls~", false},
        {"/sets.qls/clip.avi", false},
        {"show.QLS", false},
        {"show.qlsx", false},
        {"qls", false},
        {"movie.avi", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(is_set_file_name(r.name), r.set_file) << r.name;
    }
}

// Only the sign of the rotation counts: 120 and 240 both move 0.5 to 0.55, and 0 leaves it alone.
// INT_MIN is in the table because it has no positive counterpart in an int, so negating it would
// overflow.
TEST(MouseWheel, OneStepInTheDirectionOfTheRotation)
{
    struct row {
        int rotation;
        double expected;
    };
    // The default step: "fadersensivity" 50 thousandths.
    const row rows[] = {
        {-120, 0.45}, {120, 0.55}, {240, 0.55}, {-360, 0.45}, {15, 0.55}, {-1, 0.45}, {INT_MIN, 0.45}, {0, 0.5},
    };
    for (const row& r : rows) {
        EXPECT_DOUBLE_EQ(wheel_adjusted_value(0.5, r.rotation, 0.05), r.expected) << "rotation " << r.rotation;
    }
}

// Width and height are raised to 900 and 600 independently: 899 x 650 becomes 900 x 650, and -5 x
// 4000 becomes 900 x 4000.
TEST(CanvasLayout, TheCanvasKeepsItsSmallestSize)
{
    struct row {
        wxSize client, kept;
    };
    const row rows[] = {
        {{1024, 650}, {1024, 650}}, {{899, 650}, {900, 650}}, {{1024, 599}, {1024, 600}},
        {{0, 0}, {900, 600}},       {{-5, 4000}, {900, 4000}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(main_canvas_size(r.client), r.kept) << r.client.x << " x " << r.client.y;
    }
}

// Compares a box with the expected edges; NaN expects an edge the layout leaves alone.
void expect_box(const panel_box& got, const panel_box& expected, const char* panel)
{
    const double got_edges[] = {got.x1, got.y1, got.x2, got.y2};
    const double expected_edges[] = {expected.x1, expected.y1, expected.x2, expected.y2};
    for (int i = 0; i < 4; ++i) {
        // NaN compares unequal even to itself, so EXPECT_NEAR could never pass here.
        if (std::isnan(expected_edges[i])) {
            EXPECT_TRUE(std::isnan(got_edges[i])) << panel << " edge " << i;
        } else {
            EXPECT_NEAR(got_edges[i], expected_edges[i], 1e-9) << panel << " edge " << i;
        }
    }
}

// The height follows the window's proportions: 1920 x 1080 gives 17 * 1080 / 1920 = 9.5625 units.
// The middle column, 8.5 to 15, is stacked without gaps: each panel starts where the one above
// ends.
TEST(CanvasLayout, RootPanelsShareTheCanvas)
{
    const double keep = NAN;
    struct row {
        int width, height;
        double H, s;
    };
    // H: the canvas height in canvas units (17 wide); s: 30 pixels in canvas units.
    const row rows[] = {
        {1800, 900, 8.5, 30.0 * 8.5 / 900},
        {900, 600, 17.0 * 600 / 900, 30.0 * 17.0 / 900},
        {1920, 1080, 9.5625, 30.0 * 17.0 / 1920},
    };
    for (const row& r : rows) {
        // Adds the canvas size to failures inside expect_box, which knows only the panel's name.
        SCOPED_TRACE(testing::Message() << r.width << " x " << r.height);
        const root_panel_layout layout = root_panel_boxes(r.width, r.height);
        EXPECT_NEAR(layout.height, r.H, 1e-9);
        EXPECT_NEAR(layout.strip, r.s, 1e-9);
        expect_box(layout.lower_left, {keep, keep, 8.5, r.s}, "lower left");
        expect_box(layout.layer_manager, {8.5, keep, 15, r.H / 2}, "layer manager");
        expect_box(layout.track_manager, {8.5, r.H / 2, 15, r.H / 2 + 2.5}, "track manager");
        expect_box(layout.render, {8.5, r.H / 2 + 2.5, 15, r.H}, "renderer");
        expect_box(layout.editor, {0, r.s, 8.5, r.H}, "editor");
        expect_box(layout.set, {15, 0, 17, r.H}, "set");
    }
    // 1800 x 900: the track manager spans 4.25 to 6.75, the set the full height.
    const root_panel_layout wide = root_panel_boxes(1800, 900);
    // Literal numbers, so that a mistake shared with the formulas in the table would still show.
    EXPECT_DOUBLE_EQ(wide.track_manager.y1, 4.25);
    EXPECT_DOUBLE_EQ(wide.track_manager.y2, 6.75);
    EXPECT_NEAR(wide.strip, 0.2833, 1e-4);
}

// A file without the members element still counts as readable, with every member empty; text that
// is not XML does not.
TEST(ShowFile, MembersAreReadByNameAndMissingOnesAreEmpty)
{
    temp_folder folder("showfile_test");
    struct row {
        const char* what;
        const char* text;
        bool readable;
        showfile_members expected;
    };
    const row rows[] = {
        {"all members",
         "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"a.qls\" preloadfile=\"b.qelpreload\" "
         "playlistfile=\"c.qelplaylist\" keystonefile=\"d.qelkeystone2\" midifile=\"e.midimappings\" "
         "dmxfile=\"f.dmxmappings\" keyboardfile=\"g.keyboardmappings\" /></qel_showfile>",
         true,
         {"a.qls", "b.qelpreload", "c.qelplaylist", "d.qelkeystone2", "e.midimappings", "f.dmxmappings", "g.keyboardmappings"}},
        {"only a playlist", "<qel_showfile><showfilemembers playlistfile=\"/shows/p.qelplaylist\" /></qel_showfile>", true,
         {"", "", "/shows/p.qelplaylist", "", "", "", ""}},
        {"no members element", "<qel_showfile />", true, {}},
        {"not XML", "qel_showfile", false, {}},
    };
    for (const row& r : rows) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read back.
        std::ofstream("show.qelshowfile", std::ios::trunc) << r.text;
        // Fresh for each row, so that a value left from the row before cannot pass as read.
        showfile_members got;
        EXPECT_EQ(read_showfile("show.qelshowfile", got), r.readable) << r.what;
        if (!r.readable) {
            continue;
        }
        // Both arrays must keep the same order; the index in a failure message refers to it, so
        // member 2 is the playlist.
        const wxString* got_fields[] = {&got.set, &got.preload, &got.playlist, &got.keystone, &got.midi, &got.dmx, &got.keyboard};
        const wxString* expected_fields[] = {&r.expected.set,      &r.expected.preload, &r.expected.playlist,
                                             &r.expected.keystone, &r.expected.midi,    &r.expected.dmx,
                                             &r.expected.keyboard};
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(*got_fields[i], *expected_fields[i]) << r.what << " member " << i;
        }
    }
    showfile_members none;
    EXPECT_FALSE(read_showfile("missing.qelshowfile", none));
}

}  // namespace
