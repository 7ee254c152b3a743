// The button family without GL: listener notifications, pressed and hover states, the mapping onto
// an IO map facet, XML, text fitting, the file-name, editable and forwarding text buttons, and the
// transport state of the play and pause buttons.
#include "widgets/qel_button.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/defs.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using command = widget_probe::command;

// Gives each test a fresh registry, a probe as listener, a canvas of 200 by 100 and a clock
// standing at 1000. The buttons are locals of the test bodies, so they are gone before TearDown
// destroys the probe and then the registry.
class button_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 200;
        canvas_height = 100;
        // The clock moves when a test assigns it, which lets the hover test compare hover_time
        // with exact numbers.
        frame_time = 1000;
        registry = std::make_unique<qel_widgetregistry>();
        listener = std::make_unique<widget_probe>();
    }
    void TearDown() override
    {
        listener.reset();
        registry.reset();
    }

    // Sets the code and leaves the other fields at their defaults. Tests hand the result straight
    // to on_pointer_event, so neither picking nor the registry's dispatch takes part.
    static qel_pointer_event event(int code)
    {
        qel_pointer_event e;
        e.code = code;
        return e;
    }

    // Where the widget was drawn in the picking frame (pixels, y from the bottom).
    void place(qel_widget& w, float x1, float y1, float x2, float y2)
    {
        // The rectangle goes both into the widget and into the registry's pick record, so the two
        // agree. Every record gets the same middle value, hence callers must keep their rectangles
        // apart for a hit to be unambiguous.
        w.screen_rect = qel_rect{x1, y1, x2, y2};
        registry->add_pick_record(qel_pick_record{w.screen_rect, 0.5, w.id});
    }

    // The canvas's mouse handler, with y from the top.
    void pointer(int button, int code, int x, int y_from_bottom)
    {
        // Turns the y axis round: 20 from the bottom of the 100-pixel canvas is passed on as 80
        // from the top.
        registry->dispatch_pointer_event(button, code, x, canvas_height - y_from_bottom);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<widget_probe> listener;
};

TEST_F(button_test, set_value_tells_the_listener_the_clamped_value_and_whether_it_is_on)
{
    qel_button button;
    // The 7 is the listener's index for this button and comes back as the first field of each
    // command.
    button.set_listener(qel_ptr<qel_widget>(listener.get()), 7);
    struct row {
        float set;
        float value;
        float code;
    };
    // Code 1 reports off and 0 reports on, with the border between 0.01 and 0.02. Clamping comes
    // before the notification, so 1.5 is told as 1 and -1 as 0. NaN compares false with both
    // limits and would slip through a plain clamp; the row requires it to become 0.
    const row rows[] = {{0.01f, 0.01f, 1}, {0.02f, 0.02f, 0}, {1.5f, 1, 0}, {-1, 0, 1}, {NAN, 0, 1}, {0.5f, 0.5f, 0}};
    for (const row& r : rows) {
        // Cleared for each row, so that comparing the whole vector also proves that one set_value
        // sends exactly one command.
        listener->commands.clear();
        button.set_value(r.set);
        EXPECT_EQ(listener->commands, (std::vector<command>{{7, r.value, 0, r.code}})) << r.set;
    }
    // The listener is a tracking pointer: once it is gone nobody is told.
    listener.reset();
    // Setting a value after the listener's destruction must still store it; the later reset in
    // TearDown then finds an empty pointer and does nothing.
    button.set_value(1);
    EXPECT_EQ(button.get_value(), 1.0f);
}

TEST_F(button_test, every_pointer_event_reaches_the_listener_and_sets_pressed_and_hover)
{
    qel_button button;
    // Set before the listener is attached; the same 0.25 must then come with each event below, as
    // pointer events leave a plain button's value alone.
    button.set_value(0.25f);
    button.set_listener(qel_ptr<qel_widget>(listener.get()), 3);
    listener->commands.clear();

    button.on_pointer_event(event(qel_code_hover));
    EXPECT_TRUE(button.hovered);
    EXPECT_EQ(button.hover_time, 1000);
    frame_time = 1400;
    button.on_pointer_event(event(qel_code_hover));
    EXPECT_EQ(button.hover_time, 1000) << "further hover motions keep the first time";
    button.on_pointer_event(event(qel_code_press));
    EXPECT_TRUE(button.pressed);
    button.on_pointer_event(event(qel_code_drag));
    button.on_pointer_event(event(qel_code_release));
    EXPECT_FALSE(button.pressed);
    // The release ends hovering as well as pressing, which is why the next hover counts as a first
    // one and takes the new time 3000.
    EXPECT_FALSE(button.hovered);
    frame_time = 3000;
    button.on_pointer_event(event(qel_code_hover));
    EXPECT_EQ(button.hover_time, 3000);
    button.on_pointer_event(event(qel_code_elsewhere));
    EXPECT_FALSE(button.hovered);
    button.on_pointer_event(event(qel_code_press_elsewhere));
    button.on_pointer_event(event(qel_code_double_click));

    std::vector<command> expected;
    // One code for each event above, in the same order: two hovers, press, drag, release, hover,
    // elsewhere, press elsewhere, double click. The hover that did not change hover_time is still
    // reported.
    for (float code : {-2, -2, 0, -1, 1, -2, 3, 5, 2}) {
        expected.push_back({3, 0.25f, 0, code});
    }
    EXPECT_EQ(listener->commands, expected);
}

TEST_F(button_test, a_release_over_an_io_map_facet_maps_the_dragged_button_onto_it)
{
    struct mapping {
        qel_widget* facet;
        qel_widget* widget;
    };
    std::vector<mapping> mappings;
    struct recording_map : qel_io_mapping_drop {
        // A local struct cannot name the automatic variables of the function around it, so the
        // vector comes in by reference through the constructor.
        std::vector<mapping>& made;
        explicit recording_map(std::vector<mapping>& list) : made(list) {}
        void create_mapping_from_drop(const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& widget) override
        {
            made.push_back({facet.get(), widget.get()});
        }
    } map(mappings);
    // Declared after the map it points to, so it is destroyed first and the seam's filling does
    // not outlive its target.
    qel_seam_filling<qel_io_mapping_drop> map_in_seam(io_mapping_drop_seam, &map);
    qel_button button;
    // The number given to the probe decides how the drop sees it: 19 is taken as an IO map facet,
    // 1 is not.
    widget_probe facet(19);
    widget_probe other(1);
    place(button, 10, 10, 30, 30);
    place(facet, 100, 10, 140, 30);
    place(other, 150, 10, 190, 30);

    // The press at x 20 falls into the button's 10 to 30 and the release at x 120 into the facet's
    // 100 to 140. The press fixes which widget is dragged, the release fixes the target, so the
    // button must keep receiving events while the pointer is outside it.
    pointer(0, qel_code_press, 20, 20);
    pointer(-1, qel_code_drag, 120, 20);
    pointer(0, qel_code_release, 120, 20);
    // An ASSERT, because the next lines read element 0 and would run past an empty vector.
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].facet, &facet);
    EXPECT_EQ(mappings[0].widget, &button);

    // Released over itself, or over a widget that is no facet: no mapping.
    pointer(0, qel_code_press, 20, 20);
    pointer(0, qel_code_release, 20, 20);
    pointer(0, qel_code_press, 20, 20);
    pointer(-1, qel_code_drag, 170, 20);
    pointer(0, qel_code_release, 170, 20);
    // The count runs on from the first drag, so 1 means that neither later release added a
    // mapping.
    EXPECT_EQ(mappings.size(), 1u);
}

TEST_F(button_test, xml_keeps_the_value_and_the_widget_part)
{
    qel_button button;
    // 0.75 has an exact binary form, so both the text "0.75" and the exact comparison after
    // loading are sound.
    button.set_value(0.75f);
    button.set_box(1, 2, 4, 3);
    TiXmlElement parent("Parent");
    button.save_xml(&parent);
    const TiXmlElement* saved = parent.FirstChildElement();
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->Value(), "Button");
    EXPECT_STREQ(saved->Attribute("value"), "0.75");
    const TiXmlElement* inner = saved->FirstChildElement("InnerWidget");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->Attribute("bboxx2"), "4");

    qel_button loaded;
    // Attached before loading, to show that load_xml goes through the notifying path: one command
    // with the loaded value and code 0 for on.
    loaded.set_listener(qel_ptr<qel_widget>(listener.get()), 2);
    loaded.load_xml(saved, registry->new_load_base());
    EXPECT_EQ(loaded.get_value(), 0.75f);
    EXPECT_EQ(loaded.x1, 1.0f);
    EXPECT_EQ(loaded.y2, 3.0f);
    EXPECT_EQ(listener->commands, (std::vector<command>{{2, 0.75f, 0, 0}})) << "the loaded value is set as any other";

    // A missing value reads as 0; without "InnerWidget" the box stays.
    TiXmlElement bare("Button");
    loaded.load_xml(&bare, 0);
    // The earlier load left 0.75 here, so 0 proves that the missing attribute overwrites the
    // value, whereas x2 still holds the 4 from that load.
    EXPECT_EQ(loaded.get_value(), 0.0f);
    EXPECT_EQ(loaded.x2, 4.0f);
}

TEST(text_button_fit, long_texts_are_shortened_paths_lose_their_folders_and_hovered_texts_scroll)
{
    struct row {
        std::string text;
        // Counted in characters, as the last row shows with two-byte letters.
        int n;
        bool scrolling;
        int64_t elapsed;
        std::string shown;
    };
    const std::string letters = "ABCDEFGHIJKLMNOP";
    // A shortened text keeps (n - 2) / 2 characters at each end around the dots: 4 + 2 + 4 for n =
    // 10, 3 + 2 + 3 for n = 8. At n = 1 the dots alone remain, longer than asked. Folders go only
    // when the whole path does not fit, and stay in a scrolling text. Scrolling starts at (elapsed
    // - 500) / 100, modulo the padded length less n: 18 - 10 = 8 for the sixteen letters, so 1200
    // ms starts at 7 and 1300 ms is back at 0.
    const row rows[] = {
        {letters, 10, false, 0, "ABCD..MNOP"},
        {letters, 1, false, 0, ".."},
        {letters, 16, false, 0, letters},
        {"", 10, false, 0, ""},
        {"/home/show/media/show.avi", 8, false, 0, "show.avi"},
        {"C:\\shows\\media/x\\show.avi", 8, false, 0, "show.avi"},
        {"/media/a-long-clip-name.avi", 8, false, 0, "a-l..avi"},
        {"/media/x.avi", 20, false, 0, "/media/x.avi"},
        // One character further every 100 ms after the first 500 ms, over " " + text + " ".
        {letters, 10, true, 550, " ABCDEFGHI"},
        {letters, 10, true, 600, "ABCDEFGHIJ"},
        {letters, 10, true, 1199, "FGHIJKLMNO"},
        {letters, 10, true, 1200, "GHIJKLMNOP"},
        {letters, 10, true, 1300, " ABCDEFGHI"},
        {"/x/ABCDEFGHIJ", 10, true, 700, "x/ABCDEFGH"},
        // Characters, not bytes.
        {"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
         10, false, 0, "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4..\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(fit_button_text(r.text, r.n, r.scrolling, r.elapsed), r.shown) << r.text << " " << r.n << " " << r.elapsed;
    }

    struct capacity {
        int font_size;
        float width;
        int n;
    };
    // The quotient is rounded down: a character of size 8 takes 6.5, so 65 holds ten and 64.9
    // nine. Room per character does not simply grow with the size, since size 14 fits ten into 35.
    // A negative width or a zero size must give 0 instead of a negative count or a division by
    // zero.
    const capacity sizes[] = {{8, 65, 10}, {8, 64.9f, 9}, {14, 35, 10}, {16, 40, 10}, {18, 45, 10},
                              {20, 50, 10}, {12, 97.5f, 10}, {8, -20, 0}, {0, 100, 0}};
    for (const capacity& c : sizes) {
        EXPECT_EQ(text_button_capacity(c.font_size, c.width), c.n) << c.font_size << " " << c.width;
    }
}

TEST_F(button_test, hovering_a_text_button_shows_its_text_in_the_status_line_and_highlights_it)
{
    std::vector<std::string> status;
    struct recording_line : qel_status_line {
        std::vector<std::string>& shown;
        explicit recording_line(std::vector<std::string>& list) : shown(list) {}
        void show_status(const std::string& text) override { shown.push_back(text); }
    } line(status);
    qel_seam_filling<qel_status_line> line_in_seam(status_line_seam, &line);
    qel_textbutton button;
    button.set_label("Opacity");
    button.set_text("50 %");
    button.on_pointer_event(event(qel_code_hover));
    // One hover sends both strings, label first, so the text is what remains in the line.
    EXPECT_EQ(status, (std::vector<std::string>{"Opacity", "50 %"})) << "the text replaces the label";
    EXPECT_TRUE(button.highlight);
    button.on_pointer_event(event(qel_code_release));
    // The highlight outlasts the release, unlike the plain button's hovered flag; the pointer
    // going elsewhere ends it.
    EXPECT_TRUE(button.highlight);
    button.on_pointer_event(event(qel_code_elsewhere));
    EXPECT_FALSE(button.highlight);
}

// Answers the questions of the toolkit in place of the operator and keeps what was asked.
class scripted_dialogs : public modal_dialogs {
public:
    file_dialog_answer choose_file(const file_dialog_request& request) override
    {
        // The request is kept before the prepared answer is returned, so a test can check the
        // wording as well as the outcome.
        files.push_back(request);
        return file;
    }
    text_entry_answer enter_text(const text_entry_request& request) override
    {
        entries.push_back(request);
        return entry;
    }
    int show_message_box(const message_box_request& request) override
    {
        boxes.push_back(request);
        return box;
    }

    // A default answer stands for a cancelled dialog; a test must set confirmed to have its path
    // used.
    file_dialog_answer file;
    text_entry_answer entry;
    // No is the starting answer, so a cancelled file dialog leaves the name alone until a test
    // chooses otherwise.
    int box = wxID_NO;
    std::vector<file_dialog_request> files;
    std::vector<text_entry_request> entries;
    std::vector<message_box_request> boxes;
};

TEST_F(button_test, a_file_name_button_asks_for_a_file_on_release_and_to_clear_when_cancelled)
{
    scripted_dialogs dialogs;
    qel_seam_filling<modal_dialogs> replacement(modal_dialogs_seam, &dialogs);
    qel_filenamebutton button("Patch files (*.qeldmxpatch)|*.qeldmxpatch");
    button.set_listener(qel_ptr<qel_widget>(listener.get()), 4);
    button.set_text("/shows/old.qeldmxpatch");

    // None of these codes may open the dialog. The double click is among them, although it is what
    // opens the editable button's dialog.
    for (int code : {qel_code_hover, qel_code_press, qel_code_double_click, qel_code_elsewhere}) {
        button.on_pointer_event(event(code));
    }
    EXPECT_TRUE(dialogs.files.empty());

    dialogs.file.confirmed = true;
    dialogs.file.path = "/shows/new.qeldmxpatch";
    listener->commands.clear();
    button.on_pointer_event(event(qel_code_release));
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_TRUE(dialogs.files[0].open);
    EXPECT_EQ(dialogs.files[0].message, "Choose a file of type  Patch files (*.qeldmxpatch)|*.qeldmxpatch");
    // The constructor's string serves unchanged as the filter and as the tail of the message.
    EXPECT_EQ(dialogs.files[0].wildcard, "Patch files (*.qeldmxpatch)|*.qeldmxpatch");
    // The dialog starts without a folder or file even though the button already holds a path.
    EXPECT_EQ(dialogs.files[0].default_folder, "");
    EXPECT_EQ(dialogs.files[0].default_file, "");
    EXPECT_EQ(button.text, "/shows/new.qeldmxpatch");
    // The release itself arrives first with code 1; code 9 follows to report the changed name. The
    // value stays 0 throughout, as the name is not part of it.
    EXPECT_EQ(listener->commands, (std::vector<command>{{4, 0, 0, 1}, {4, 0, 0, 9}}));
    EXPECT_TRUE(dialogs.boxes.empty());

    // Cancelled, then No: nothing changes and nobody hears of it.
    dialogs.file = file_dialog_answer();
    listener->commands.clear();
    button.on_pointer_event(event(qel_code_release));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Clear entry?");
    EXPECT_EQ(dialogs.boxes[0].title, "Clear entry?");
    // With No as the default button, pressing Enter by habit keeps the entry.
    EXPECT_EQ(dialogs.boxes[0].style, wxYES_NO | wxNO_DEFAULT);
    EXPECT_EQ(button.text, "/shows/new.qeldmxpatch");
    // The plain release is still passed on; what is missing is the 9 that reports a change.
    EXPECT_EQ(listener->commands, (std::vector<command>{{4, 0, 0, 1}}));

    // Closed otherwise counts as No; Yes empties the name and tells the listener.
    dialogs.box = wxID_CANCEL;
    button.on_pointer_event(event(qel_code_release));
    EXPECT_EQ(button.text, "/shows/new.qeldmxpatch");
    dialogs.box = wxID_YES;
    listener->commands.clear();
    button.on_pointer_event(event(qel_code_release));
    EXPECT_EQ(button.text, "");
    EXPECT_EQ(listener->commands, (std::vector<command>{{4, 0, 0, 1}, {4, 0, 0, 9}}));
}

TEST_F(button_test, an_editable_text_button_takes_a_new_text_on_double_click)
{
    scripted_dialogs dialogs;
    qel_seam_filling<modal_dialogs> replacement(modal_dialogs_seam, &dialogs);
    qel_editabletextbutton button;
    button.set_listener(qel_ptr<qel_widget>(listener.get()), 1);
    button.set_text("Curve 1");
    // A release is not enough here; the double click opens the entry dialog.
    button.on_pointer_event(event(qel_code_release));
    EXPECT_TRUE(dialogs.entries.empty());

    listener->commands.clear();
    // The scripted entry is still the default one, so this first double click plays the cancelled
    // case.
    button.on_pointer_event(event(qel_code_double_click));
    ASSERT_EQ(dialogs.entries.size(), 1u);
    EXPECT_EQ(dialogs.entries[0].message, "Please enter text");
    EXPECT_EQ(dialogs.entries[0].caption, "Change Text");
    EXPECT_EQ(dialogs.entries[0].default_text, "Curve 1");
    EXPECT_EQ(button.text, "Curve 1") << "a cancelled entry changes nothing";
    EXPECT_EQ(listener->commands, (std::vector<command>{{1, 0, 0, 2}}));

    dialogs.entry.confirmed = true;
    // FromUTF8 names the encoding; building the wxString from the bare bytes would depend on the
    // current locale. The button must give back the same UTF-8 bytes.
    dialogs.entry.text = wxString::FromUTF8("Sunset \xC3\xA9t\xC3\xA9");
    listener->commands.clear();
    button.on_pointer_event(event(qel_code_double_click));
    EXPECT_EQ(button.text, "Sunset \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(listener->commands, (std::vector<command>{{1, 0, 0, 2}, {1, 0, 0, 9}}));
}

TEST_F(button_test, the_forwarding_text_button_tells_the_value_as_passed)
{
    qel_internalvalueforwarding_textbutton button;
    button.set_listener(qel_ptr<qel_widget>(listener.get()), 6);
    button.set_value(1.5f);
    EXPECT_EQ(button.get_value(), 1.0f);
    // The listener gets the raw 1.5 while the button stores the clamped 1. Code 4 replaces the
    // usual on or off code, and there is no second command beside it.
    EXPECT_EQ(listener->commands, (std::vector<command>{{6, 1.5f, 0, 4}}));
}

// A listener that reads a transport state when it is told of a release.
class transport_reader : public qel_widget {
public:
    int type_id() const override { return 0; }
    void on_command(float, float, float, float code) override
    {
        if (code == qel_code_release) {
            // Sampling inside the notification is the point: reading the state after the event
            // would not show whether it changed before or after the listener was told.
            seen.push_back(read());
        }
    }
    // Must be assigned before the first release arrives, as calling an empty std::function throws.
    std::function<int()> read;
    std::vector<int> seen;
};

TEST_F(button_test, play_flips_before_the_listener_hears_the_release_and_pause_after)
{
    transport_reader reader;
    qel_playbutton play;
    qel_pausebutton pause;
    play.set_listener(qel_ptr<qel_widget>(&reader), 0);
    reader.read = [&] { return static_cast<int>(play.playing); };
    play.on_pointer_event(event(qel_code_press));
    play.on_pointer_event(event(qel_code_release));
    play.on_pointer_event(event(qel_code_press));
    play.on_pointer_event(event(qel_code_release));
    // Playing starts out false, so 1 on the first release means the flip had already happened;
    // flipping afterwards would give 0, 1.
    EXPECT_EQ(reader.seen, (std::vector<int>{1, 0}));
    EXPECT_FALSE(play.playing);

    reader.seen.clear();
    pause.set_listener(qel_ptr<qel_widget>(&reader), 0);
    reader.read = [&] { return static_cast<int>(pause.paused); };
    pause.on_pointer_event(event(qel_code_release));
    // The listener still reads the old 0, and the flag is set by the time the event returns.
    EXPECT_EQ(reader.seen, (std::vector<int>{0}));
    EXPECT_TRUE(pause.paused);

    // A value of exactly 1 (after clamping) flips the pause; others leave it.
    struct row {
        float set;
        bool paused;
    };
    // The rows build on each other, starting from paused: 0.5 leaves it, 1 clears it, 0 leaves it
    // cleared, 2 is clamped to 1 and sets it again, and 0.999 leaves it set.
    const row rows[] = {{0.5f, true}, {1.0f, false}, {0.0f, false}, {2.0f, true}, {0.999f, true}};
    for (const row& r : rows) {
        pause.set_value(r.set);
        EXPECT_EQ(static_cast<bool>(pause.paused), r.paused) << r.set;
    }
}

}  // namespace
