// The DMX grabber's fixture layout: the record built from the five numbers and the start, the
// numbers read back from a record, the universe map with its wrap and its limit, and the dialog
// that edits them (universe mode, the warning for a layout beyond one universe).
#include "dialogs/dmx_fixture_layout.h"
#include "dialogs/qel_dialogdmxgrabber.h"

#include "tests/support/wx_gui.h"
#include "widgets/modal_dialogs.h"

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/spinctrl.h>

#include <string>
#include <vector>

namespace {

// Reads labels by zero-based cell index, while the numbers printed in the cells start at one. The
// index wraps at 512, so from 509 with a count of 4 it visits cells 509, 510, 511 and 0. A
// negative start would become a huge index after the cast.
std::vector<std::string> texts(const dmx_fixture_layout::map& cells, int from, int count)
{
    std::vector<std::string> out;
    for (int k = from; k < from + count; ++k) {
        out.push_back(cells[size_t(k % 512)].text);
    }
    return out;
}

// The matrix says 2 x 1 but there is a single sub-fixture, enough for reading back because the
// channels are counted on the first one only. The channels get a type and no name, so the counts
// have to come from the types.
t_fixture fixture_of(const std::vector<int>& value_types)
{
    t_fixture fixture;
    fixture.matrix_width = 2;
    fixture.matrix_height = 1;
    fixture.matrix_dmx_start = 7;
    fixture.subfixtures.resize(1);
    for (int type : value_types) {
        t_fixturechannel channel;
        channel.value_type = type;
        fixture.subfixtures[0].channels.push_back(channel);
    }
    return fixture;
}

// Stands in for the real message boxes: each request is kept as "title: text" and answered with OK
// at once, so a warning neither blocks the test nor goes unnoticed.
struct counting_dialogs : modal_dialogs {
    int show_message_box(const message_box_request& request) override
    {
        boxes.push_back(request.title.utf8_string() + ": " + request.text.utf8_string());
        return wxOK;
    }
    std::vector<std::string> boxes;
};

}  // namespace

TEST(dmx_fixture_layout, records_are_built_from_the_numbers_and_read_back)
{
    dmx_fixture_layout layout;
    layout.size_x = 3;
    layout.size_y = 2;
    layout.start = 9;
    layout.before = 1;
    layout.after = 2;
    t_fixture fixture;
    // Set beforehand to show that building changes the layout part of an existing record and
    // leaves its name.
    fixture.name = "kept";
    layout.build(fixture);
    EXPECT_EQ(fixture.name, "kept");
    EXPECT_EQ(fixture.matrix_width, 3);
    EXPECT_EQ(fixture.matrix_height, 2);
    EXPECT_EQ(fixture.matrix_dmx_start, 9);
    // 3 x 2 pixels give six sub-fixtures; the last one is checked for its 1 + 3 + 2 channels.
    ASSERT_EQ(fixture.subfixtures.size(), 6u);
    std::vector<std::pair<std::string, int>> channels;
    for (const t_fixturechannel& c : fixture.subfixtures[5].channels) {
        channels.emplace_back(c.name, c.value_type);
    }
    EXPECT_EQ(channels, (std::vector<std::pair<std::string, int>>{
                            {"pre", 0}, {"rgb", 1}, {"rgb", 2}, {"rgb", 3}, {"post", 0}, {"post", 0}}));

    dmx_fixture_layout back;
    ASSERT_TRUE(back.read(fixture));
    EXPECT_EQ((std::vector<int>{back.size_x, back.size_y, back.start, back.before, back.after}),
              (std::vector<int>{3, 2, 9, 1, 2}));

    // Before and after counted on the first sub-fixture around its first colour channel.
    struct count_case {
        std::vector<int> types;
        int before, after;
    };
    // Without a colour channel all three count as before. In {0, 1, 0, 2} the zero between two
    // colours counts as after, and {2, 0, 0} shows that the first colour need not be type 1.
    const count_case cases[] = {{{0, 0, 0}, 3, 0}, {{0, 1, 0, 2}, 1, 1}, {{1, 2, 3}, 0, 0}, {{2, 0, 0}, 0, 2}};
    for (const count_case& c : cases) {
        dmx_fixture_layout counted;
        ASSERT_TRUE(counted.read(fixture_of(c.types)));
        EXPECT_EQ(counted.before, c.before);
        EXPECT_EQ(counted.after, c.after);
        EXPECT_EQ(counted.start, 7);
    }
    // A record without sub-fixtures changes nothing.
    dmx_fixture_layout untouched = layout;
    EXPECT_FALSE(untouched.read(t_fixture{}));
    EXPECT_EQ(untouched.after, 2);
}

TEST(dmx_fixture_layout, the_map_marks_runs_wraps_at_the_end_and_stops_beyond_one_universe)
{
    dmx_fixture_layout layout;
    layout.size_x = 1;
    layout.size_y = 1;
    layout.start = 510;
    dmx_fixture_layout::map cells;
    ASSERT_TRUE(layout.fill_map(cells));
    // Start 510 is channel 511: "b" lands on channel 1.
    EXPECT_EQ(texts(cells, 509, 4), (std::vector<std::string>{"510", "r", "g", "b"}));
    EXPECT_EQ(cells[1].text, "2");
    EXPECT_EQ(cells[0].text, "b");
    EXPECT_EQ(cells[0].background[0], 200);

    // Two runs of 2 + 3 + 1 channels fill cells 0 to 11, so cell 12 keeps its number, 13. The
    // outermost channels of a run become "<" and ">", and other extra channels "-".
    layout.start = 0;
    layout.size_x = 2;
    layout.before = 2;
    layout.after = 1;
    ASSERT_TRUE(layout.fill_map(cells));
    EXPECT_EQ(texts(cells, 0, 13), (std::vector<std::string>{"<", "-", "r", "g", "b", ">", "<", "-", "r", "g", "b", ">", "13"}));

    // 170 runs of three channels fit, 171 do not: the map then shows the numbers alone.
    layout = dmx_fixture_layout{};
    // The reset above matters: with the earlier before and after, 170 runs of six channels would
    // not fit either.
    layout.size_x = 17;
    layout.size_y = 10;
    EXPECT_TRUE(layout.fill_map(cells));
    layout.size_x = 19;
    layout.size_y = 9;
    EXPECT_FALSE(layout.fill_map(cells));
    // The refused layout still rewrites the map, clearing the "r", "g", "b" left by the previous
    // call.
    EXPECT_EQ(texts(cells, 0, 3), (std::vector<std::string>{"1", "2", "3"}));
    // No pixels means no runs, which counts as fitting.
    layout.size_x = 0;
    EXPECT_TRUE(layout.fill_map(cells));
    EXPECT_EQ(cells[0].text, "1");
}

TEST(dmx_fixture_dialog, fields_build_the_record_and_universe_mode_leaves_only_the_start)
{
    if (!start_wx_gui("dmx_fixture_layout_test")) {
        GTEST_SKIP() << "no display";
    }
    counting_dialogs answers;
    qel_seam_filling<modal_dialogs> filling(modal_dialogs_seam, &answers);
    t_fixture fixture = fixture_of({0, 1, 2, 3, 0, 0});
    {
        qel_dialogdmxgrabber dialog(nullptr, "anything");
        EXPECT_EQ(dialog.GetTitle(), "DMX Grabber");
        dialog.attach_fixture(&fixture);
        // A value different from the record's 7, so the check below can tell that showing the
        // layout replaced it.
        dialog.start_field()->SetValue(40);
        dialog.show_layout();
        EXPECT_EQ(dialog.start_field()->GetValue(), 7) << "a record with sub-fixtures brings its own start";
        EXPECT_EQ(dialog.after_field()->GetValue(), 2);
        EXPECT_EQ(dialog.map()->GetCellValue(0, 7), "<");
        dialog.size_y_field()->SetValue(2);
        dialog.before_field()->SetValue(0);
        dialog.build_layout();
        // 2 x 2 pixels make four sub-fixtures of 0 + 3 + 2 channels, written straight into the
        // attached record. These 20 channels from 7 fit, hence no warning.
        EXPECT_EQ(fixture.subfixtures.size(), 4u);
        EXPECT_EQ(fixture.subfixtures[3].channels.size(), 5u);
        EXPECT_TRUE(answers.boxes.empty());

        // 20 x 20 pixels need 1200 channels: warned, numbers only.
        dialog.size_x_field()->SetValue(20);
        dialog.size_y_field()->SetValue(20);
        dialog.update_preview();
        // Comparing the whole list also proves that the warning came just once.
        EXPECT_EQ(answers.boxes, std::vector<std::string>{"Grabber exceeded: Warning: sum greater than one Universe!"});
        EXPECT_EQ(dialog.map()->GetCellValue(0, 7), "8");
    }
    qel_dialogdmxgrabber dialog(nullptr, "anything");
    dialog.set_universe_mode();
    EXPECT_TRUE(dialog.start_field()->IsEnabled());
    EXPECT_EQ(dialog.start_field()->GetMax(), 254);
    EXPECT_FALSE(dialog.size_x_field()->IsEnabled());
    EXPECT_FALSE(dialog.after_field()->IsEnabled());
    EXPECT_FALSE(dialog.map()->IsEnabled());
}
