/*
 * Turns key presses and pointer events into an edited decimal text and hands the number to a
 * target widget on Return. One shared pointer names the active control; a press sets it, and
 * shown_text compares it with this control to choose between the edited text and the target's
 * value. A key first builds a candidate string, which replaces the text if it is a number or the
 * start of one. Caret and selection are character positions, clamped again before a key uses them
 * because the text field is public and can change in between.
 */
#include <GL/glew.h>

#include "widgets/qel_spinctrl.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widgetregistry.h"

#include <wx/event.h>

#include <algorithm>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace {

qel_ptr<qel_spinctrl>& active_spinctrl()
{
    // Built on the first call and returned by reference, so that set_active_spinctrl can assign to
    // it.
    static qel_ptr<qel_spinctrl> value;
    return value;
}

// Fixed notation with the given decimals, with a decimal point whatever the process locale.
std::string format_fixed(double value, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(decimals);
    out << value;
    return out.str();
}

// The character a key inserts: the numeric pad's digits and point as their plain characters,
// printable codes as themselves; 0 for keys without one (which the number check then refuses).
char key_character(int code)
{
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) {
        return static_cast<char>('0' + (code - WXK_NUMPAD0));
    }
    if (code == WXK_NUMPAD_DECIMAL) {
        return '.';
    }
    // Letters and punctuation pass here too; they are dropped later, when the edited text fails
    // the number check.
    if (code >= 32 && code < 127) {
        return static_cast<char>(code);
    }
    return 0;
}

// Signed, because std::clamp and std::min need arguments of one type and the positions are
// int32_t.
int32_t length_of(const std::string& text)
{
    return static_cast<int32_t>(text.size());
}

}  // namespace

// The scan covers the whole text, where stream extraction alone would stop early and take "1x" as
// 1. So "-.5" and "7." pass, while "-", "1.2.3" and "1e5" fail. On failure value is left
// untouched.
bool parse_decimal_text(const std::string& text, double* value)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    int digits = 0;
    int points = 0;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && points == 0) {
            ++points;
        } else {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (value) {
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        *value = 0.0;
        in >> *value;
    }
    return true;
}

qel_ptr<qel_spinctrl> get_active_spinctrl()
{
    return active_spinctrl();
}

void set_active_spinctrl(const qel_ptr<qel_spinctrl>& control)
{
    qel_ptr<qel_spinctrl>& active = active_spinctrl();
    if (active.get() == control.get()) {
        return;
    }
    active = control;
}

qel_spinctrl::qel_spinctrl()
{
    x1 = 0.0f;
    y1 = 0.0f;
    x2 = 4.0f;
    y2 = 1.0f;
}

// A widget of another kind leaves the previous target in place, and the text is then refreshed
// from that one. For a value of 0.25 the text becomes "0.250000" with the point at index 1, so the
// caret lands at 3, behind the first decimal.
void qel_spinctrl::set_target(const qel_ptr<qel_widget>& widget)
{
    if (qel_widget* w = widget.get()) {
        const int type = w->type_id();
        if (type == button_type || type == slider_type) {
            target = widget;
        }
        if (qel_widget* shown = target.get()) {
            text = format_fixed(shown->get_value_in_range(), 6);
            const size_t point = text.find('.');
            caret = point == std::string::npos ? length_of(text) : static_cast<int32_t>(point) + 2;
        }
    } else {
        target.release();
        text.clear();
    }
    clamp_positions();
}

void qel_spinctrl::clamp_positions()
{
    const int32_t length = length_of(text);
    caret = std::clamp(caret, 0, length);
    selection_start = std::clamp(selection_start, 0, length);
    selection_end = std::clamp(selection_end, 0, length);
}

void qel_spinctrl::on_key(const wxKeyEvent& event)
{
    on_key_code(event.GetKeyCode(), event.ShiftDown());
}

void qel_spinctrl::on_key_code(int code, bool shift)
{
    // Must come before the selection is handled: otherwise pressing Shift by itself would already
    // clear the selection.
    if (code == WXK_SHIFT || code == WXK_CONTROL) {
        return;
    }
    // Positions may be stale when the text changed from elsewhere.
    clamp_positions();
    std::string left;
    std::string right;
    std::string edited;
    if (selection_start == selection_end) {
        left = text.substr(0, static_cast<size_t>(caret));
        right = text.substr(static_cast<size_t>(caret));
        edited = text;
    } else {
        // The ends come in either order: a drag can run leftwards, and a double click stores the
        // text's end first. With "12345" and ends 4 and 1, left is "1", right is "5" and edited
        // starts as "15".
        const int32_t lo = std::min(selection_start, selection_end);
        const int32_t hi = std::max(selection_start, selection_end);
        left = text.substr(0, static_cast<size_t>(lo));
        right = text.substr(static_cast<size_t>(hi));
        edited = left + right;
        caret = lo;
        selection_start = 0;
        selection_end = 0;
        highlight_right = 0.0f;
    }
    int32_t move = 0;

    switch (code) {
    case WXK_BACK:
        if (!left.empty()) {
            edited = left.substr(0, left.size() - 1) + right;
            if (caret > 0) {
                move = -1;
            }
        }
        break;
    case WXK_LEFT:
        if (caret > 0) {
            move = -1;
        }
        break;
    case WXK_RIGHT:
        if (caret < length_of(text)) {
            move = 1;
        }
        break;
    case WXK_DELETE:
        if (!right.empty()) {
            edited = left + right.substr(1);
        }
        break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
        double number = 0.0;
        if (qel_widget* w = target.get()) {
            if (parse_decimal_text(text, &number)) {
                w->set_value_in_range(number);
            }
        }
        break;
    }
    case WXK_UP:
    case WXK_DOWN:
        if (qel_widget* w = target.get()) {
            double lo = 0.0;
            double hi = 0.0;
            w->get_range(lo, hi);
            // Over a range of 0 to 10, Down steps by -1, or by -0.1 with Shift. The value is read
            // back after it is set, so the text shows what the target reports, not the computed
            // sum.
            double step = (hi - lo) * (shift ? 0.01 : 0.1);
            if (code == WXK_DOWN) {
                step = -step;
            }
            w->set_value_in_range(w->get_value_in_range() + step);
            edited = format_fixed(w->get_value_in_range(), 6);
        }
        break;
    default: {
        const char c = key_character(code);
        // A key without a character inserts \x01, which no number contains, so the check below
        // refuses the edit and the text stays as it was.
        edited = left + (c ? std::string(1, c) : std::string(1, '\x01')) + right;
        move = 1;
        break;
    }
    }

    // Typing a point into an empty text sets the caret to 2, the move makes it 3, and
    // clamp_positions brings it back to 2, the end of "0.".
    if (edited == ".") {
        edited = "0.";
        caret = 2;
    }
    // Lets through unfinished input that has to be typed on the way to a number, such as "-"
    // before "-5". A lone "+" is refused, so a plus sign can be typed only in front of existing
    // digits.
    const bool accepted = edited.empty() || edited == "-" || edited == "-." || edited == "." ||
                          parse_decimal_text(edited);
    if (accepted) {
        caret = std::min(caret + move, max_chars);
        // Stopping one short of max_chars leaves room for the caret mark that shown_text inserts:
        // with max_chars 8, 7 characters plus "|". A longer text from set_target is shortened here
        // by the first accepted key, even an arrow.
        text = edited.substr(0, static_cast<size_t>(std::max(max_chars - 1, 0)));
    }
    clamp_positions();
    // Sent after refused keys as well, so the call does not prove that the text changed.
    notify_listener();
}

float qel_spinctrl::pixels_per_unit() const
{
    const float w = width();
    if (w <= 0.0f) {
        return 0.0f;
    }
    return std::abs(screen_rect.x2 - screen_rect.x1) / w;
}

// Counts 5 pixels a character after a 5 pixel margin. With the left edge at 100, a pointer at 118
// gives 13 / 5 = 2.
int32_t qel_spinctrl::char_index_at(int32_t x) const
{
    const float left = std::min(screen_rect.x1, screen_rect.x2);
    const int32_t offset = static_cast<int32_t>(static_cast<float>(x) - 5.0f - left);
    return std::clamp(offset / 5, 0, length_of(text));
}

void qel_spinctrl::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    const float left = std::min(screen_rect.x1, screen_rect.x2);
    const float u = pixels_per_unit();
    const float text_pixels = static_cast<float>(length_of(text) * 5 + 10);
    switch (event.code) {
    case qel_code_press:
        // A control without a strong reference does not become active, but its caret and selection
        // still follow the press.
        if (get_strong_count() > 0) {
            set_active_spinctrl(qel_ptr<qel_spinctrl>(this));
        }
        caret = char_index_at(event.x);
        selection_start = caret;
        selection_end = caret;
        break;
    case qel_code_drag:
        // selection_end stays where the press put it, as the anchor. Ends at most one character
        // apart count as no selection: from 2, dragging to 3 selects nothing and dragging to 4
        // selects two characters.
        selection_start = char_index_at(event.x);
        highlight_right = u > 0.0f ? std::min(text_pixels, static_cast<float>(event.x) - left) / u : 0.0f;
        if (std::abs(selection_start - selection_end) <= 1) {
            selection_start = selection_end;
            highlight_right = 0.0f;
        }
        break;
    case qel_code_double_click:
        selection_end = 0;
        selection_start = length_of(text);
        highlight_right = u > 0.0f ? text_pixels / u : 0.0f;
        break;
    default:
        break;
    }
}

std::string qel_spinctrl::shown_text()
{
    if (get_active_spinctrl().get() == this) {
        const size_t at = static_cast<size_t>(std::clamp(caret, 0, length_of(text)));
        return text.substr(0, at) + "|" + text.substr(at);
    }
    if (qel_widget* w = target.get()) {
        const float ranged = w->get_value_in_range();
        // 12.34 shows as "12.3" and 0.5 as "0.500"; 5 itself and negative values get three
        // decimals.
        return format_fixed(ranged, ranged > 5.0f ? 1 : 3);
    }
    return std::string();
}

void qel_spinctrl::draw()
{
    const bool active = get_active_spinctrl().get() == this;
    glcolor::set_color(active ? rgba_color(0.6, 0.0, 0.0, 1.0) : rgba_color(0.35, 0.35, 0.35, 1.0));
    qel_widget::draw();

    depth_offset depth;
    advance_depth_offset(depth);
    glcolor::set_color(rgba_color(0.15, 0.15, 0.15, 1.0));
    glRectf(0.0f, y1, highlight_right, y2);

    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 1.0f);
    // glRasterPos latches the current colour and the transformed position, so the colour and the
    // translation have to be set before it.
    glcolor::set_color(rgba_color(0.95, 0.95, 0.95, 1.0));
    glRasterPos2f(0.2f, 0.1f);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    const std::string shown = shown_text();
    if (!shown.empty()) {
        print_gl_text(shown.substr(0, static_cast<size_t>(std::max(max_chars, 0))), 8);
    }
    // glPopMatrix acts on the stack of the current matrix mode, so each mode is selected before
    // its own pop, and modelview is left selected.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    rewind_depth_offset(depth);
}

void qel_spinctrl::notify_listener()
{
    if (qel_widget* w = listener.get()) {
        w->on_command(static_cast<float>(listener_index), 0.0f, 0.0f, 0.0f);
    }
}
