/*
 * Answers the program's questions by showing modal dialogs. The methods share one course: ask
 * application_running under their own name, build the dialog on the stack, fill it from the
 * request, show it, and copy the fields into the answer while the dialog still exists. In most of
 * them a refusal or a cancelled dialog returns the answer as it was constructed, so callers must
 * look at confirmed before using the other fields. The message box, the codec question and the
 * kiosk dialog report their outcome differently.
 */
#include "dialogs/program_dialogs.h"

#include "dialogs/qel_dialog_intcontrol.h"
#include "dialogs/qel_dialog_kioskmode.h"
#include "dialogs/qel_dialog_preload2playlist.h"
#include "dialogs/qel_dialog_replacepatch.h"
#include "dialogs/qel_ffmpegdialog.h"
#include "dialogs/qel_getdateortimefromuser.h"
#include "dialogs/qel_jsconsole.h"
#include "dialogs/qel_messagebox.h"
#include "dialogs/qel_routedialog.h"
#include "shell/frame_values.h"
#include "shell/window_helpers.h"
#include "widgets/script_console.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/textctrl.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>

expression_answer program_dialogs::edit_expression(const expression_request& request)
{
    expression_answer answer;
    if (!application_running("edit_expression")) {
        return answer;
    }
    qel_routedialog dialog(wxTheApp->GetTopWindow(), request.title, request.route, request.formula);
    // Placed by the request's dialog name. The position at closing goes back only with a confirmed
    // answer, so moving the window and then cancelling reports nothing.
    dialog.Move(get_dialog_position(request.dialog_name));
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    answer.formula = dialog.get_formula();
    answer.position = dialog.GetPosition();
    return answer;
}

number_entry_answer program_dialogs::enter_number(const number_entry_request& request)
{
    number_entry_answer answer;
    if (!application_running("enter_number")) {
        return answer;
    }
    qel_dialog_intcontrol dialog(wxTheApp->GetTopWindow(), request.title);
    // Range and value go in through one call, before the pool settings.
    dialog.set_range_and_value(request.minimum, request.maximum, request.value);
    dialog.set_pool_allowed(request.pool_allowed);
    dialog.set_pool_text(request.pool_text);
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    answer.pool_mode = dialog.is_pool_selected();
    // The result is handed over as text, whether a number or a pool was chosen; pool_mode tells
    // the caller how to read it.
    answer.text = dialog.get_result_text();
    return answer;
}

int program_dialogs::show_message_box(const message_box_request& request)
{
    if (!application_running("show_message_box")) {
        // With no application to show the box, the question counts as cancelled.
        return wxID_CANCEL;
    }
    // This box has no parent passed to it, unlike the dialogs opened over the top window.
    qel_messagebox box(nullptr, request.text, request.title, request.style);
    return box.ShowModal();
}

patch_replacement_answer program_dialogs::replace_patch(const patch_replacement_request& request)
{
    patch_replacement_answer answer;
    if (!application_running("replace_patch")) {
        return answer;
    }
    qel_dialog_replacepatch dialog(wxTheApp->GetTopWindow(), request.title);
    // The range must come before the value, because a spin control forces a value into the range
    // it has at that moment.
    dialog.number->SetRange(request.minimum, request.maximum);
    dialog.number->SetValue(request.value);
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    // Any selection other than replace_patch counts as creating a new patch.
    answer.replace = dialog.mode->GetSelection() == qel_dialog_replacepatch::replace_patch;
    answer.number = dialog.number->GetValue();
    return answer;
}

date_time_answer program_dialogs::enter_date_or_time(const date_time_request& request)
{
    date_time_answer answer;
    if (!application_running("enter_date_or_time")) {
        return answer;
    }
    qel_getdateortimefromuser dialog(wxTheApp->GetTopWindow(), request.title);
    // One dialog serves both questions, and the field not asked for is disabled so that it cannot
    // be edited.
    if (request.asks_date) {
        // An invalid date is not passed on; the picker then keeps the date it started with.
        if (request.date.IsValid()) {
            dialog.date->SetValue(request.date);
        }
        dialog.time->Disable();
    } else {
        dialog.date->Disable();
        // ChangeValue sets the text without sending a text event, so no handler takes it for
        // typing.
        dialog.time->ChangeValue(request.time_text);
    }
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    // Both fields are copied, the disabled one too; the caller uses the one it asked for.
    answer.date = dialog.date->GetValue();
    answer.time_text = dialog.time->GetValue();
    return answer;
}

bool program_dialogs::leave_kiosk_mode(const wxString& title)
{
    if (!application_running("leave_kiosk_mode")) {
        return false;
    }
    qel_dialog_kioskmode dialog(wxTheApp->GetTopWindow(), title);
    // The result of ShowModal is left aside on purpose of the return below: the dialog's own
    // unlocked state decides, not the button that closed it.
    dialog.ShowModal();
    return dialog.is_unlocked();
}

playlist_wizard_answer program_dialogs::playlist_wizard(const playlist_wizard_request& request)
{
    playlist_wizard_answer answer;
    if (!application_running("playlist_wizard")) {
        return answer;
    }
    qel_dialog_preload2playlist wizard(wxTheApp->GetTopWindow(), request.title);
    // Start and amount are limited separately, each to 1..places. Their sum is not: with 10
    // places, start 8 and amount 10 can both be chosen, so the caller has to deal with the end of
    // the range.
    wizard.start_at_preload->SetRange(1, request.places);
    wizard.amount->SetRange(1, request.places);
    wizard.amount->SetValue(request.amount);
    if (wizard.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    answer.from_text = wizard.is_text_source();
    answer.lines = wizard.get_lines();
    answer.rebuild = wizard.clear_playlist->GetValue();
    answer.column = wizard.playlist_column->GetValue();
    answer.start = wizard.start_at_preload->GetValue();
    answer.amount = wizard.amount->GetValue();
    answer.fade_in_ms = wizard.fade_in->GetValue();
    answer.fade_out_ms = wizard.fade_out->GetValue();
    // The loop mode travels as the label shown, the fade mode as an index. Changing the wording or
    // order of the choices therefore changes what callers receive.
    answer.loop_mode = wizard.loop_mode->GetStringSelection();
    answer.fade_mode = wizard.fade_mode->GetSelection();
    return answer;
}

codec_answer program_dialogs::choose_codec(const codec_request& request)
{
    codec_answer answer;
    if (!application_running("choose_codec")) {
        return answer;
    }
    // Declared before the dialog, so it is destroyed after it and covers the dialog's whole life.
    qel_frameloop_suspender suspend;
    qel_ffmpegdialog dialog(request.file_name);
    dialog.SetTitle(request.file_name);
    // There is no cancelled state here: any way of closing other than the internal codec's button
    // means external, and remember is read in either case.
    answer.external = dialog.ShowModal() != qel_ffmpegdialog::internal_codec_id;
    answer.remember = dialog.remember();
    return answer;
}

void jsconsole_printer::print(const wxString& text)
{
    // Adds the line end itself, so callers pass a line without one.
    qel_jsconsole::print(text + "\n");
}
