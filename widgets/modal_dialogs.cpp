/*
 * Asks the user questions in modal wxWidgets dialogs and hands back each answer as a value that
 * means "cancelled" unless something was confirmed. Callers go through modal_dialogs::current(),
 * which picks who answers: an object that declines without showing anything while an outside cause
 * is active, otherwise the object in modal_dialogs_seam, otherwise the plain dialogs here. The
 * plain methods check for a GUI application, hold a qel_frameloop_suspender while the dialog is up
 * and fill the answer only after OK. Questions without a plain dialog are passed to the seam's
 * object or get a fixed answer.
 */
#include "widgets/modal_dialogs.h"

#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/glcanvas.h>
#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/intl.h>
#include <wx/numdlg.h>

#include <gtk/gtk.h>

namespace {

// The toolkit's save dialog selects the preset name without its extension when it shows, so that
// a name typed over it keeps the extension; this selects the whole name instead.
void select_whole_name_when_shown(wxFileDialog& dialog)
{
    // Works on the GTK window beneath the wxWidgets dialog. Without one the dialog simply keeps
    // the toolkit's selection.
    GtkWidget* window = dialog.GetHandle();
    if (!window || !GTK_IS_WINDOW(window)) {
        return;
    }
    // The plus sign turns the lambda into an ordinary function pointer, which G_CALLBACK can cast;
    // for that it must capture nothing.
    const auto select_whole_name = +[](GtkWidget* shown, gpointer) {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(shown));
        if (focus && GTK_IS_EDITABLE(focus)) {
            // An end of -1 means up to the end of the text, so the extension is selected too.
            gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
        }
    };
    // Connected after the default handler, so that this selection is made once the window has been
    // mapped. It must be connected before ShowModal, which maps the window.
    g_signal_connect_after(window, "map", G_CALLBACK(select_whole_name), nullptr);
}

// The program's dialogs for a question this object does not answer itself; null, after saying so
// in the log, while there are none.
modal_dialogs* program_dialogs_other_than(const modal_dialogs* self, const char* operation)
{
    modal_dialogs* program = modal_dialogs_seam.get();
    // The second test stops endless recursion: when the seam's object has not overridden a
    // question, this base version runs on that very object and would pass the question back to
    // itself.
    if (!program || program == self) {
        log_printf("modal_dialogs::%s - the program's dialogs are not in place; the question is cancelled",
                   operation);
        return nullptr;
    }
    return program;
}

}  // namespace

// Guards the plain dialogs, which need a GUI application for their parent window and event loop.
// The operation name serves only the log line.
bool modal_dialogs::application_running(const char* operation)
{
    if (!wxTheApp || !wxTheApp->IsGUI()) {
        log_printf("modal_dialogs::%s - no application window; the question is cancelled", operation);
        return false;
    }
    return true;
}

file_dialog_answer modal_dialogs::choose_file(const file_dialog_request& request)
{
    file_dialog_answer answer;
    if (!application_running("choose_file")) {
        return answer;
    }
    // Lives until the method returns, so it also covers reading the answer from the dialog. It
    // comes after the check above, so a question that shows nothing does not create one.
    qel_frameloop_suspender suspend;
    // Files must exist only when several are opened at once; a single name to open may be new, and
    // the caller has to cope with that. Saving asks before overwriting.
    const long style = request.open ? (wxFD_OPEN | (request.multiple ? wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST : 0))
                                    : (wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    wxFileDialog dialog(wxTheApp->GetTopWindow(), request.message, request.default_folder, request.default_file,
                        request.wildcard, style, request.position, wxDefaultSize, "filedlg");
    if (!request.open && request.typed_name_replaces_extension) {
        select_whole_name_when_shown(dialog);
    }
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    // A dialog that allows several files reports them through GetPaths; GetPath is for a single
    // choice.
    if (request.multiple) {
        wxArrayString paths;
        dialog.GetPaths(paths);
        answer.paths.assign(paths.begin(), paths.end());
    } else {
        answer.paths.push_back(dialog.GetPath());
    }
    // path repeats the first entry of paths, so callers that want one file need not look at the
    // list.
    answer.path = answer.paths.empty() ? wxString() : answer.paths.front();
    answer.folder = dialog.GetDirectory();
    answer.position = dialog.GetPosition();
    return answer;
}

long modal_dialogs::enter_whole_number(const whole_number_request& request)
{
    if (!application_running("enter_whole_number")) {
        // wxGetNumberFromUser also returns -1 on cancel, so callers test one value for both cases.
        // It marks a cancel unambiguously only when the minimum is above -1.
        return -1;
    }
    qel_frameloop_suspender suspend;
    return wxGetNumberFromUser(request.message, request.prompt, request.caption, request.value, request.minimum,
                               request.maximum, wxTheApp->GetTopWindow());
}

// Returns UTF-8 paths, or an empty list when the question was cancelled or declined. The folder of
// a confirmed choice is stored and offered as the starting folder next time.
std::vector<std::string> choose_media_files()
{
    file_dialog_request request;
    request.multiple = true;
    request.message = wxGetTranslation("Open Media");
    request.wildcard = "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*";
    {
        // The reference ends with this block, before the dialog opens, and is taken anew
        // afterwards to store the folder.
        singleton_ref<qel_config> config;
        request.default_folder = config->get_string("filedialogproperties", "lastopenmedia", "");
    }
    // Going through current() rather than a fixed object lets an outside cause get "no file" here
    // without a dialog.
    const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
    std::vector<std::string> files;
    if (!answer.confirmed) {
        return files;
    }
    // An empty folder is not stored, so the folder remembered earlier stays in use.
    if (!answer.folder.empty()) {
        singleton_ref<qel_config> config;
        config->set_string("filedialogproperties", "lastopenmedia", answer.folder);
    }
    for (const wxString& path : answer.paths) {
        files.push_back(path.utf8_string());
    }
    return files;
}

text_entry_answer modal_dialogs::enter_text(const text_entry_request& request)
{
    text_entry_answer answer;
    if (!application_running("enter_text")) {
        return answer;
    }
    qel_frameloop_suspender suspend;
    wxTextEntryDialog dialog(wxTheApp->GetTopWindow(), request.message, request.caption, request.default_text,
                             request.style);
    // Closing the dialog in any way but OK leaves the answer unconfirmed and the text unset, even
    // if something was typed.
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    answer.text = dialog.GetValue();
    return answer;
}

folder_dialog_answer modal_dialogs::choose_folder(const folder_dialog_request& request)
{
    folder_dialog_answer answer;
    if (!application_running("choose_folder")) {
        return answer;
    }
    qel_frameloop_suspender suspend;
    // The default style lets the user create a folder from the dialog.
    wxDirDialog dialog(wxTheApp->GetTopWindow(), request.message, request.default_folder, wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    answer.path = dialog.GetPath();
    return answer;
}

choice_answer modal_dialogs::choose_item(const choice_request& request)
{
    choice_answer answer;
    if (!application_running("choose_item")) {
        return answer;
    }
    qel_frameloop_suspender suspend;
    wxArrayString items;
    for (const wxString& item : request.items) {
        items.Add(item);
    }
    wxSingleChoiceDialog dialog(wxTheApp->GetTopWindow(), request.message, request.caption, items);
    // An index outside the list, such as -1 or 3 for three items, is not passed on; the dialog
    // then keeps its own initial selection.
    if (request.selection >= 0 && static_cast<size_t>(request.selection) < items.size()) {
        dialog.SetSelection(request.selection);
    }
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    // The index counts in the order of request.items, since they were added one by one in that
    // order.
    answer.selection = dialog.GetSelection();
    return answer;
}

colour_answer modal_dialogs::choose_colour(const colour_request& request)
{
    colour_answer answer;
    if (!application_running("choose_colour")) {
        return answer;
    }
    qel_frameloop_suspender suspend;
    wxColourData data;
    data.SetColour(request.initial);
    // The dialog takes its starting colour from data but keeps its own copy, so the chosen colour
    // has to be read back from the dialog below.
    wxColourDialog dialog(wxTheApp->GetTopWindow(), &data);
    dialog.SetTitle(request.title);
    if (dialog.ShowModal() != wxID_OK) {
        return answer;
    }
    answer.confirmed = true;
    answer.colour = dialog.GetColourData().GetColour();
    return answer;
}

// Has no plain dialog: the request goes to the seam's object, and without one the answer is the
// default, unconfirmed one. enter_number and playlist_wizard work in the same way.
expression_answer modal_dialogs::edit_expression(const expression_request& request)
{
    if (!application_running("edit_expression")) {
        return expression_answer();
    }
    modal_dialogs* program = program_dialogs_other_than(this, "edit_expression");
    return program ? program->edit_expression(request) : expression_answer();
}

number_entry_answer modal_dialogs::enter_number(const number_entry_request& request)
{
    if (!application_running("enter_number")) {
        return number_entry_answer();
    }
    modal_dialogs* program = program_dialogs_other_than(this, "enter_number");
    return program ? program->enter_number(request) : number_entry_answer();
}

// Both ways of failing return wxID_CANCEL, so a caller cannot tell them from a user who pressed
// Cancel; the log can.
int modal_dialogs::show_message_box(const message_box_request& request)
{
    if (!application_running("show_message_box")) {
        return wxID_CANCEL;
    }
    modal_dialogs* program = program_dialogs_other_than(this, "show_message_box");
    return program ? program->show_message_box(request) : wxID_CANCEL;
}

// Differs from the other questions in its fallback: without a dialog the answer is confirmed, with
// its other fields at their defaults, so the snapshot is kept as a new patch and not dropped.
patch_replacement_answer modal_dialogs::replace_patch(const patch_replacement_request& request)
{
    modal_dialogs* program = modal_dialogs_seam.get();
    // The application check comes last so that it runs, and logs a cancelled question, only when
    // there is a dialog to show. program_dialogs_other_than is not used because its log line
    // speaks of a cancelled question, which would be untrue here.
    if (program && program != this && application_running("replace_patch")) {
        return program->replace_patch(request);
    }
    log_printf("modal_dialogs::replace_patch - no replacement dialog; the snapshot becomes a new patch");
    patch_replacement_answer answer;
    answer.confirmed = true;
    return answer;
}

// Only a dialog can lead to true. With none in place, or no application window, the answer is to
// stay in kiosk mode.
bool modal_dialogs::leave_kiosk_mode(const wxString& title)
{
    modal_dialogs* program = modal_dialogs_seam.get();
    if (program && program != this && application_running("leave_kiosk_mode")) {
        return program->leave_kiosk_mode(title);
    }
    log_printf("modal_dialogs::leave_kiosk_mode - no kiosk dialog; kiosk mode stays");
    return false;
}

// Built on enter_text, which makes the application check and shows the dialog; a class that
// overrides enter_text changes this question too.
date_time_answer modal_dialogs::enter_date_or_time(const date_time_request& request)
{
    date_time_answer answer;
    text_entry_request text;
    text.message = request.title;
    text.caption = request.title;
    // A valid date is offered as YYYY-MM-DD, the form parsed below, so pressing OK without typing
    // gives a readable date. An invalid one starts the field empty.
    text.default_text = request.asks_date ? (request.date.IsValid() ? request.date.FormatISODate() : wxString())
                                          : request.time_text;
    const text_entry_answer entered = enter_text(text);
    if (!entered.confirmed) {
        return answer;
    }
    if (request.asks_date) {
        wxDateTime date = request.date.IsValid() ? request.date : wxDateTime::Now();
        // Text that is no date gives the same unconfirmed answer as a cancel, so the caller's date
        // stays; only the log shows the difference.
        if (!date.ParseISODate(entered.text)) {
            log_printf("modal_dialogs::enter_date_or_time - not a date (YYYY-MM-DD): %s", entered.text.utf8_str().data());
            return answer;
        }
        answer.date = date;
    } else {
        // The time goes back exactly as typed, without a check like the one for dates.
        answer.time_text = entered.text;
    }
    answer.confirmed = true;
    return answer;
}

playlist_wizard_answer modal_dialogs::playlist_wizard(const playlist_wizard_request& request)
{
    if (!application_running("playlist_wizard")) {
        return playlist_wizard_answer();
    }
    modal_dialogs* program = program_dialogs_other_than(this, "playlist_wizard");
    return program ? program->playlist_wizard(request) : playlist_wizard_answer();
}

int modal_dialogs::popup_menu(const popup_menu_request& request)
{
    // The canvas is the menu's parent and its frame of reference, so without one no menu can be
    // shown.
    wxGLCanvas* canvas = main_gl_canvas();
    if (!application_running("popup_menu") || !canvas) {
        return wxID_NONE;
    }
    qel_frameloop_suspender suspend;
    wxMenu menu;
    for (const popup_menu_entry& entry : request.entries) {
        // An id of 0 marks a separator, so no selectable entry may use it.
        if (entry.id == 0) {
            menu.AppendSeparator();
        } else {
            menu.Append(entry.id, entry.label, entry.help);
        }
    }
    // The mouse position is in screen coordinates while the menu is placed in the canvas's own,
    // hence the conversion. Closing the menu without a choice returns wxID_NONE, the same value as
    // when it could not be shown.
    return canvas->GetPopupMenuSelectionFromUser(menu, canvas->ScreenToClient(wxGetMousePosition()));
}

// Asks nobody anything, so it neither logs nor suspends. Without a GUI application it returns 0 by
// 0, which callers must handle before dividing by it.
wxSize modal_dialogs::display_size()
{
    if (!wxTheApp || !wxTheApp->IsGUI()) {
        return wxSize(0, 0);
    }
    return wxGetDisplaySize();
}

// Makes no application check of its own. The default answer returned without program dialogs is
// the one the outside answers give too: the external codec, not remembered.
codec_answer modal_dialogs::choose_codec(const codec_request& request)
{
    modal_dialogs* program = program_dialogs_other_than(this, "choose_codec");
    return program ? program->choose_codec(request) : codec_answer();
}

// Read anew by every current() call and every forwarded question, so setting or clearing it takes
// effect from the next question on.
qel_seam<modal_dialogs> modal_dialogs_seam("modal dialogs");

namespace {

// The answers of a remote command: nothing that comes from outside waits for a person. Each
// question declines what it offers (no file, no text, "No", "Cancel", the patch as a new one, the
// codec the program takes when nobody is asked) and says so in the log.
class outside_answers final : public modal_dialogs {
public:
    file_dialog_answer choose_file(const file_dialog_request& request) override
    {
        note("the file chooser", request.message, "no file");
        return file_dialog_answer();
    }
    text_entry_answer enter_text(const text_entry_request& request) override
    {
        note("the text entry", request.caption, "cancelled");
        return text_entry_answer();
    }
    folder_dialog_answer choose_folder(const folder_dialog_request& request) override
    {
        note("the folder chooser", request.message, "no folder");
        return folder_dialog_answer();
    }
    choice_answer choose_item(const choice_request& request) override
    {
        note("the choice", request.caption, "cancelled");
        return choice_answer();
    }
    long enter_whole_number(const whole_number_request& request) override
    {
        note("the number entry", request.caption, "cancelled");
        // The same value the plain number dialog gives on cancel, so callers need no special case
        // for outside causes.
        return -1;
    }
    colour_answer choose_colour(const colour_request& request) override
    {
        note("the colour chooser", request.title, "cancelled");
        return colour_answer();
    }
    expression_answer edit_expression(const expression_request& request) override
    {
        note("the expression editor", request.title, "cancelled");
        return expression_answer();
    }
    number_entry_answer enter_number(const number_entry_request& request) override
    {
        note("the number settings", request.title, "cancelled");
        return number_entry_answer();
    }
    int show_message_box(const message_box_request& request) override
    {
        // A question is declined; a notice (OK alone) is taken as read.
        if (request.style & wxCANCEL) {
            note("the message box", request.title, "Cancel");
            return wxID_CANCEL;
        }
        if (request.style & (wxYES_NO | wxNO)) {
            note("the message box", request.title, "No");
            return wxID_NO;
        }
        // The text is logged along with the title, since a notice that is not shown would
        // otherwise be lost.
        note("the message box", request.title + ": " + request.text, "OK");
        return wxID_YES;
    }
    patch_replacement_answer replace_patch(const patch_replacement_request& request) override
    {
        note("the patch replacement", request.title, "a new patch");
        patch_replacement_answer answer;
        // Confirmed like the fallback in modal_dialogs::replace_patch, so an outside snapshot is
        // stored and never replaces an existing patch.
        answer.confirmed = true;
        return answer;
    }
    bool leave_kiosk_mode(const wxString& title) override
    {
        note("the kiosk dialog", title, "kiosk mode stays");
        return false;
    }
    codec_answer choose_codec(const codec_request& request) override
    {
        note("the codec question", request.file_name, "the external codec, not remembered");
        return codec_answer();
    }
    date_time_answer enter_date_or_time(const date_time_request& request) override
    {
        note("the date and time entry", request.title, "cancelled");
        return date_time_answer();
    }
    playlist_wizard_answer playlist_wizard(const playlist_wizard_request& request) override
    {
        note("the playlist wizard", request.title, "cancelled");
        return playlist_wizard_answer();
    }
    int popup_menu(const popup_menu_request&) override
    {
        note("a context menu", wxString(), "none chosen");
        // Equals a menu closed without a choice, so no command is run.
        return wxID_NONE;
    }

private:
    // Builds one log line from the question, its title, the outside source and the answer given,
    // for instance: modal_dialogs - the text entry "Name" was not shown for what came from
    // (source); answered: cancelled.
    static void note(const char* question, const wxString& title, const char* answer)
    {
        wxString text = wxString::Format("modal_dialogs - %s", question);
        // Context menus pass no title; the test keeps empty quotes out of the line.
        if (!title.empty()) {
            text += " \"" + title + "\"";
        }
        text += wxString::Format(" was not shown for what came from %s; answered: %s", outside_cause::source(), answer);
        log_outside_note(text);
    }
};

}  // namespace

modal_dialogs& modal_dialogs::current()
{
    // Both objects are created on the first call and last until the program ends, so the returned
    // reference to either stays valid.
    static modal_dialogs standard;
    // What came from outside is never asked of a person: it takes a remote command's answers.
    static outside_answers remote;
    // Tested before the seam, so the program's own dialogs are not reached either while an outside
    // cause is active. The choice is made per call; a reference kept for later would miss a change
    // of cause.
    if (outside_cause::active()) {
        return remote;
    }
    modal_dialogs* program = modal_dialogs_seam.get();
    // standard is returned only while the seam is empty, so the questions it would forward then
    // end in their fallback answers.
    return program ? *program : standard;
}
