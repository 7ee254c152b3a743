/*
 * Turns pointer events on one area of a control picture into events played on a device, and draws
 * what is known of the same key pair. The constructor enters the facet under its pair, and
 * stamp_trigger records the time and value from which the next draw makes the fading flash. The
 * device is looked up afresh through map_device at each use, so each use tests it for null. The
 * draw method paints layer over layer, stepping the depth offset between them and winding it back
 * at the end, so the order of its blocks matters.
 */
#include <GL/glew.h>

#include "control/qel_mapfacet.h"

#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "widgets/qel_widgetregistry.h"

#include <algorithm>
#include <cmath>

namespace {

// The generators panel, the deletion area.
constexpr int deletion_area_type = 4;

}  // namespace

// Callers must be ready for null: an unknown kind gives it.
qel_iobase* map_device(int io_kind)
{
    switch (io_kind) {
    case map_io_keyboard:
        return qel_iokeyboard::instance();
    case map_io_midi:
        return qel_iomidi::instance();
    case map_io_dmx:
        return qel_iodmx::instance();
    default:
        return nullptr;
    }
}

qel_mapfacet::qel_mapfacet(int io_kind, int style, t_mappage* page, int32_t key_a, int32_t key_b)
    : io_kind(io_kind), style(style), page(page), key_a(key_a), key_b(key_b)
{
    // Without a device or the widget registry the facet is still built, but it is not entered with
    // the device here.
    if (qel_iobase* io = device(); io && qel_widgetregistry::instance()) {
        io->add_event_facet(key_a, key_b, qel_ptr<qel_widget>(this));
    }
}

void qel_mapfacet::stamp_trigger(int64_t frame_time_ms, float value)
{
    // Only notes the event; draw turns the time into the flash and, for a DMX fader, the value
    // into the bar. The learn time stays as it is, so an event does not restart the turns of the
    // previews.
    last_event_time = frame_time_ms;
    last_event_value = value;
}

void qel_mapfacet::play(float value)
{
    if (qel_iobase* io = device()) {
        io->play_event(key_a, key_b, value, io_kind_set, 1);
    }
}

void qel_mapfacet::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (listener.get()) {
        listener->on_command(static_cast<float>(listener_index), get_value(), 0.0f, static_cast<float>(event.code));
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    // While Shift is held the facet plays nothing, whatever the event: only a release over the
    // deletion area has an effect. The base class and the listener have already had the event by
    // then.
    if (registry && registry->shift_down()) {
        // A facet dragged onto the deletion area forgets its lines.
        if (event.code == qel_code_release) {
            qel_widget* under = registry->hovered.get();
            if (under && under->type_id() == deletion_area_type) {
                if (qel_iobase* io = device()) {
                    io->remove_event(key_a, key_b);
                }
            }
        }
        return;
    }
    const bool key = style == facet_key || style == facet_white_key || style == facet_black_key;
    switch (event.code) {
    case qel_code_hover:
        // The hover sets the event time too, so the flash lights up without anything being played.
        last_event_time = frame_time.load();
        learn_time = last_event_time;
        break;
    case qel_code_drag: {
        const qel_rect& r = event.target_rect;
        const double height = static_cast<double>(r.y2) - r.y1;
        // The height within the target rectangle as 0 to 1, cut down to thousandths. In a
        // rectangle from 10 to 90 a pointer at 30 gives 0.25, and 0.12345 would become 0.123. The
        // clamp covers a pointer dragged past an edge, and a rectangle without height gives 0.
        double value = height != 0.0 ? (event.y - r.y1) / height : 0.0;
        value = std::clamp(value, 0.0, 1.0);
        play(static_cast<float>(std::floor(value * 1000.0) / 1000.0));
        break;
    }
    case qel_code_press:
        if (key) {
            play(1.0f);
        }
        break;
    case qel_code_release:
        if (key) {
            play(0.0f);
        }
        break;
    default:
        break;
    }
}

void qel_mapfacet::draw()
{
    depth_offset depth;
    // Black keys start one step further on, so that they are layered apart from the white keys
    // they overlap.
    if (style == facet_black_key) {
        advance_depth_offset(depth);
    }
    // The picking rectangle, over a fully transparent box.
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 0.0));
    qel_widget::draw();
    advance_depth_offset(depth);

    const int64_t now = frame_time.load();
    // Fades from 1 to 0 in the second after the last event: 250 ms after it the flash is 0.75,
    // which the next line weakens to 0.12 for a knob and 0.3 for a fader. The starting time of
    // -100000 keeps a new facet dark.
    float flash = std::max<float>(0.0f, static_cast<float>(last_event_time + 1000 - now)) / 1000.0f;
    flash *= style == facet_knob ? 0.16f : style == facet_key ? 1.0f : 0.4f;
    if (flash > 0.0f) {
        glcolor::set_color(rgba_color(0.8 * flash, 0.0, 0.0, flash));
        glBegin(GL_QUADS);
        glVertex2f(x1, y1);
        glVertex2f(x2, y1);
        glVertex2f(x2, y2);
        glVertex2f(x1, y2);
        glEnd();
    }
    advance_depth_offset(depth);

    qel_iobase* io = device();
    // The device may be null here. The clamp keeps the needle and the fader line inside the facet.
    const float level = std::clamp(last_value_or_zero(io, key_a, key_b), 0.0f, 1.0f);
    const float cx = (x1 + x2) * 0.5f;
    const float cy = (y1 + y2) * 0.5f;
    switch (style) {
    case facet_dmx_fader:
        // The DMX bar shows the value of the last stamped event, not the device's level. It grows
        // from the middle: at 0.5 in a facet 20 wide it reaches 5 to each side.
        if (last_event_value > 0.0f) {
            const float half = width() * last_event_value * 0.5f;
            glcolor::set_color(rgba_color(1.0));
            glBegin(GL_QUADS);
            glVertex2f(cx - half, y1);
            glVertex2f(cx + half, y1);
            glVertex2f(cx + half, y2);
            glVertex2f(cx - half, y2);
            glEnd();
        }
        break;
    case facet_knob: {
        // The needle turns clockwise through 324 degrees, with a gap of 36 at the bottom: level 0
        // points to the lower left (252 degrees), 0.5 straight up (90) and 1 to the lower right
        // (-72).
        const double angle = (0.95 - 0.9 * level) * 6.28318 - 1.570795;
        const float ex = cx + static_cast<float>(std::cos(angle) * 0.3 * width());
        const float ey = cy + static_cast<float>(std::sin(angle) * 0.3 * height());
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
        glLineWidth(3.0f);
        glcolor::set_color(rgba_color(0.0));
        glBegin(GL_LINES);
        glVertex2f(cx, cy);
        glVertex2f(ex, ey);
        glEnd();
        glPointSize(3.0f);
        glcolor::set_color(rgba_color(0.6, 0.0, 0.0));
        glBegin(GL_POINTS);
        glVertex2f(ex, ey);
        glEnd();
        // Line width and point size are global GL state, so they go back to 1 for whatever is
        // drawn next.
        glLineWidth(1.0f);
        glPointSize(1.0f);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
        break;
    }
    case facet_fader: {
        glcolor::set_color(rgba_color(0.25));
        glBegin(GL_QUADS);
        glVertex2f(x1, y1);
        glVertex2f(x2, y1);
        glVertex2f(x2, y2);
        glVertex2f(x1, y2);
        glEnd();
        advance_depth_offset(depth);
        const float y = y1 + height() * level;
        glLineWidth(3.0f);
        glcolor::set_color(rgba_color(1.0));
        glBegin(GL_LINES);
        glVertex2f(x1, y);
        glVertex2f(x2, y);
        glEnd();
        glLineWidth(1.0f);
        break;
    }
    default:
        break;
    }
    advance_depth_offset(depth);

    // Mapped: a dark red mark.
    if (io && io->has_lines(key_a, key_b)) {
        glLineWidth(3.0f);
        glcolor::set_color(rgba_color(0.6, 0.0, 0.0));
        if (style == facet_white_key || style == facet_black_key) {
            glBegin(GL_LINES);
            glVertex2f(x1, y1);
            glVertex2f(x2, y1);
            glEnd();
        } else {
            glBegin(GL_LINE_LOOP);
            glVertex2f(x1, y1);
            glVertex2f(x2, y1);
            glVertex2f(x2, y2);
            glVertex2f(x1, y2);
            glEnd();
        }
        glLineWidth(1.0f);
    }
    advance_depth_offset(depth);

    if (style == facet_key || style == facet_white_key || style == facet_black_key) {
        draw_previews();
    }
    rewind_depth_offset(depth);
}

void qel_mapfacet::draw_previews()
{
    qel_iobase* io = device();
    // The previews are fetched again only on every 52nd drawn frame and kept in between, so a
    // changed mapping may show its pictures a little late.
    if (io && drawn_frame_count.load() % 52 == 0) {
        previews = io->event_previews(key_a, key_b);
    }
    if (previews.empty()) {
        return;
    }
    size_t shown = 0;
    if (is_pointer_over()) {
        // The pictures take turns every 500 ms.
        const int64_t turns = std::max<int64_t>(0, (frame_time.load() - learn_time) / 500);
        // Two turns after the learn time (say 1300 ms) three pictures show index 2, and two are
        // back at index 0. The modulo needs the test for an empty list above.
        shown = static_cast<size_t>(turns) % previews.size();
    }
    const qel_iopreview& preview = previews[shown];
    // A plain key is covered to its full height, a piano key only over its lowest 30 percent.
    const float top = y1 + height() * (style == facet_key ? 1.0f : 0.3f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, preview.texture);
    glcolor::set_color(rgba_color(1.0));
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x1, y1);
    glTexCoord2f(preview.u_extent, 0.0f);
    glVertex2f(x2, y1);
    glTexCoord2f(preview.u_extent, preview.v_extent);
    glVertex2f(x2, top);
    glTexCoord2f(0.0f, preview.v_extent);
    glVertex2f(x1, top);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    if (previews.size() >= 2) {
        // More pictures than one: a red and yellow cross at the lower left.
        const float w = width();
        const float h = top - y1;
        glLineWidth(3.0f);
        glBegin(GL_LINES);
        glcolor::set_color(rgba_color(1.0, 0.0, 0.0));
        glVertex2f(x1 + 0.1f * w, y1 + 0.1f * h);
        glcolor::set_color(rgba_color(1.0, 1.0, 0.0));
        glVertex2f(x1 + 0.4f * w, y1 + 0.4f * h);
        glVertex2f(x1 + 0.1f * w, y1 + 0.4f * h);
        glcolor::set_color(rgba_color(1.0, 0.0, 0.0));
        glVertex2f(x1 + 0.4f * w, y1 + 0.1f * h);
        glEnd();
        glLineWidth(1.0f);
        glcolor::set_color(rgba_color(1.0));
    }
}
