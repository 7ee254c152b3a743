// List choices without GL: value mapping, selection, the scroll bar's page, opening and closing
// with the wheel in between, row clicks, lists missing or empty, and XML.
#include "widgets/qel_choice2.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

namespace {

// Each text ends in its own index, starting at 0, so a displayed row tells which element it came
// from.
wxArrayString numbered(int n)
{
    wxArrayString list;
    for (int i = 0; i < n; ++i) {
        list.Add(wxString::Format("item %d", i));
    }
    return list;
}

// Provides a choice on a 400 by 300 canvas and a registry whose pointer and shift key are
// scripted. Nothing is drawn, so tests set by hand what a draw would leave behind, such as
// screen_rect, list_rect and the scroll position.
class choice2_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 400;
        canvas_height = 300;
        registry = std::make_unique<qel_widgetregistry>();
        // Reads the member at each call, so a test moves the pointer by assigning to it.
        registry->pointer_reader = [this] { return pointer; };
        registry->shift_reader = [] { return false; };
        choice = std::make_unique<qel_choice2>();
    }
    void TearDown() override
    {
        // The choice goes before the registry it was created under.
        choice.reset();
        registry.reset();
    }

    void show(const wxArrayString& list, int rows)
    {
        choice->set_elements(&list);
        choice->set_visible_rows(rows);
    }

    // A press and release on the widget, as the registry delivers them.
    void click(qel_widget& w)
    {
        // Delivery names the widget directly and skips picking, so rows and labels can be clicked
        // without having been drawn.
        qel_pointer_event e;
        e.code = qel_code_press;
        registry->deliver_pointer_event(&w, e);
        e.code = qel_code_release;
        registry->deliver_pointer_event(&w, e);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_choice2> choice;
    wxPoint pointer{0, 0};
};

TEST_F(choice2_test, remote_values_count_hundredths_below_one_and_elements_from_one)
{
    const wxArrayString list = numbered(10);
    show(list, 5);
    widget_probe listener;
    choice->set_listener(qel_ptr<qel_widget>(&listener), 4);
    // From 1 upwards the value is the element's number counted from one, so 3 gives index 2. Below
    // 1 hundredths count the same way: 0.05 is the fifth element, index 4. Zero falls to the first
    // element and 50 is limited to the last, index 9.
    const struct {
        float value;
        int index;
    } rows[] = {{0.05f, 4}, {1.0f, 0}, {0.03f, 2}, {50.0f, 9}, {3.0f, 2}, {0.0f, 0}, {0.09f, 8}};
    for (const auto& r : rows) {
        choice->set_value(r.value);
        EXPECT_EQ(choice->selected, r.index) << r.value;
        EXPECT_EQ(choice->get_text(), "item " + std::to_string(r.index)) << r.value;
    }
    // back() on an empty vector is undefined, hence the ASSERT before it.
    ASSERT_FALSE(listener.commands.empty());
    EXPECT_EQ(listener.commands.back().index, 4.0f);
    EXPECT_EQ(listener.commands.back().code, 1.0f);
}

TEST_F(choice2_test, without_a_list_or_with_an_empty_one_only_the_value_is_stored)
{
    widget_probe listener;
    choice->set_listener(qel_ptr<qel_widget>(&listener), 2);
    // With no list set, the value is kept and the listener told once, but there is nothing to
    // select.
    choice->set_value(0.4f);
    EXPECT_FLOAT_EQ(choice->get_value(), 0.4f);
    EXPECT_EQ(choice->selected, 0);
    EXPECT_EQ(listener.commands.size(), 1u);

    const wxArrayString empty;
    show(empty, 5);
    choice->set_value(7.0f);
    // Index 0 is already out of range in an empty list, so both calls must leave the selection and
    // the value as they are.
    choice->select(0);
    choice->select_text("item 0");
    EXPECT_EQ(choice->selected, 0);
    EXPECT_EQ(choice->get_text(), "");
    EXPECT_FLOAT_EQ(choice->get_value(), 1.0f);
    for (int i = 0; i < choice->row_count(); ++i) {
        EXPECT_EQ(choice->row(i)->get_text(), "");
    }
    choice->expanded = 1;
    // A wheel step is a fraction of the element count, which is zero here; the bar has to stay at
    // 1, its top position.
    choice->wheel_step(120);
    EXPECT_FLOAT_EQ(choice->scrollbar.get_value(), 1.0f);
}

TEST_F(choice2_test, a_long_list_gets_a_scroll_bar_with_a_proportional_thumb)
{
    const wxArrayString twenty = numbered(20);
    show(twenty, 5);
    EXPECT_TRUE(choice->needs_scrollbar);
    // Five visible rows of twenty elements give 5 / 20.
    EXPECT_FLOAT_EQ(choice->scrollbar.thumb_ratio, 0.25f);
    EXPECT_EQ(choice->row_count(), 5);
    EXPECT_FLOAT_EQ(choice->row(0)->x2, 7.0f) << "rows leave room for the scroll bar";
    EXPECT_FLOAT_EQ(choice->scrollbar.x1, 7.1f);
    // The bar reaches down to -5, level with the five rows below the box.
    EXPECT_FLOAT_EQ(choice->scrollbar.y1, -5.0f);

    const wxArrayString three = numbered(3);
    // Replacing the list on the same choice must take the bar away again and give the rows back
    // their full width of 8.
    show(three, 5);
    EXPECT_FALSE(choice->needs_scrollbar);
    EXPECT_FLOAT_EQ(choice->row(0)->x2, 8.0f);
    EXPECT_EQ(choice->row(2)->get_text(), "item 2");
    EXPECT_EQ(choice->row(3)->get_text(), "") << "rows beyond the list stay empty";
}

TEST_F(choice2_test, selecting_the_index_at_the_scroll_position_does_nothing)
{
    const wxArrayString list = numbered(10);
    show(list, 5);
    choice->select(3);
    // Changed by hand so that the selection and the scroll position, both 3 after the first call,
    // differ. The second select(3) compares with the scroll position and returns early, leaving 1.
    choice->selected = 1;
    choice->select(3);
    EXPECT_EQ(choice->selected, 1);
    // Valid indices are 0 to 9, so 10 and -1 are the nearest ones outside on either side.
    choice->select(10);
    choice->select(-1);
    EXPECT_EQ(choice->selected, 1);
    choice->select_text("item 6");
    EXPECT_EQ(choice->selected, 6);
    choice->select_text("ITEM 7");
    EXPECT_EQ(choice->selected, 6) << "texts compare case-sensitively";
}

TEST_F(choice2_test, a_second_release_on_the_box_restores_the_scroll_position_a_row_click_selects)
{
    const wxArrayString list = numbered(20);
    show(list, 5);
    choice->select(4);
    click(*choice);
    ASSERT_TRUE(choice->expanded);
    EXPECT_EQ(choice->saved_scroll, 4);
    // A step of -120 takes 2 / 20 off the bar's value, which is still 1 at this point, and so
    // gives 0.9. Through the formula below that is position 2.
    choice->wheel_step(-120);
    EXPECT_FLOAT_EQ(choice->scrollbar.get_value(), 0.9f);
    // What the draw does with the scroll bar's value.
    choice->scroll_position = (1.0f - choice->scrollbar.get_value()) * 20.0f;
    choice->update_rows();
    EXPECT_EQ(choice->row(0)->get_text(), "item 2");
    click(*choice);
    EXPECT_FALSE(choice->expanded);
    // Closing by the box discards the wheel movement and goes back to saved_scroll, so the
    // selection and the first row agree again at 4.
    EXPECT_FLOAT_EQ(choice->scroll_position, 4.0f);
    EXPECT_EQ(choice->row(0)->get_text(), "item 4");
    EXPECT_EQ(choice->selected, 4);

    widget_probe listener;
    choice->set_listener(qel_ptr<qel_widget>(&listener), 9);
    click(*choice);
    // The list opened at position 4, so the row with index 2 stands for element 6.
    click(*choice->row(2));
    EXPECT_FALSE(choice->expanded);
    EXPECT_TRUE(choice->row_chosen);
    EXPECT_EQ(choice->selected, 6);
    EXPECT_EQ(choice->get_text(), "item 6");
    int releases = 0;
    for (const widget_probe::command& c : listener.commands) {
        EXPECT_EQ(c.index, 9.0f);
        releases += c.code == 1.0f ? 1 : 0;
    }
    // The click that opened the list went to the same listener but counts as no choice; the single
    // code 1 belongs to the row.
    EXPECT_EQ(releases, 1) << "the row's release reaches the listener once";

    // A press elsewhere closes the list only when the pointer lies outside it.
    click(*choice);
    choice->list_rect = qel_rect{0.0f, 0.0f, 100.0f, 100.0f};
    widget_probe other;
    pointer = wxPoint(50, 50);
    qel_pointer_event press;
    press.code = qel_code_press;
    // The press goes to another widget and carries only a code, so the choice has to ask the
    // pointer reader where it happened. x 50 lies within the list's 0 to 100 and keeps it open; x
    // 150 lies outside and closes it.
    registry->deliver_pointer_event(&other, press);
    EXPECT_TRUE(choice->expanded);
    pointer = wxPoint(150, 50);
    registry->deliver_pointer_event(&other, press);
    EXPECT_FALSE(choice->expanded);
}

TEST(open_list_place, rows_go_below_else_above_else_where_more_of_them_fit)
{
    // Twelve rows of 20 pixels need 240, more than either side has, so the larger side wins and is
    // divided by the row height: 100 / 20 = 5. With 10 pixels that would be 0, which is raised to
    // 2. A row height of 0 has to be caught before the division.
    const struct {
        int rows;
        float row_pixels, below, above;
        bool upward;
        int shown;
    } cases[] = {
        {4, 10.0f, 40.0f, 0.0f, false, 4},    // just fits below
        {4, 10.0f, 39.5f, 0.0f, false, 4},    // a pixel of rounding stays below
        {4, 10.0f, 30.0f, 100.0f, true, 4},   // no room below, room above
        {12, 20.0f, 100.0f, 60.0f, false, 5}, // room on neither side: the larger, cut to fit
        {12, 20.0f, 60.0f, 100.0f, true, 5},
        {12, 20.0f, 10.0f, 5.0f, false, 2},   // never fewer than two rows
        {3, 0.0f, 0.0f, 0.0f, false, 3},      // not drawn yet: as asked
        {0, 10.0f, 0.0f, 0.0f, false, 0},
    };
    for (const auto& c : cases) {
        const qel_open_list_place place = place_open_list(c.rows, c.row_pixels, c.below, c.above);
        EXPECT_EQ(place.upward, c.upward) << c.rows << " rows, " << c.below << " below, " << c.above << " above";
        EXPECT_EQ(place.rows, c.shown) << c.rows << " rows, " << c.below << " below, " << c.above << " above";
    }
}

TEST_F(choice2_test, the_label_opens_the_list_where_the_window_has_room_for_it)
{
    const wxArrayString list = numbered(20);
    show(list, 5);
    widget_probe listener;
    choice->set_listener(qel_ptr<qel_widget>(&listener), 3);
    // Drawn 30 pixels a row, its box 20 pixels above the bottom of a 300-pixel canvas.
    choice->screen_rect = qel_rect{10.0f, 20.0f, 250.0f, 50.0f};
    // Five rows of 30 pixels need 150. Below the box there are 20, above it 300 - 50 = 250, so the
    // list goes up.
    choice->room_bottom = 0.0f;
    choice->room_top = 300.0f;
    click(choice->label);
    ASSERT_TRUE(choice->expanded) << "a click on the label opens the list";
    EXPECT_TRUE(choice->opens_upward);
    EXPECT_EQ(choice->row_count(), 5);
    EXPECT_GT(choice->scrollbar.y1, choice->y1) << "the scroll bar goes up with the rows";
    // Counts commands with code 1, the form in which a chosen row reaches the listener; other
    // notifications do not matter here.
    auto releases = [&listener] {
        int n = 0;
        for (const widget_probe::command& c : listener.commands) {
            n += c.code == 1.0f ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(releases(), 0) << "opening chooses nothing";
    // The label of the open list counts as its first row.
    click(choice->label);
    EXPECT_FALSE(choice->expanded);
    EXPECT_EQ(releases(), 1);

    // Room for three rows above, two below: three rows above, scrolled through the rest.
    choice->screen_rect = qel_rect{10.0f, 60.0f, 250.0f, 90.0f};
    // Now 60 / 30 gives two rows below and (180 - 90) / 30 gives three above.
    choice->room_top = 180.0f;
    click(*choice);
    ASSERT_TRUE(choice->expanded);
    EXPECT_TRUE(choice->opens_upward);
    EXPECT_EQ(choice->row_count(), 3);
    // The cut to three applies to this opening alone; writing it back would leave the list short
    // even after the box has moved, where five are expected again below.
    EXPECT_EQ(choice->visible_rows, 5) << "the owner's number of rows stays for the next opening";
    click(*choice);
    // Moved up where the rows fit below again.
    choice->screen_rect = qel_rect{10.0f, 160.0f, 250.0f, 190.0f};
    // The box now starts at 160, and 160 pixels hold the 150 that five rows need, so the direction
    // is worked out afresh at each opening.
    choice->room_top = 300.0f;
    click(choice->label);
    EXPECT_FALSE(choice->opens_upward);
    EXPECT_EQ(choice->row_count(), 5);
    EXPECT_LT(choice->scrollbar.y2, choice->y2);
}

TEST_F(choice2_test, a_row_clicked_after_the_wheel_selects_the_element_it_shows)
{
    // Two wheel steps of 2 / 9 leave the scroll position a hair below 4 in floats.
    const wxArrayString list = numbered(9);
    show(list, 5);
    click(*choice);
    choice->wheel_step(-120);
    choice->wheel_step(-120);
    // What the draw does with the scroll bar's value.
    choice->scroll_position = (1.0f - choice->scrollbar.get_value()) * 9.0f;
    choice->update_rows();
    // Read before the click, since choosing a row can change what the rows show.
    const std::string shown = choice->row(4)->get_text();
    click(*choice->row(4));
    EXPECT_EQ(choice->get_text(), shown);
    // The number after "item " must equal the selected index. If drawing rounded the position
    // 3.99... and the click truncated it, the row would show one element and select its neighbour.
    EXPECT_EQ(choice->selected, std::stoi(shown.substr(5)));
}

TEST_F(choice2_test, notifications_past_the_last_row_are_ignored)
{
    const wxArrayString list = numbered(20);
    show(list, 5);
    choice->expanded = 1;
    // Row notifications carry 10 plus the row, so five rows use 10 to 14. 15 and 9 lie just
    // outside and must neither select nor close.
    choice->on_command(15.0f, 0.0f, 0.0f, 1.0f);
    choice->on_command(9.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(choice->expanded);
    EXPECT_EQ(choice->selected, 0);
    // 14 is the last row, and at scroll position 0 it selects element 4.
    choice->on_command(14.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(choice->selected, 4);
}

TEST_F(choice2_test, xml_stores_the_index_and_reads_the_older_fraction_form)
{
    const wxArrayString list = numbered(10);
    show(list, 5);
    choice->select(7);
    TiXmlElement parent("Parent");
    choice->save_xml(&parent);
    const TiXmlElement* element = parent.FirstChildElement("Choice2");
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Attribute("value"), "7");
    EXPECT_NE(element->FirstChildElement("InnerWidget"), nullptr);

    qel_choice2 other;
    // The list is set before loading, so the stored index has elements to refer to.
    other.set_elements(&list);
    other.load_xml(element, registry->new_load_base());
    EXPECT_EQ(other.selected, 7);

    TiXmlElement old("Choice2");
    old.SetAttribute("elements", "10");
    old.SetAttribute("value", "0.5");
    other.load_xml(&old, registry->new_load_base());
    // The older form stores a fraction of the element count: 0.5 of 10 gives index 5. The current
    // form stores the index itself.
    EXPECT_EQ(other.selected, 5);
    EXPECT_EQ(other.get_text(), "item 5");
}

}  // namespace
