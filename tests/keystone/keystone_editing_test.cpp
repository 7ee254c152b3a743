// The keystone editor's editing without GL: the drawing order and the panorama arithmetic, the
// navigator's views, the notebook's pages, the element and pivot panels editing several objects at
// once, and a key move of several pivots that one Undo takes back.
#include "keystone/keystone_layout.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "tests/keystone/scene3ds_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/modal_dialogs.h"
#include "widgets/global_undo.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string order_text(const std::string& names, const std::vector<size_t>& order)
{
    std::string out;
    for (size_t i : order) {
        out += names[i];
    }
    return out;
}

class keystone_editing : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<qel_widgetregistry>();
        registry->control_reader = [this] { return control; };
        registry->shift_reader = [] { return false; };
        {
            singleton_ref<qel_config> config;
            config->set_bool("/windows/out/", "use_different_rendersize", true);
            config->set_int("/windows/out/", "rendersizeX", 1920);
            config->set_int("/windows/out/", "rendersizeY", 1080);
            // The error channel rations its boxes over a run and repeats.
            config->set_int("/stability/", "allerrcount", 0);
            config->set_string("/stability/", "lasterror", "");
        }
        keystone = std::make_unique<qel_keystone2>();
    }
    void TearDown() override
    {
        keystone.reset();
        while (global_undo_depth() > 0) {
            global_undo();
        }
        registry.reset();
        singleton_ref<qel_config> config;
        config->set_bool("/windows/out/", "use_different_rendersize", false);
    }

    bool control = false;
    log_capture log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_keystone2> keystone;
};

// A listener that keeps what it hears.
class hearing_widget : public qel_widget {
public:
    int type_id() const override { return 9999; }
    void on_command(float index, float value, float parameter, float code) override
    {
        heard.push_back({int(index), int(code)});
    }
    std::vector<std::pair<int, int>> heard;
};

}  // namespace

TEST(keystone_layout, drawing_order_moves_the_selected_block)
{
    const struct {
        const char* selected;  // '*' marks a selected element of "ABCD"
        unsigned mode;
        const char* order;
    } cases[] = {
        {"*-*", 0, "BAC"},    // "++": to the end, in their order
        {"*-*", 3, "ACB"},    // "--": to the start
        {"-*-", 3, "BAC"},
        {"--*", 1, "ABC"},    // "+" at the end: nothing
        {"*--", 2, "ABC"},    // "-" at the start: nothing
        {"-*-*", 1, "ABCD"},  // block ends at the end: nothing
        {"*-*-", 1, "DABC"},  // the element after the block goes in front of it
        {"-*-*", 2, "BCDA"},  // the element before the block goes behind it
        {"---", 0, "ABC"},    // nothing selected
        {"*", 0, "A"},        // fewer than two elements
    };
    for (const auto& c : cases) {
        std::vector<bool> selected;
        for (const char* s = c.selected; *s; ++s) {
            selected.push_back(*s == '*');
        }
        bool valid = false;
        EXPECT_EQ(order_text("ABCD", keystone_reorder(selected, c.mode, &valid)), c.order)
            << c.selected << " mode " << c.mode;
        EXPECT_TRUE(valid);
    }
    bool valid = true;
    EXPECT_EQ(order_text("ABC", keystone_reorder({true, false, false}, 4, &valid)), "ABC");
    EXPECT_FALSE(valid);
}

TEST(keystone_layout, a_panorama_of_three_projectors_with_soft_edges)
{
    const std::vector<panorama_element> layout = panorama_layout(3, true, 0.1f);
    ASSERT_EQ(layout.size(), 7u);
    const float h = 1.0f / 6.0f;
    const float g = 1.0f / 30.0f;
    const float centres[3] = {1.0f / 6.0f, 0.5f, 5.0f / 6.0f};
    const int kinds[3] = {keystone_kind_widened_right, keystone_kind_widened_both, keystone_kind_widened_left};
    for (int i = 0; i < 3; ++i) {
        const panorama_element& e = layout[size_t(i)];
        EXPECT_FALSE(e.softedge);
        EXPECT_EQ(e.kind, kinds[i]);
        EXPECT_EQ(e.grid_size, 2);
        EXPECT_EQ(e.grade, 32);
        EXPECT_NEAR(e.x, centres[i], 1e-6f);
        EXPECT_NEAR(e.y, 0.5f, 1e-6f);
        EXPECT_NEAR(e.position.x0, -h, 1e-6f);
        EXPECT_NEAR(e.position.x1, h, 1e-6f);
        EXPECT_NEAR(e.texture.x0, i / 3.0f, 1e-6f);
        EXPECT_NEAR(e.texture.x1, (i + 1) / 3.0f, 1e-6f);
    }
    const float edges[4] = {1.0f / 3.0f - g, 1.0f / 3.0f + g, 2.0f / 3.0f - g, 2.0f / 3.0f + g};
    const int edge_kinds[4] = {keystone_kind_softedge, keystone_kind_softedge_mirrored, keystone_kind_softedge,
                               keystone_kind_softedge_mirrored};
    for (int i = 0; i < 4; ++i) {
        const panorama_element& e = layout[size_t(3 + i)];
        EXPECT_TRUE(e.softedge);
        EXPECT_EQ(e.kind, edge_kinds[i]);
        EXPECT_EQ(e.grid_size, 3);
        EXPECT_NEAR(e.x, edges[i], 1e-6f);
        EXPECT_NEAR(e.y, 0.6f, 1e-6f);
        EXPECT_NEAR(e.position.x1 - e.position.x0, 2.0f * g, 1e-6f);
        EXPECT_NEAR(e.position.y0, -0.6f, 1e-6f);
    }
    // Without soft edges: plain projectors only; one projector covers the output.
    const std::vector<panorama_element> plain = panorama_layout(2, false, 0.1f);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].kind, keystone_kind_plain);
    EXPECT_EQ(plain[1].kind, keystone_kind_plain);
    const std::vector<panorama_element> one = panorama_layout(1, true, 0.1f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].position.x0, -0.5f, 1e-6f);
    EXPECT_NEAR(one[0].x, 0.5f, 1e-6f);
}

TEST(keystone_layout, navigator_zoom_and_pan_from_the_view_rectangle)
{
    const struct {
        float x1, y1, x2, y2;
        double zoom;
    } cases[] = {
        {0.25f, 0.25f, 0.75f, 0.5f, 2.0},
        {0.5f, 0.5f, 0.505f, 0.505f, 100.0},  // the limit
        {-0.5f, 0.0f, 1.5f, 1.0f, 1.0},       // wider than the output
        {0.8f, 0.8f, 0.2f, 0.2f, 1.0},        // dragged backwards: no positive extent
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0},
    };
    for (const auto& c : cases) {
        const navigator_view_transform t = navigator_transform(c.x1, c.y1, c.x2, c.y2);
        EXPECT_NEAR(t.zoom, c.zoom, 1e-3) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        // The rectangle's centre lands where the output's centre lies in the full view.
        EXPECT_NEAR(t.zoom * ((c.x1 + c.x2) * 0.5 + t.pan_x), 0.5, 1e-5);
        EXPECT_NEAR(t.zoom * ((c.y1 + c.y2) * 0.5 + t.pan_y), 0.5, 1e-5);
    }
}

TEST_F(keystone_editing, navigator_buttons_change_the_view_and_step_through_recorded_views)
{
    qel_navigator& nav = keystone->navigator;
    nav.on_command(qel_navigator::zoom_in_index, 0, 0, 1);
    EXPECT_NEAR(nav.view.view_x1, 0.1f, 1e-6f);
    EXPECT_NEAR(nav.view.view_y2, 0.9f, 1e-6f);
    EXPECT_NEAR(nav.view.zoom, 1.25, 1e-5);
    // Buttons record nothing; a pointer release records the view.
    nav.store_state(&nav);
    nav.on_command(qel_navigator::zoom_out_index, 0, 0, 0);  // a press does nothing
    EXPECT_NEAR(nav.view.zoom, 1.25, 1e-5);
    nav.reset_view();
    nav.on_command(qel_navigator::right_index, 0, 0, 1);
    EXPECT_NEAR(nav.view.view_x1, 0.1f, 1e-6f);
    EXPECT_NEAR(nav.view.view_x2, 1.1f, 1e-6f);
    EXPECT_NEAR(nav.view.clamped_x2, 1.0f, 1e-6f);
    // Back to the zoomed view recorded before the reset, and forward again.
    nav.on_command(qel_navigator::undo_index, 0, 0, 1);
    EXPECT_NEAR(nav.view.zoom, 1.25, 1e-5);
    nav.on_command(qel_navigator::redo_index, 0, 0, 1);
    EXPECT_NEAR(nav.view.zoom, 1.0, 1e-9);
    EXPECT_NEAR(nav.view.view_x1, 0.0f, 1e-6f);
    // The program's Undo does not reach the navigator.
    nav.qel_widget::undo();
    EXPECT_NEAR(nav.view.view_x1, 0.0f, 1e-6f);
}

TEST_F(keystone_editing, notebook_pages_and_the_exchangeable_page)
{
    qel_notebookpanel<qel_keystone2> book;
    hearing_widget listener;
    book.set_listener(qel_ptr<qel_widget>(&listener), 7);
    for (const char* name : {"One", "Two", "Three"}) {
        book.add_page(name, keystone.get(), &qel_keystone2::draw_io_page);
    }
    EXPECT_EQ(book.current_page, 0);
    book.set_fourth_page("Element", keystone.get(), &qel_keystone2::draw_io_page);
    ASSERT_EQ(book.pages.size(), 4u);
    book.set_fourth_page("Pivot", keystone.get(), &qel_keystone2::draw_io_page);
    ASSERT_EQ(book.pages.size(), 4u);
    EXPECT_EQ(book.pages[3].label, "Pivot");
    EXPECT_EQ(book.pages[3].tab->get_text(), "Pivot");
    EXPECT_EQ(book.current_page, 0) << "the page is offered, not chosen";
    // A released tab chooses its page and reaches the listener under the panel's index.
    qel_pointer_event release;
    release.code = qel_code_release;
    book.pages[3].tab->on_pointer_event(release);
    EXPECT_EQ(book.current_page, 3);
    ASSERT_FALSE(listener.heard.empty());
    EXPECT_EQ(listener.heard.back(), std::make_pair(7, 1));
    // An index past the pages changes nothing but still reaches the listener.
    book.on_command(5, 0, 0, 1);
    EXPECT_EQ(book.current_page, 3);
    EXPECT_EQ(listener.heard.size(), 2u);
    book.close_fourth_page();
    EXPECT_EQ(book.pages.size(), 3u);
    EXPECT_FALSE(book.current_page_valid());
    book.close_fourth_page();
    EXPECT_EQ(book.pages.size(), 3u);

    // Opening a page of the selection keeps a press's drag: it makes no widget, which would end
    // the pointer capture.
    const size_t widgets = registry->widget_count();
    book.set_fourth_page("Element", keystone.get(), &qel_keystone2::draw_io_page);
    EXPECT_EQ(registry->widget_count(), widgets);
}

TEST_F(keystone_editing, element_panel_edits_what_the_selected_elements_share)
{
    keystone->beamers.set_int(2);
    keystone->softedge_switch.set_value(0.0f);
    keystone->build_panorama();
    ASSERT_EQ(keystone->elements.size(), 2u);
    qel_keystone2element& a = *keystone->elements[0];
    qel_keystone2element& b = *keystone->elements[1];
    a.grade = 4;
    b.grade = 6;
    qel_keystone2elementcontrol& panel = keystone->element_control;
    panel.show_elements({keystone->elements[0], keystone->elements[1]});
    EXPECT_FALSE(panel.grade_control.enabled);
    EXPECT_EQ(panel.grade_control.get_text(), "---");
    EXPECT_TRUE(panel.pivots_control.enabled);
    // Changing the shared grid size rebuilds both; the grade stays as each had it.
    panel.pivots_control.set_int(4);
    EXPECT_EQ(a.grid_size, 4);
    EXPECT_EQ(b.grid_size, 4);
    EXPECT_EQ(a.pivots.size(), 16u);
    EXPECT_EQ(b.pivots.size(), 16u);
    EXPECT_EQ(a.grade, 4);
    EXPECT_EQ(b.grade, 6);

    // One element: rotation 4.5 degrees shows 45; a scale change leaves it; a pivot follows both.
    a.rotation = 0.45;
    a.applied_rotation = 0.45;
    panel.show_elements({keystone->elements[0]});
    EXPECT_EQ(panel.rotation_control.get_int(), 45);
    const float corner_x = a.pivots[0]->x;
    panel.scale_control.set_int(150);
    EXPECT_EQ(a.scale_percent, 150);
    EXPECT_NEAR(a.rotation, 0.45, 1e-12);
    EXPECT_NEAR(a.pivots[0]->x, corner_x * 1.5f, 1e-5f);
    panel.rotation_control.set_int(-2500);
    EXPECT_NEAR(a.rotation, -18.0, 1e-12);

    // The order buttons reach the editor's reorder through the page element list.
    keystone->page_elements = {keystone->elements[0]};
    keystone->reorder_selected_elements(0);
    EXPECT_EQ(keystone->elements[1].get(), &a);
    keystone->reorder_selected_elements(9);
    EXPECT_EQ(keystone->elements[1].get(), &a);
    const std::vector<std::string> errors = log.texts(wxLOG_Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("cannot swap elements"), std::string::npos);

    // "Video" clears the picture of every current element.
    a.picture_name = "grid";
    panel.show_elements({keystone->elements[0], keystone->elements[1]});
    panel.picture_choice.select_text("Video");
    panel.on_command(qel_keystone2elementcontrol::picture_index, 0, 0, 1);
    EXPECT_EQ(a.picture_name, "");
    EXPECT_EQ(panel.get_single_element(false).get(), nullptr);
}

// Answers the file question with a path of the test's choosing.
class file_answering_dialogs : public modal_dialogs {
public:
    file_dialog_answer choose_file(const file_dialog_request& request) override
    {
        asked.push_back(request.message.utf8_string() + " " + request.wildcard.utf8_string());
        file_dialog_answer answer;
        answer.confirmed = !path.empty();
        answer.path = wxString::FromUTF8(path);
        return answer;
    }
    std::string path;
    std::vector<std::string> asked;
};

TEST_F(keystone_editing, element_panel_loads_a_3ds_scene_and_chooses_viewer_projector_and_fields_of_view)
{
    using namespace scene3ds;
    temp_folder folder("keystone_editing_test");
    const std::string scene = folder.path() + "/room.3ds";
    write_file(scene, full_scene(marker("viewer_2", 0, -4, 0) + marker("viewer_2_tgt", 0, 0, 0)));
    file_answering_dialogs dialogs;
    qel_seam_filling<modal_dialogs> dialogs_in_seam(modal_dialogs_seam, &dialogs);
    qel_keystone2elementcontrol& panel = keystone->element_control;
    qel_keystone2element& element = *keystone->elements[0];
    panel.show_elements({keystone->elements[0]});

    // A cancelled question changes nothing; then the scene loads.
    panel.on_command(qel_keystone2elementcontrol::load_mesh_index, 0, 0, 1);
    EXPECT_FALSE(element.has_mesh);
    dialogs.path = scene;
    panel.on_command(qel_keystone2elementcontrol::load_mesh_index, 0, 0, 1);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>(2, "3DS File *.3ds")));
    ASSERT_TRUE(element.has_mesh);
    EXPECT_EQ(element.mesh_file, scene);
    EXPECT_EQ(element.mesh_current_projector, "beamer_1");
    EXPECT_EQ(element.mesh_current_viewer, "viewer_1");
    EXPECT_EQ(panel.viewer_mesh_choice.get_text(), "viewer_1");
    EXPECT_EQ(panel.projector_fov_control.get_int(), 60);

    panel.viewer_mesh_choice.select_text("viewer_2");
    panel.on_command(qel_keystone2elementcontrol::viewer_mesh_index, 0, 0, 1);
    EXPECT_EQ(element.mesh_current_viewer, "viewer_2");
    EXPECT_EQ(element.mesh_center(element.mesh_current_viewer), (std::array<float, 3>{0, -4, 0}));
    panel.viewer_fov_control.set_int(35);
    panel.projector_fov_control.set_int(500);
    EXPECT_EQ(element.viewer_fov, 35.0);
    EXPECT_EQ(element.projector_fov, 170.0);

    // Opening the page with two elements, one with the scene, reports nothing and changes no field.
    element.viewer_fov = 42.5;
    const size_t reported = log.texts(wxLOG_Error).size();
    panel.show_elements({keystone->elements[0], keystone->elements[0]});
    EXPECT_EQ(log.texts(wxLOG_Error).size(), reported);
    EXPECT_EQ(panel.viewer_fov_control.get_int(), 42);
    EXPECT_EQ(element.viewer_fov, 42.5);
}

TEST_F(keystone_editing, pivot_panel_edits_what_the_selected_pivots_share)
{
    qel_keystone2element& element = *keystone->elements[0];
    ASSERT_EQ(element.pivots.size(), 4u);
    // Pivots 0 and 1 share the column (u and x), differ in v and y.
    qel_keystone2pivotcontrol& panel = keystone->pivot_control;
    element.pivots[2]->u_coord = 0.5;
    std::vector<qel_ptr<qel_keystone2pivot>> three = {element.pivots[0], element.pivots[1], element.pivots[2]};
    panel.set_pivots(three);
    EXPECT_FALSE(panel.hor_button.enabled);
    EXPECT_EQ(panel.hor_button.get_text(), "--");
    EXPECT_FALSE(panel.ver_button.enabled);
    EXPECT_FALSE(panel.pixel_x.enabled);
    EXPECT_TRUE(panel.color_picker.enabled);

    panel.set_pivots({element.pivots[0], element.pivots[1]});
    EXPECT_TRUE(panel.hor_button.enabled);
    EXPECT_TRUE(panel.pixel_x.enabled);
    EXPECT_FALSE(panel.pixel_y.enabled);
    EXPECT_EQ(panel.pixel_x.get_int(), 0);
    // A colour change keeps the positions exact and gives both pivots the colour with alpha 1.
    element.pivots[0]->x = element.pivots[1]->x = -0.49999f;
    panel.set_pivots({element.pivots[0], element.pivots[1]});
    panel.color_picker.set_color(0.2f, 0.4f, 0.6f, 0.5f);
    EXPECT_NEAR(element.pivots[1]->color.b, 0.6, 1e-6);
    EXPECT_NEAR(element.pivots[1]->color.a, 1.0, 1e-6);
    EXPECT_EQ(element.pivots[0]->x, -0.49999f);
    // Pixel X 960 of 1920 puts both at the output's middle.
    panel.pixel_x.set_int(960);
    EXPECT_NEAR(element.pivots[0]->get_absolute_position().first, 0.5, 1e-6);
    EXPECT_NEAR(element.pivots[1]->get_absolute_position().first, 0.5, 1e-6);
    // An empty selection leaves the controls as they were.
    panel.set_pivots({});
    EXPECT_EQ(panel.pixel_x.get_int(), 960);
    EXPECT_TRUE(panel.pixel_x.enabled);
}

TEST_F(keystone_editing, a_key_move_of_several_pivots_is_one_undo_step)
{
    qel_keystone2element& element = *keystone->elements[0];
    qel_keystone2pivot& a = *element.pivots[0];
    qel_keystone2pivot& b = *element.pivots[3];
    qel_keystone2pivot::set_selection({element.pivots[0], element.pivots[3]});
    const float ax = a.x;
    const float by = b.y;
    keystone->on_io_event(0, keystone_key_right, 0.0f, 0, 0);
    keystone->on_io_event(0, keystone_key_right, 0.0f, 0, 0);
    EXPECT_NEAR(a.x, ax + 2.0f / 1920.0f, 1e-6f);
    global_undo();
    EXPECT_NEAR(a.x, ax + 1.0f / 1920.0f, 1e-6f);
    global_undo();
    EXPECT_NEAR(a.x, ax, 1e-6f);
    EXPECT_NEAR(b.x, 0.5f, 1e-6f);
    EXPECT_NEAR(b.y, by, 1e-6f);
    global_redo();
    EXPECT_NEAR(a.x, ax + 1.0f / 1920.0f, 1e-6f);
    EXPECT_NEAR(b.x, 0.5f + 1.0f / 1920.0f, 1e-6f);

    // Shift and Ctrl count as the keyboard saw them when the key went down (key A), though they
    // are let go by the time the frame handles the key.
    keystone->on_io_event(keystone_key_shift, keystone_key_up, 0.0f, 0, 0);
    EXPECT_NEAR(a.y, -0.5f + 10.0f / 1080.0f, 1e-6f);
    qel_keystone2pivot::set_selection({element.pivots[0]});
    keystone->on_io_event(keystone_key_ctrl, keystone_key_up, 0.0f, 0, 0);
    EXPECT_NEAR(a.y, -0.5f + 10.0f / 1080.0f, 1e-6f) << "Ctrl steps the selection, moves nothing";
    EXPECT_TRUE(qel_keystone2pivot::is_object_selected(element.pivots[1].get()));
}
