// Remote addresses: the fixed manager addresses, the token grammar through tracks, layers, clips,
// preloads, the playlist and keystone elements, the registry's address map, and the reverse
// direction, on a small scene of real managers.
#include "widgets/qel_remote_address.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_layermanager.h"
#include "compositing/qel_render.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/singleton.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_widgetregistry.h"

#include "tests/support/gl_test_context.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "compositing/compositing_addresses.h"
#include "show/show_addresses.h"
#include "show/show_seams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives the bare, unowned pointer so that the tests compare identity; null means that the path
// names nothing. The resolver reference is held until the path has been resolved.
qel_widget* resolved(const std::string& path)
{
    singleton_ref<qel_pathresolver> resolver;
    return resolve_widget_path(path).get();
}

std::string id_text(const qel_widget* widget)
{
    char text[16];
    // Pads with zeros to at least six digits, so id 42 reads "000042"; a longer id keeps its
    // digits, and ten of them still fit the buffer.
    std::snprintf(text, sizeof text, "%.6u", widget->id);
    return text;
}

struct address_case {
    std::string path;
    qel_widget* expected;
};

void expect_cases(const std::vector<address_case>& cases)
{
    for (const address_case& c : cases) {
        // Starts at null, so after an exception the row is still compared; a row that expects null
        // then fails through the no-throw check alone. The loop goes on to the next row either
        // way.
        qel_widget* found = nullptr;
        EXPECT_NO_THROW(found = resolved(c.path)) << c.path;
        EXPECT_EQ(found, c.expected) << c.path;
    }
}

// A colour picker as the grammar sees one: type 35 with named channel controls.
class picker_probe : public widget_probe, public qel_color_channels {
public:
    picker_probe() : widget_probe(35) {}
    // Compares names exactly, so "Red" finds nothing, unlike the search for named children, which
    // ignores case. The pointers lead to members of the picker and are valid as long as it lives.
    qel_ptr<qel_widget> find_channel(const std::string& name) override
    {
        if (name == "red") {
            return qel_ptr<qel_widget>(&red);
        }
        if (name == "hue") {
            return qel_ptr<qel_widget>(&hue);
        }
        return qel_ptr<qel_widget>();
    }
    widget_probe red;
    widget_probe hue;
};

// The roots of the whole program, and editors that hold a keystone editor.
struct every_root : qel_address_roots {
    compositing_address_roots compositing;
    show_address_roots show;
    keystone_address_roots keystone;
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override
    {
        // The first group that knows the path ends the search, so the order matters if two groups
        // should know the same one.
        return compositing.find_fixed(path, found) || show.find_fixed(path, found) || keystone.find_fixed(path, found);
    }
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override
    {
        // The three share one token reader by reference: tokens read by a group that then declines
        // would be missing for the next group.
        return compositing.resolve_root(root, rest, found) || show.resolve_root(root, rest, found) ||
               keystone.resolve_root(root, rest, found);
    }
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override
    {
        // Only the compositing roots are asked for the way back from a widget to its path; the
        // show and keystone roots take no part.
        return compositing.owned_widget_path(owner, widget);
    }
};

struct keystone_editors : qel_keystone_editing {
    // The caller gets ownership of a new editor at each call; this object keeps none.
    std::unique_ptr<qel_widget> make_keystone_editor() override { return std::make_unique<qel_keystone2>(); }
    bool route_keys_to_keystone(bool) override { return true; }
};

// Two tracks; track 1 shows clip_a in slot 2, track 2 an empty layer in slot 1 and is active;
// three preload places; two keystone elements and a soft edge; named controls here and there.
class remote_address_scene : public ::testing::Test {
protected:
    every_root roots;
    // Declared after the roots it points to, so it is destroyed before them. It is filled while
    // the fixture is constructed, which is before SetUp builds the managers.
    qel_seam_filling<qel_address_roots> roots_in_seam{address_roots_seam, &roots};
    keystone_editors keystone;
    qel_seam_filling<qel_keystone_editing> keystone_in_seam{keystone_editing_seam, &keystone};
    void SetUp() override
    {
        // The registry is made before the managers and widgets below and dropped after them in
        // TearDown, so they are built and destroyed while it exists.
        registry = std::make_unique<qel_widgetregistry>();
        tracks = std::make_unique<qel_trackmanager>();
        layers = std::make_unique<qel_layermanager>();
        set = std::make_unique<qel_set>();
        editor = std::make_unique<qel_editor>();
        // The two tracks come with the managers, none is added here. A failed assertion leaves
        // SetUp, so the pointers below are not taken from missing tracks.
        ASSERT_EQ(tracks->get_track_count(), 2);
        track1 = tracks->get_track(0).get();
        track2 = tracks->get_track(1).get();

        clip_a = std::make_unique<qel_clip>();
        // Indexes here count from 0 and addresses from 1: track 0, layer 1 is
        // "/qel/track/1/layer/2". Slot 0 of this track stays empty, which the tests use as a
        // missing layer.
        layer_a = tracks->add_clip_as_layer(0, 1, qel_ptr<qel_clip>(clip_a.get())).get();
        // The empty pointer makes a layer without a clip, for the addresses that ask for "clip"
        // where there is none.
        layer_b = tracks->add_clip_as_layer(1, 0, qel_ptr<qel_clip>()).get();
        ASSERT_NE(layer_a, nullptr);
        ASSERT_NE(layer_b, nullptr);

        // Tracks, layers and clips bring their own named controls.
        speed = &clip_a->speed;
        opacity = &layer_a->opacity;
        fader = &track1->fader;
        go_to_start = &editor->playlist->start_button;
        editor_x = named(editor.get(), "x");

        for (int i = 0; i < 3; ++i) {
            places.push_back(std::make_unique<qel_clip>());
            // The bank gets bare pointers while "places" owns the clips. The vector holds
            // unique_ptr, so its growth does not move a clip that was already handed out.
            editor->preload_bank.place_clips.emplace_back(places.back().get());
        }
        place3_x = named(places[2].get(), "x");

        // This local hides the fixture member of the same name, which fills the seam the editor is
        // made through.
        qel_keystone2* keystone = editor_keystone(*editor);
        ASSERT_NE(keystone, nullptr);
        // Drops what the editor starts with, so that the element numbers in the addresses depend
        // on the three calls below alone.
        keystone->clear_elements();
        keystone->create_element("Keystone");
        keystone->create_element("Softedge");
        keystone->create_element("Keystone");
        ASSERT_EQ(keystone->elements.size(), 3u);
        element1 = keystone->elements[0].get();
        // Addresses count the kinds apart: the soft edge in the middle of the list is
        // "softedge/1", and the third entry is "element/2".
        softedge1 = keystone->elements[1].get();
        element2 = keystone->elements[2].get();
        xposition = &element1->pivots[0]->xposition;

        // Known through its own address alone: it has no parent and no place in the grammar, so
        // the address map has to find it.
        beat = probe();
        beat->set_address("/qel/beatbutton");
    }

    void TearDown() override
    {
        // The probes and clips go before the editor, layers and tracks that refer to them, and the
        // registry goes last. This also runs when an assertion ended SetUp early, where resetting
        // an empty pointer does nothing.
        children.clear();
        places.clear();
        clip_a.reset();
        editor.reset();
        set.reset();
        layers.reset();
        tracks.reset();
        registry.reset();
    }

    widget_probe* probe()
    {
        // Each probe has its own allocation, so the returned pointer stays valid when the vector
        // grows, until TearDown clears it.
        children.push_back(std::make_unique<widget_probe>());
        return children.back().get();
    }

    widget_probe* named(qel_widget* parent, const std::string& name)
    {
        widget_probe* child = probe();
        // The parent gets a pointer to a probe that "children" owns; the name is what an address
        // token is compared with.
        parent->add_named_child(name, qel_ptr<qel_widget>(child));
        return child;
    }

    // Declared before the settings, so the folder exists when they are made and is removed after
    // they are gone.
    temp_folder folder{"remote_address"};
    // The settings live as long as the scene, as in the program (each reference taken meanwhile
    // shares them instead of reading and saving the file again).
    singleton_ref<qel_config> settings_hold;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_trackmanager> tracks;
    std::unique_ptr<qel_layermanager> layers;
    std::unique_ptr<qel_set> set;
    std::unique_ptr<qel_editor> editor;
    std::unique_ptr<qel_clip> clip_a;
    std::vector<std::unique_ptr<qel_clip>> places;
    std::vector<std::unique_ptr<widget_probe>> children;

    // Borrowed pointers into the objects owned above. SetUp fills them, and they are stale once
    // TearDown has run.
    qel_track* track1 = nullptr;
    qel_track* track2 = nullptr;
    qel_layer* layer_a = nullptr;
    qel_layer* layer_b = nullptr;
    qel_keystone2element* element1 = nullptr;
    qel_keystone2element* element2 = nullptr;
    qel_keystone2element* softedge1 = nullptr;
    qel_widget* speed = nullptr;
    qel_widget* opacity = nullptr;
    qel_widget* fader = nullptr;
    qel_widget* go_to_start = nullptr;
    widget_probe* editor_x = nullptr;
    widget_probe* place3_x = nullptr;
    qel_widget* xposition = nullptr;
    widget_probe* beat = nullptr;
};

TEST_F(remote_address_scene, fixed_addresses_and_the_address_map)
{
    // Fixed addresses are compared as a whole, so the trailing slash makes "/qel/editor/" miss,
    // while "/qel/track/1/" below is fine because tokens drop empty parts. Tokens such as "qel"
    // and "track" must match in case.
    expect_cases({
        {"/qel/editor", editor.get()},
        {"/qel/trackmanager", tracks.get()},
        {"/qel/layermanager", layers.get()},
        {"/qel/set", set.get()},
        // No renderer in this scene.
        {"/qel/render", nullptr},
        // Not a fixed address, and "editor" is no grammar token: the map decides.
        {"/qel/editor/", nullptr},
        {"/qel/beatbutton", beat},
        {"/qel/unknown", nullptr},
        {"/qel/Track/1", nullptr},
        {"", nullptr},
        {"/", nullptr},
        {"///", nullptr},
        {"qel", nullptr},
        {"/qel", nullptr},
        {"/QEL/track/1", nullptr},
        {"/other/track/1", nullptr},
    });
}

TEST_F(remote_address_scene, tracks_layers_and_clips)
{
    // Without this check a missing effect would go unnoticed: the row for "effect/1" would compare
    // null with null and pass.
    ASSERT_NE(clip_a->get_effect(0).get(), nullptr);
    // A missing number, "active" and 0 all become index -1, which stands for the active one; -1
    // becomes -2 and is out of range. After a found layer or clip, a further token that names no
    // control, such as "media", still gives that layer or clip, but "Volume" on a track gives
    // nothing.
    expect_cases({
        {"/qel/track", track2},
        {"/qel/track/0", track2},
        {"/qel/track/active", track2},
        {"//qel//track//1", track1},
        {"/qel/track/1/", track1},
        {"/qel/track/2", track2},
        {"/qel/track/1/Fader", fader},
        {"/qel/track/1/Volume", nullptr},
        {"/qel/track/2/layer/active", layer_b},
        {"/qel/track/active/layer/active", layer_b},
        {"/qel/track/1/layer", layer_a},  // a missing number means the active layer
        {"/qel/track/1/layer/2", layer_a},
        {"/qel/track/1/layer/2/aspectratio", layer_a},
        {"/qel/track/1/layer/2/Opacity", opacity},
        {"/qel/track/1/layer/2/clip", clip_a.get()},
        {"/qel/track/1/layer/2/clip/media", clip_a.get()},
        {"/qel/track/1/layer/2/clip/Speed", speed},
        {"/qel/track/1/layer/2/clip/Speed/more", speed},
        // The effect choices of the clip's settings panel; the pass-through has no controls.
        {"/qel/track/1/layer/2/clip/effect/1/param/3", nullptr},
        {"/qel/track/1/layer/2/clip/effect/1/color/1/hue", nullptr},
        {"/qel/track/1/layer/2/clip/effect/1", clip_a->get_effect(0).get()},
        {"/qel/track/1/layer/2/clip/effect", nullptr},
        // Out of range and malformed.
        {"/qel/track/3", nullptr},
        {"/qel/track/-1", nullptr},
        {"/qel/track/99999999999999999999", nullptr},
        {"/qel/track/3/layer/1", nullptr},
        {"/qel/track/1/layer/1", nullptr},
        {"/qel/track/1/layer/1/clip", nullptr},
        {"/qel/track/1/layer/9", nullptr},
        {"/qel/track/1/layer/-2/Opacity", nullptr},
        {"/qel/track/2/layer/1/clip", nullptr},  // a layer without a clip
        {"/qel/track/2/layer/1/clip/Speed", nullptr},
    });
}

TEST_F(remote_address_scene, fixture_addresses_count_four_layers_to_a_track)
{
    tracks->set_active_track(track1);
    // The number less one is split by four: 2 gives 1, so track index 0 and layer index 1; 5 gives
    // 4, so track 1, layer 0; 9 gives 8, so track 2, which is missing. Here 0 or a word does not
    // mean the active layer, it names nothing.
    expect_cases({
        {"/qel/fixture/2", layer_a},
        {"/qel/fixture/2/Opacity", opacity},
        {"/qel/fixture/2/clip/Speed", speed},
        {"/qel/fixture/5", layer_b},
        {"/qel/fixture", nullptr},
        {"/qel/fixture/0", nullptr},
        {"/qel/fixture/-3", nullptr},
        {"/qel/fixture/x", nullptr},
        {"/qel/fixture/9", nullptr},  // a third track does not exist
        {"/qel/fixture/99999999999", nullptr},
    });
    // Addresses of layers that exist create nothing and activate no track.
    EXPECT_EQ(tracks->get_active_track_index(), 0);
}

TEST_F(remote_address_scene, a_fixture_address_creates_the_missing_layer_on_its_track)
{
    // 6 is the second layer of the second track.
    ASSERT_EQ(track2->get_layer(1).get(), nullptr);
    // Makes the other track active first, so that the check below can tell that creating the layer
    // activated its track.
    tracks->set_active_track(track1);
    qel_widget* made = resolved("/qel/fixture/6");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, track2->get_layer(1).get());
    EXPECT_EQ(tracks->get_active_track_index(), 1);
    // A repeated address has to find the layer made by the first one instead of creating another.
    EXPECT_EQ(resolved("/qel/fixture/6"), made);
    EXPECT_EQ(resolved("/qel/track/2/layer/2"), made);
    // The first layer of the second track was there already and stays.
    EXPECT_EQ(resolved("/qel/fixture/5"), layer_b);
}

TEST_F(remote_address_scene, preloads_and_the_playlist)
{
    // The number and the control name may come in either order. With no number the name is looked
    // up in the editor itself, so "x" gives the editor's control; but "0/x" has a number, one that
    // names no place, and does not fall back to the editor.
    expect_cases({
        {"/qel/preload/3", places[2].get()},
        {"/qel/preload/1", places[0].get()},
        {"/qel/preload/3/x", place3_x},
        {"/qel/preload/x/3", place3_x},
        {"/qel/preload/x", editor_x},
        {"/qel/preload/4", nullptr},
        {"/qel/preload/0/x", nullptr},
        {"/qel/preload/3/y", nullptr},
        {"/qel/preload", nullptr},
        {"/qel/playlist/GoToStart", go_to_start},
        {"/qel/playlist/Stop", nullptr},
        {"/qel/playlist", nullptr},
    });
}

// Only the last part, the name of a control, is free in case. "/qel/Track/1" and the colour
// channel "Red" are expected to find nothing in the other tests.
TEST_F(remote_address_scene, named_children_are_found_whatever_the_case)
{
    // The documented addresses are all lower case.
    expect_cases({
        {"/qel/playlist/gotostart", go_to_start},
        {"/qel/track/1/layer/2/opacity", opacity},
        {"/qel/track/1/layer/2/clip/SPEED", speed},
    });
}

TEST_F(remote_address_scene, keystone_pivots_under_both_prefixes)
{
    // Pivots are stored column by column, at (col - 1) * rows + (row - 1). An element has two
    // rows, so column 2, row 1 is pivot 2; a soft edge has four, so column 4, row 3 is 3 * 4 + 2 =
    // 14. The column must come before the row, and neither has a default.
    expect_cases({
        {"/qel/keystone/element/1/pivot/col/1/row/1/xposition", xposition},
        {"/qel/sequencer/element/1/pivot/col/1/row/1/xposition", xposition},
        {"/qel/keystone/element/1/pivot/col/1/row/1", element1->pivots[0].get()},
        {"/qel/keystone/element/1/pivot/col/2/row/1", element1->pivots[2].get()},
        {"/qel/keystone/element/2/pivot/col/1/row/2", element2->pivots[1].get()},
        {"/qel/keystone/softedge/1/pivot/col/4/row/3", softedge1->pivots[14].get()},
        {"/qel/keystone/element/1/pivot/col/1/row/1/yposition", &element1->pivots[0]->yposition},
        {"/qel/keystone/element/1/pivot/col/1/row/1/zposition", nullptr},
        {"/qel/keystone/element/3/pivot/col/1/row/1", nullptr},
        {"/qel/keystone/element/0/pivot/col/1/row/1", nullptr},
        {"/qel/keystone/element/x/pivot/col/1/row/1", nullptr},
        {"/qel/keystone/softedge/2/pivot/col/1/row/1", nullptr},
        {"/qel/keystone/grabber/1/pivot/col/1/row/1", nullptr},
        {"/qel/keystone/element/1/pivot/col/3/row/1", nullptr},
        {"/qel/keystone/element/1/pivot/col/0/row/1", nullptr},
        {"/qel/keystone/element/1/pivot/col/1/row/-1", nullptr},
        {"/qel/keystone/element/1/pivot/row/1/col/1", nullptr},
        {"/qel/keystone/element/1/pivot/col/1/row", nullptr},
        {"/qel/keystone/element/1", nullptr},
        {"/qel/keystone", nullptr},
        {"/qel/sequencer", nullptr},
    });
}

TEST_F(remote_address_scene, the_map_follows_the_newest_widget_and_forgets_dead_ones)
{
    widget_probe* newer = probe();
    newer->set_address("/qel/beatbutton");
    EXPECT_EQ(resolved("/qel/beatbutton"), newer);
    // Losing the entry in the map does not change the older widget's own address text.
    EXPECT_EQ(beat->get_address(), "/qel/beatbutton");

    {
        // Lives in this block alone, so that the lookups after it meet an address whose widget has
        // been destroyed.
        widget_probe passing;
        passing.set_address("/qel/passing");
        EXPECT_EQ(resolved("/qel/passing"), &passing);
    }
    EXPECT_EQ(resolved("/qel/passing"), nullptr);
    EXPECT_EQ(registry->widget_by_address("/qel/passing").get(), nullptr);

    // A widget that clears its address keeps the entry it had and enters no empty one.
    newer->set_address("");
    EXPECT_EQ(resolved("/qel/beatbutton"), newer);
    EXPECT_EQ(registry->widget_by_address("").get(), nullptr);
    // The reference text is made from the widget's own address, now empty, and so falls back to
    // the id, although the map still leads to this widget.
    EXPECT_EQ(widget_reference_string(newer), id_text(newer));
}

TEST_F(remote_address_scene, built_paths_resolve_back_to_their_widget)
{
    EXPECT_EQ(build_widget_path(opacity), "/qel/track/1/layer/2/Opacity");
    EXPECT_EQ(build_widget_path(speed), "/qel/track/1/layer/2/clip/Speed");
    // The round trip matters because a stored path is of use only if resolving it gives the same
    // widget again.
    for (qel_widget* w : {opacity, speed}) {
        EXPECT_EQ(resolved(build_widget_path(w)), w) << build_widget_path(w);
    }

    widget_probe* panel = probe();
    // A probe can take the renderer's address because this scene has none. A child's path is then
    // the parent's address, a slash and the child's name.
    panel->set_address("/qel/render");
    widget_probe* brightness = named(panel, "brightness");
    EXPECT_EQ(build_widget_path(brightness), "/qel/render/brightness");

    // Neither a track nor an addressed parent: no path.
    EXPECT_EQ(build_widget_path(go_to_start), "");
    // The panel has an address but no parent: its own address is not returned as a built path.
    EXPECT_EQ(build_widget_path(panel), "");
    EXPECT_EQ(build_widget_path(nullptr), "");

    EXPECT_EQ(widget_reference_string(beat), "/qel/beatbutton");
    // The id is used although a path could be built for this widget; only an address of its own is
    // preferred to the id.
    EXPECT_EQ(widget_reference_string(speed), id_text(speed));
}

TEST_F(remote_address_scene, a_colour_control_address_ends_in_a_channel)
{
    picker_probe picker;
    // Has the picker's type number but not the channel interface, so the step must hand back the
    // control itself instead of treating it as a picker.
    widget_probe plain_35(35);
    widget_probe other(36);
    struct step_case {
        qel_widget* control;
        std::string rest;
        qel_widget* expected;
    };
    const std::vector<step_case> cases = {
        {&picker, "red", &picker.red},
        {&picker, "hue/more", &picker.hue},
        {&picker, "Red", nullptr},
        {&picker, "", nullptr},
        {&plain_35, "red", &plain_35},
        {&other, "red", &other},
        {nullptr, "red", nullptr},
    };
    for (const step_case& c : cases) {
        // Made anew for each case, since reading a token moves the reader on.
        qel_address_tokens tokens(c.rest);
        EXPECT_EQ(resolve_color_channel(widget_pointer(c.control), tokens).get(), c.expected) << c.rest;
    }
}

// A step may meet any kind of exception (parser errors are no std::exception): it names nothing.
TEST_F(remote_address_scene, whatever_a_step_throws_names_nothing)
{
    struct throwing_playlist : qel_playlist {
        // An int is thrown on purpose: a handler for std::exception alone would let it through.
        qel_ptr<qel_widget> find_named_child(const std::string&) override { throw 42; }
    };
    // The editor's former playlist goes here, and with it the button go_to_start points to; that
    // pointer must not be used in the rest of this test.
    editor->playlist = std::make_unique<throwing_playlist>();
    // Starts at a real widget, so the null expected below can only come from the call.
    qel_widget* found = beat;
    EXPECT_NO_THROW(found = resolved("/qel/playlist/play"));
    EXPECT_EQ(found, nullptr);
}

TEST(remote_address_tokens, number_tokens_and_empty_parts)
{
    qel_address_tokens tokens("//qel///track/1//");
    EXPECT_EQ(tokens.count(), 3u);
    EXPECT_EQ(tokens.next(), "qel");
    EXPECT_EQ(tokens.next(), "track");
    EXPECT_EQ(tokens.next_index(), 0);
    EXPECT_FALSE(tokens.has_next());
    // Reading past the end is allowed: the text is empty and the index -1, the same as for a
    // missing number in the grammar.
    EXPECT_EQ(tokens.next(), "");
    EXPECT_EQ(tokens.next_index(), -1);

    // The whole token must be a number, with a sign or leading zeros allowed, and one is taken
    // off: "+3" gives 2 and "-2" gives -3. A number too large is held at 2147483647 and gives
    // 2147483646, so it ends up out of range instead of wrapping round to a real index.
    const std::vector<std::pair<std::string, int>> indexes = {
        {"1", 0}, {"12", 11}, {"0", -1}, {"active", -1}, {"", -1}, {"1x", -1}, {" 1", -1},
        {"1.5", -1}, {"-", -1}, {"+3", 2}, {"-2", -3}, {"007", 6}, {"99999999999999999999", 2147483646},
    };
    for (const auto& [token, index] : indexes) {
        EXPECT_EQ(address_index(token), index) << token;
    }
}

TEST(remote_address_without_managers, every_address_names_nothing)
{
    temp_folder folder{"remote_address_empty"};
    // With no registry, managers or filled roots, each kind of address has to end in null; an
    // exception would fail the test too, as nothing here catches it.
    for (const char* path : {"/qel/editor", "/qel/render", "/qel/track", "/qel/track/1/layer/1/clip",
                             "/qel/fixture/1", "/qel/preload/1", "/qel/playlist/play",
                             "/qel/keystone/element/1/pivot/col/1/row/1", "/qel/beatbutton"}) {
        EXPECT_EQ(resolved(path), nullptr) << path;
    }
}

// The renderer needs the GL context.
class remote_address_render : public gl_test {
protected:
    every_root roots;
    qel_seam_filling<qel_address_roots> roots_in_seam{address_roots_seam, &roots};
};

TEST_F(remote_address_render, renderer_children_and_final_effect_controls)
{
    temp_folder folder{"remote_address_render"};
    auto registry = std::make_unique<qel_widgetregistry>();
    auto render = std::make_unique<qel_render>();
    // Exactly one name may follow the renderer: "opacity/more" finds nothing, although
    // "clip/Speed/more" in the scene above still gives the control.
    expect_cases({
        {"/qel/render", render.get()},
        {"/qel/render/opacity", &render->opacity},
        {"/qel/render/scale", &render->scale},
        {"/qel/render/reset", &render->reset_button},
        {"/qel/render/nothing", nullptr},
        {"/qel/render/opacity/more", nullptr},
        // The final effect offers no controls yet; its number never matters.
        {"/qel/render/effect/9/param/2", nullptr},
        {"/qel/render/effect/1/param/2", nullptr},
        {"/qel/render/effect/1/param", nullptr},
        {"/qel/render/effect/1/color/1/red", nullptr},
        {"/qel/render/effect/1/other/1", nullptr},
    });
    // The renderer goes before the registry, the same order as in the scene's TearDown, and both
    // before the folder.
    render.reset();
    registry.reset();
}

}  // namespace
