// The widget base and the registry's bookkeeping: values, ranges, remote values, named children,
// ids, pointer capture and delivery. No GL here: pick records are given
// directly, as a drawn frame would leave them.
#include "widgets/qel_widget.h"

#include "shell/frame_values.h"
#include "tests/support/log_capture.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <wx/translation.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// An OSC message built by the library, as the receive thread would get it.
class osc_message {
public:
    // Streams the arguments between the begin and end marks in the order given, then parses the
    // finished bytes back. With no arguments the message is empty, which the remote value test
    // also needs.
    template <class... Args>
    explicit osc_message(Args... args) : stream(buffer, sizeof buffer)
    {
        stream << osc::BeginMessage("/qel/test");
        (stream << ... << args);
        stream << osc::EndMessage;
        packet = std::make_unique<osc::ReceivedPacket>(stream.Data(), stream.Size());
        message = std::make_unique<osc::ReceivedMessage>(*packet);
    }
    // The reference is good as long as this object lives. Temporaries passed straight into a call
    // last until that call has returned.
    const osc::ReceivedMessage& get() const { return *message; }

private:
    // The order of these members matters: the stream is constructed on the buffer, and the packet
    // and message read the bytes it wrote, so the buffer comes first and is destroyed last.
    char buffer[256];
    osc::OutboundPacketStream stream;
    std::unique_ptr<osc::ReceivedPacket> packet;
    std::unique_ptr<osc::ReceivedMessage> message;
};

// Holds one registry and the widgets made through add(). Pointer tests first place widgets, which
// leaves pick records in the registry, and then send events that the registry delivers by those
// records.
class registry_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_width = 200;
        canvas_height = 100;
        registry = std::make_unique<qel_widgetregistry>();
    }
    void TearDown() override
    {
        // The widgets must go while the registry that keeps track of them still exists.
        widgets.clear();
        registry.reset();
    }

    widget_probe& add(int type = 0)
    {
        // The vector holds pointers, so the references handed out stay good when later calls make
        // it grow.
        widgets.push_back(std::make_unique<widget_probe>(type));
        return *widgets.back();
    }

    // Where the widget was drawn in the picking frame (pixels, y from the bottom).
    void place(widget_probe& w, float x1, float y1, float x2, float y2, double depth = 0.5)
    {
        w.screen_rect = qel_rect{x1, y1, x2, y2};
        registry->add_pick_record(qel_pick_record{w.screen_rect, depth, w.id});
    }

    // The canvas's mouse handler, with y from the top.
    void pointer(int button, int code, int x, int y_from_bottom)
    {
        // The registry expects y from the top and turns it round for the widgets: 20 from the
        // bottom of a canvas of 100 is passed as 80 and reaches the widget as 20.
        registry->dispatch_pointer_event(button, code, x, canvas_height - y_from_bottom);
    }

    void forget_codes()
    {
        // Clears what the probes recorded but not what the registry remembers of the last code
        // sent to them.
        for (auto& w : widgets) {
            w->codes.clear();
            w->calls.clear();
        }
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<std::unique_ptr<widget_probe>> widgets;
};

TEST_F(registry_test, a_new_widget_has_the_documented_defaults)
{
    widget_probe& w = add();
    EXPECT_EQ(w.x1, 0.0f);
    EXPECT_EQ(w.y1, 0.0f);
    EXPECT_EQ(w.x2, 1.0f);
    EXPECT_EQ(w.y2, 1.0f);
    EXPECT_EQ(w.get_value(), 0.0f);
    EXPECT_EQ(w.get_default_value(), 0.0f);
    // Starting from -1 shows that get_range really writes both ends.
    double lo = -1, hi = -1;
    w.get_range(lo, hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(w.enabled, 1);
    EXPECT_EQ(w.listener_index, -33);
    EXPECT_FALSE(w.has_address());
    EXPECT_EQ(w.get_value_in_range(), 0.0f);
    // The one count comes from being created while a registry exists; without one it is 0, as the
    // last test shows.
    EXPECT_EQ(w.get_strong_count(), 1);
}

TEST_F(registry_test, set_value_keeps_every_float_within_0_and_1)
{
    // Not a number compares false with everything, so a clamp made of plain comparisons can let it
    // through. The rule is that it becomes 0, while the infinities go to the nearer end.
    const struct {
        float in;
        double stored;
    } rows[] = {
        {0.25f, 0.25},
        {1.5f, 1.0},
        {-0.2f, 0.0},
        {std::numeric_limits<float>::quiet_NaN(), 0.0},
        {std::numeric_limits<float>::infinity(), 1.0},
        {-std::numeric_limits<float>::infinity(), 0.0},
    };
    widget_probe& w = add();
    for (const auto& row : rows) {
        w.set_value(row.in);
        EXPECT_EQ(w.value, row.stored) << row.in;
    }
    w.set_default_value(0.75f);
    // Moves the value away from the default first, so that the reset has something to bring back.
    w.set_value(0.1f);
    w.reset_value();
    EXPECT_FLOAT_EQ(w.get_value(), 0.75f);
}

TEST_F(registry_test, ranged_values_map_onto_0_to_1)
{
    widget_probe& w = add();
    w.set_range(10, 20);
    w.set_value_in_range(15);
    // (15 - 10) / (20 - 10) = 0.5. A value of 25 gives 1.5 and is held at 1.
    EXPECT_EQ(w.value, 0.5);
    EXPECT_EQ(w.get_value_in_range(), 15.0f);
    w.set_value_in_range(25);
    EXPECT_EQ(w.value, 1.0);
    // An empty range gives an infinite or undefined quotient, which the value rules absorb.
    w.set_range(3, 3);
    w.set_value_in_range(4);
    // (4 - 3) / 0 is infinite and ends at 1, whereas the next case, 0 / 0, is not a number and
    // ends at 0.
    EXPECT_EQ(w.value, 1.0);
    w.set_value_in_range(3);
    EXPECT_EQ(w.value, 0.0);
    w.set_range(0, 1e-300);
    w.set_value_in_range(1);
    // The quotient is 1e300, finite as a double but beyond the largest float, and it still has to
    // end at 1.
    EXPECT_EQ(w.value, 1.0);
}

TEST_F(registry_test, remote_values_set_the_value_and_tell_the_listener)
{
    widget_probe& listener = add();
    widget_probe& w = add();
    w.set_listener(qel_ptr<qel_widget>(&listener), 7);

    EXPECT_TRUE(w.receive_remote_value(osc_message().get(), ""));
    // A message without arguments counts as full on, like a bare trigger.
    EXPECT_EQ(w.value, 1.0);
    EXPECT_TRUE(listener.commands.empty()) << "no argument: the listener is not told";

    // Integers are accepted as well as floats. The listener hears its own index 7, the new value
    // and code 4, which sets a remote change apart from others.
    EXPECT_TRUE(w.receive_remote_value(osc_message(osc::int32(0)).get(), ""));
    EXPECT_EQ(w.value, 0.0);
    ASSERT_EQ(listener.commands.size(), 1u);
    EXPECT_EQ(listener.commands[0].index, 7.0f);
    EXPECT_EQ(listener.commands[0].value, 0.0f);
    EXPECT_EQ(listener.commands[0].code, 4.0f);

    // When the second parameter names a key, the message must begin with that key and the value is
    // the argument after it.
    EXPECT_TRUE(w.receive_remote_value(osc_message("x", 0.25f).get(), "x"));
    EXPECT_EQ(w.value, 0.25);
    EXPECT_EQ(listener.commands.back().value, 0.25f);

    EXPECT_TRUE(w.receive_remote_value(osc_message(3.0f).get(), ""));
    EXPECT_EQ(listener.commands.back().value, 1.0f) << "the listener hears the clamped value";

    const size_t told = listener.commands.size();
    // Puts a value in place that a wrongly accepted message would overwrite. The count was taken
    // before this line, so the test also shows that set_value itself tells no listener.
    w.set_value(0.5f);
    EXPECT_FALSE(w.receive_remote_value(osc_message("text").get(), ""));
    EXPECT_FALSE(w.receive_remote_value(osc_message("x").get(), "x")) << "the value argument is missing";
    EXPECT_EQ(w.value, 0.5);
    EXPECT_EQ(listener.commands.size(), told);
}

TEST_F(registry_test, named_children_are_found_by_the_label_before_its_colon)
{
    widget_probe& panel = add();
    widget_probe& child = add();
    widget_probe& other = add();
    // What follows the colon is not part of the name, so the complete label finds nothing below
    // while "speed" does.
    panel.add_named_child("speed:fader of the speed", qel_ptr<qel_widget>(&child));
    panel.add_named_child("speed2", qel_ptr<qel_widget>(&other));
    EXPECT_EQ(panel.find_named_child("speed").get(), &child);
    EXPECT_EQ(panel.find_named_child("speed:fader of the speed").get(), nullptr);
    EXPECT_EQ(panel.find_named_child("SPEED").get(), &child) << "addresses are written in lower case";
    // Names must match in full: a shorter beginning finds nothing, and "speed2" is not mistaken
    // for "speed".
    EXPECT_EQ(panel.find_named_child("spee").get(), nullptr);
    EXPECT_EQ(panel.find_named_child("speed2").get(), &other);
    EXPECT_EQ(child.get_parent().get(), &panel);
    EXPECT_EQ(panel.get_named_child(1).get(), &other);
    // An index past the end or below 0 gives an empty pointer instead of reading outside the list.
    EXPECT_EQ(panel.get_named_child(2).get(), nullptr);
    EXPECT_EQ(panel.get_named_child(-1).get(), nullptr);
}

// A translation catalogue held in memory: one entry, "Speed" -> "Tempo".
class memory_catalogue : public wxTranslationsLoader {
public:
    // Builds the binary catalogue by hand: a header of seven 4-byte words, a table for the
    // originals, one for the translations, then the texts. Both tables hold a length and an offset
    // per entry, 8 bytes. With two entries they begin at 28 and 44, and the texts at 60.
    memory_catalogue()
    {
        const std::vector<std::pair<std::string, std::string>> entries = {
            {"", "Content-Type: text/plain; charset=UTF-8\n"}, {"Speed", "Tempo"}};
        auto word = [this](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
        const uint32_t n = static_cast<uint32_t>(entries.size());
        const uint32_t originals = 28, translations = originals + 8 * n;
        uint32_t text = translations + 8 * n;
        word(0x950412de);
        word(0);
        word(n);
        word(originals);
        word(translations);
        word(0);
        word(0);
        std::string strings;
        // The first pass writes the table of originals and the second that of translations. The
        // texts are gathered apart and appended last, because both tables must stand before them.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& entry : entries) {
                const std::string& s = pass == 0 ? entry.first : entry.second;
                word(static_cast<uint32_t>(s.size()));
                word(text);
                // The offset also steps over the closing zero byte, which the stored length leaves
                // out.
                text += static_cast<uint32_t>(s.size()) + 1;
                strings += s;
                strings += '\0';
            }
        }
        data += strings;
    }
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
    {
        // The buffer is borrowed, not copied, so data has to stay alive and unchanged while the
        // catalogue is read from it.
        return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateNonOwned(data.data(), data.size()), domain);
    }
    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString list;
        list.Add("de");
        return list;
    }

private:
    std::string data;
};

TEST_F(registry_test, labels_are_translated_except_for_buttons_sliders_and_choices)
{
    widget_probe panel(23);
    widget_probe slider(3);
    panel.set_label("Speed");
    EXPECT_EQ(panel.get_label(), "Speed") << "no catalogue installed";
    auto* translations = new wxTranslations;
    // The loader has to be set before AddCatalog, which asks it for the catalogue. The
    // translations object takes over the loader, and wxTranslations::Set takes over the
    // translations, so neither is deleted here.
    translations->SetLoader(new memory_catalogue);
    translations->SetLanguage("de");
    ASSERT_TRUE(translations->AddCatalog("internat"));
    wxTranslations::Set(translations);
    // Set once more now that a catalogue is in place; the first call had nothing to translate
    // with.
    panel.set_label("Speed");
    slider.set_label("Speed");
    EXPECT_EQ(panel.get_label(), "Tempo");
    EXPECT_EQ(slider.get_label(), "Speed");
    for (int type : {1, 2, 12}) {
        widget_probe w(type);
        w.set_label("Speed");
        EXPECT_EQ(w.get_label(), "Speed") << type;
    }
    // The translations are global to the program. Clearing them deletes the catalogue and keeps it
    // from translating labels in later tests.
    wxTranslations::Set(nullptr);
}

TEST_F(registry_test, a_dropped_file_goes_to_the_drop_delegate)
{
    struct taker : widget_probe {
        bool drop_file(const std::string& name) override
        {
            taken = name;
            return true;
        }
        std::string taken;
    };
    // Kept outside the widgets list so that the test can delete it while w still refers to it.
    auto delegate = std::make_unique<taker>();
    widget_probe& w = add();
    EXPECT_FALSE(w.drop_file("a.mov"));
    w.set_drop_delegate(qel_ptr<qel_widget>(delegate.get()));
    EXPECT_TRUE(w.drop_file("a.mov"));
    EXPECT_EQ(delegate->taken, "a.mov");
    delegate.reset();
    // The pointer to the delegate empties when the delegate is deleted, so the drop is refused as
    // it was before one was set.
    EXPECT_FALSE(w.drop_file("b.mov"));
}

TEST_F(registry_test, ids_are_dense_and_the_last_freed_comes_back_first)
{
    auto first = std::make_unique<widget_probe>();
    auto second = std::make_unique<widget_probe>();
    EXPECT_EQ(first->id, 0u);
    EXPECT_EQ(second->id, 1u);
    qel_ptr<qel_widget> tracked(first.get());
    first.reset();
    // A qel_ptr does not keep a widget alive that its owner deletes; it turns empty instead.
    EXPECT_EQ(tracked.get(), nullptr);
    // The inner catch checks the text and throws again, because EXPECT_THROW can check the type
    // but not the content.
    EXPECT_THROW(
        {
            try {
                registry->widget_by_id(0);
            } catch (const char* text) {
                EXPECT_STREQ(text, "access non-existing widget");
                throw;
            }
        },
        const char*);
    auto third = std::make_unique<widget_probe>();
    EXPECT_EQ(third->id, 0u);
    EXPECT_EQ(registry->widget_by_id(1).get(), second.get());
    // Counts the living widgets, not the ids ever handed out: three were created and one is gone.
    EXPECT_EQ(registry->widget_count(), 2u);
}

// The main window draws its interface again only when the fingerprint moves: every base field a
// widget shows must move it, and nothing else may.
TEST_F(registry_test, the_fingerprint_follows_what_widgets_show_of_themselves)
{
    widget_probe& a = add();
    widget_probe& b = add();
    b.set_label("b");
    uint64_t last = registry->state_fingerprint();
    EXPECT_EQ(registry->state_fingerprint(), last);
    // These run in order, and later rows build on earlier ones: changing letter 39 needs the label
    // of 40 letters set just before. Edits in place keep the length, so a fingerprint made of
    // length or address alone would miss them. A value that is not a number must still give a
    // steady fingerprint, although it never equals itself.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"value", [&] { a.set_value(0.5f); }},
        {"left edge", [&] { a.x1 = 0.25f; }},
        {"bottom edge", [&] { b.y1 = -1.0f; }},
        {"right edge", [&] { a.x2 = 2.0f; }},
        {"top edge", [&] { b.y2 = 3.0f; }},
        {"label", [&] { b.set_label("c"); }},
        {"a long label", [&] { b.set_label(std::string(40, 'x')); }},
        {"one letter of it, in place", [&] { b.label[39] = 'y'; }},
        {"a label of 15 letters", [&] { b.set_label(std::string(15, 'p')); }},
        {"its last letter, in place", [&] { b.label[14] = 'q'; }},
        {"its ninth letter, in place", [&] { b.label[8] = 'r'; }},
        {"its first letter, in place", [&] { b.label[0] = 's'; }},
        {"cut to three letters in place", [&] { b.label.resize(3); }},
        {"the third of them, in place", [&] { b.label[2] = 't'; }},
        {"a short label in a string of its own", [&] { b.label = std::string("s") + "pt"; b.label[2] = 'u'; }},
        {"value not a number (and then no change)", [&] { a.value = std::nan(""); }},
        {"enabled", [&] { a.enabled = 0; }},
        {"pressed", [&] { b.pressed = 1; }},
        {"on", [&] { b.on = 1; }},
        {"a new widget", [&] { add(); }},
        {"a widget gone", [&] { widgets.pop_back(); }},
        {"a widget made a root", [&] { a.bring_to_front(); }},
        {"the same value again, then another", [&] { a.set_value(0.5f); a.set_value(0.75f); }},
    };
    for (const auto& [what, change] : changes) {
        change();
        // Taken once per change and then again below, since a fingerprint that moved by itself
        // would make the window redraw without need.
        const uint64_t now = registry->state_fingerprint();
        EXPECT_NE(now, last) << what;
        last = now;
        EXPECT_EQ(registry->state_fingerprint(), last) << "unchanged after " << what;
    }
    // The last change left a at 0.75, so writing the same value again must not look like a change.
    a.set_value(0.75f);
    a.set_label("");
    EXPECT_EQ(registry->state_fingerprint(), last) << "setting what is there already";
}

TEST_F(registry_test, press_drag_outside_and_release_reach_the_target_and_tell_the_others_once)
{
    widget_probe& a = add();
    widget_probe& b = add();
    widget_probe& c = add();
    place(a, 10, 10, 50, 50);
    place(b, 60, 10, 90, 50);
    place(c, 100, 10, 140, 50);

    pointer(0, 0, 20, 20);
    // The press captures a, which is why the movements below reach it although they lie outside
    // its rectangle.
    EXPECT_EQ(registry->captured.get(), &a);
    EXPECT_EQ(a.pressed, 1);
    EXPECT_EQ(a.last_event.x, 20);
    EXPECT_EQ(a.last_event.y, 20);
    EXPECT_EQ(a.last_event.button, 0);
    EXPECT_EQ(a.last_event.target_rect.x2, 50.0f);

    pointer(-1, -1, 180, 90);  // outside every widget
    pointer(-1, -1, 190, 95);
    pointer(0, 1, 195, 95);
    EXPECT_EQ(registry->captured.get(), nullptr);
    EXPECT_EQ(a.pressed, 0);

    EXPECT_EQ(a.codes, (std::vector<int>{0, -1, -1, 1}));
    // The widgets that are not the target hear 5 for the press and 3 afterwards. Two drags and a
    // release follow the press, yet the 3 arrives once, because a code equal to the last one is
    // not repeated to them.
    EXPECT_EQ(b.codes, (std::vector<int>{5, 3}));
    EXPECT_EQ(c.codes, (std::vector<int>{5, 3}));
    // The probe's press call comes before the event itself, and its release call after the last
    // one.
    EXPECT_EQ(a.calls.front(), "press");
    EXPECT_EQ(a.calls[1], "event 0");
    EXPECT_EQ(a.calls.back(), "release");

    // Without a capture, a motion that hits nothing is dropped.
    forget_codes();
    pointer(-1, -2, 195, 95);
    EXPECT_TRUE(a.codes.empty());
    EXPECT_TRUE(b.codes.empty());
}

TEST_F(registry_test, the_right_button_leaves_the_capture_alone)
{
    widget_probe& a = add();
    widget_probe& b = add();
    place(a, 10, 10, 50, 50);
    place(b, 60, 10, 90, 50);
    // Nothing is captured yet, so the right press goes to the widget under the pointer, b.
    pointer(2, 6, 70, 20);
    EXPECT_EQ(registry->captured.get(), nullptr);
    pointer(0, 0, 20, 20);
    // The pointer is over b again, but a now holds the capture, so both right-button events go to
    // a.
    pointer(2, 6, 70, 20);
    pointer(2, 7, 70, 20);
    EXPECT_EQ(registry->captured.get(), &a);
    // a heard nothing of that first press because a new widget counts as already told 3, and the
    // same code is not sent again.
    EXPECT_EQ(a.codes, (std::vector<int>{0, 6, 7})) << "b was the target of the first right press";
    // The 6 is its own right press and the 5 comes from the left press on a. The two right-button
    // events that follow bring a single 3.
    EXPECT_EQ(b.codes, (std::vector<int>{6, 5, 3}));
}

TEST_F(registry_test, creating_a_widget_ends_the_capture_and_a_new_widget_starts_as_told)
{
    widget_probe& a = add();
    widget_probe& b = add();
    place(a, 10, 10, 50, 50);
    place(b, 60, 10, 90, 50);
    pointer(0, 0, 20, 20);
    ASSERT_EQ(registry->captured.get(), &a);
    widget_probe& late = add();
    EXPECT_EQ(registry->captured.get(), nullptr);
    // The registry records 3 for the newcomer without delivering it, so the hover below, which
    // tells the others 3, leaves it silent. The first thing it hears is the 5 of a press
    // elsewhere.
    EXPECT_EQ(registry->last_code_of(&late), 3);
    pointer(-1, -2, 70, 20);  // hovers b
    EXPECT_TRUE(late.codes.empty());
    EXPECT_EQ(b.codes.back(), -2);
    pointer(0, 0, 70, 20);
    EXPECT_EQ(late.codes, (std::vector<int>{5}));
}

TEST_F(registry_test, the_nearest_pick_wins_and_equal_depths_keep_their_order)
{
    widget_probe& back = add();
    widget_probe& front = add();
    widget_probe& twin = add();
    place(back, 0, 0, 100, 100, 0.6);
    place(front, 0, 0, 100, 100, 0.4);
    place(twin, 100, 100, 0, 0, 0.4);  // corners reversed
    // A smaller depth is nearer. front and twin tie at 0.4 and stay in the order they were
    // recorded, and the reversed corners of twin do not keep it from being hit.
    EXPECT_EQ(registry->pick_widgets_at(50, 50), (std::vector<uint32_t>{front.id, twin.id, back.id}));
    EXPECT_EQ(registry->pick_widgets_at(100, 100).size(), 3u) << "edges count";
    EXPECT_TRUE(registry->pick_widgets_at(101, 50).empty());
}

TEST_F(registry_test, the_tooltip_names_the_control_under_the_pointer)
{
    // A panel holding a named button, a field whose unnamed step button reports to it, and an
    // unnamed decoration that reports to nothing.
    widget_probe& panel = add(23);
    widget_probe& button = add(1);
    widget_probe& field = add(28);
    widget_probe& step = add(1);
    widget_probe& decoration = add(1);
    // Written straight into the field, which bypasses set_label and any translation it would make.
    panel.label = "Layer panel";
    button.label = "Trigger";
    field.label = "Pen size";
    step.set_listener(qel_ptr<qel_widget>(&field), 0);
    // The panel lies deepest, so its name is what remains when nothing nearer can supply one.
    place(panel, 0, 0, 200, 100, 0.6);
    place(button, 10, 10, 30, 30, 0.4);
    place(field, 40, 10, 80, 30, 0.4);
    place(step, 82, 10, 92, 30, 0.3);
    place(decoration, 100, 10, 120, 30, 0.3);
    const struct {
        float x, y;
        const char* tooltip;
    } cases[] = {
        {20, 20, "Trigger"},       // its own name
        {60, 20, "Pen size"},      // the field itself
        {85, 20, "Pen size"},      // a part goes by the name of the control it reports to
        {110, 20, "Layer panel"},  // nothing of its own: what lies under it
        {150, 80, "Layer panel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry->tooltip_at(c.x, c.y), c.tooltip) << c.x << ", " << c.y;
    }
    EXPECT_EQ(registry->tooltip_at(300, 50), "") << "nothing there";
}

TEST_F(registry_test, the_hovered_widget_is_the_one_beneath_a_dragged_item)
{
    // The types matter here: from 52 on, a captured widget is taken to travel with the pointer, so
    // the first pick is skipped. The pivot is 53, the slider 3.
    widget_probe& slider = add(3);
    widget_probe& pivot = add(53);
    widget_probe& panel = add(23);
    place(slider, 0, 0, 40, 40, 0.3);
    place(pivot, 50, 50, 60, 60, 0.2);
    place(panel, 0, 0, 200, 100, 0.5);

    pointer(0, 0, 10, 10);  // captures the slider
    pointer(-1, -1, 55, 55);
    EXPECT_EQ(registry->hovered.get(), &pivot) << "below 52: the first pick";
    pointer(-1, -1, 10, 10);
    // At 10, 10 the slider is the first pick, nearer than the panel at 0.5. The panel behind it is
    // not taken in its place.
    EXPECT_EQ(registry->hovered.get(), nullptr) << "the captured widget itself is no hover target";
    pointer(0, 1, 10, 10);

    pointer(0, 0, 55, 55);  // captures the pivot, drawn under the pointer while dragged
    pointer(-1, -1, 55, 55);
    EXPECT_EQ(registry->hovered.get(), &panel) << "52 and above: the second pick";
    // The pick records do not move with the drag, so the panel is the single pick here. It stands
    // first, the place that is skipped.
    pointer(-1, -1, 150, 80);
    EXPECT_EQ(registry->hovered.get(), nullptr) << "52 and above with one pick: none";
}

TEST_F(registry_test, handlers_may_create_and_delete_widgets_during_delivery)
{
    widget_probe& a = add();
    // Created between a and c and owned here, so that a's handler can delete it in the middle of a
    // delivery.
    auto victim = std::make_unique<widget_probe>();
    widget_probe& c = add();
    place(a, 10, 10, 50, 50);
    bool victim_called = false;
    victim->on_event = [&](const qel_pointer_event&) { victim_called = true; };
    std::vector<std::unique_ptr<widget_probe>> born;
    a.on_event = [&](const qel_pointer_event& e) {
        if (e.code == 0) {
            // One widget goes and fifty arrive while the registry is still delivering, so freed
            // ids can be taken again and its lists can grow. The walk must neither reach the
            // deleted widget nor carry on into the new ones.
            victim.reset();
            for (int i = 0; i < 50; ++i) {
                born.push_back(std::make_unique<widget_probe>());
            }
        }
    };
    pointer(0, 0, 20, 20);
    EXPECT_FALSE(victim_called);
    EXPECT_EQ(c.codes, (std::vector<int>{5}));
    for (const auto& w : born) {
        EXPECT_TRUE(w->codes.empty());
    }
    // The handler's new widgets ended the capture that the press had begun.
    EXPECT_EQ(registry->captured.get(), nullptr);
    born.clear();
}

TEST_F(registry_test, a_throwing_handler_is_logged_and_the_others_still_hear_the_event)
{
    log_capture log;
    widget_probe& a = add();
    widget_probe& b = add();
    widget_probe& c = add();
    place(b, 10, 10, 50, 50);
    // a is a bystander and throws a text; b is the target and throws a number. Neither may keep c
    // from hearing the event.
    a.on_event = [](const qel_pointer_event&) { throw "Null pointer"; };
    b.on_event = [](const qel_pointer_event&) { throw 42; };
    pointer(0, 0, 20, 20);
    EXPECT_EQ(c.codes, (std::vector<int>{5}));
    const auto lines = log.texts(wxLOG_Status);
    ASSERT_EQ(lines.size(), 2u);
    // A thrown text is copied into the log line. Anything else has no text to show and gets a
    // fixed line.
    EXPECT_EQ(lines[0], ".\\qel_widgetregistry.cpp(378): Null pointer");
    EXPECT_EQ(lines[1], "exception at qel_widgetreg 378");
    // The code counts as told even though the handler threw, so it is not sent again on that
    // account.
    EXPECT_EQ(registry->last_code_of(&a), 5);
}

TEST_F(registry_test, the_frame_rate_is_measured_over_the_last_50_frames)
{
    EXPECT_EQ(registry->measured_fps(), 0.0f);
    EXPECT_FALSE(registry->record_frame_time(1000));
    EXPECT_EQ(registry->measured_fps(), 0.0f) << "one frame has no span";
    bool due = false;
    // Frames 40 ms apart. With the one at 1000, i = 49 is the 50th frame, the first at which a
    // full ring is reported.
    for (int i = 1; i < 60; ++i) {
        due = registry->record_frame_time(1000 + 40 * i);
        if (i == 48) {
            EXPECT_FALSE(due);
        }
        if (i == 49) {
            EXPECT_TRUE(due);
        }
    }
    EXPECT_TRUE(due) << "the ring stays at 50";
    // 50 frames span 49 intervals, 1960 ms, which gives 25 a second. Dividing the 50 frames by
    // that span would give about 25.5.
    EXPECT_FLOAT_EQ(registry->measured_fps(), 25.0f);
}

TEST_F(registry_test, clear_deletes_the_roots_last_first)
{
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        // Created without an owner here: bring_to_front makes each a root, and clear() deletes the
        // roots.
        auto* w = new widget_probe;
        w->on_destroy = [&order, i] { order.push_back(i); };
        w->bring_to_front();
    }
    registry->clear();
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(registry->root_widgets().empty());
}

TEST(widget_without_registry, stays_untracked)
{
    widget_probe w;
    // With no registry to take hold of it, the widget starts with no strong reference at all.
    EXPECT_EQ(w.get_strong_count(), 0);
}

}  // namespace
