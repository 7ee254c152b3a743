// Preload places on the real track manager: triggered copies on track layers in the four trigger
// modes (through the remote addresses, several triggers within one frame), the placement lists,
// preload files (written atomically, read by an independent reader, damaged files refused with
// the bank kept) and the default file at exit.
#include "show/qel_preloadbank.h"
#include "show/qel_preloadclip.h"
#include "show/qel_preloadspacebase.h"

#include "media/qel_ffmpegmedia.h"
#include "media/qel_mediamanager.h"
#include "show/qel_editor.h"
#include "show/show_addresses.h"
#include "compositing/compositing_addresses.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_remote_address.h"

#include "tests/compositing/compositing_scene.h"
#include "tests/support/test_movies.h"

#include <wx/filename.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

std::string file_bytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// Answers every message box with the same button and records the questions.
class answering_dialogs : public modal_dialogs {
public:
    int show_message_box(const message_box_request& request) override
    {
        asked.push_back(request.title.utf8_string());
        return answer;
    }
    int answer = wxID_YES;
    std::vector<std::string> asked;
};

// A picture that counts the seeks asked of it and keeps the pointer it was handed.
class pointer_media : public frame_media {
public:
    pointer_media() : frame_media(64, 48, 10, 40.0f, solid({0, 200, 0, 255})) {}
    void seek(qel_ptr<qel_media_clip>, int) override { ++seeks; }
    void handle_pointer(double x, double y, int code) override { pointers.push_back({x, y, static_cast<double>(code)}); }
    int seeks = 0;
    std::vector<std::array<double, 3>> pointers;
};

// A movie as the clips see its decoders: each seek, hold and release is recorded per clip.
class decoder_media : public frame_media {
public:
    struct call {
        const qel_media_clip* clip;
        std::string what;
        int frame;
    };
    decoder_media() : frame_media(64, 48, 100, 40.0f, solid({0, 0, 200, 255})) {}
    void seek(qel_ptr<qel_media_clip> clip, int frame) override { calls.push_back({clip.get(), "seek", frame}); }
    void place_clip_at(qel_ptr<qel_media_clip> clip, int frame, bool hold_still) override
    {
        calls.push_back({clip.get(), hold_still ? "hold" : "place", frame});
    }
    void release_clip_decoder(qel_ptr<qel_media_clip> clip) override { calls.push_back({clip.get(), "release", 0}); }
    // What was asked for that clip since the last take, as "hold 25", "release" and the like.
    std::vector<std::string> take(const qel_media_clip* clip)
    {
        std::vector<std::string> taken;
        for (const call& c : calls) {
            if (c.clip == clip) {
                taken.push_back(c.what == "release" ? c.what : c.what + " " + std::to_string(c.frame));
            }
        }
        calls.clear();
        return taken;
    }
    std::vector<call> calls;
};

// The roots the program's remote addresses reach here: the tracks' and the preload places'.
struct preload_roots : qel_address_roots {
    compositing_address_roots compositing;
    show_address_roots show;
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override
    {
        return compositing.find_fixed(path, found) || show.find_fixed(path, found);
    }
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override
    {
        return compositing.resolve_root(root, rest, found) || show.resolve_root(root, rest, found);
    }
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override
    {
        return compositing.owned_widget_path(owner, widget);
    }
};

class preload_scene : public compositing_scene {
protected:
    void SetUp() override
    {
        compositing_scene::SetUp();
        if (IsSkipped()) {
            return;
        }
        replacement = std::make_unique<qel_seam_filling<modal_dialogs>>(modal_dialogs_seam, &dialogs);
        registry->shift_reader = [this] { return shift; };
        editor = std::make_unique<qel_editor>();
        editor->build_preload_places();
        bank = &editor->preload_bank;
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            editor.reset();
            manager.reset();
            replacement.reset();
        }
        compositing_scene::TearDown();
    }

    qel_preloadclip& place(int number) { return *bank->get_place(number - 1); }

    // Layers on the track.
    int layers_on(int on_track)
    {
        int n = 0;
        for (int i = 0; i < qel_track::slot_count; ++i) {
            n += track(on_track).get_layer(i).get() ? 1 : 0;
        }
        return n;
    }

    // A remote button value at the address, as an OSC sender gives it.
    void remote(const std::string& address, float value)
    {
        qel_ptr<qel_widget> button = resolve_widget_path(address);
        ASSERT_NE(button.get(), nullptr) << address;
        button->set_value(value);
    }
    void click(const std::string& address)
    {
        remote(address, 1.0f);
        remote(address, 0.0f);
    }

    // Two pictures made by ffmpeg, opened by the real media manager.
    std::string make_picture(const std::string& name, const std::string& colour)
    {
        const std::string path = folder->path() + "/" + name;
        const std::string command = "ffmpeg -v error -y -f lavfi -i color=" + colour +
                                    ":s=64x48 -frames:v 1 " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    answering_dialogs dialogs;
    std::unique_ptr<qel_seam_filling<modal_dialogs>> replacement;
    preload_roots roots;
    qel_seam_filling<qel_address_roots> roots_in_seam{address_roots_seam, &roots};
    std::unique_ptr<qel_editor> editor;
    std::unique_ptr<qel_mediamanager> manager;
    qel_preloadbank* bank = nullptr;
    bool shift = false;
};

TEST_F(preload_scene, the_default_bank_has_fifteen_numbered_places_sized_to_their_clips)
{
    ASSERT_EQ(bank->place_count(), 15u);
    EXPECT_EQ(editor->get_preload_clip(15).get(), nullptr);
    EXPECT_EQ(editor->get_preload_clip(-1).get(), nullptr);
    EXPECT_EQ(editor->get_preload_clip(14).get(), &place(15));
    EXPECT_EQ(place(15).title_text, "Preload 15");
    for (const auto& cell : bank->places) {
        EXPECT_FLOAT_EQ(cell->cell_width(), cell->preload.width());
        EXPECT_FLOAT_EQ(cell->cell_height(), cell->preload.height());
    }
    // The buttons answer to their addresses in any case.
    EXPECT_EQ(resolve_widget_path("/qel/preload/3/trigger").get(), &place(3).trigger_button);
    EXPECT_EQ(resolve_widget_path("/qel/preload/3/Flipflop").get(), &place(3).flipflop_button);
    EXPECT_EQ(resolve_widget_path("/qel/preload/16/trigger").get(), nullptr);
}

TEST_F(preload_scene, a_trigger_shows_a_copy_of_the_preload_on_the_track)
{
    frame_media& red = make_media(64, 48, 1, solid({255, 0, 0, 255}));
    place(1).set_media(&red);
    place(1).set_placement(0, 1);
    place(1).template_layer.scale.set_value(0.2f);
    mix(0);
    EXPECT_FALSE(mix(0).lit(160, 120));

    click("/qel/preload/1/add");
    next_frame();
    const pixel_image image = mix(0);
    const rgba8 centre = image.at(160, 120);
    EXPECT_GT(centre.r, 200);
    EXPECT_LT(centre.g, 40);
    qel_layer* layer = track(0).get_layer(0).get();
    ASSERT_NE(layer, nullptr);
    qel_clip* copy = layer->get_clip().get();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, static_cast<qel_clip*>(&place(1)));
    EXPECT_EQ(copy->type_id(), 55);
    EXPECT_EQ(copy->get_media(), &red);
    EXPECT_FLOAT_EQ(layer->scale.get_value(), 0.2f) << "the template layer's settings";
    EXPECT_FLOAT_EQ(layer->get_opacity(), 1.0f) << "the bottom slot shows at once";

    // An empty place triggers nothing.
    click("/qel/preload/2/add");
    EXPECT_EQ(layers_on(0), 1);
}

TEST_F(preload_scene, a_place_with_media_shows_its_still_in_front_of_the_bank)
{
    frame_media& red = make_media(64, 48, 1, solid({255, 0, 0, 255}));
    place(1).set_media(&red);
    qel_preloadspacebase& cell = *bank->places[0];
    const qel_preloadclip& clip = cell.preload;
    begin_surface_drawing(clip.x1, clip.x2, clip.y1, clip.y2);
    // As the bank draws its grid: its own box in its theme colour at the depth of the places.
    glEnable(GL_DEPTH_TEST);
    bank->set_box(clip.x1, clip.y1, clip.x2, clip.y2);
    glColor4f(0.18f, 0.2f, 0.24f, 1.0f);
    bank->qel_widget::draw();
    cell.draw();
    glDisable(GL_DEPTH_TEST);
    const std::vector<uint8_t> pixels = read_framebuffer_pixels(0, 0, 64, 64, GL_RGBA);
    const uint8_t* centre = &pixels[(32 * 64 + 32) * 4];
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 40);
    EXPECT_LT(centre[2], 40);
}

TEST_F(preload_scene, trigger_modes_over_repeated_triggers_within_one_frame)
{
    frame_media& red = make_media(64, 48, 1, solid({255, 0, 0, 255}));
    struct step {
        const char* button;
        float value;
        int layers;
    };
    struct mode_case {
        const char* what;
        std::vector<step> steps;
    };
    const mode_case cases[] = {
        {"Add places one more each time", {{"add", 1, 0}, {"add", 0, 1}, {"add", 1, 1}, {"add", 0, 2}}},
        {"Trigger shows while held",
         {{"trigger", 1, 1}, {"trigger", 1, 1}, {"trigger", 0, 0}, {"trigger", 1, 1}, {"trigger", 0, 0}}},
        {"Flipflop shows and removes in turn",
         {{"flipflop", 1, 0}, {"flipflop", 0, 1}, {"flipflop", 0, 0}, {"flipflop", 0, 1}, {"flipflop", 0, 0}}},
        {"Once keeps one copy", {{"once", 0, 1}, {"once", 0, 1}, {"once", 0, 1}}},
        {"Once then Flipflop share one side", {{"once", 0, 1}, {"flipflop", 0, 0}, {"flipflop", 0, 1}}},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.what);
        place(1).set_media(&red);
        for (const step& s : c.steps) {
            remote(std::string("/qel/preload/1/") + s.button, s.value);
            EXPECT_EQ(layers_on(0), s.layers) << s.button << " " << s.value;
        }
        track(0).clear();
        next_frame();
        mix(0);
    }
}

TEST_F(preload_scene, once_removes_its_layer_when_the_copy_reached_its_end)
{
    frame_media& movie = make_media(32, 24, 4, solid({0, 255, 0, 255}));
    place(1).set_media(&movie);
    place(1).set_mode_by_name("oneshot");
    click("/qel/preload/1/once");
    ASSERT_EQ(layers_on(0), 1);
    qel_clip* copy = place(1).side_b_layer->get_clip().get();
    for (int frame = 0; frame < 40 && layers_on(0) > 0; ++frame) {
        next_frame(40);
        mix(0);
        copy->tick();
    }
    EXPECT_EQ(layers_on(0), 0);
}

TEST_F(preload_scene, a_triggered_layer_gives_its_changes_back_to_its_preload)
{
    frame_media& red = make_media(64, 48, 1, solid({255, 0, 0, 255}));
    struct flags_case {
        bool layer;
        bool no_opacity;
        bool clip;
    };
    const flags_case cases[] = {{true, true, true}, {true, false, true}, {false, true, false}};
    for (const flags_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layer << c.no_opacity << c.clip);
        {
            singleton_ref<qel_config> settings;
            settings->set_bool("/windows/misc/", "layer_affect_preload", c.layer);
            settings->set_bool("/windows/misc/", "layer_affect_preload_no_opacity", c.no_opacity);
            settings->set_bool("/windows/misc/", "clip_affect_preload", c.clip);
        }
        qel_preloadclip& preload = place(1);
        preload.set_media(&red);
        preload.template_layer.reset();
        preload.set_speed(1.0f);
        remote("/qel/preload/1/trigger", 1.0f);
        qel_ptr<qel_layer> layer = preload.side_a_layer;
        ASSERT_NE(layer.get(), nullptr);
        EXPECT_EQ(layer->get_source_preload().get(), static_cast<qel_clip*>(&preload));
        // The operator moves the layer and makes it fainter and its clip faster.
        layer->scale.set_value(0.35f);
        layer->opacity.set_value(0.5f);
        layer->get_clip()->set_speed(2.0f);
        remote("/qel/preload/1/trigger", 0.0f);
        // The track deletes the removed layer in a later frame.
        track(0).maintain_layer_pool(false);
        ASSERT_EQ(layer.get(), nullptr);
        EXPECT_NEAR(preload.template_layer.scale.get_value(), c.layer ? 0.35f : 0.2f, 1e-4);
        EXPECT_NEAR(preload.template_layer.get_opacity(), c.layer && !c.no_opacity ? 0.5f : 1.0f, 1e-4);
        EXPECT_NEAR(preload.get_speed(), c.clip ? 2.0f : 1.0f, 1e-4);
        // The next trigger shows what the preload now holds.
        qel_ptr<qel_layer> next = preload.trigger(qel_preloadclip::side_none);
        ASSERT_NE(next.get(), nullptr);
        EXPECT_NEAR(next->scale.get_value(), c.layer ? 0.35f : 0.2f, 1e-4);
        track(0).clear();
        next_frame();
        mix(0);
    }
}

TEST_F(preload_scene, placement_lists_choose_the_track_and_slot)
{
    frame_media& red = make_media(64, 48, 1, solid({255, 0, 0, 255}));
    struct placement_case {
        int track_index;
        int layer_index;
        int on_track;  // -1: no layer
        int slot;
    };
    const placement_case cases[] = {
        {0, 0, 0, 0},  // the active track, the first free slot
        {2, 4, 1, 3},  // "Track 2", "Layer 4"
        {1, 8, 0, 7},
        {3, 0, -1, 0},  // a third track that the show does not have
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track_index << "/" << c.layer_index);
        tracks->set_active_track_index(0);
        place(1).set_media(&red);
        place(1).set_placement(0, c.layer_index);
        // As a list made while the show had more tracks would hold it.
        place(1).track_placement_choice.selected = c.track_index;
        place(1).track_placement_choice.scroll_position = static_cast<float>(c.track_index);
        const size_t retired = editor->retired_clips.size();
        qel_ptr<qel_layer> layer = place(1).trigger(qel_preloadclip::side_none);
        if (c.on_track < 0) {
            EXPECT_EQ(layer.get(), nullptr);
            EXPECT_EQ(editor->retired_clips.size(), retired + 1) << "the copy goes back to the editor";
            continue;
        }
        ASSERT_NE(layer.get(), nullptr);
        EXPECT_EQ(track(c.on_track).get_layer(c.slot).get(), layer.get());
        EXPECT_EQ(tracks->get_active_track_index(), c.on_track);
        EXPECT_EQ(layer->get_opacity() < 1.0f, c.slot >= 1) << "any slot above the bottom one fades in";
        track(c.on_track).clear();
    }
    // A full active track takes nothing, even when another track is named.
    tracks->set_active_track_index(0);
    place(1).set_placement(0, 0);
    for (int i = 0; i < qel_track::slot_count; ++i) {
        ASSERT_NE(place(1).trigger(qel_preloadclip::side_none).get(), nullptr);
    }
    place(1).set_placement(2, 0);
    EXPECT_EQ(place(1).trigger(qel_preloadclip::side_none).get(), nullptr);
    EXPECT_EQ(layers_on(1), 0);
}

TEST_F(preload_scene, preload_files_round_trip_and_an_independent_reader_checks_them)
{
    manager = std::make_unique<qel_mediamanager>();
    const std::string red = make_picture("red.png", "red");
    const std::string blue = make_picture("blue.png", "blue");
    place(1).open_media_by_name(red, false);
    place(3).open_media_by_name(blue, false);
    ASSERT_NE(place(1).get_media(), nullptr);
    ASSERT_NE(place(3).get_media(), nullptr);
    place(1).set_placement(2, 3);
    place(3).keyin.set_value(0.25f);
    place(3).template_layer.opacity.set_value(0.5f);

    const std::string name = folder->path() + "/show.qelpreload";
    write_file(name, "old");
    ASSERT_TRUE(bank->save(name));

    const std::string reader = folder->path() + "/read_preload.py";
    write_file(reader, R"(import sys, xml.etree.ElementTree as ET
text = open(sys.argv[1]).read()
assert not text.startswith("<?xml"), "no declaration"
root = ET.fromstring(text)
assert root.tag == "vantorell_preload_file" and root.get("version") == "1918", root.attrib
places = list(root)
assert [p.tag for p in places] == ["clipdescription"] * 2, places
assert list(places[0].attrib) == ["place", "track_placement_index", "layer_placement_index"], places[0].attrib
assert [(p.get("place"), p.get("track_placement_index"), p.get("layer_placement_index")) for p in places] == \
    [("0", "2", "3"), ("2", "0", "0")], [p.attrib for p in places]
for p, picture in zip(places, sys.argv[2:]):
    kids = list(p)
    assert [k.tag for k in kids] == ["Clip", "Layer"], kids
    clip, layer = kids
    assert clip.get("movie").endswith(picture), clip.get("movie")
    assert layer.get("clipid") == clip.find("InnerWidget").get("id"), (layer.get("clipid"), clip.find("InnerWidget").attrib)
print("ok")
)");
    EXPECT_EQ(std::system(("python3 " + reader + " " + name + " red.png blue.png").c_str()), 0);
    // Written through a temporary file, which is gone.
    EXPECT_EQ(std::system(("test $(ls -a " + folder->path() + " | grep -c qelpreload) -eq 1").c_str()), 0);

    // Loading replaces everything: places used before are emptied.
    place(5).open_media_by_name(red, false);
    ASSERT_TRUE(bank->load(name));
    bank->finish_loading();
    EXPECT_EQ(bank->file_name, name);
    EXPECT_EQ(place(5).get_media(), nullptr);
    ASSERT_NE(place(1).get_media(), nullptr);
    ASSERT_NE(place(3).get_media(), nullptr);
    EXPECT_EQ(place(2).get_media(), nullptr);
    EXPECT_EQ(place(1).get_track_placement(), 2);
    EXPECT_EQ(place(1).get_layer_placement(), 3);
    EXPECT_NEAR(place(3).keyin.get_value(), 0.25f, 1e-4);
    EXPECT_NEAR(place(3).template_layer.opacity.get_value(), 0.5f, 1e-4);
    EXPECT_EQ(place(3).template_layer.get_clip().get(), static_cast<qel_clip*>(&place(3)));
    // A loaded bank saves and loads to the same file again.
    const std::string again = folder->path() + "/again.qelpreload";
    ASSERT_TRUE(bank->save(again));
    ASSERT_TRUE(bank->load(again));
    bank->finish_loading();
    ASSERT_TRUE(bank->save(name));
    EXPECT_EQ(file_bytes(name), file_bytes(again));
    EXPECT_EQ(std::system(("python3 " + reader + " " + name + " red.png blue.png").c_str()), 0);

    // A file that does not parse is reported and changes nothing.
    const std::string broken = folder->path() + "/broken.qelpreload";
    const std::string saved = file_bytes(name);
    write_file(broken, saved.substr(0, saved.size() / 2));
    EXPECT_FALSE(bank->load(broken));
    EXPECT_TRUE(logged("Could not load preload"));
    EXPECT_NE(place(1).get_media(), nullptr);
    EXPECT_EQ(bank->file_name, again);

    // Places beyond the bank are skipped; a missing media leaves its place empty and is reported.
    write_file(broken, "<vantorell_preload_file><clipdescription place=\"20\"/>"
                       "<clipdescription place=\"1\" layer_placement_index=\"2\"><Clip movie=\"" +
                           folder->path() + "/gone.png\"/></clipdescription></vantorell_preload_file>");
    EXPECT_TRUE(bank->load(broken));
    bank->finish_loading();
    EXPECT_TRUE(logged("gone.png"));
    EXPECT_EQ(place(1).get_media(), nullptr);
    EXPECT_EQ(place(2).get_media(), nullptr);
    EXPECT_EQ(place(2).get_layer_placement(), 2);
    EXPECT_EQ(place(2).trigger(qel_preloadclip::side_none).get(), nullptr);
    EXPECT_EQ(layers_on(0), 0);

    // The missing movie's place is saved back as it was read (a drive not mounted today loses
    // nothing); a place given other media, or emptied, forgets it.
    const std::string kept = folder->path() + "/kept.qelpreload";
    ASSERT_TRUE(bank->save(kept));
    EXPECT_NE(file_bytes(kept).find("gone.png"), std::string::npos) << file_bytes(kept);
    EXPECT_NE(file_bytes(kept).find("place=\"1\" layer_placement_index=\"2\""), std::string::npos) << file_bytes(kept);
    ASSERT_TRUE(bank->load(kept));
    bank->finish_loading();
    ASSERT_TRUE(bank->save(again));
    EXPECT_EQ(file_bytes(again), file_bytes(kept));
    place(2).open_media_by_name(red, false);
    ASSERT_TRUE(bank->save(kept));
    EXPECT_EQ(file_bytes(kept).find("gone.png"), std::string::npos);
    EXPECT_NE(file_bytes(kept).find("red.png"), std::string::npos);
}

TEST_F(preload_scene, a_bank_loads_in_the_background_holding_few_decoders_while_its_stills_follow)
{
    manager = std::make_unique<qel_mediamanager>();
    // The movies' pictures are planes that the display effect turns into colours.
    const char* build = std::getenv("ORVELLA_BUILD_DIR");
    const std::string packs = folder->path() + "/packs";
    ASSERT_EQ(std::system(("mkdir -p '" + packs + "' && cp '" + (build ? build : ".") + "/effects/sys_yuv420bgra.fxpack' '" +
                           packs + "'").c_str()),
              0);
    effects->load_effects(wxString::FromUTF8(packs));
    // Six movies (copies, so each is a media of its own) in places 1 to 6, a picture in place 8.
    const std::string source = test_movie("h264_25.mp4");
    const std::string red = make_picture("red.png", "red");
    std::string text = "<vantorell_preload_file version=\"1918\">";
    std::vector<std::string> movies;
    for (int i = 0; i < 6; ++i) {
        movies.push_back(folder->path() + "/movie" + std::to_string(i) + ".mp4");
        ASSERT_EQ(std::system(("cp '" + source + "' '" + movies.back() + "'").c_str()), 0);
        text += "<clipdescription place=\"" + std::to_string(i) + "\" layer_placement_index=\"" + std::to_string(i % 3) +
                "\"><Clip movie=\"" + movies.back() + "\"/></clipdescription>";
    }
    text += "<clipdescription place=\"7\"><Clip movie=\"" + red + "\"/></clipdescription></vantorell_preload_file>";
    const std::string name = folder->path() + "/bank.qelpreload";
    write_file(name, text);

    // The load opens nothing: the frames go on at once, whatever the bank's size.
    const size_t media_before = manager->media_snapshot().size();
    ASSERT_TRUE(bank->load(name));
    EXPECT_EQ(manager->media_snapshot().size(), media_before);
    EXPECT_EQ(bank->waiting_places(), 7u);
    for (int number = 1; number <= 8; ++number) {
        EXPECT_EQ(place(number).get_media(), nullptr) << number;
    }
    // Saved meanwhile, the places still waiting go back as they were read.
    const std::string during = folder->path() + "/during.qelpreload";
    ASSERT_TRUE(bank->save(during));
    EXPECT_NE(file_bytes(during).find("place=\"5\" layer_placement_index=\"2\""), std::string::npos)
        << file_bytes(during);
    EXPECT_NE(file_bytes(during).find("movie5.mp4"), std::string::npos);
    // A place a trigger, a cue or a remote address asks for loads at once.
    ASSERT_NE(bank->get_place_clip(4).get(), nullptr);
    EXPECT_NE(place(5).get_media(), nullptr);
    EXPECT_EQ(place(5).get_layer_placement(), 1);

    // Frame by frame the places fill in file order, each taking its still at the in point; no
    // more than two hold a movie decoder at a time.
    size_t most_held = 0;
    std::vector<int> filled{5};
    for (int frame = 0; frame < 5000 && bank->is_loading(); ++frame) {
        bank->load_waiting_places();
        size_t held = 0;
        for (int number = 1; number <= 8; ++number) {
            auto* movie = dynamic_cast<qel_ffmpegmedia*>(place(number).get_media());
            if (movie) {
                held += movie->spare_decoders.size() + (movie->decoder_of(qel_ptr<qel_media_clip>(&place(number))) ? 1 : 0);
            }
            if (place(number).get_media() && std::find(filled.begin(), filled.end(), number) == filled.end()) {
                filled.push_back(number);
            }
        }
        most_held = std::max(most_held, held);
        manager->recycle_frame_textures();
        next_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(bank->is_loading());
    EXPECT_LE(most_held, qel_preloadbank::stills_at_once);
    EXPECT_EQ(filled, (std::vector<int>{5, 1, 2, 3, 4, 6, 8}));
    for (int number : filled) {
        EXPECT_FALSE(place(number).preview_pending) << "the still of place " << number;
        EXPECT_NE(place(number).get_preview_texture(), pool_black_texture()) << number;
    }
    EXPECT_EQ(place(3).get_layer_placement(), 2);
    // Each place played its still with the decoder its movie opened with: none was made anew.
    EXPECT_FALSE(logged("create NEW decoder"));
    // With the stills there, no decoder is kept: decoders are for what plays.
    for (int wait = 0; wait < 5000 && qel_ffmpegmedia::live_pipelines() > 0; ++wait) {
        qel_ffmpegmedia::clear_orphaned_decoders();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(qel_ffmpegmedia::live_pipelines(), 0);
    // The place that came first plays when triggered.
    click("/qel/preload/5/add");
    EXPECT_EQ(layers_on(0), 1);
    bank->clear_places();
}

TEST_F(preload_scene, a_drop_on_a_used_place_asks_before_resetting)
{
    manager = std::make_unique<qel_mediamanager>();
    const std::string red = make_picture("red.png", "red");
    const std::string blue = make_picture("blue.png", "blue");
    // An empty place opens the file without a question, through its button.
    EXPECT_TRUE(bank->places[0]->place_button.drop_file(red));
    EXPECT_TRUE(dialogs.asked.empty());
    ASSERT_NE(place(1).get_media(), nullptr);
    place(1).set_placement(1, 2);

    for (int answer : {wxID_NO, wxID_YES}) {
        dialogs.answer = answer;
        EXPECT_TRUE(place(1).drop_file(blue));
        EXPECT_EQ(dialogs.asked.back(), "Reset clip?");
        EXPECT_EQ(place(1).get_layer_placement(), answer == wxID_YES ? 0 : 2);
    }
    EXPECT_NE(place(1).media_name_button.get_text().find("blue"), std::string::npos);

    // A file that does not open leaves the place empty.
    EXPECT_TRUE(place(1).drop_file(folder->path() + "/gone.png"));
    EXPECT_EQ(place(1).get_media(), nullptr);
}

TEST_F(preload_scene, the_default_file_is_written_at_exit_only_when_loaded_last)
{
    manager = std::make_unique<qel_mediamanager>();
    const std::string red = make_picture("red.png", "red");
    const std::string default_name = qel_preloadbank::default_file_name();
    wxFileName::Mkdir(wxString::FromUTF8(default_name.substr(0, default_name.rfind('/'))), 0777, wxPATH_MKDIR_FULL);
    std::remove(default_name.c_str());
    place(2).open_media_by_name(red, false);
    ASSERT_TRUE(bank->save(folder->path() + "/other.qelpreload"));
    ASSERT_TRUE(bank->load(folder->path() + "/other.qelpreload"));
    bank->save_default_and_delete_places();
    EXPECT_FALSE(std::ifstream(default_name).good());

    // The default file named another way ("./preload/../preload/") is still the default file.
    bank->build_places(3, 5);
    std::string spelled = default_name;
    spelled.insert(spelled.rfind('/'), "/../preload");
    ASSERT_TRUE(bank->save(default_name));
    ASSERT_TRUE(bank->load(spelled));
    place(2).open_media_by_name(red, false);
    bank->save_default_and_delete_places();
    EXPECT_NE(file_bytes(default_name).find("place=\"1\""), std::string::npos);

    // A default file that is no preload file loads nothing and is never written over; when the
    // operator fills places all the same, it is kept beside the new one.
    const std::string foreign = "<show_notes><cue n=\"1\">house lights down</cue></show_notes>\n";
    const std::string damaged = default_name + ".damaged";
    std::remove(damaged.c_str());
    for (bool fill : {false, true}) {
        write_file(default_name, foreign);
        bank->build_places(3, 5);
        ASSERT_TRUE(bank->load(default_name));
        if (fill) {
            place(3).open_media_by_name(red, false);
        }
        bank->save_default_and_delete_places();
        if (!fill) {
            EXPECT_EQ(file_bytes(default_name), foreign);
        } else {
            EXPECT_EQ(file_bytes(damaged), foreign);
            EXPECT_NE(file_bytes(default_name).find("place=\"2\""), std::string::npos);
        }
    }
    std::remove(default_name.c_str());
    std::remove(damaged.c_str());
}

TEST_F(preload_scene, the_settings_view_shows_the_clip_and_the_pointer_reaches_its_media)
{
    pointer_media picture;
    qel_preloadclip& clip = place(2);
    clip.set_media(&picture);
    // The place as the picking frame draws it: what the pointer can find records where it was drawn.
    canvas_width = 64;
    canvas_height = 64;
    bank->places[1]->bring_to_front();
    auto picked = [&] {
        begin_surface_drawing(-20.0, 20.0, -20.0, 20.0);
        registry->clear_pick_records();
        next_frame();
        registry->draw_widget_tree();
        std::set<uint32_t> ids;
        for (const qel_pick_record& record : registry->get_pick_records()) {
            ids.insert(record.id);
        }
        return ids;
    };
    bank->places[1]->on_command(1.0f, 0.0f, 0.0f, qel_code_release);
    ASSERT_TRUE(bank->places[1]->is_settings_open());

    // The settings view: the info lines, the placement lists and the clip's editor view.
    const std::set<uint32_t> drawn = picked();
    ASSERT_EQ(clip.info_lines.size(), 3u) << "path, size and length";
    EXPECT_NE(clip.info_lines[1]->get_text().find("64 x 48"), std::string::npos);
    struct shown {
        const char* what;
        const qel_widget* widget;
    };
    for (const shown& s : {shown{"info line", clip.info_lines[0].get()}, shown{"track list", &clip.track_placement_choice},
                           shown{"layer list", &clip.layer_placement_choice}, shown{"KeyIn", &clip.keyin},
                           shown{"KeyOut", &clip.keyout}, shown{"Speed", &clip.speed}, shown{"Mode", &clip.mode},
                           shown{"speed field", &clip.speed_field}, shown{"panel choice", &clip.panel_choice},
                           shown{"close button", &clip.close_preview_button}, shown{"the clip", &clip}}) {
        EXPECT_TRUE(drawn.count(s.widget->id)) << s.what << " not drawn";
    }

    // A press in the middle of the picture reaches the media in picture coordinates.
    qel_pointer_event event;
    event.canvas_width = 340;
    event.canvas_height = 340;
    event.target_rect = qel_rect{100.0f, 100.0f, 200.0f, 180.0f};
    event.x = 150;
    event.y = 140;
    event.code = qel_code_press;
    clip.on_pointer_event(event);
    ASSERT_EQ(picture.pointers.size(), 1u);
    EXPECT_DOUBLE_EQ(picture.pointers[0][0], 0.5);
    EXPECT_DOUBLE_EQ(picture.pointers[0][1], (0.5 - 0.1) * 1.25);
    EXPECT_EQ(picture.pointers[0][2], qel_code_press);
    clip.set_media(nullptr);
}

TEST_F(preload_scene, a_waiting_preload_holds_its_decoder_at_the_in_point_and_lets_it_go_with_the_still)
{
    using calls = std::vector<std::string>;
    // Kept by the scene: the copy lives in the editor until its end.
    media.push_back(std::make_unique<decoder_media>());
    decoder_media& movie = static_cast<decoder_media&>(*media.back());
    qel_preloadclip& clip = place(3);
    clip.set_media(&movie);
    clip.keyin.set_value(0.25f);
    movie.calls.clear();
    auto draw_in_place = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            begin_surface_drawing(clip.x1, clip.x2, clip.y1, clip.y2);
            clip.draw_in_place();
            next_frame();
        }
    };
    // Waiting: one hold at the in point for the still, then the decoder goes; no seek a frame.
    draw_in_place(12);
    EXPECT_EQ(movie.take(&clip), (calls{"seek 25", "hold 25", "release"}));
    EXPECT_FALSE(clip.preview_pending);
    EXPECT_FLOAT_EQ(clip.position.get_value(), 0.25f);

    // The settings view plays from the in point with a decoder again; closing it lets the decoder
    // go, and the next still is taken from a held one.
    clip.open_settings();
    for (int i = 0; i < 5; ++i) {
        begin_surface_drawing(clip.x1, clip.x2, clip.y1, clip.y2);
        clip.draw_settings();
        next_frame();
    }
    EXPECT_GT(clip.position.get_value(), 0.25f) << "the settings view plays";
    EXPECT_EQ(movie.take(&clip), (calls{"seek 25", "place 25"}));
    clip.close_settings();
    draw_in_place(12);
    EXPECT_EQ(movie.take(&clip), (calls{"release", "seek 25", "hold 25", "release"}));

    // A copy triggered now starts at the in point.
    click("/qel/preload/3/add");
    qel_layer* layer = track(0).get_layer(0).get();
    ASSERT_NE(layer, nullptr);
    qel_clip* copy = layer->get_clip().get();
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->position.get_value(), 0.25f);
    EXPECT_EQ(movie.take(copy).back(), "seek 25");
    clip.set_media(nullptr);
}

}  // namespace
