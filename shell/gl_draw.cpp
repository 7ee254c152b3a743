/*
 * Draws small figures in immediate mode and works out where a preview picture goes in its box.
 * draw_render_preview gets the render size, lets layout_render_preview compute centre, half
 * extents and scale, applies them to the model view inside a modelview_scope, and hands a
 * rectangle around the origin to draw_textured_rect. Some colours go through glcolor and others
 * straight to GL, so the record can differ from GL's current colour.
 */
#include <GL/glew.h>

#include "shell/gl_draw.h"

#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"

#include <cmath>

namespace {

// Undoes a translation along z when the scope ends, also when drawing throws.
class z_translation {
public:
    explicit z_translation(double dz) : dz(dz) {}
    // glTranslated acts on the matrix selected at that moment, so the matrix mode must be the same
    // as when add ran.
    ~z_translation() { glTranslated(0.0, 0.0, -dz); }
    void add(double more)
    {
        glTranslated(0.0, 0.0, more);
        dz += more;
    }

private:
    double dz;
};

// Pops the model-view matrix when the scope ends.
class modelview_scope {
public:
    modelview_scope()
    {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    ~modelview_scope()
    {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    modelview_scope(const modelview_scope&) = delete;
    modelview_scope& operator=(const modelview_scope&) = delete;
};

}  // namespace

void draw_multitexture_quad(int units, double u, double v, double lo, double hi)
{
    const double corners[4][4] = {
        {lo, lo, 0.0, 0.0},
        {lo, hi, 0.0, v},
        {hi, hi, u, v},
        {hi, lo, u, 0.0},
    };
    glBegin(GL_QUADS);
    for (const auto& corner : corners) {
        // glVertex2d takes the coordinates current at its call, so those of each unit must be set
        // before it.
        for (int unit = 0; unit < units; ++unit) {
            glMultiTexCoord2d(GL_TEXTURE0 + unit, corner[2], corner[3]);
        }
        glVertex2d(corner[0], corner[1]);
    }
    glEnd();
}

void draw_point_circle(double radius, int segments)
{
    // Read from GL rather than glcolor, whose record misses colours set by set_pulsing_color; the
    // black centre overwrites it and the ring needs it back.
    GLfloat entry_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glGetFloatv(GL_CURRENT_COLOR, entry_color);

    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glPointSize(5.0f);
    glBegin(GL_POINTS);
    glVertex2d(0.0, 0.0);
    glEnd();
    glPointSize(3.0f);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    glBegin(GL_POINTS);
    glVertex2d(0.0, 0.0);
    glEnd();

    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
    glPointSize(15.0f);
    glLineWidth(3.0f);
    glColor4fv(entry_color);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < segments; ++i) {
        // GL_LINE_LOOP joins the last point to the first, so the angle stops one step short of a
        // full turn: 4 segments give 0, 90, 180 and 270 degrees.
        const double a = 2.0 * M_PI * i / segments;
        glVertex2d(radius * std::cos(a), radius * std::sin(a));
    }
    glEnd();
    glLineWidth(1.0f);
    glDisable(GL_POINT_SMOOTH);
}

void draw_textured_rect(unsigned int texture, double x1, double y1, double x2, double y2, double u, double v)
{
    z_translation lift(0.0);
    lift.add(0.01);
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 0.0);
    glVertex2d(x1, y1);
    glTexCoord2d(0.0, v);
    glVertex2d(x1, y2);
    glTexCoord2d(u, v);
    glVertex2d(x2, y2);
    glTexCoord2d(u, 0.0);
    glVertex2d(x2, y1);
    glEnd();
    // Off before the outline, which would otherwise be textured with the last coordinate set, (u,
    // 0).
    glDisable(GL_TEXTURE_2D);

    lift.add(0.01);
    glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
    glBegin(GL_LINE_LOOP);
    glVertex2d(x1, y1);
    glVertex2d(x1, y2);
    glVertex2d(x2, y2);
    glVertex2d(x2, y1);
    glEnd();
}

render_preview_layout layout_render_preview(double x1, double y1, double x2, double y2, double margin,
                                            int render_width, int render_height)
{
    const double w = x2 - x1;
    const double h = y2 - y1;
    // A size of 0 or less counts as 1, so no division below meets a zero.
    const double rw = render_width > 0 ? render_width : 1;
    const double rh = render_height > 0 ? render_height : 1;
    const double aspect = rh / rw;

    render_preview_layout layout;
    // A landscape render fills the box's width, others its height. In a 200 x 200 box, 1920 x 1080
    // gives aspect 0.5625 and half extents 100 and 56.25; with a margin of 100 the room is 100,
    // the picture height 112.5 and the scale about 0.89.
    if (rh < rw) {
        layout.half_width = w / 2.0;
        layout.half_height = w * aspect / 2.0;
    } else {
        layout.half_height = h / 2.0;
        layout.half_width = h / aspect / 2.0;
    }
    const double room = h - margin;
    layout.center_x = x1 + w / 2.0;
    layout.center_y = y1 + margin + room / 2.0;
    const double picture_height = 2.0 * layout.half_height;
    layout.scale = 1.0;
    if (room < picture_height && picture_height > 0.0) {
        // A margin taller than the box leaves no room rather than a mirrored picture.
        layout.scale = room > 0.0 ? room / picture_height : 0.0;
    }
    return layout;
}

void draw_render_preview(double x1, double y1, double x2, double y2, unsigned int texture, double margin, double u,
                         double v)
{
    int rw = 1;
    int rh = 1;
    get_render_size(rw, rh);
    const render_preview_layout layout = layout_render_preview(x1, y1, x2, y2, margin, rw, rh);
    modelview_scope matrix;
    // Translation comes before scaling, so the picture shrinks about its own centre and the centre
    // stays put.
    glTranslated(layout.center_x, layout.center_y, 0.0);
    if (layout.scale != 1.0) {
        glScaled(layout.scale, layout.scale, 1.0);
    }
    draw_textured_rect(texture, -layout.half_width, -layout.half_height, layout.half_width, layout.half_height, u, v);
}

float pulsing_offset(int64_t frame_time_ms)
{
    // A sawtooth: 0 ms gives -0.15, 500 gives 0, 999 gives 0.1497, then it drops back. The
    // remainder is taken on the integer, so large times lose no precision.
    return static_cast<float>(static_cast<double>(frame_time_ms % 1000 - 500) * 0.001 * 0.3);
}

void set_pulsing_color(const rgba_color& color)
{
    const float d = pulsing_offset(frame_time.load());
    glColor4f(color.r + d, color.g + d, color.b + d, color.a);
}
