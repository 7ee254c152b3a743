// The cel's shared editing controls, its properties area, its context menu and its drag and drop.

#include "show/qel_playlistitem.h"

#include "compositing/qel_clip.h"
#include "compositing/translated_text.h"
#include "media/qel_cached_media.h"
#include "shell/gl_state.h"
#include "shell/qel_config.h"
#include "shell/timespan.h"
#include "show/qel_cel_editors.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_preloadclip.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/datetime.h>

#include <algorithm>
#include <memory>

namespace {

// The one owner of the shared controls. As a static inside a function it is set up on first use,
// so it does not depend on the order in which other files' globals are initialised.
std::unique_ptr<qel_cel_editors>& cel_shared_editors()
{
    static std::unique_ptr<qel_cel_editors> editors;
    return editors;
}

// Counts constructed cels; going from 0 to 1 makes the shared controls and returning to 0 deletes
// them. It is a plain int, which relies on cels living on the GUI thread only.
int live_cel_count = 0;

const char* const cel_grid_settings = "/windows/misc/playlistgrid";

// Lists whose text goes straight into a field, such as the play modes, must stay untranslated,
// because the running code compares with the English words. Only lists whose choice is turned back
// by playlist_token_of() may be translated.
wxArrayString cel_element_list(std::initializer_list<const char*> texts, bool translated)
{
    wxArrayString list;
    for (const char* t : texts) {
        list.Add(translated ? wxGetTranslation(t) : wxString(t));
    }
    return list;
}

void cel_set_up_choice(qel_choice2& choice, const wxArrayString& list, int rows, float width)
{
    choice.set_elements(&list);
    choice.set_visible_rows(rows);
    // A width of 0 means the choice keeps the width it already has.
    if (width > 0.0f) {
        choice.set_width(width);
    }
}

// Uses the locale's own date format and the local time zone, so the text is for display only; the
// file stores seconds instead.
std::string cel_date_text(int64_t ms)
{
    return wxDateTime(wxLongLong(ms)).Format("%x").utf8_string();
}

// Shows whole seconds: 86,399,000 becomes "23:59:59", and a remainder below one second is not
// shown.
std::string cel_time_text(int64_t ms)
{
    return wxTimeSpan::Milliseconds(ms).Format("%H:%M:%S").utf8_string();
}

// The widget with its outline at (x, y), in a pushed matrix so the caller's position stays.
void cel_draw_at(qel_widget& widget, float x, float y)
{
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    draw_widget_face(widget);
    glPopMatrix();
}

}  // namespace

// Sets up lists, ranges, widths and labels once for all cels. Listeners and values are not set
// here; load_into_editors() does that each time a cel takes the controls over.
qel_cel_editors::qel_cel_editors()
    : keystone_file_button(translated_text("Keystone files (*.qelkeystone2)|*.qelkeystone2"))
{
    int max_fade = 100000;
    int fade_step = 250;
    {
        // The inner block limits the reference to the configuration to the two reads. The
        // fallbacks passed here equal the initial values above.
        singleton_ref<qel_config> config;
        max_fade = config->get_int(cel_grid_settings, "max_fade_time", 100000);
        fade_step = config->get_int(cel_grid_settings, "max_fade_time_step", 250);
    }
    // The element order matters for the sources list: draw_properties() takes any selection other
    // than the first as text.
    play_modes = cel_element_list({"loop", "oneshot"}, false);
    trigger_modes = cel_element_list({"default", "auto", "manual", "manual, end clip"}, false);
    sources = cel_element_list({"media", "text"}, false);
    whens = cel_element_list({"Before", "After"}, true);
    directions = cel_element_list({"Go back", "Go forward"}, true);

    clear_on_end_choice.set_x2(1.0f);
    cel_set_up_choice(play_mode_choice, play_modes, 2, 0.0f);
    cel_set_up_choice(trigger_mode_choice, trigger_modes, 3, 0.0f);
    cel_set_up_choice(text_or_media_choice, sources, 2, 7.0f);
    title_text_field.set_x2(7.0f);
    title_text_field.set_label(translated_text("Title Text"));
    // One table row per number field. A width of 0 leaves the control's own width, and a null
    // label leaves it without one; the loop below tests both.
    struct int_field {
        qel_intcontrol& control;
        int low;
        int high;
        int step;
        float width;
        const char* label;
    };
    // These ranges also act on stored values, since load_into_editors() clamps to them and the
    // result is reported back to the cel. A fade of 200000 ms with the default limit becomes
    // 100000 as soon as the cel is loaded into the controls.
    const int_field fields[] = {
        {fade_in_control, 0, max_fade, fade_step, 5.0f, "The fade in time for the clip media"},
        {fade_out_control, 0, max_fade, fade_step, 5.0f, "The fade out time for the clip media"},
        {preload_index_control, 1, 250, 1, 5.0f, "The index of the preload triggered by this cel"},
        {repeat_control, 0, 100, 1, 5.0f, "Repeat the playback"},
        {fade_time_control, 0, max_fade, fade_step, 0.0f, nullptr},
        {jump_amount_control, 0, 500, 1, 0.0f, nullptr},
    };
    for (const int_field& f : fields) {
        f.control.set_bounds(f.low, f.high, f.step);
        if (f.width > 0.0f) {
            f.control.set_x2(f.width);
        }
        if (f.label) {
            f.control.set_label(translated_text(f.label));
        }
    }
    fade_value_slider.set_text(translated_text("Fade target value"));
    io_command_field.set_x2(10.0f);
    io_command_field.set_label(translated_text("IO Command to issue"));
    keystone_file_button.set_x2(9.0f);
    keystone_file_button.set_label(translated_text("Keystone file to load"));
    cel_set_up_choice(when_choice, whens, 2, 0.0f);
    when_choice.set_label(translated_text("Behaviour: choose either 'when' or 'until'"));
    date_button.set_label(translated_text("Doubleclick to enter a date"));
    time_button.set_label(translated_text("Doubleclick to enter a time"));
    cel_set_up_choice(direction_choice, directions, 2, 0.0f);
}

// The controls are made before the count goes up. If making them throws, the count stays at 0 and
// the next cel tries again; the destructor does not run for a cel whose constructor failed.
qel_playlistitem::qel_playlistitem(qel_playlistcontainer* grid, int c, int r) : container(grid), column(c), row(r)
{
    reset();
    if (live_cel_count == 0) {
        cel_shared_editors() = std::make_unique<qel_cel_editors>();
    }
    ++live_cel_count;
}

qel_cel_editors* qel_playlistitem::editors()
{
    return cel_shared_editors().get();
}

int qel_playlistitem::live_cels()
{
    return live_cel_count;
}

qel_playlistitem::~qel_playlistitem()
{
    // Deleting the controls with the last cel makes editors() return null, which is why its users
    // check it first.
    if (--live_cel_count == 0) {
        cel_shared_editors().reset();
    }
}

// Loading into the controls.

void qel_playlistitem::load_into_editors()
{
    qel_cel_editors* e = editors();
    if (!e) {
        return;
    }
    const qel_ptr<qel_widget> self(this);
    // Pairs each control with the index under which it reports, the same index on_editor_change()
    // switches on. A new control needs an entry in both places.
    struct listened {
        qel_widget& control;
        int index;
    };
    const listened controls[] = {
        {e->preload_index_control, qel_cel_editors::preload_index},
        {e->text_or_media_choice, qel_cel_editors::text_or_media},
        {e->title_text_field, qel_cel_editors::title_text},
        {e->play_mode_choice, qel_cel_editors::play_mode},
        {e->trigger_mode_choice, qel_cel_editors::trigger_mode},
        {e->fade_in_control, qel_cel_editors::fade_in},
        {e->fade_out_control, qel_cel_editors::fade_out},
        {e->repeat_control, qel_cel_editors::repeat},
        {e->clear_on_end_choice, qel_cel_editors::clear_on_end},
        {e->io_command_field, qel_cel_editors::io_command},
        {e->keystone_file_button, qel_cel_editors::keystone_file},
        {e->delete_button, qel_cel_editors::delete_keystone},
        {e->fade_time_control, qel_cel_editors::fade_time},
        {e->fade_value_slider, qel_cel_editors::fade_value},
        {e->date_button, qel_cel_editors::date},
        {e->time_button, qel_cel_editors::time},
        {e->when_choice, qel_cel_editors::when},
        {e->direction_choice, qel_cel_editors::direction},
        {e->jump_amount_control, qel_cel_editors::jump_amount},
    };
    for (const listened& c : controls) {
        // Listeners are switched before any value is loaded. The controls may still be reporting
        // to the cel edited last, and values loaded first would be written into that cel.
        c.control.set_listener(self, c.index);
    }
    e->clear_on_end_choice.set_value(clear_on_end ? 1.0f : 0.0f);
    e->play_mode_choice.select_text(play_mode);
    e->trigger_mode_choice.select_text(trigger_mode);
    e->text_or_media_choice.select_text(text_or_media);
    // Each field reports its clamped number back (code 2): the cel takes the control's ranges.
    const auto load_number = [](qel_intcontrol& control, int number) {
        // A fresh cel has index -33; with a range of 1 to 250 it is clamped to 1, and the report
        // sets the cel's preload_index to 1. Loading a cel into the controls can therefore change
        // its settings.
        control.set_int(std::clamp(number, control.minimum, control.maximum));
        control.update();
    };
    load_number(e->fade_in_control, fade_in_ms);
    load_number(e->fade_out_control, fade_out_ms);
    // Reporting a count above 0 also turns the play mode to "loop", as if the count had been typed
    // in. A cel stored with repeats and "oneshot" is thus changed when it is loaded here, after
    // its play mode was already selected above.
    load_number(e->repeat_control, repeat_count);
    // The pool text goes in before the number, because the report for the number makes the cel
    // read both back. In the other order the cel would take over the pool text left by the
    // previous cel. The jump amount below follows the same order.
    e->preload_index_control.set_pool_text(preload_index_pool);
    load_number(e->preload_index_control, preload_index);
    e->title_text_field.set_text(title_text);
    e->jump_amount_control.set_pool_text(jump_amount_pool);
    load_number(e->jump_amount_control, jump_amount);
    e->io_command_field.set_text(io_command);
    e->keystone_file_button.set_text(keystone_file);
    load_number(e->fade_time_control, fade_time_ms);
    e->fade_value_slider.set_value(static_cast<float>(fade_value));
    e->date_button.set_text(cel_date_text(date_ms));
    e->time_button.set_text(cel_time_text(time_ms));
    // The list holds translated words, so the stored English token is translated before it is
    // looked up. on_editor_change() does the reverse.
    e->when_choice.select_text(translated_text(when_token.c_str()));
    e->direction_choice.select_text(translated_text(direction_token.c_str()));
}

// Changes from the controls.

void qel_playlistitem::on_editor_change(int index, int code)
{
    qel_cel_editors* e = editors();
    if (!e) {
        return;
    }
    // Controls report several kinds of event, and each case below accepts just one of them.
    // Choices, the slider and the delete button act on release, number fields on a reported
    // number, text fields once the text is entered; the rest is ignored.
    constexpr int released = 1;
    constexpr int number = 2;
    constexpr int text_entered = 9;
    switch (index) {
    case qel_cel_editors::preload_index:
        if (code == number) {
            preload_index = e->preload_index_control.get_int();
            // Number and pool are taken together, so that a later pick_preload_index() draws from
            // the pool the user sees and not from an older one.
            preload_index_pool = e->preload_index_control.get_pool_text();
        }
        break;
    case qel_cel_editors::text_or_media:
        if (code == released) {
            text_or_media = e->text_or_media_choice.get_text();
        }
        break;
    case qel_cel_editors::title_text:
        if (code == text_entered) {
            title_text = e->title_text_field.get_text();
        }
        break;
    case qel_cel_editors::play_mode:
        if (code == released) {
            play_mode = e->play_mode_choice.get_text();
        }
        break;
    case qel_cel_editors::trigger_mode:
        if (code == released) {
            trigger_mode = e->trigger_mode_choice.get_text();
        }
        break;
    case qel_cel_editors::fade_in:
        if (code == number) {
            fade_in_ms = e->fade_in_control.get_int();
        }
        break;
    case qel_cel_editors::fade_out:
        if (code == number) {
            fade_out_ms = e->fade_out_control.get_int();
        }
        break;
    case qel_cel_editors::repeat:
        if (code == number) {
            repeat_count = e->repeat_control.get_int();
            // Repeats go with looping: place_end_conditions() stretches the end to count + 1
            // playings, so 2 repeats need the clip to run 3 times. Both the choice and the cel's
            // field are set here. Going back to 0 leaves the mode at "loop".
            if (repeat_count > 0) {
                e->play_mode_choice.select_text("loop");
                play_mode = "loop";
            }
        }
        break;
    case qel_cel_editors::clear_on_end:
        if (code == released) {
            clear_on_end = e->clear_on_end_choice.is_on();
        }
        break;
    case qel_cel_editors::io_command:
        if (code == text_entered) {
            io_command = e->io_command_field.get_text();
        }
        break;
    case qel_cel_editors::keystone_file:
        if (code == text_entered) {
            keystone_file = e->keystone_file_button.get_text();
        }
        break;
    case qel_cel_editors::delete_keystone:
        if (code == released) {
            message_box_request question;
            question.text = wxGetTranslation("Clear entry?");
            question.title = question.text;
            question.style = wxYES_NO | wxNO_DEFAULT;
            // The answer is a button id and is compared with wxID_YES; wxYES_NO and wxNO_DEFAULT
            // are style flags with other values. Any other answer keeps the file.
            if (modal_dialogs::current().show_message_box(question) == wxID_YES) {
                e->keystone_file_button.set_text("");
                keystone_file.clear();
            }
        }
        break;
    case qel_cel_editors::fade_time:
        if (code == number) {
            fade_time_ms = e->fade_time_control.get_int();
        }
        break;
    case qel_cel_editors::fade_value:
        if (code == released) {
            fade_value = e->fade_value_slider.get_value();
        }
        break;
    case qel_cel_editors::date:
        // For the date and time buttons this code is the one that opens the dialog; it brings no
        // number with it.
        if (code == number) {
            date_time_request request;
            request.title = wxGetTranslation("Enter date");
            request.asks_date = true;
            request.date = wxDateTime(wxLongLong(date_ms));
            const date_time_answer answer = modal_dialogs::current().enter_date_or_time(request);
            // A confirmed but invalid date is dropped and the former one stays, so date_ms never
            // receives the value of an invalid wxDateTime here.
            if (answer.confirmed && answer.date.IsValid()) {
                date_ms = answer.date.GetValue().GetValue();
                e->date_button.set_text(cel_date_text(date_ms));
            }
        }
        break;
    case qel_cel_editors::time:
        if (code == number) {
            date_time_request request;
            request.title = wxGetTranslation("Enter time as hh:mm:ss");
            request.asks_date = false;
            request.time_text = wxString::FromUTF8(cel_time_text(time_ms));
            const date_time_answer answer = modal_dialogs::current().enter_date_or_time(request);
            if (answer.confirmed) {
                time_ms = parse_timespan(answer.time_text).GetMilliseconds().GetValue();
                // The button shows the time as it was parsed, not as it was typed, so the user
                // sees what was understood. Since the dialog starts from whole seconds, confirming
                // 01:01:01.500 unchanged stores 01:01:01, or 3,661,000 ms.
                e->time_button.set_text(cel_time_text(time_ms));
            }
        }
        break;
    case qel_cel_editors::when:
        if (code == released) {
            // The choice returns the translated word; storing it as it is would make
            // test_condition() match neither "Before" nor "After".
            when_token = playlist_token_of(e->when_choice.get_text());
        }
        break;
    case qel_cel_editors::direction:
        if (code == released) {
            direction_token = playlist_token_of(e->direction_choice.get_text());
        }
        break;
    case qel_cel_editors::jump_amount:
        if (code == number) {
            jump_amount = e->jump_amount_control.get_int();
            jump_amount_pool = e->jump_amount_control.get_pool_text();
        }
        break;
    default:
        break;
    }
}

// The properties area.

void qel_playlistitem::draw_caption(const std::string& caption, float caption_width)
{
    qel_cel_editors* e = editors();
    if (!e) {
        return;
    }
    // A single button draws all captions one after the other. That works because each is painted
    // at once, before the next call replaces its text and box.
    qel_textbutton& button = e->caption_button;
    button.set_text(caption);
    // In a narrow area the computed width can be zero or negative; the box is then held at 0.01.
    // The drawing position still moves by the given width: for an area 8 wide and a field 5 wide
    // that is 4 - 5 = -1, a step to the left.
    button.set_box(0.0f, 0.0f, std::max(caption_width, 0.01f), 1.0f);
    glPushMatrix();
    glTranslatef(e->x, e->y, 0.0f);
    draw_widget_face(button);
    glPopMatrix();
    e->x += caption_width;
}

// Lays out and draws in one pass. The drawing position lives in the shared controls and is moved
// by draw_caption() and the local next_row; y falls from the top edge downward. Several controls
// get their width here from the width of the area, so they follow a resize at the next drawing.
void qel_playlistitem::draw_properties()
{
    qel_cel_editors* e = editors();
    if (!e) {
        return;
    }
    const float w = width();
    const float top = height() - 1.25f;
    const float left = 0.25f;
    // One row: a caption and its control right of it; the position moves one control height down.
    const auto row_with = [&](const char* caption, float caption_width, qel_widget* control) {
        if (caption) {
            draw_caption(translated_text(caption), caption_width);
        }
        if (control) {
            cel_draw_at(*control, e->x, e->y);
        }
    };
    const auto next_row = [&](float row_left, float step) {
        e->x = row_left;
        e->y -= step;
    };
    // The position is left over from the last drawing and has to be put back at the top left
    // first.
    e->x = left;
    e->y = top;
    switch (action) {
    case action_none:
        row_with("Select cel action by right-clicking it", w - 0.5f, nullptr);
        break;
    case action_trigger: {
        qel_preloadclip* preload = preload_clip();
        // Without a preload place nothing is drawn, not even the choice between media and text.
        if (!preload) {
            break;
        }
        qel_cached_media* media = preload->get_media();
        const float field = e->preload_index_control.width();
        // Makes a caption and its field fill half the area together: for a width of 20 and a field
        // of 5 the caption gets 10 - 5 = 5.
        const float left_caption = w / 2.0f - field;
        row_with("Text or media", left_caption, &e->text_or_media_choice);
        // An open list reaches over the rows beneath it, so those are left out until it closes.
        // The same rule holds for the other choices in this area.
        if (!e->text_or_media_choice.expanded) {
            const bool text_mode = e->text_or_media_choice.selected != 0;
            next_row(left, e->text_or_media_choice.height());
            if (text_mode) {
                row_with("Text", left_caption, &e->title_text_field);
            } else {
                row_with("Preload Index", left_caption, &e->preload_index_control);
            }
            next_row(left, e->preload_index_control.height());
            row_with("Fade in (ms)", left_caption, &e->fade_in_control);
            next_row(left, e->fade_in_control.height());
            row_with("Fade out (ms)", left_caption, &e->fade_out_control);
            next_row(left, e->fade_out_control.height());
            row_with("Clear on end", left_caption, &e->clear_on_end_choice);
            if (media) {
                next_row(left, e->clear_on_end_choice.height());
                draw_caption(media->get_full_name(), w / 2.0f);
            }
        }
        // The second column starts at the top again, beside the first. With a width of 20 it
        // begins at 0.25 + 10 + 0.25 = 10.5, and its captions are 10 - 5 - 1.75 = 3.25 wide beside
        // a field of 5.
        const float right = left + w / 2.0f + 0.25f;
        const float right_caption = w / 2.0f - field - 1.75f;
        e->x = right;
        e->y = top;
        row_with("Item trigger mode", right_caption, &e->trigger_mode_choice);
        if (!e->trigger_mode_choice.expanded) {
            next_row(right, e->trigger_mode_choice.height());
            row_with("Clip play mode", right_caption, &e->play_mode_choice);
            // The repeat count is offered only in the two modes in which place_end_conditions()
            // multiplies the clip's end by it.
            if (!e->play_mode_choice.expanded && (trigger_mode == "auto" || trigger_mode == "default")) {
                next_row(right, e->play_mode_choice.height());
                row_with("Repeat Count", right_caption, &e->repeat_control);
            }
        }
        if (media) {
            const float h = 5.0f * e->play_mode_choice.height();
            // Keeps the preview at 16:9: with choices 1 high it is 5 high and about 8.9 wide. It
            // is placed against the right margin and reaches up to the top edge.
            const float pw = h / 9.0f * 16.0f;
            e->preview_button.set_box(0.0f, 0.0f, pw, h);
            glPushMatrix();
            glTranslatef(w - 0.5f - pw, height() - h, 0.0f);
            draw_textured_button(preload->get_preview_texture(), media->u_extent, media->v_extent, e->preview_button);
            glPopMatrix();
        }
        break;
    }
    case action_fade:
        // The caption takes what the number field leaves of the width, less a margin of 0.25 on
        // each side. The same fade_time field serves the automatic advance below.
        row_with("Fade duration time (in ms)", w - 0.5f - e->fade_time_control.width(), &e->fade_time_control);
        next_row(left, e->fade_time_control.height());
        e->fade_value_slider.set_x2(w - 0.5f);
        cel_draw_at(e->fade_value_slider, e->x, e->y);
        break;
    case action_auto_advance:
        row_with("Auto advance after ( ms )", w - 0.5f - e->fade_time_control.width(), &e->fade_time_control);
        break;
    case action_clear:
        row_with("This cel will clear running clips in this colon", w - 0.5f, nullptr);
        break;
    case action_io_command:
        e->io_command_field.set_x2(w - 0.5f);
        row_with(nullptr, 0.0f, &e->io_command_field);
        next_row(left, e->io_command_field.height());
        row_with("I/O command: Doubleclick above and enter eg. DMX 255", w - 0.5f, nullptr);
        break;
    case action_keystone:
        // Leaves room for the delete button on the same row. A row without a caption does not move
        // the drawing position, so the button is placed by adding the field's width.
        e->keystone_file_button.set_x2(w - 0.5f - e->delete_button.width());
        row_with(nullptr, 0.0f, &e->keystone_file_button);
        cel_draw_at(e->delete_button, e->x + e->keystone_file_button.width(), e->y);
        next_row(left, e->keystone_file_button.height());
        row_with("This cel loads a keystone file", w - 0.5f, nullptr);
        break;
    case action_time_condition:
    case action_date_condition: {
        // Four equal controls with gaps of 0.5. For a width of 22.5 each is 5 wide and starts 5.5
        // after the one before, the last ending at 21.75.
        const float part = (w - 2.5f) / 4.0f;
        // Time and date conditions share this layout and differ only in the second control and in
        // the closing line of text.
        qel_textbutton& moment = action == action_time_condition ? e->time_button : e->date_button;
        qel_widget* parts[] = {&e->when_choice, &moment, &e->direction_choice, &e->jump_amount_control};
        e->when_choice.set_width(part);
        moment.set_x2(part);
        e->direction_choice.set_width(part);
        e->jump_amount_control.set_x2(part);
        for (qel_widget* p : parts) {
            cel_draw_at(*p, e->x, e->y);
            e->x += part + 0.5f;
        }
        if (!e->when_choice.expanded && !e->direction_choice.expanded) {
            next_row(left, e->when_choice.height() + 0.125f);
            row_with(action == action_time_condition ? "This cel is a time-based condition"
                                                     : "This cel is a date-based condition",
                     w - 0.5f, nullptr);
        }
        break;
    }
    default:
        break;
    }
}

// Pointer, context menu, drag and drop.

void qel_playlistitem::on_pointer_event(const qel_pointer_event& event)
{
    // The base class sees the event first, so the normal button behaviour is done before a drop or
    // a menu can change or remove the cel.
    qel_textbutton::on_pointer_event(event);
    switch (event.code) {
    case qel_code_press:
    case qel_code_right_press:
        container->select_cel(this);
        break;
    case qel_code_release: {
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        // What lies under the pointer at release decides the drop. No widget, or the cel itself,
        // means a plain click with nothing to move.
        qel_widget* over = registry ? registry->hovered.get() : nullptr;
        if (!over || over == this) {
            break;
        }
        if (over->type_id() == lower_left_panel_type) {
            reset();
        } else if (over->type_id() == type_number && has_action()) {
            auto* target = dynamic_cast<qel_playlistitem*>(over);
            if (target) {
                copy_or_move_to(*target);
                // The target becomes the selected cel whether or not the question was answered
                // with Yes.
                target->container->select_cel(target);
            }
        }
        break;
    }
    case qel_code_right_release: {
        if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
            // Lets go of the captured widget before the modal menu opens, so the cel does not go
            // on holding the pointer while the menu is up.
            registry->captured.release();
        }
        popup_menu_request menu;
        const auto entry = [&menu](int id, const char* label, const char* help) {
            menu.entries.push_back(popup_menu_entry{id, wxGetTranslation(label), wxGetTranslation(help)});
        };
        entry(menu_trigger, "Trigger a Preload Clip", "Use this to trigger a clip");
        entry(menu_fade, "Start Fade In/Out", "Use this to set a clip fade");
        entry(menu_clear_clips, "Stop Clips in this Colon", "Use this to stop and remove all running clips ");
        entry(menu_auto_advance, "Make Auto Step", "Use this to step after certain time");
        entry(menu_io_command, "Send I/O Command", "Issue an I/O command");
        entry(menu_keystone, "Load a Keystone File", "Load a keystone file");
        // Conditions are offered in the first column only. This is a rule of the menu: run()
        // itself does not look at the column, so a condition copied to another column still takes
        // effect.
        if (column == 0) {
            entry(menu_time_condition, "Create a Time Condition", "Create a Time Condition");
            entry(menu_date_condition, "Create a Date Condition", "Create a Date Condition");
        }
        menu.entries.push_back(popup_menu_entry{});
        entry(menu_clear_cel, "Clear this Cel", "Use this to clear this cel");
        menu.entries.push_back(popup_menu_entry{});
        entry(menu_insert_cel, "Insert Cel", "Use this to insert a cel");
        entry(menu_remove_cel, "Remove Cel", "Use this to remove a cel");
        entry(menu_insert_row, "Insert Row", "Use this to insert a row");
        entry(menu_remove_row, "Remove Row", "Use this to remove a row");
        entry(menu_insert_column, "Insert Colon", "Use this to insert a colon");
        entry(menu_remove_column, "Remove Colon", "Use this to remove a colon");
        // The cel may be removed by the chosen edit: everything it needs is read before.
        const qel_ptr<qel_playlistitem> self(this);
        const int chosen = modal_dialogs::current().popup_menu(menu);
        // The menu blocks until it is answered, and the cel can be deleted meanwhile; the pointer
        // is then empty and the choice is dropped. A closed menu without a matching id falls into
        // the default branch of choose_menu_entry().
        if (self.get()) {
            choose_menu_entry(chosen);
        }
        break;
    }
    default:
        break;
    }
}

// Choosing an action changes only the action number; the other settings stay. A cel switched from
// fade to automatic advance keeps its time, since both use fade_time_ms.
void qel_playlistitem::choose_menu_entry(int id)
{
    switch (id) {
    case menu_trigger:
        action = action_trigger;
        break;
    case menu_fade:
        action = action_fade;
        break;
    case menu_clear_clips:
        action = action_clear;
        break;
    case menu_auto_advance:
        action = action_auto_advance;
        break;
    case menu_io_command:
        action = action_io_command;
        break;
    case menu_keystone:
        action = action_keystone;
        break;
    case menu_time_condition:
        action = action_time_condition;
        break;
    case menu_date_condition:
        action = action_date_condition;
        break;
    case menu_clear_cel:
        reset();
        break;
    case menu_insert_cel:
        // As the six calls show, the first flag selects a column, the second inserts when true and
        // removes when false, and the third selects a whole row; with the first and third false a
        // single cel is meant. The edit may delete this very cel, so no member may be touched
        // after the call.
        container->edit_grid(false, true, false, column, row);
        break;
    case menu_remove_cel:
        container->edit_grid(false, false, false, column, row);
        break;
    case menu_insert_row:
        container->edit_grid(false, true, true, column, row);
        break;
    case menu_remove_row:
        container->edit_grid(false, false, true, column, row);
        break;
    case menu_insert_column:
        container->edit_grid(true, true, false, column, row);
        break;
    case menu_remove_column:
        container->edit_grid(true, false, false, column, row);
        break;
    default:
        break;
    }
}

void qel_playlistitem::copy_or_move_to(qel_playlistitem& target)
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    // Shift is read before the question opens, so what counts is the key at the moment of the drop
    // and not while the box is being answered.
    const bool copy = registry && registry->shift_down();
    message_box_request question;
    question.text = wxGetTranslation("Copy/Move entry?");
    question.title = question.text;
    question.style = wxYES_NO;
    if (modal_dialogs::current().show_message_box(question) != wxID_YES) {
        return;
    }
    // Copies by way of the saved form, so a setting added to both save_xml() and load_xml() is
    // copied too. The limits of that form apply as well: times and dates lose their milliseconds,
    // and non-empty pools draw new numbers in the target.
    TiXmlElement transfer("used_for_transfer");
    save_xml(&transfer);
    target.load_xml(transfer.FirstChildElement(), 0);
    // A move empties the source only after the target has been filled from the temporary element.
    if (!copy) {
        reset();
    }
}
