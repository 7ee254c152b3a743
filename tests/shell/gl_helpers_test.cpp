/*
 * Checks the drawing and GL state helpers by setting up known state, calling a helper and reading
 * the state back from the context. The fixture starts from identity matrices and compares stack
 * depths at the end, so an unbalanced push or pop fails even without an assertion of its own.
 * Tests that need pixels or a drawing surface use a small framebuffer object. Some helpers keep
 * records or display lists outside GL, so tests repeat calls to cover both first use and replay.
 */
#include "tests/support/gl_test_context.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/qel_config.h"
#include "shell/singleton.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using matrix = std::array<GLfloat, 16>;

// GL returns matrices column by column: elements 12, 13 and 14 are the translation, and 0 and 5
// are the x and y scale when there is no rotation.
matrix current_matrix(GLenum which)
{
    matrix m{};
    glGetFloatv(which, m.data());
    return m;
}

std::array<GLfloat, 4> current_color()
{
    std::array<GLfloat, 4> c{};
    glGetFloatv(GL_CURRENT_COLOR, c.data());
    return c;
}

GLint get_int(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// A 64 x 64 framebuffer object to draw into: the test context's pbuffer is not for drawing.
class draw_target {
public:
    // Leaves the framebuffer bound with a viewport to match, so drawing goes to it as soon as the
    // object exists. Completeness is only recorded, because a gtest ASSERT cannot be used in a
    // constructor; the test has to check it.
    draw_target()
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glViewport(0, 0, 64, 64);
    }
    ~draw_target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
    }
    // The object owns GL names, and a copy would delete them a second time.
    draw_target(const draw_target&) = delete;
    draw_target& operator=(const draw_target&) = delete;

    bool complete = false;

private:
    GLuint texture = 0;
    GLuint fbo = 0;
};

// Gives each test identity matrices with modelview as the current mode, and checks in TearDown
// that the stacks are as deep as they were at the start.
class gl_helpers : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A skip or fatal failure in the base SetUp does not stop this function by itself, so it
        // returns before making any GL call.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        depths = stack_depths();
    }

    void TearDown() override
    {
        // After a skip depths was never filled, and after a fatal failure the test may have
        // stopped between a push and its pop, so the comparison would mean nothing.
        if (!IsSkipped() && !HasFatalFailure()) {
            EXPECT_EQ(stack_depths(), depths) << "a helper left a matrix or attribute stack unbalanced";
        }
        gl_test::TearDown();
    }

    // The order is modelview, projection, attributes; a test reads the attribute depth as
    // depths[2].
    static std::vector<GLint> stack_depths()
    {
        return {get_int(GL_MODELVIEW_STACK_DEPTH), get_int(GL_PROJECTION_STACK_DEPTH), get_int(GL_ATTRIB_STACK_DEPTH)};
    }

    std::vector<GLint> depths;
};

}  // namespace

TEST_F(gl_helpers, glcolor_sets_every_time_but_ignores_its_own_record)
{
    const rgba_color blue(0, 0, 1, 0.5);
    glcolor::set_color(blue);
    EXPECT_EQ(current_color(), (std::array<GLfloat, 4>{0, 0, 1, 0.5f}));
    // The colour is changed behind the helper's back. Its record still says blue, so a helper that
    // skipped equal values would leave green here.
    glColor4f(0, 1, 0, 1);
    glcolor::set_color(blue);  // same values again: issued again
    EXPECT_EQ(current_color(), (std::array<GLfloat, 4>{0, 0, 1, 0.5f}));

    glColor4f(0, 1, 0, 1);
    glcolor::set_color(glcolor::current());  // the record itself: nothing
    EXPECT_EQ(current_color(), (std::array<GLfloat, 4>{0, 1, 0, 1}));
}

TEST_F(gl_helpers, reset_gl_defaults_replays_its_list_without_touching_the_colour_record)
{
    // The first round builds the display list and the second replays it, so both paths must give
    // the same GL state.
    for (int round = 0; round < 2; ++round) {
        glcolor::set_color(rgba_color(0, 0, 1, 1));
        // Disturbs state the reset has to put right: the active unit, texturing and the texture
        // matrix on unit 1, and the matrix mode.
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glMatrixMode(GL_TEXTURE);
        glTranslatef(0.5f, 0, 0);
        glMatrixMode(GL_PROJECTION);

        push_all_attribs();
        // No pop follows in this test, so the depth check in TearDown holds only if
        // reset_gl_defaults() takes this level off again.
        EXPECT_EQ(get_int(GL_ATTRIB_STACK_DEPTH), depths[2] + 1);
        reset_gl_defaults();

        EXPECT_EQ(current_color(), (std::array<GLfloat, 4>{0.6f, 0, 0, 1})) << "round " << round;
        EXPECT_EQ(get_int(GL_CURRENT_PROGRAM), 0);
        EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_EQ(get_int(GL_LINE_SMOOTH_HINT), GL_FASTEST);
        // The texture enable and the texture matrix belong to a unit, so unit 1 has to be active
        // to see whether they were reset.
        glActiveTexture(GL_TEXTURE1);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(current_matrix(GL_TEXTURE_MATRIX)[12], 0.0f);
        glActiveTexture(GL_TEXTURE0);
        // Built on the first round, the list set the record; the replay leaves it alone.
        const rgba_color& record = glcolor::current();
        // A display list replays GL commands but not assignments to C++ variables. In the second
        // round the GL colour is 0.6 red while the record keeps the blue set at the top of the
        // loop.
        if (round == 0) {
            EXPECT_FLOAT_EQ(record.r, 0.6f);
        } else {
            EXPECT_FLOAT_EQ(record.b, 1.0f);
        }
    }
}

TEST_F(gl_helpers, push_and_pop_gl_state_bracket_matrices_and_buffers)
{
    glMatrixMode(GL_PROJECTION);
    // This projection has 2 / 17 as its first element, so the 1 expected after the push can only
    // come from a fresh identity matrix.
    glOrtho(0, 17, 0, 10, -100, 100);
    const matrix projection = current_matrix(GL_PROJECTION_MATRIX);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    const matrix modelview = current_matrix(GL_MODELVIEW_MATRIX);
    const GLint draw = get_int(GL_DRAW_BUFFER);

    gl_buffer_state saved;
    push_gl_state(saved);
    EXPECT_EQ(saved.draw_buffer, static_cast<unsigned>(draw));
    // The push leaves the texture matrix current, so a caller has to select its own mode before
    // changing a matrix, as is done below.
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_TEXTURE);
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX)[12], 0.0f);
    EXPECT_EQ(current_matrix(GL_PROJECTION_MATRIX)[0], 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(5, 5, 5);
    pop_gl_state(saved);

    EXPECT_EQ(current_matrix(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX), modelview);
    EXPECT_EQ(get_int(GL_DRAW_BUFFER), draw);

    // The second use replays the lists.
    push_gl_state(saved);
    pop_gl_state(saved);
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX), modelview);
}

TEST_F(gl_helpers, scissor_is_narrowed_and_put_back_step_by_step)
{
    glDisable(GL_SCISSOR_TEST);
    scissor_state outer;
    intersect_scissor(4, 4, 40, 30, outer);
    // A scissor_state holds what was in force before the call, here a disabled test, and not the
    // new box.
    EXPECT_FALSE(outer.enabled);
    scissor_state inner;
    // The arguments are two corners, cut against the current box of x 4 to 40 and y 4 to 30. The
    // left edge 20.7 truncates to 20, the width 40 - 20.7 = 19.3 to 19, and the height is 20 - 4 =
    // 16.
    intersect_scissor(20.7f, 0, 60, 20, inner);
    EXPECT_TRUE(inner.enabled);
    EXPECT_EQ(inner.width, 36);

    std::array<GLint, 4> box{};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    EXPECT_EQ(box, (std::array<GLint, 4>{20, 4, 19, 16}));

    scissor_state apart;
    // This box lies wholly outside the current one. The size must come out as 0, since glScissor
    // rejects a negative width or height.
    intersect_scissor(50, 50, 60, 60, apart);
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    EXPECT_EQ(box[2], 0);
    EXPECT_EQ(box[3], 0);
    apply_scissor(apart);

    // States are put back in the reverse order of the intersections, as each holds only the step
    // before it.
    apply_scissor(inner);
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    EXPECT_EQ(box, (std::array<GLint, 4>{4, 4, 36, 26}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    apply_scissor(outer);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(gl_helpers, modelview_modes_and_depth_offsets)
{
    // Scale then translate gives element 0 = 3, element 5 = 5 and a translation of (6, 5), so a
    // lost scale or position shows in the checks below.
    glScalef(3, 5, 1);
    glTranslatef(2, 1, 0);
    const matrix before = current_matrix(GL_MODELVIEW_MATRIX);

    push_modelview_matrix(0);
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX), before);
    glRotatef(30, 0, 0, 1);
    pop_modelview_matrix();
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX), before);

    push_modelview_matrix(1);
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX)[0], 1.0f);
    pop_modelview_matrix();

    // Mode 2 replaces the scale with 289 / max(width, 900) and keeps the translation. Widths 900
    // and 600 both give about 0.321, and 1800 gives about 0.161.
    for (int width : {900, 600, 1800}) {
        canvas_width = width;
        push_modelview_matrix(2);
        const matrix scaled = current_matrix(GL_MODELVIEW_MATRIX);
        const double k = 289.0 / std::max(width, 900);
        EXPECT_NEAR(scaled[0], k, 1e-6) << width;
        EXPECT_NEAR(scaled[5], k, 1e-6) << width;
        EXPECT_EQ(scaled[12], before[12]);
        EXPECT_EQ(scaled[13], before[13]);
        pop_modelview_matrix();
    }
    // canvas_width is shared by the program, so it is set to 0 again before other tests run.
    canvas_width = 0;

    push_projection_matrix(true);
    EXPECT_EQ(current_matrix(GL_PROJECTION_MATRIX)[0], 1.0f);
    pop_projection_matrix();
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_PROJECTION);

    // Popping the projection leaves that mode current, and the depth offsets below are read from
    // the modelview matrix.
    glMatrixMode(GL_MODELVIEW);
    depth_offset depth;
    // Each step adds 0.01 to the offset and moves the matrix as far in z, which works out equal
    // here because the z scale is 1.
    for (int i = 0; i < 3; ++i) {
        advance_depth_offset(depth);
    }
    EXPECT_NEAR(depth.offset, 0.03, 1e-12);
    EXPECT_NEAR(current_matrix(GL_MODELVIEW_MATRIX)[14] - before[14], 0.03, 1e-6);
    // Rewinding undoes the translation but keeps the offset value, so the struct still reads 0.03
    // afterwards.
    rewind_depth_offset(depth);
    EXPECT_NEAR(current_matrix(GL_MODELVIEW_MATRIX)[14], before[14], 1e-6);
    EXPECT_NEAR(depth.offset, 0.03, 1e-12);
}

TEST_F(gl_helpers, render_preview_draws_the_render_aspect_and_restores_the_matrix)
{
    {
        singleton_ref<qel_config> config;
        // The preview call takes no render size, so the 2:1 shape has to be in the configuration
        // before it runs.
        config->set_bool("/windows/out/", "use_different_rendersize", true);
        config->set_int("/windows/out/", "rendersizeX", 200);
        config->set_int("/windows/out/", "rendersizeY", 100);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLubyte red[4] = {255, 0, 0, 255};
    // With a single red texel any texture coordinate yields red, so the checks depend only on
    // where the quad lies.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    draw_target target;
    ASSERT_TRUE(target.complete);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 64, 0, 64, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    // The target has no depth buffer, so depth testing is kept out of the result.
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const matrix before = current_matrix(GL_MODELVIEW_MATRIX);

    // A box 64 wide with no margin: the 2:1 render spans y 16..48.
    draw_render_preview(0, 0, 64, 64, texture, 0, 1, 1);
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX), before);
    glFinish();

    const std::vector<uint8_t> pixels = read_framebuffer_pixels(0, 0, 64, 64, GL_RGBA);
    auto red_at = [&](int x, int y) { return pixels[(y * 64 + x) * 4]; };
    // A 2:1 picture 64 wide is 32 high, and centring leaves (64 - 32) / 2 = 16 rows above and
    // below. Rows 20 and 32 are therefore red, and 8 and 56 keep the clear colour.
    EXPECT_EQ(red_at(32, 32), 255);
    EXPECT_EQ(red_at(32, 20), 255);
    EXPECT_EQ(red_at(32, 8), 0);
    EXPECT_EQ(red_at(32, 56), 0);
    glDeleteTextures(1, &texture);
}

TEST_F(gl_helpers, point_circle_and_textured_rect_leave_colour_and_matrix_as_found)
{
    draw_target target;
    ASSERT_TRUE(target.complete);
    glColor4f(0.2f, 0.4f, 0.6f, 1);
    const matrix before = current_matrix(GL_MODELVIEW_MATRIX);
    draw_point_circle(0.5, 12);
    EXPECT_EQ(current_color(), (std::array<GLfloat, 4>{0.2f, 0.4f, 0.6f, 1}));
    // Point smoothing off and line width 1 are the GL defaults, which the helper must leave behind
    // it.
    EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
    GLfloat line_width = 0;
    glGetFloatv(GL_LINE_WIDTH, &line_width);
    EXPECT_EQ(line_width, 1.0f);

    draw_textured_rect(0, -1, -1, 1, 1, 1, 1);
    EXPECT_EQ(current_matrix(GL_MODELVIEW_MATRIX), before);
    // No assertion follows this call; the stack comparison in TearDown still applies to it.
    draw_multitexture_quad(2, 1, 1, 0, 1);
}
