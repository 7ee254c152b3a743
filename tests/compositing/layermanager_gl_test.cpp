// The layer manager panel on the real track manager: its preview buttons dropped on another button
// or on the deletion area swap or delete layers (the active track's mixed texture read back), clicks
// and set_value choose the active slot, the snapshot controls reach the set's seam, and the panel
// draws a picture in the rows of filled slots only.
#include "tests/compositing/compositing_scene.h"

#include "compositing/compositing_seams.h"
#include "tests/support/compositing_test_seams.h"
#include "compositing/qel_layermanager.h"
#include "shell/singleton.h"

#include <string>
#include <utility>

namespace {

class layer_manager_panel : public compositing_scene {
protected:
    void SetUp() override
    {
        compositing_scene::SetUp();
        if (IsSkipped()) {
            return;
        }
        panel = std::make_unique<qel_layermanager>();
        test_seams().on_store_patch = [this](int n) { stored.push_back(n); };
        test_seams().on_store_patch_by_modifiers = [this] { stored.push_back(-1); };
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            test_seams().on_store_patch = nullptr;
            test_seams().on_store_patch_by_modifiers = nullptr;
            registry->hovered = qel_ptr<qel_widget>();
            panel.reset();
        }
        compositing_scene::TearDown();
    }

    qel_track& active() { return *tracks->get_active_track().get(); }

    // The pointer pressed on preview button `slot` and released over `over` (none: over nothing).
    void drop_preview_button(int slot, qel_widget* over)
    {
        qel_layerpreviewbutton& button = *panel->preview_buttons[static_cast<size_t>(slot)].get();
        qel_pointer_event event;
        event.code = qel_code_press;
        button.on_pointer_event(event);
        registry->hovered = qel_ptr<qel_widget>(over);
        event.code = qel_code_release;
        button.on_pointer_event(event);
        registry->hovered = qel_ptr<qel_widget>();
    }

    // Red in slot 1 fully opaque, blue in slot 4 at half opacity, on the active track.
    void red_below_half_blue()
    {
        const int on = tracks->get_active_track_index();
        show(&make_media(64, 48, 2, solid({255, 0, 0})), 1, on);
        show(&make_media(64, 48, 2, solid({0, 0, 255})), 4, on).opacity.set_value(0.5f);
    }

    pixel_image mix_active() { return mix(tracks->get_active_track_index()); }

    std::unique_ptr<qel_layermanager> panel;
    std::vector<int> stored;
};

void expect_colour(const pixel_image& image, int r, int g, int b, const std::string& what)
{
    const rgba8 c = image.at(160, 120);
    EXPECT_NEAR(c.r, r, 2) << what;
    EXPECT_NEAR(c.g, g, 2) << what;
    EXPECT_NEAR(c.b, b, 2) << what;
}

TEST_F(layer_manager_panel, dropping_a_preview_button_on_another_swaps_the_two_layers)
{
    red_below_half_blue();
    qel_layer* red = active().get_layer(1).get();
    qel_layer* blue = active().get_layer(4).get();
    expect_colour(mix_active(), 128, 0, 128, "half blue over red");

    next_frame();
    drop_preview_button(1, panel->preview_buttons[4].get());
    EXPECT_EQ(active().get_layer(1).get(), blue);
    EXPECT_EQ(active().get_layer(4).get(), red);
    expect_colour(mix_active(), 255, 0, 0, "red over half blue");
    // The dragged button's slot became the active one before the swap moved its layer away.
    EXPECT_EQ(active().get_active_slot(), 1);
    clips.clear();
}

TEST_F(layer_manager_panel, dropping_a_preview_button_on_the_deletion_area_deletes_its_layer)
{
    red_below_half_blue();
    mix_active();
    next_frame();
    typed_widget bin(4);  // the lower-left panel with the deletion area
    drop_preview_button(1, &bin);
    EXPECT_EQ(active().get_layer(1).get(), nullptr);
    EXPECT_NE(active().get_layer(4).get(), nullptr);
    expect_colour(mix_active(), 0, 0, 128, "half blue over black");
    clips.clear();
}

TEST_F(layer_manager_panel, a_drop_elsewhere_or_a_plain_click_only_chooses_the_active_slot)
{
    red_below_half_blue();
    typed_widget other(8);
    drop_preview_button(1, &other);
    drop_preview_button(4, nullptr);
    EXPECT_NE(active().get_layer(1).get(), nullptr);
    EXPECT_EQ(active().get_active_slot(), 4);
    EXPECT_EQ(active().get_active_layer().get(), active().get_layer(4).get());
    // An empty slot leaves no slot active.
    drop_preview_button(5, nullptr);
    EXPECT_EQ(active().get_active_slot(), qel_track::no_slot);
    EXPECT_TRUE(stored.empty());
    clips.clear();
}

TEST_F(layer_manager_panel, rows_of_filled_slots_show_their_layer_s_picture)
{
    // Panel box 6.5 x 5 units: rows 0.5 high, their buttons at x 5.05 .. 5.95. The 64 x 64 pixel
    // surface shows x 4.5 .. 6.5 and y 0 .. 2 of the canvas, the lower three rows.
    const int on = tracks->get_active_track_index();
    show(&make_media(64, 48, 1, solid({255, 0, 0})), 0, on);
    show(&make_media(64, 48, 1, solid({255, 0, 0})), 2, on);
    tracks->set_active_track_active_slot(5);
    panel->set_box(0.0f, 0.0f, 6.5f, 5.0f);

    begin_surface_drawing(4.5, 6.5, 0.0, 2.0);
    panel->draw();
    EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> pixels = read_framebuffer_pixels(0, 0, 64, 64, GL_RGBA);
    auto red = [&](int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * 64 + 32) * 4];
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    EXPECT_TRUE(red(22)) << "row 0";
    EXPECT_FALSE(red(38)) << "row 1";
    EXPECT_TRUE(red(54)) << "row 2";
    clips.clear();
}

TEST_F(layer_manager_panel, the_active_layer_s_controls_are_readable_rows_inside_the_panel)
{
    // As on a canvas of 1900 x 1000 pixels: the panel fills the lower half of the canvas between
    // x 8.5 and 15, and the active layer's controls are drawn in a picking frame, which records
    // where each control lies on screen.
    const int on = tracks->get_active_track_index();
    show(&make_media(64, 48, 1, solid({255, 0, 0})), 0, on);
    tracks->set_active_track_active_slot(0);
    const float canvas_h = 17.0f * 1000.0f / 1900.0f;
    panel->set_box(8.5f, 0.0f, 15.0f, canvas_h / 2.0f);
    panel->bring_to_front();
    canvas_width = 1900;
    canvas_height = 1000;
    glViewport(0, 0, 1900, 1000);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, canvas_h, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    registry->clear_pick_records();
    registry->draw_widget_tree();
    take_gl_error();

    const qel_layer& layer = *active().get_layer(0).get();
    const qel_rect panel_rect = panel->get_screen_rect();
    // The rows of the layer stack stand in the panel's right 1.5 units.
    const float rows_left = panel_rect.x2 - 1.5f * 1900.0f / 17.0f;
    std::vector<std::pair<std::string, qel_rect>> controls;
    for (const qel_slider_ext* slider : layer.transform_sliders) {
        controls.emplace_back(slider->get_label(), slider->get_screen_rect());
    }
    for (const qel_widget* other : {static_cast<const qel_widget*>(&layer.reset_button),
                                    static_cast<const qel_widget*>(&layer.mode_choice),
                                    static_cast<const qel_widget*>(&layer.pos_x)}) {
        controls.emplace_back(other->get_label(), other->get_screen_rect());
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const auto& [name, r] = controls[i];
        // An 8-pixel label with its margins needs 14 pixels of row.
        EXPECT_GE(r.y2 - r.y1, 14.0f) << name;
        EXPECT_GE(r.x1, panel_rect.x1) << name;
        EXPECT_LE(r.x2, rows_left) << name << " reaches into the layer rows";
        EXPECT_GE(r.y1, panel_rect.y1) << name;
        EXPECT_LE(r.y2, panel_rect.y2) << name;
    }
    // The six sliders are rows of one column, none on another.
    for (size_t i = 1; i < layer.transform_sliders.size(); ++i) {
        const qel_rect above = controls[i - 1].second;
        const qel_rect below = controls[i].second;
        EXPECT_LE(below.y2, above.y1 + 0.5f) << controls[i].first << " overlaps " << controls[i - 1].first;
        EXPECT_FLOAT_EQ(below.x1, above.x1) << controls[i].first;
    }
    clips.clear();
}

TEST_F(layer_manager_panel, set_value_chooses_the_slot_by_number_or_by_fraction)
{
    const int on = tracks->get_active_track_index();
    for (int slot = 0; slot < qel_track::slot_count; ++slot) {
        show(&make_media(16, 16, 1, solid({255, 255, 255})), slot, on);
    }
    const std::pair<float, int> cases[] = {{3.0f, 2}, {0.5f, 4}, {1.0f, 0}, {8.9f, 7}, {0.0f, 0}, {0.99f, 7}};
    for (auto [x, slot] : cases) {
        panel->set_value(x);
        EXPECT_EQ(active().get_active_slot(), slot) << "set_value " << x;
    }
    panel->set_value(9.0f);
    EXPECT_EQ(active().get_active_slot(), qel_track::no_slot);
    clips.clear();
}

TEST_F(layer_manager_panel, snapshot_controls_store_patches_through_the_set)
{
    ASSERT_EQ(panel->snapshot_button.get_text(), "Make Snapshot:");
    panel->snapshot_tracks.selected = 1;
    panel->on_command(qel_layermanager::snapshot_index, 0, 0, qel_code_press);
    panel->on_command(qel_layermanager::snapshot_index, 0, 0, qel_code_release);
    panel->on_command(1, 0, 0, qel_code_release);
    panel->on_command(2, 0, 0, qel_code_release);
    EXPECT_EQ(stored, (std::vector<int>{2, 2, 3}));

    // The panel itself dragged onto a patch or the set: the modifier keys choose the count.
    stored.clear();
    qel_pointer_event release;
    release.code = qel_code_release;
    for (int type : {8, 9, 10}) {
        typed_widget target(type);
        registry->hovered = qel_ptr<qel_widget>(&target);
        panel->on_pointer_event(release);
        registry->hovered = qel_ptr<qel_widget>();
    }
    registry->hovered = qel_ptr<qel_widget>(panel.get());
    panel->on_pointer_event(release);
    registry->hovered = qel_ptr<qel_widget>();
    EXPECT_EQ(stored, (std::vector<int>{-1, -1}));

    // Without a set nothing happens.
    test_seams().on_store_patch = nullptr;
    panel->on_command(qel_layermanager::snapshot_index, 0, 0, qel_code_release);
}

TEST_F(layer_manager_panel, the_snapshot_choice_offers_one_entry_per_track)
{
    panel.reset();
    tracks.reset();
    singleton_ref<qel_config>()->set_int("/windows/misc/", "track_count", 3);
    tracks = std::make_unique<qel_trackmanager>();
    panel = std::make_unique<qel_layermanager>();
    singleton_ref<qel_config>()->set_int("/windows/misc/", "track_count", 2);
    ASSERT_EQ(panel->snapshot_track_names.GetCount(), 3u);
    EXPECT_EQ(panel->snapshot_track_names[0], "1 Track");
    EXPECT_EQ(panel->snapshot_track_names[1], "2 Tracks");
    EXPECT_EQ(panel->snapshot_track_names[2], "3 Tracks");
    EXPECT_EQ(panel->label, "Layermanager");
    for (const auto& button : panel->preview_buttons) {
        EXPECT_EQ(button->label, "Layer Preview Button");
        EXPECT_EQ(button->type_id(), 16);
    }
    EXPECT_EQ(panel->index_of_preview_button(panel->preview_buttons[6].get()), 6);
    EXPECT_EQ(panel->index_of_preview_button(panel.get()), -33);
}

}  // namespace
