/*
 * Turns button presses, drags, undo steps and dialog entries into one integer and shows it as the
 * button's text. Whichever way the number changes, the path ends in update, which rebuilds the
 * text and, while the field is enabled, clamps the number and tells the listener. The member
 * buttons report to on_command by the indices given in the constructor. A drag is worked out from
 * the number and pointer height noted at the press, so it needs a press before it.
 */
#include <GL/glew.h>

#include "widgets/qel_intcontrol.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "widgets/modal_dialogs.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int index_add = 0;
constexpr int index_subtract = 1;

}  // namespace

int32_t leading_integer(const std::string& text)
{
    // Reading stops at the first character that is no digit: " -12abc" gives -12, and "abc" or a
    // lone sign gives 0.
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) {
        return 0;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping inside the loop keeps the next multiplication by ten far within 64 bits, however
        // many digits follow. The cap is 2147483648, one above the int32 maximum, because its
        // negative is the int32 minimum; a positive value loses that extra one further down.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) {
            value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

qel_intcontrol::qel_intcontrol(bool pool_allowed) : pool_allowed(pool_allowed)
{
    set_x2(6.0f);
    update();
    const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
    // The arrows and the outer buttons share two indices, so both pairs take the same path through
    // on_command.
    add_button.set_listener(self, index_add);
    subtract_button.set_listener(self, index_subtract);
    up_button.set_listener(self, index_add);
    down_button.set_listener(self, index_subtract);
}

void qel_intcontrol::set_bounds(int32_t low, int32_t high, int32_t step_size)
{
    minimum = low;
    maximum = high;
    // The bounds are taken even when the step is refused. Keeping the step above zero matters to
    // the drag code, which divides by it.
    if (step_size > 0) {
        step = step_size;
    } else {
        log_printf("qel_intcontrol::set_bounds - step %d refused; the step stays %d", step_size, step);
    }
    // Narrowed bounds take effect at once on an enabled field: a number of 80 becomes 50 under a
    // new maximum of 50, and the listener hears of it.
    update();
}

void qel_intcontrol::set_caption(const std::string& text)
{
    caption = text;
    shown_prefix = text;
    // The caption names the field (its tooltip) unless it has a name of its own.
    if (get_label().empty()) {
        label = text;
    }
    update();
}

void qel_intcontrol::set_int(int32_t value)
{
    // Clamped here as well because update leaves the number alone while the field is disabled.
    if (value > maximum) {
        value = maximum;
    } else if (value < minimum) {
        value = minimum;
    }
    number = value;
    update();
}

void qel_intcontrol::set_state(long state)
{
    // A long may be wider than 32 bits, so the value is held to the int32 range before the cast;
    // set_int then applies the field's own bounds.
    const long clamped = std::max<long>(std::min<long>(state, std::numeric_limits<int32_t>::max()),
                                        std::numeric_limits<int32_t>::min());
    set_int(static_cast<int32_t>(clamped));
}

void qel_intcontrol::update()
{
    if (enabled) {
        if (number > maximum) {
            number = maximum;
        } else if (number < minimum) {
            number = minimum;
        }
        set_text(shown_prefix + " " + std::to_string(number));
        // Sent on each update of an enabled field, even if the number stayed the same. A listener
        // that calls set_int from here enters update again.
        if (qel_widget* w = listener.get()) {
            w->on_command(static_cast<float>(listener_index), 0.0f, 0.0f, 2.0f);
        }
    } else {
        set_text(shown_prefix);
    }
}

void qel_intcontrol::set_enabled(bool flag)
{
    qel_widget::set_enabled(flag);
    // The prefix has to be chosen before update, which builds the text from it.
    shown_prefix = flag ? caption : std::string("---");
    update();
}

float qel_intcontrol::width() const
{
    float w = x2 - x1;
    if (show_step_buttons) {
        w += subtract_button.width() + add_button.width();
    }
    return w;
}

void qel_intcontrol::on_command(float index, float value, float parameter, float code)
{
    if (code != 1.0f) {
        return;
    }
    // 64-bit sums: a step past the int32 range must clamp, not wrap.
    if (index == static_cast<float>(index_add)) {
        set_state(static_cast<long>(static_cast<int64_t>(number) + step));
    } else if (index == static_cast<float>(index_subtract)) {
        set_state(static_cast<long>(static_cast<int64_t>(number) - step));
    }
}

void qel_intcontrol::on_pointer_event(const qel_pointer_event& event)
{
    qel_textbutton::on_pointer_event(event);
    switch (event.code) {
    case qel_code_press:
        // Each drag event starts again from these two values, not from the previous event, so
        // rounding to the grid does not add up along the way.
        press_number = number;
        press_y = event.y;
        break;
    case qel_code_drag: {
        // With a box 20 pixels high the full range spans 120 pixels. For bounds 0 to 100, a press
        // at 50 and a drag 30 pixels up, t is 0.25 and v is 75; a step of 10 makes that 70.
        const double field = 6.0 * std::abs(static_cast<double>(event.target_rect.y2) - event.target_rect.y1);
        // A rectangle without height would mean a division by zero.
        if (field <= 0.0) {
            break;
        }
        const double t = std::max(-1.0, std::min(1.0, (event.y - press_y) / field));
        const double v = std::trunc((static_cast<double>(maximum) - minimum) * t + press_number);
        // The grid counts from zero, not from the minimum, and floor rounds downwards for negative
        // values too: -7 with step 5 becomes -10.
        const double gridded = std::floor(v / step) * step;
        // Converting a double outside the int32 range is undefined, so it is held first; the
        // field's bounds follow in update.
        const double held = std::max<double>(std::numeric_limits<int32_t>::min(),
                                             std::min<double>(std::numeric_limits<int32_t>::max(), gridded));
        number = static_cast<int32_t>(held);
        update();
        break;
    }
    case qel_code_double_click:
        ask_number();
        break;
    default:
        break;
    }
}

void qel_intcontrol::ask_number()
{
    number_entry_request request;
    request.title = "Number Settings";
    request.minimum = minimum;
    request.maximum = maximum;
    request.value = number;
    request.pool_allowed = pool_allowed;
    request.pool_text = wxString::FromUTF8(pool_text);
    const number_entry_answer answer = modal_dialogs::current().enter_number(request);
    // A cancelled dialog leaves both the number and the remembered pool as they were.
    if (!answer.confirmed) {
        return;
    }
    const std::string text = answer.text.utf8_string();
    if (answer.pool_mode) {
        pool_text = text;
        // The pool is drawn from once, here, and the result is clamped like a typed number. The
        // kept text fills the dialog the next time.
        set_int(pick_from_number_pool(text));
    } else {
        set_int(leading_integer(text));
        pool_text.clear();
    }
}

void qel_intcontrol::on_press()
{
    // The drag case of on_pointer_event records nothing itself, so the values passed on the way
    // stay out of the history.
    push_state(this);
}

void qel_intcontrol::on_release()
{
    push_state(this);
}

void qel_intcontrol::draw()
{
    // The drawing below changes the current colour; the caller's is kept for the step buttons at
    // the end.
    const rgba_color c = glcolor::current();
    glPushMatrix();
    depth_offset depth;

    qel_textbutton::draw();

    advance_depth_offset(depth);
    glEnable(GL_POLYGON_SMOOTH);

    // Each box matches its arrow: 0.3 high and placed at y2 - 0.4, the upper one reaches y2 - 0.1,
    // the tip of the triangle drawn later.
    up_button.set_box(0.0f, 0.0f, 0.6f, 0.3f);
    down_button.set_box(0.0f, 0.0f, 0.6f, 0.3f);
    glPushMatrix();
    glTranslatef(x2 - 0.7f, y2 - 0.4f, 0.0f);
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 0.0));
    up_button.draw();
    glPopMatrix();
    glPushMatrix();
    glTranslatef(x2 - 0.7f, y2 - 0.9f, 0.0f);
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 0.0));
    down_button.draw();
    glPopMatrix();

    // The arrows lie in front of the invisible arrow buttons, whose boxes fill the depth buffer.
    advance_depth_offset(depth);
    glcolor::set_color(rgba_color(0.95, 0.95, 0.95, 1.0));
    glBegin(GL_POLYGON);
    glVertex2f(x2 - 0.4f, y2 - 0.1f);
    glVertex2f(x2 - 0.1f, y2 - 0.4f);
    glVertex2f(x2 - 0.7f, y2 - 0.4f);
    glEnd();
    glBegin(GL_POLYGON);
    glVertex2f(x2 - 0.7f, y2 - 0.6f);
    glVertex2f(x2 - 0.1f, y2 - 0.6f);
    glVertex2f(x2 - 0.4f, y2 - 0.9f);
    glEnd();

    glDisable(GL_POLYGON_SMOOTH);
    advance_depth_offset(depth);

    if (show_step_buttons) {
        glPushMatrix();
        glTranslatef(x2, 0.0f, 0.0f);
        glcolor::set_color(c);
        // The colour is set anew for each button, since drawing the first may change it. The
        // subtract button starts at the field's right edge, the add button one unit further.
        draw_widget_face(subtract_button);
        glTranslatef(1.0f, 0.0f, 0.0f);
        glcolor::set_color(c);
        draw_widget_face(add_button);
        glPopMatrix();
    }

    advance_depth_offset(depth);
    glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
    draw_box_outline();
    rewind_depth_offset(depth);
    glPopMatrix();
}
