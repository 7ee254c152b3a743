#pragma once
// The program's own dialogs behind the toolkit's questions: the message box, the integer field's
// "Integer Settings", the route's expression editor, the codec question, the kiosk-mode dialog, the
// replace-patch question, the date and time entry and the playlist wizard,
// parented to the program's top window, and the script console behind the script handles' lines.
// The program puts them in their seams at start, before any question can be asked. GUI thread only.

#include "widgets/modal_dialogs.h"
#include "widgets/script_console.h"

class program_dialogs : public modal_dialogs {
public:
    expression_answer edit_expression(const expression_request& request) override;
    number_entry_answer enter_number(const number_entry_request& request) override;
    int show_message_box(const message_box_request& request) override;
    codec_answer choose_codec(const codec_request& request) override;
    // "Replace Or Create New Patch?" (qel_dialog_replacepatch).
    patch_replacement_answer replace_patch(const patch_replacement_request& request) override;
    // The date picker or the time field of qel_getdateortimefromuser; the other is disabled.
    date_time_answer enter_date_or_time(const date_time_request& request) override;
    // The "Kiosk Mode" dialog over the top window; whether it was left.
    bool leave_kiosk_mode(const wxString& title) override;
    playlist_wizard_answer playlist_wizard(const playlist_wizard_request& request) override;
};

// The script console window (qel_jsconsole) as the place where script handles print.
class jsconsole_printer final : public qel_script_console {
public:
    void print(const wxString& text) override;
};
