/*
 * Fits button texts to their boxes and turns dialog answers into new texts. A draw derives a
 * character capacity from the screen rectangle, has fit_button_text shorten or scroll the text to
 * it, and prints the result under a narrowed scissor. Pointer events pass through the base
 * handling first; after that a subclass may open a modal dialog. An accepted answer goes through
 * set_text before tell_listener, so the listener finds the new text in place.
 */
#include <GL/glew.h>

#include "widgets/qel_textbutton.h"

#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/string.h>
#include <wx/translation.h>

#include <algorithm>
#include <cmath>

namespace {

// Sent by both the file-name and the editable button once a dialog has replaced the text.
constexpr float code_changed_text = 9.0f;

wxString translated(const char* text)
{
    // With no translations object installed the English text is used as it stands.
    return wxTranslations::Get() ? wxGetTranslation(text) : wxString(text);
}

}  // namespace

int text_button_capacity(int font_size, float pixel_width)
{
    double n = 0.0;
    switch (font_size) {
    case 14:
        n = pixel_width / 3.5;
        break;
    case 16:
        n = pixel_width * 0.25;
        break;
    case 18:
        n = pixel_width / 4.5;
        break;
    case 20:
        n = pixel_width / 5.0;
        break;
    default:
        // Sizes without a case of their own count 0.8125 pixels per point of size: size 8 in 65
        // pixels gives 10 characters. The listed sizes use much narrower steps, such as 70 / 3.5 =
        // 20 for size 14.
        n = font_size > 0 ? pixel_width / (font_size * 0.125 * 6.5) : 0.0;
        break;
    }
    // Written as a negation so that NaN ends here too.
    if (!(n > 0.0)) {
        return 0;
    }
    // The cap comes before the cast, since converting a double beyond the range of int is
    // undefined.
    return static_cast<int>(std::min(n, 1.0e6));
}

std::string fit_button_text(const std::string& text, int n, bool scrolling, int64_t elapsed_ms)
{
    n = std::max(n, 0);
    wxString s = wxString::FromUTF8(text);
    // Signed, so that the subtraction and the comparisons with n below cannot wrap around.
    const auto length = [&s] { return static_cast<long long>(s.length()); };
    if (length() > n && !scrolling) {
        // A backslash takes precedence: a path mixing both separators is cut at its last backslash
        // only. The length is tested again afterwards, because the bare file name may already fit.
        if (s.Find('\\', true) != wxNOT_FOUND) {
            s = s.AfterLast('\\');
        } else if (s.Find('/', true) != wxNOT_FOUND) {
            s = s.AfterLast('/');
        }
    }
    if (length() > n) {
        if (scrolling) {
            // 12 characters in a box for 10 give k = 4: the offset runs 0, 1, 2, 3 and starts
            // over, and at 3 the window ends on the last character of the text.
            const long long k = length() - n + 2;
            if (k > 0) {
                const long long offset = ((elapsed_ms - 500) / 100) % k;
                // Before the first 500 ms are over the remainder can be negative; it then counts
                // as offset 0.
                const wxString padded = " " + s + " ";
                s = padded.Mid(static_cast<size_t>(std::max(offset, 0LL)), static_cast<size_t>(n));
            }
        } else {
            // For n = 10 each end keeps 4 characters, which with the dots makes 10; for n = 9 it
            // is 3 and 8. Below 4 only ".." remains.
            const size_t h = static_cast<size_t>(std::max(static_cast<int>(n * 0.5 - 1.0), 0));
            s = s.Left(h) + ".." + s.Right(h);
        }
    }
    return s.utf8_string();
}

void qel_textbutton::set_text(const std::string& value)
{
    text = value;
    if (!text.empty()) {
        // The estimate works with 70 percent of the box width for fonts above size 8. draw does
        // not use it; it computes its own capacity.
        const float f = font_size > 8 ? 0.7f : 1.0f;
        fit_chars = estimate_fitting_chars(text, static_cast<int>(f * (x2 - x1)));
    }
}

void qel_textbutton::on_pointer_event(const qel_pointer_event& event)
{
    qel_button::on_pointer_event(event);
    if (event.code == qel_code_hover) {
        show_status_text(text);
        highlight = 1;
    } else if (event.code == qel_code_elsewhere) {
        highlight = 0;
    }
}

void qel_textbutton::draw()
{
    // This must precede the base draw, which paints the face; the lighter shade is derived from
    // the colour current on entry.
    if (highlight && feedback) {
        const rgba_color c = glcolor::current();
        glcolor::set_color(rgba_color(c.r + 0.1, c.g + 0.1, c.b + 0.1, c.a));
    }
    qel_button::draw();
    depth_offset depth;
    advance_depth_offset(depth);

    const qel_rect& r = get_screen_rect();
    const int n = text_button_capacity(font_size, r.x2 - r.x1);
    const int64_t elapsed = frame_time.load() - hover_time;
    // The threshold matches the 500 ms subtracted in fit_button_text, so scrolling begins at
    // offset 0.
    scrolling = hovered && feedback && elapsed > 500 ? 1 : 0;
    const std::string shown = fit_button_text(text, n, scrolling != 0, elapsed);

    glcolor::set_color(rgba_color(0.95, 0.95, 0.95, 1.0));
    float x = x1;
    float y = y1;
    if (pressed && feedback) {
        // A pressed text moves right and down by 34 divided by the canvas width, 0.02 at 1700; a
        // width of 0 counts as 1 to avoid dividing by zero.
        const float shift = 34.0f / static_cast<float>(std::max(canvas_width.load(), 1));
        x += shift;
        y -= shift;
    }
    glRasterPos2f(x, y);
    scissor_state saved;
    intersect_scissor(r.x1, r.y1, r.x2, r.y2, saved);
    print_gl_text_in_box(shown, font_size, alignment, r.x1, r.y1, r.x2, r.y2);
    // Without this, later drawing would stay clipped to this button.
    apply_scissor(saved);
    rewind_depth_offset(depth);
}

qel_filenamebutton::qel_filenamebutton(const std::string& wildcard)
{
    set_file_type(wildcard);
}

void qel_filenamebutton::set_file_type(const std::string& filter)
{
    wildcard = filter;
    dialog_title = translated("Choose a file of type ").utf8_string() + " " + filter;
    default_folder.clear();
    default_file.clear();
}

void qel_filenamebutton::on_pointer_event(const qel_pointer_event& event)
{
    qel_textbutton::on_pointer_event(event);
    if (event.code == qel_code_release) {
        choose_file();
    }
}

void qel_filenamebutton::choose_file()
{
    file_dialog_request request;
    request.open = true;
    request.message = wxString::FromUTF8(dialog_title);
    request.default_folder = wxString::FromUTF8(default_folder);
    request.default_file = wxString::FromUTF8(default_file);
    request.wildcard = wxString::FromUTF8(wildcard);
    request.position = wxDefaultPosition;
    const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
    // Cancelling and confirming an empty path both end in an empty name, and so in the question
    // below.
    std::string chosen = answer.confirmed ? answer.path.utf8_string() : std::string();
    if (chosen.empty()) {
        message_box_request question;
        question.text = translated("Clear entry?");
        question.title = translated("Clear entry?");
        question.style = wxYES_NO | wxNO_DEFAULT;
        // The answer is a button id; wxID_YES differs in value from the style flag wxYES. Any
        // other answer keeps the text and tells nobody.
        if (modal_dialogs::current().show_message_box(question) != wxID_YES) {
            return;
        }
    }
    set_text(chosen);
    // The value sent is 0, so the listener has to fetch the name from the button.
    tell_listener(0.0f, code_changed_text);
}

void qel_editabletextbutton::on_pointer_event(const qel_pointer_event& event)
{
    qel_textbutton::on_pointer_event(event);
    if (event.code != qel_code_double_click) {
        return;
    }
    text_entry_request request;
    request.message = translated("Please enter text");
    request.caption = translated("Change Text");
    request.default_text = wxString::FromUTF8(text);
    const text_entry_answer answer = modal_dialogs::current().enter_text(request);
    // Only a cancelled dialog keeps the old text; a confirmed empty entry clears it without a
    // further question.
    if (!answer.confirmed) {
        return;
    }
    set_text(answer.text.utf8_string());
    tell_listener(0.0f, code_changed_text);
}

void qel_internalvalueforwarding_textbutton::set_value(float x)
{
    qel_widget::set_value(x);
    tell_listener(x, static_cast<float>(qel_code_remote));
}

bool qel_internalvalueforwarding_textbutton::receive_remote_value(const osc::ReceivedMessage& message,
                                                                  const std::string& text)
{
    float x = 1.0f;
    if (read_remote_value(message, text, x) == qel_remote_value::refused) {
        return false;
    }
    // set_value already tells the listener, so telling it here as well would report the value
    // twice.
    set_value(x);
    return true;
}
