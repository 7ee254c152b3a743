// The clip as a card in the editor: timecodes, dragging (shrinking, dropping on the layer manager,
// a layer, the editor or the deletion area), the play button, drawing with the media's picture and
// the info text of the control under the pointer, and the settings panel's pages.
#include "tests/compositing/compositing_scene.h"

#include "compositing/qel_layermanager.h"
#include "media/qel_mediamanager.h"
#include "shell/singleton.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_panel.h"

#include <string>
#include <tuple>

namespace {

// The element's position in the choice's list, or -1.
int pictures_entry(const qel_choice2& choice, const std::string& text)
{
    // The comparison is on the UTF-8 text, exact and case sensitive. The first match wins, so a
    // text listed twice gives the lower position.
    for (int i = 0; i < choice.element_count(); ++i) {
        if ((*choice.get_elements())[static_cast<size_t>(i)].utf8_string() == text) {
            return i;
        }
    }
    // The position counts from 0 while the choice's value counts from 1. The caller therefore
    // checks for -1 first and then adds 1 before it sets the value.
    return -1;
}

// With 17 units across, 1700 pixels make 100 pixels a unit, so a drag from x 200 to x 300 moves a
// card by exactly 1.0.
constexpr int canvas_w = 1700;
// At 1000 pixels a height fraction turns into a whole pixel row: 0.73 becomes y = 730.
constexpr int canvas_h = 1000;

class clip_card : public compositing_scene {
protected:
    // A skip raised in the base SetUp ends only that function, so this one still runs and has to
    // ask before it builds on the scene.
    void SetUp() override
    {
        compositing_scene::SetUp();
        if (!IsSkipped()) {
            pool = std::make_unique<test_pool>();
        }
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // A test may leave the hovered pointer on a control inside a clip, as the drawing test
            // does with the speed slider. It is emptied before the clips are destroyed, and these
            // go while the pool and the scene still exist.
            registry->hovered = qel_ptr<qel_widget>();
            clips.clear();
            pool.reset();
        }
        compositing_scene::TearDown();
    }

    // A pointer event on the card, whose screen rectangle is 100 .. 300 x 100 .. 300 pixels.
    static qel_pointer_event at(int code, int x, int y)
    {
        qel_pointer_event event;
        event.canvas_width = canvas_w;
        event.canvas_height = canvas_h;
        event.x = x;
        event.y = y;
        event.code = code;
        event.target_rect = qel_rect{100.0f, 100.0f, 300.0f, 300.0f};
        return event;
    }

    // Pressed at the card's centre, dragged to (x, y), released there over `over`.
    void drag(qel_clip& clip, int x, int y, qel_widget* over)
    {
        clip.on_pointer_event(at(qel_code_press, 200, 200));
        // Set after the press and before the drag, so that both the drag step and the release find
        // the target. A null `over` stands for empty canvas.
        registry->hovered = qel_ptr<qel_widget>(over);
        clip.on_pointer_event(at(qel_code_drag, x, y));
        clip.on_pointer_event(at(qel_code_release, x, y));
        // Emptied again so that the next drag of the same test does not start over the old target.
        registry->hovered = qel_ptr<qel_widget>();
    }

    std::unique_ptr<test_pool> pool;
};

TEST(timecode, hours_minutes_seconds_and_the_frame_within_its_second)
{
    // The rate is the whole number of frames in a second: 40 ms give 25, so frame 1525 is 61
    // seconds and frame 0. 33 ms give 30, not 30.3, so frame 100 is 3 seconds and frame 10. A
    // frame time of 0 has no rate and gives an empty text.
    const std::tuple<int, int, const char*> cases[] = {
        {40, 1525, "00:01:01:00"}, {40, 30, "00:00:01:05"}, {33, 100, "00:00:03:10"},
        {40, 90003, "01:00:00:03"}, {0, 12, ""},
    };
    for (auto [ms, frame, text] : cases) {
        EXPECT_EQ(format_timecode(ms, frame), text) << ms << " ms, frame " << frame;
    }
}

TEST_F(clip_card, dragging_upwards_shrinks_the_card_down_to_a_third)
{
    // Scale (H - 1.3 y) / H x 6 within 0.3 .. 1: full size up to about 64 % of the canvas height,
    // the smallest from about 73 % on.
    const std::pair<double, float> cases[] = {{0.64, 1.0f}, {0.5, 1.0f}, {0.73, 0.3f}, {0.95, 0.3f}, {0.7, 0.54f}};
    for (auto [height, scale] : cases) {
        qel_clip& clip = make_clip(&make_media(32, 32, 1, solid({255, 255, 255})));
        clip.on_pointer_event(at(qel_code_press, 200, 200));
        // Only the height differs from the press, and y grows upwards. At 0.7 the pointer is at y
        // = 700: (1000 - 910) / 1000 x 6 = 0.54.
        clip.on_pointer_event(at(qel_code_drag, 200, static_cast<int>(height * canvas_h)));
        // The tolerance covers the row at 0.73, where the formula gives 0.306 and is not yet held
        // at the lower bound of 0.3.
        EXPECT_NEAR(clip.live_scale, scale, 0.01f) << "at " << height;
        // No release is sent in this loop, so the live value runs ahead of the committed one.
        EXPECT_FLOAT_EQ(clip.scale, 1.0f) << "committed only at the release";
    }
    // The card follows the pointer: 100 pixels right are one unit at 1700 / 17 pixels per unit.
    qel_clip& clip = make_clip(nullptr);
    // The pointer stays at y = 200, where the formula is far above 1, so this drag moves the card
    // without shrinking it.
    drag(clip, 300, 200, nullptr);
    EXPECT_FLOAT_EQ(clip.trans_x, 1.0f);
    EXPECT_FLOAT_EQ(clip.trans_y, 0.0f);
    // The release also forgets where the press was, so the next drag measures from its own press.
    EXPECT_EQ(clip.press_x, 0.0f);
}

TEST_F(clip_card, a_card_dropped_on_a_layer_is_shown_and_jumps_back_one_dropped_in_the_editor_stays)
{
    // The clip tells drop targets apart by their type number alone, so bare widgets with the right
    // number can stand in for the real ones. 55 is the clip's own type.
    typed_widget manager(5), layer(6), editor(10), other_clip(55), elsewhere(13);
    // Being shown and staying put are separate results. Over type 13 the card is not shown and
    // still goes back to 0, while over the editor, another clip or nothing it keeps the one unit
    // it was dragged.
    const std::tuple<typed_widget*, bool, float> cases[] = {
        {&manager, true, 0.0f}, {&layer, true, 0.0f}, {&editor, false, 1.0f}, {&other_clip, false, 1.0f},
        {&elsewhere, false, 0.0f}, {nullptr, false, 1.0f},
    };
    for (auto [over, shown, x] : cases) {
        qel_clip& clip = make_clip(&make_media(32, 32, 1, solid({255, 255, 255})));
        drag(clip, 300, 200, over);
        const std::string what = over ? "over type " + std::to_string(over->type) : "over nothing";
        EXPECT_EQ(clip.layer_count(), shown ? 1u : 0u) << what;
        EXPECT_FLOAT_EQ(clip.trans_x, x) << what;
        // The live position must agree with the committed one after the release, or the card would
        // be drawn in one place and kept in another.
        EXPECT_FLOAT_EQ(clip.live_trans_x, x) << what;
    }
    // The new layers took the first free slots of the active track.
    qel_track& active = *tracks->get_active_track().get();
    EXPECT_NE(active.get_layer(0).get(), nullptr);
    EXPECT_NE(active.get_layer(1).get(), nullptr);
    // Two of the six drops show their clip, on the manager and on the layer, so the third slot
    // must still be free.
    EXPECT_EQ(active.get_layer(2).get(), nullptr);
    // Done here while the widgets on the stack still exist; TearDown comes only after they are
    // gone.
    clips.clear();
}

TEST_F(clip_card, dragged_over_the_deletion_area_only_a_clip_no_layer_shows_is_released)
{
    typed_widget bin(4);
    qel_clip& loose = make_clip(&make_media(32, 32, 1, solid({255, 255, 255})));
    qel_layer& layer = show(&make_media(32, 32, 1, solid({255, 255, 255})), 0);
    qel_clip& shown = *layer.get_clip().get();
    for (qel_clip* clip : {&loose, &shown}) {
        clip->on_pointer_event(at(qel_code_press, 200, 200));
        registry->hovered = qel_ptr<qel_widget>(&bin);
        // At y = 900 an ordinary drag would shrink the card to 0.3. No release event follows: the
        // drag step over the area is what hands the clip back.
        clip->on_pointer_event(at(qel_code_drag, 200, 900));
        registry->hovered = qel_ptr<qel_widget>();
        // The drag ended there: the card did not move or shrink.
        EXPECT_FLOAT_EQ(clip->live_scale, 1.0f);
    }
    // The pool records each clip handed back to it. The second clip is held by a layer and must
    // not be in the list, even though its drag ended in the same way.
    EXPECT_EQ(pool->released, (std::vector<qel_clip*>{&loose}));
    clips.clear();
}

TEST_F(clip_card, the_play_button_pauses_a_playing_clip_and_resumes_its_mode)
{
    qel_clip& clip = make_clip(&make_media(32, 32, 10, solid({255, 255, 255})));
    // Two different modes are tried, so a button that always resumed the same one would fail on
    // the second round. Mode value 0 is "stop".
    for (float playing : {1.0f / 6.0f, 3.0f / 6.0f}) {
        clip.mode.set_value(playing);
        clip.on_command(qel_clip::play_index, 0, 0, qel_code_release);
        EXPECT_FLOAT_EQ(clip.mode.get_value(), 0.0f);
        clip.on_command(qel_clip::play_index, 0, 0, qel_code_release);
        EXPECT_FLOAT_EQ(clip.mode.get_value(), playing);
    }
}

TEST_F(clip_card, the_scrub_slider_and_the_play_button_move_and_hold_the_clip_s_picture)
{
    // Frame f is red 20 f.
    qel_clip& clip = make_clip(&make_media(8, 8, 10, [](int f, int, int) { return rgba8{static_cast<uint8_t>(20 * f), 0, 0}; }));
    // Moves the clock, lets the clip prepare its picture and reads one pixel back. Red divided by
    // 20 is the frame number, and the highest, 9 x 20 = 180, still fits a byte.
    auto shown = [&](int ms) {
        next_frame(ms);
        clip.prepare_frame();
        return read_texture_image(clip.output_texture, GL_RGBA, 8, 8)[0] / 20;
    };
    // The middle of the clip.
    clip.scrub.set_value(0.5f);
    clip.on_command(qel_clip::scrub_index, 0, 0, qel_code_release);
    EXPECT_FLOAT_EQ(clip.position.get_value(), 0.5f);
    // A step of 0 ms lets the clip draw the position just set without playing on from it.
    const int held = shown(0);
    // The middle of ten frames falls between frames 4 and 5, and either one passes.
    EXPECT_NEAR(held, 4.5, 0.5);
    // Using the slider also points the number field at the position, so that both controls act on
    // the same value.
    EXPECT_EQ(clip.speed_field.get_target().get(), &clip.position);

    clip.on_command(qel_clip::play_index, 0, 0, qel_code_release);
    for (int i = 0; i < 4; ++i) {
        // Four steps of 40 ms would move a playing clip by about four frames, so an unchanged
        // picture shows that it really holds.
        EXPECT_EQ(shown(40), held) << "paused, frame " << i;
    }
    clip.on_command(qel_clip::play_index, 0, 0, qel_code_release);
    std::vector<int> playing;
    for (int i = 0; i < 6; ++i) {
        playing.push_back(shown(40));
    }
    // Six steps of one frame cannot bring a loop of ten frames round to the held one, so a
    // different last picture means the clip moved.
    EXPECT_NE(playing.back(), held) << "playing again";
}

TEST_F(clip_card, minimize_places_the_card_small_and_choosing_its_layer_brings_it_back)
{
    qel_layer& layer = show(&make_media(32, 32, 1, solid({255, 255, 255})), 3);
    qel_clip& clip = *layer.get_clip().get();
    // Minimizing works without a drag, so it has to set the committed and the live scale itself.
    clip.on_command(qel_clip::minimize_index, 0, 0, qel_code_release);
    EXPECT_FLOAT_EQ(clip.scale, 0.3f);
    EXPECT_FLOAT_EQ(clip.live_scale, 0.3f);
    // The label counts layers from 1: slot 3 is shown as layer 4.
    EXPECT_EQ(clip.label, " / layer: 4 ");
    // Choosing the layer brings its card back.
    tracks->set_active_track_active_slot(3);
    // Activating the slot reaches the card through its layer and puts it at full size on a fixed
    // place, wherever it was before.
    EXPECT_FLOAT_EQ(clip.scale, 1.0f);
    EXPECT_FLOAT_EQ(clip.trans_x, 0.2f);
    EXPECT_FLOAT_EQ(clip.trans_y, 2.0f);
    // Only a card at the small size goes back.
    clip.set_translation(1.0f, 1.0f);
    // The card is at full size again, so the call must leave it at 1.0 and not move it to 0.2.
    clip.reset_placement();
    EXPECT_FLOAT_EQ(clip.trans_x, 1.0f);
    clips.clear();
}

TEST_F(clip_card, the_card_shows_its_picture_and_the_outline_marks_the_active_layer_s_clip)
{
    qel_layer& layer = show(&make_media(64, 48, 1, solid({0, 200, 0})), 0);
    qel_clip& clip = *layer.get_clip().get();
    clip.set_speed(-1.5f);
    auto draw = [&] {
        // Five units over 64 pixels make 12.8 pixels a unit, with half a unit of margin around the
        // card of 4 x 4 units.
        begin_surface_drawing(-0.5, 4.5, -0.5, 4.5);
        clip.draw();
        EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR));
        return read_framebuffer_pixels(0, 0, 64, 64, GL_RGBA);
    };
    auto pixel = [](const std::vector<uint8_t>& pixels, int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 64 + x) * 4];
        return rgba8{p[0], p[1], p[2], p[3]};
    };
    // The card's left edge (pixel 6.4 of 64 for 5 units) in the highlight colour somewhere above
    // the picture.
    auto edge_marked = [&](const std::vector<uint8_t>& pixels) {
        // The edge at 6.4 may land on a neighbouring pixel, so a few columns are searched. Row 54
        // is 54 / 12.8 - 0.5 = 3.7 units up, just below the card's top.
        for (int x = 4; x <= 8; ++x) {
            const rgba8 c = pixel(pixels, x, 54);
            if (c.r > c.b + 100) {
                return true;
            }
        }
        return false;
    };
    tracks->set_active_track_active_slot(0);
    registry->hovered = qel_ptr<qel_widget>(&clip.speed);
    std::vector<uint8_t> pixels = draw();
    // Pixel 32 is 32 / 12.8 - 0.5 = 2.0 units, the middle of the card, where the media's plain
    // green must arrive unchanged.
    const rgba8 centre = pixel(pixels, 32, 32);
    EXPECT_EQ(centre.g, 200);
    EXPECT_EQ(centre.r, 0);
    EXPECT_TRUE(edge_marked(pixels));
    EXPECT_EQ(clip.info_button.get_text(), "Speed -1.50");
    ASSERT_EQ(clip.info_lines.size(), 3u);
    EXPECT_EQ(clip.info_lines[1]->get_text(), "Size: 64 x 48");
    // The rate comes from the frame time: 1000 / 40 ms = 25.
    EXPECT_EQ(clip.info_lines[2]->get_text(), "Length: 1 / 25 fps");

    // No layer is in slot 5, so the clip is no longer the active layer's and must lose its
    // outline.
    tracks->set_active_track_active_slot(5);
    registry->hovered = qel_ptr<qel_widget>();
    pixels = draw();
    EXPECT_FALSE(edge_marked(pixels));
    EXPECT_EQ(clip.info_button.get_text(), "");
    registry->hovered = qel_ptr<qel_widget>();
    clips.clear();
}

TEST_F(clip_card, what_a_card_shows_lies_in_its_extent_which_the_editor_keeps_inside_its_area)
{
    qel_clip& clip = make_clip(&make_media(32, 32, 1, solid({255, 255, 255})));
    clip.set_translation(1.0f, 3.0f);
    clip.panel_choice.set_value(1.0f);
    // The panel is opened first because the extent grows with it: without it the right edge would
    // end at the card.
    clip.on_command(qel_clip::panel_index, 1, 0, qel_code_release);
    ASSERT_NE(clip.get_settings_panel(), nullptr);
    float left = 0.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;
    clip.card_extent(left, bottom, right, top);
    EXPECT_FLOAT_EQ(left, 1.0f);
    EXPECT_FLOAT_EQ(top, 7.0f);
    EXPECT_FLOAT_EQ(bottom, 3.0f - qel_clip::view_depth);
    EXPECT_FLOAT_EQ(right, 5.0f + qel_clip::settings_gap + qel_clip::settings_width);

    // Drawn as the widget tree draws, on both pages: every box it records lies in the extent.
    const double area = 11.0;  // canvas units over the 64 pixels, from -0.5
    // 64 pixels over 11 units are about 5.8 a unit. The card's left edge at 1.0 becomes (1.0 +
    // 0.5) / 11 x 64 = 8.7.
    auto pixels_of = [area](float x) { return static_cast<float>((x + 0.5) / area * 64.0); };
    clip.bring_to_front();
    for (int page : {qel_clip::media_page_index, qel_clip::effects_page_index}) {
        clip.on_command(static_cast<float>(page), 0, 0, qel_code_release);
        begin_surface_drawing(-0.5, area - 0.5, -0.5, area - 0.5);
        // Without this the boxes recorded for the media page would be checked again as if they
        // belonged to the effects page.
        registry->clear_pick_records();
        registry->draw_widget_tree();
        // Keeps the loop below from passing on an empty list.
        ASSERT_GT(registry->get_pick_records().size(), 15u) << page;
        for (const qel_pick_record& record : registry->get_pick_records()) {
            const qel_rect& r = record.rect;
            // A record's corners may come in either order, hence the smaller and the larger of
            // each pair. One pixel of slack allows for rounding.
            EXPECT_GE(std::min(r.x1, r.x2), pixels_of(left) - 1.0f) << page << " " << record.id;
            EXPECT_LE(std::max(r.x1, r.x2), pixels_of(right) + 1.0f) << page << " " << record.id;
            EXPECT_GE(std::min(r.y1, r.y2), pixels_of(bottom) - 1.0f) << page << " " << record.id;
            EXPECT_LE(std::max(r.y1, r.y2), pixels_of(top) + 1.0f) << page << " " << record.id;
        }
    }

    // Kept inside an area: moved the least; where the area is too small its upper left stays in.
    const struct {
        float area_left, area_bottom, area_right, area_top;
        float x, y;
    } cases[] = {
        {0.0f, 0.0f, 20.0f, 20.0f, 1.0f, 3.0f},                                    // already inside
        {0.0f, 1.0f, 8.5f, 20.0f, 8.5f - 8.2f, 1.0f + qel_clip::view_depth},        // pushed up and left
        {2.0f, 0.0f, 20.0f, 6.0f, 2.0f, 2.0f},                                      // pushed right and down
        {0.0f, 0.0f, 5.0f, 5.0f, 0.0f, 1.0f},                                       // too small: top left
    };
    for (const auto& c : cases) {
        // Every case starts from the same place, so that no move builds on the one before.
        clip.set_translation(1.0f, 3.0f);
        clip.keep_card_inside(c.area_left, c.area_bottom, c.area_right, c.area_top);
        EXPECT_FLOAT_EQ(clip.trans_x, c.x) << c.area_left << " " << c.area_bottom << " " << c.area_right;
        EXPECT_FLOAT_EQ(clip.trans_y, c.y) << c.area_left << " " << c.area_bottom << " " << c.area_right;
        EXPECT_FLOAT_EQ(clip.live_trans_x, clip.trans_x);
        EXPECT_FLOAT_EQ(clip.live_trans_y, clip.trans_y);
    }
    clips.clear();
}

TEST_F(clip_card, the_panel_choice_opens_the_settings_panel_on_its_media_page)
{
    qel_clip& clip = make_clip(&make_media(32, 32, 1, solid({255, 255, 255})));
    EXPECT_EQ(clip.get_settings_panel(), nullptr);
    // Channel and volume are set while no panel exists, so the controls can show them only if the
    // panel reads the clip when it is built.
    clip.set_audio_channel(2);
    clip.set_audio_volume(0.4);
    clip.panel_choice.set_value(1.0f);
    clip.on_command(qel_clip::panel_index, 1, 0, qel_code_release);
    ASSERT_NE(clip.get_settings_panel(), nullptr);
    EXPECT_EQ(clip.panel_page, qel_clip::media_page_index);
    std::vector<qel_widget*> page = clip.settings_page_widgets();
    ASSERT_EQ(page.size(), 7u);
    EXPECT_EQ(clip.open_button->get_text(), "Open ...");
    EXPECT_EQ(clip.reload_button->get_text(), "Reload media");
    EXPECT_EQ(clip.media_page_button->get_text(), "Media");
    EXPECT_EQ(clip.effects_page_button->get_text(), "Effects");
    // The sound settings show in the channel control (1-based) and the volume slider.
    ASSERT_NE(clip.channel_control.get(), nullptr);
    EXPECT_EQ(clip.channel_control->get_int(), 3);
    EXPECT_FLOAT_EQ(clip.volume_slider->get_value(), 0.4f);
    const int rows[] = {8, 3, 8, 8, 1};
    for (int kind = 0; kind < 5; ++kind) {
        EXPECT_EQ(clip.media_choices[static_cast<size_t>(kind)]->row_count(), rows[kind]) << kind;
    }

    clip.on_command(qel_clip::effects_page_index, 0, 0, qel_code_release);
    page = clip.settings_page_widgets();
    // The effects page holds one widget for each slot, and the slots come in order, beginning with
    // effect 0.
    ASSERT_EQ(page.size(), static_cast<size_t>(qel_clip::effect_slot_count));
    EXPECT_EQ(page[0], clip.get_effect(0).get());
    // Opening again keeps the panel.
    qel_panel* first = clip.get_settings_panel();
    clip.on_command(qel_clip::panel_index, 1, 0, qel_code_release);
    EXPECT_EQ(clip.get_settings_panel(), first);
}

TEST_F(clip_card, a_media_choice_shows_the_clip_s_media_and_opens_the_one_chosen)
{
    {
        singleton_ref<qel_config> config;
        // Both settings are written before the manager is made, so that they hold from its start
        // and the list has just the two pictures opened here.
        config->set_int("/media/live/", "open", 0);
        config->set_int("/media/virtual/", "open", 0);
    }
    auto manager = std::make_unique<qel_mediamanager>();
    const std::string red = write_picture(folder->path() + "/red.png", 32, 24, rgba8{255, 0, 0});
    const std::string blue = write_picture(folder->path() + "/blue.png", 32, 24, rgba8{0, 0, 255});
    // One picture is opened through the manager and the other through the clip; the choice must
    // list both.
    manager->open_media(blue);
    qel_clip& clip = make_clip(nullptr);
    clip.open_media_by_name(red);
    ASSERT_NE(clip.get_media(), nullptr);
    clip.build_settings_panel();
    qel_choice2& pictures = *clip.media_choices[3].get();
    ASSERT_EQ(pictures.element_count(), 2);
    EXPECT_EQ(pictures.get_text(), red);

    const int blue_entry = pictures_entry(pictures, blue);
    ASSERT_GE(blue_entry, 0);
    // The list position becomes the choice's value by adding 1. Setting it is enough to make the
    // clip open the picture, with no command sent from here.
    pictures.set_value(static_cast<float>(blue_entry + 1));
    ASSERT_NE(clip.get_media(), nullptr);
    EXPECT_EQ(clip.get_media()->get_filename().GetFullPath().utf8_string(), blue);
    EXPECT_EQ(loaded_picture_width(clip.get_media(), 32), 32);
    // The clip lets go of its media before the manager it was opened through is destroyed.
    clips.clear();
    manager.reset();
}

}  // namespace
