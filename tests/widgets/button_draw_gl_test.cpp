// Buttons, choices, symbol buttons and picture buttons drawn by the widget tree into a real GL
// window, with the pointer given through the registry; pixels are read back.
#include <GL/glew.h>

#include "media/qel_cached_media.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/wx_gui.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_texturedbutton.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int canvas_w = 340;
constexpr int canvas_h = 170;
// The canvas is 17 units wide, so one unit is 340 / 17 = 20 pixels. The projection in frame() uses
// the same 17, and the two must change together or every probed pixel is off.
constexpr float ppu = canvas_w / 17.0f;  // pixels per canvas unit

using rgb = std::array<int, 3>;

// Shared by all tests of the suite. It stays null when the GUI could not be started, and SetUp
// then skips each test.
wx_gl_window* window = nullptr;

// The one root widget of the test frames: draws the scene's widgets, each in its own colour.
class scene_root : public qel_widget {
public:
    int type_id() const override { return 0; }
    // Draws in the order the items were added. with_outline is tested first, so an item that sets
    // it never has its custom function called.
    void draw() override
    {
        for (const item& i : items) {
            glcolor::set_color(i.colour);
            if (i.with_outline) {
                draw_widget_face(*i.widget);
            } else if (i.custom) {
                i.custom();
            } else {
                i.widget->draw();
            }
        }
    }

    // The widget is not owned: it is usually a local of the test body, as is whatever custom
    // captures. Both are gone by the time TearDown deletes the root, so destroying the root must
    // not touch them.
    struct item {
        qel_widget* widget;
        rgba_color colour;
        bool with_outline;
        std::function<void()> custom;
    };
    std::vector<item> items;
};

// A picture whose frame is a 1 x 1 texture of one colour.
class solid_picture : public qel_cached_media {
public:
    // Needs a current GL context, because the texture is made here and not in open() or
    // load_frame().
    explicit solid_picture(const rgb& colour)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const uint8_t pixel[3] = {static_cast<uint8_t>(colour[0]), static_cast<uint8_t>(colour[1]),
                                  static_cast<uint8_t>(colour[2])};
        // One RGB row is 3 bytes long, which does not fit GL's default row alignment of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, pixel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        u_extent = 1.0f;
        v_extent = 1.0f;
    }
    // The pictures are locals of a test body, so this runs while the suite's window and its
    // context still exist.
    ~solid_picture() override { glDeleteTextures(1, &texture); }
    int get_type_id() override { return media_type_picture; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    // Hands out the same texture whatever clip or frame is asked for. The id is cast because the
    // interface passes texture names as int.
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip>, int) override
    {
        frame_texture = static_cast<int>(texture);
    }

    GLuint texture = 0;
};

// Each test puts widgets into the scene with add(), draws them with frame() and then reads single
// pixels back. Input goes through mouse() or the pointer member, and its effect on the picture
// shows only after another frame(). The window is kept for the whole suite, while the registry and
// the root are new for each test.
class button_draw_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!start_wx_gui("button_draw_gl_test")) {
            return;
        }
        window = new wx_gl_window("buttons", canvas_w, canvas_h);
    }

    static void TearDownTestSuite()
    {
        // The window has to go before the GUI is stopped. It is null if the start failed.
        if (window) {
            delete window;
            window = nullptr;
        }
        stop_wx_gui();
    }

    void SetUp() override
    {
        if (!window) {
            GTEST_SKIP() << "no display for a GL window";
        }
        // The tests name fixed pixel positions, so a window given another size would make their
        // results meaningless.
        ASSERT_EQ(window->canvas->GetClientSize(), wxSize(canvas_w, canvas_h));
        window->make_current();
        // Discards errors left from earlier, so that the check in TearDown counts only this test's
        // own.
        take_gl_error();
        canvas_width = canvas_w;
        canvas_height = canvas_h;
        // A fixed starting time in milliseconds. The scrolling test sets 1400 and 1600 relative to
        // it.
        frame_time = 1000;
        registry = std::make_unique<qel_widgetregistry>();
        // Reads the member at each call, so a test moves the pointer simply by assigning to it.
        registry->pointer_reader = [this] { return pointer; };
        registry->shift_reader = [] { return false; };
        root = new scene_root;
        root->bring_to_front();
    }

    void TearDown() override
    {
        registry.reset();  // deletes the root
        // TearDown also runs after a skipped SetUp, when there is no context to ask. The check
        // comes after the registry is reset, so errors raised while the widgets are deleted count
        // too.
        if (window) {
            EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR)) << "the test left a GL error behind";
        }
    }

    // Puts the widget into the scene over the pixel box (x, y) - (x + w, y + h), y from the bottom;
    // the edges lie on pixel centres, so outlines fall on whole pixels.
    template <class W>
    W& add(W& widget, int x, int y, int w, int h, const rgba_color& colour, bool with_outline = false)
    {
        // For x = 20 and w = 80 the box runs from 20.5 / 20 = 1.025 to 100.5 / 20 = 5.025 units,
        // so its edges are drawn in pixel columns 20 and 100.
        widget.set_box((x + 0.5f) / ppu, (y + 0.5f) / ppu, (x + w + 0.5f) / ppu, (y + h + 0.5f) / ppu);
        root->items.push_back({&widget, colour, with_outline, nullptr});
        return widget;
    }

    void frame()
    {
        // The buffers are never swapped here, so drawing and reading back must both use the back
        // buffer.
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        glViewport(0, 0, canvas_w, canvas_h);
        // The background is black, so a pixel of (0, 0, 0) in a test means that nothing was drawn
        // there.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The height is 17 * 170 / 340 = 8.5 units, which keeps 20 pixels per unit in both
        // directions.
        glOrtho(0.0, 17.0, 0.0, 17.0 * canvas_h / canvas_w, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Drawing the tree records anew what can be picked, so records of the previous frame must
        // go first.
        registry->clear_pick_records();
        registry->draw_widget_tree();
        glFinish();
    }

    rgb pixel(int x, int y)
    {
        const std::vector<uint8_t> p = read_framebuffer_pixels(x, y, 1, 1, GL_RGBA);
        return {p[0], p[1], p[2]};
    }

    // A point of the widget's box given as fractions of its width and height.
    rgb pixel_at(const qel_widget& w, float a, float b)
    {
        // b counts from the bottom edge. For a box added at x = 20 with w = 40, a = 0.5 gives
        // 2.025 * 20 = 40.5, cut to pixel 40.
        const float x = (w.x1 + a * (w.x2 - w.x1)) * ppu;
        const float y = (w.y1 + b * (w.y2 - w.y1)) * ppu;
        return pixel(static_cast<int>(x), static_cast<int>(y));
    }

    // The canvas's mouse handler, y counted from the top.
    void mouse(int code, const qel_widget& w)
    {
        const int x = static_cast<int>((w.x1 + w.x2) / 2 * ppu);
        const int y = static_cast<int>((w.y1 + w.y2) / 2 * ppu);
        // Widget boxes count y from the bottom, so it is flipped: a centre at 40 is passed as 170
        // - 40 = 130.
        registry->dispatch_pointer_event(code == qel_code_drag ? -1 : 0, code, x, canvas_h - y);
    }

    // Press and release at the widget's centre. The pointer member is not moved, so hovering has
    // to be set up separately.
    void click(const qel_widget& w)
    {
        mouse(qel_code_press, w);
        mouse(qel_code_release, w);
    }

    std::unique_ptr<qel_widgetregistry> registry;
    scene_root* root = nullptr;
    wxPoint pointer{0, 0};
};

::testing::AssertionResult near(const rgb& actual, const rgb& expected, int tolerance = 2)
{
    // Each channel is compared by itself; the default tolerance of 2 absorbs rounding in shading
    // and blending.
    for (int i = 0; i < 3; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ") is not (" << expected[0] << ", " << expected[1] << ", "
                                                 << expected[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

rgb grey(double v)
{
    // Rounds to the nearest step: 0.65 * 255 = 165.75 becomes 166.
    const int c = static_cast<int>(v * 255.0 + 0.5);
    return {c, c, c};
}

TEST_F(button_draw_test, the_face_is_shaded_brighter_while_pressed_and_the_bevel_turns_inwards)
{
    qel_button plain;
    qel_button still;
    qel_button framed;
    add(plain, 20, 20, 80, 40, rgba_color(0.4));
    add(still, 120, 20, 80, 40, rgba_color(0.4));
    add(framed, 220, 20, 80, 40, rgba_color(0.4), true);
    still.feedback = 0;
    frame();

    // Top edge in the colour, bottom edge 25/255 darker, shaded in between.
    EXPECT_TRUE(near(pixel(60, 59), grey(0.4)));
    EXPECT_TRUE(near(pixel(60, 21), grey(0.4 - 25.0 / 255)));
    EXPECT_TRUE(near(pixel(60, 40), grey(0.4 - 12.5 / 255)));
    // The bevel: left and top lighter, right and bottom darker.
    EXPECT_TRUE(near(pixel(220, 40), grey(0.6)));
    EXPECT_TRUE(near(pixel(260, 60), grey(0.6)));
    EXPECT_TRUE(near(pixel(300, 40), grey(0.2)));
    EXPECT_TRUE(near(pixel(260, 20), grey(0.2)));

    // Only one button can be held down at a time; the pointer holds the framed one.
    plain.pressed = 1;
    still.pressed = 1;
    mouse(qel_code_press, framed);
    frame();
    // A pressed face is 0.25 brighter: 0.4 becomes 0.65.
    EXPECT_TRUE(near(pixel(60, 59), grey(0.65)));
    EXPECT_TRUE(near(pixel(160, 59), grey(0.4))) << "no feedback: no pressed look";
    EXPECT_TRUE(near(pixel(260, 59), grey(0.65)));
    // The left edge is now the darker one and the right edge the lighter one, by 0.04 instead of
    // the 0.2 of the raised bevel.
    EXPECT_TRUE(near(pixel(220, 40), grey(0.4 - 0.04)));
    EXPECT_TRUE(near(pixel(300, 40), grey(0.4 + 0.04)));
    mouse(qel_code_release, framed);
    frame();
    EXPECT_TRUE(near(pixel(220, 40), grey(0.6)));
    EXPECT_TRUE(near(pixel(260, 59), grey(0.4)));
}

TEST_F(button_draw_test, choices_show_a_cross_a_triangle_or_red_while_on)
{
    qel_choice choice;
    qel_openpanelchoice panel;
    qel_toggleabletextbutton toggle;
    add(choice, 20, 20, 40, 40, rgba_color(0.3));
    add(panel, 100, 20, 40, 40, rgba_color(0.5));
    add(toggle, 180, 20, 80, 40, rgba_color(0.5));
    frame();
    EXPECT_TRUE(near(pixel_at(choice, 0.5f, 0.5f), grey(0.3 - 12.5 / 255)));
    // Closed: a dark triangle pointing right.
    EXPECT_TRUE(near(pixel_at(panel, 0.3f, 0.3f), grey(0.05)));
    // This point lies outside the triangle pointing right but inside the one pointing down, and
    // (0.3, 0.3) is the other way round. The two probes together tell the directions apart.
    EXPECT_TRUE(near(pixel_at(panel, 0.8f, 0.75f), grey(0.5)));
    EXPECT_TRUE(near(pixel_at(toggle, 0.9f, 0.95f), grey(0.5), 6));

    click(choice);
    click(panel);
    click(toggle);
    frame();
    EXPECT_GT(pixel_at(choice, 0.5f, 0.5f)[0], 150) << "a light cross";
    // The second probe is on the box's diagonal, so a mere dot in the middle would not pass.
    EXPECT_GT(pixel_at(choice, 0.3f, 0.3f)[0], 150);
    // Open: pointing down.
    EXPECT_TRUE(near(pixel_at(panel, 0.3f, 0.3f), grey(0.5)));
    EXPECT_TRUE(near(pixel_at(panel, 0.8f, 0.75f), grey(0.05)));
    const rgb red = pixel_at(toggle, 0.9f, 0.95f);
    EXPECT_GT(red[0], 100);
    EXPECT_LT(red[1], 8);
    EXPECT_LT(red[2], 8);
}

TEST_F(button_draw_test, symbol_buttons_draw_their_symbols)
{
    qel_playbutton play;
    qel_pausebutton pause;
    qel_arrowbutton up(0);
    qel_arrowbutton none(5);
    qel_maximizebutton maximize;
    qel_deletebutton cross;
    add(play, 10, 10, 40, 40, rgba_color(0.5));
    add(pause, 60, 10, 40, 40, rgba_color(0.5));
    add(up, 110, 10, 40, 40, rgba_color(0.5));
    add(none, 160, 10, 40, 40, rgba_color(0.5));
    add(maximize, 210, 10, 48, 48, rgba_color(0.2));
    add(cross, 270, 10, 40, 40, rgba_color(0.2));
    // Switched on, the pause symbol is expected in dark red: 0.6 * 255 = 153.
    pause.set_value(1);
    frame();

    EXPECT_TRUE(near(pixel_at(play, 0.35f, 0.5f), grey(0.05)));
    EXPECT_FALSE(near(pixel_at(play, 0.7f, 0.75f), grey(0.05), 20)) << "outside the triangle";
    EXPECT_TRUE(near(pixel_at(pause, 0.3f, 0.5f), {153, 0, 0}));
    EXPECT_TRUE(near(pixel_at(up, 0.5f, 0.4f), grey(0.05)));
    int dark_pixels = 0;
    // The area stays 2 pixels inside the button's box, which keeps its edges out of the count.
    const std::vector<uint8_t> p = read_framebuffer_pixels(162, 12, 36, 36, GL_RGBA);
    for (size_t i = 0; i < p.size(); i += 4) {
        // A symbol at 0.05 has a red value of about 13, while the face at 0.5 is about 102 even at
        // its darkest, so 40 separates them.
        dark_pixels += p[i] < 40 ? 1 : 0;
    }
    EXPECT_EQ(dark_pixels, 0) << "direction 5 shows the face alone";
    EXPECT_GT(pixel_at(cross, 0.5f, 0.5f)[0], 150);

    // The window symbol's top edge is twice as thick as its bottom edge.
    auto lit_rows = [&](int from, int to) {
        int rows = 0;
        for (int y = from; y < to; ++y) {
            rows += pixel(234, y)[0] > 150 ? 1 : 0;
        }
        return rows;
    };
    // Column 234 is the middle of the 48 pixel wide button. The two ranges are its upper and lower
    // halves, without the middle row 34.
    EXPECT_EQ(lit_rows(35, 58), 2);
    EXPECT_EQ(lit_rows(10, 34), 1);

    // Two clicks: the square, then the triangle again.
    click(play);
    frame();
    EXPECT_TRUE(near(pixel_at(play, 0.7f, 0.75f), grey(0.05)));
    click(play);
    frame();
    EXPECT_FALSE(near(pixel_at(play, 0.7f, 0.75f), grey(0.05), 20));
}

TEST_F(button_draw_test, a_text_button_prints_inside_its_box_moves_the_text_while_pressed_and_scrolls_late)
{
    // Not named again below. Being declared before the buttons, it is destroyed after them.
    qel_gltext printer;
    qel_textbutton empty;
    qel_textbutton text;
    qel_textbutton long_text;
    add(empty, 10, 10, 100, 40, rgba_color(0.2));
    add(text, 120, 10, 100, 40, rgba_color(0.2));
    add(long_text, 230, 10, 60, 40, rgba_color(0.2));
    text.set_text("Hello");
    long_text.set_text("A text far too long for the box");
    frame();  // records the screen rectangles the text is fitted to
    frame();

    // The starting values are outside the window, so the first lit pixel replaces all four. With a
    // count of 0 the corners mean nothing, hence the count is asserted before they are used.
    struct lit_box {
        int count = 0, x1 = 10000, y1 = 10000, x2 = -1, y2 = -1;
    };
    auto light = [&](int x, int y, int w, int h) {
        const std::vector<uint8_t> p = read_framebuffer_pixels(x, y, w, h, GL_RGBA);
        lit_box box;
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                // Only the text passes this limit: the face is 51 at rest and about 115 when
                // pressed.
                if (p[static_cast<size_t>((j * w + i) * 4)] > 150) {
                    ++box.count;
                    box.x1 = std::min(box.x1, x + i);
                    box.y1 = std::min(box.y1, y + j);
                    box.x2 = std::max(box.x2, x + i);
                    box.y2 = std::max(box.y2, y + j);
                }
            }
        }
        return box;
    };
    EXPECT_EQ(light(10, 10, 101, 41).count, 0) << "an empty text draws the face alone";
    // Reaches 10 pixels beyond the button at either side, so text spilling out of the box would be
    // found, and stops before the long text's button at 230.
    const lit_box up = light(110, 0, 120, 60);
    ASSERT_GT(up.count, 10);
    EXPECT_GE(up.x1, 120);
    EXPECT_LE(up.x2, 221);

    mouse(qel_code_press, text);
    frame();
    const lit_box down = light(110, 0, 120, 60);
    EXPECT_EQ(down.x1, up.x1 + 2);
    // y grows upwards here, so the pressed text moves 2 pixels right and 2 down.
    EXPECT_EQ(down.y1, up.y1 - 2);
    mouse(qel_code_release, text);

    // Hovered for 0.4 s the long text is still shortened; after 0.6 s it scrolls.
    qel_pointer_event hover;
    hover.code = qel_code_hover;
    // Sent to the widget directly, at frame time 1000, which is where the hover delay starts.
    long_text.on_pointer_event(hover);
    frame_time = 1400;
    frame();
    EXPECT_FALSE(long_text.scrolling);
    frame_time = 1600;
    frame();
    EXPECT_TRUE(long_text.scrolling);
}

TEST_F(button_draw_test, a_picture_button_shows_its_hover_picture_under_the_pointer_and_its_on_picture_when_on)
{
    solid_picture normal({255, 0, 0});
    solid_picture hover({0, 255, 0});
    solid_picture on({0, 0, 255});
    // No media manager here: the pictures are given as opened.
    qel_mousesensitive_texture_button button("normal.png");
    qel_mousesensitive_texture_button missing("missing.png");
    button.normal_picture = &normal;
    button.hover_picture = &hover;
    button.on_picture = &on;
    add(button, 20, 20, 40, 40, rgba_color(0.5));
    add(missing, 100, 20, 40, 40, rgba_color(0.5));
    frame();
    EXPECT_TRUE(near(pixel_at(button, 0.5f, 0.5f), {255, 0, 0}));
    EXPECT_TRUE(near(pixel_at(missing, 0.5f, 0.5f), {0, 0, 0})) << "without its normal picture it draws nothing";

    // The pointer reader counts y from the bottom, unlike mouse(): (40, 40) is inside the button's
    // box, which spans 20 to 60.
    pointer = wxPoint(40, 40);
    frame();
    EXPECT_TRUE(near(pixel_at(button, 0.5f, 0.5f), {0, 255, 0}));
    click(button);
    frame();
    // The pointer is still over the button, so the on picture also has to win over the hover
    // picture.
    EXPECT_TRUE(near(pixel_at(button, 0.5f, 0.5f), {0, 0, 255}));
    pointer = wxPoint(200, 150);
    frame();
    EXPECT_TRUE(near(pixel_at(button, 0.5f, 0.5f), {0, 0, 255})) << "on wins, hovered or not";

    // A hover picture that failed to open: the normal one shows.
    click(button);
    // The click before this switched the button off again; otherwise the on picture would show and
    // the fallback would not be tested.
    button.hover_picture = nullptr;
    pointer = wxPoint(40, 40);
    frame();
    EXPECT_TRUE(near(pixel_at(button, 0.5f, 0.5f), {255, 0, 0}));
}

TEST_F(button_draw_test, a_textured_button_is_drawn_and_picked_only_through_its_owner)
{
    solid_picture picture({0, 200, 0});
    qel_texturedbutton drawn;
    qel_layerpreviewbutton undrawn;
    EXPECT_EQ(undrawn.type_id(), 16);
    drawn.set_box(1, 1, 3, 3);
    undrawn.set_box(5, 1, 7, 3);
    // The owner draws this button through the custom function, here with picture.texture.
    root->items.push_back({&drawn, rgba_color(0.5), false, [&] { draw_textured_button(picture.texture, 1, 1, drawn); }});
    // Without a custom function the root calls the button's own draw(), which is expected to paint
    // nothing and leave nothing to pick.
    root->items.push_back({&undrawn, rgba_color(0.5), false, nullptr});
    frame();
    // The texture is modulated by the colour the white bevel leaves current (its darker edges).
    EXPECT_TRUE(near(pixel(40, 40), {0, 160, 0}));
    // The middle of the undrawn box, which spans pixels 100 to 140, still shows the background.
    EXPECT_TRUE(near(pixel(120, 40), {0, 0, 0}));
    const std::vector<uint32_t> at_drawn = registry->pick_widgets_at(40, 40);
    EXPECT_NE(std::find(at_drawn.begin(), at_drawn.end(), drawn.id), at_drawn.end());
    EXPECT_TRUE(registry->pick_widgets_at(120, 40).empty());
}

}  // namespace
