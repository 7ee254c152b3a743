#pragma once
// The modal dialogs the toolkit asks the operator with: file choosers, text entry and the message
// box. Every such question goes through modal_dialogs::current(): the program's dialogs, which the
// program puts in modal_dialogs_seam at start, else the toolkit's standard ones. A test fills the
// seam with answers of its own, so that no test drives a toolkit dialog it does not mean to. GUI
// thread only.

#include "shell/qel_seam.h"

#include <wx/colour.h>
#include <wx/datetime.h>
#include <wx/defs.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <string>
#include <vector>

struct file_dialog_request {
    bool open = true;         // an open dialog; else a save dialog that asks before overwriting
    bool multiple = false;    // an open dialog that takes several files
    wxString message;
    wxString default_folder;  // with volume
    wxString default_file;    // name and extension
    wxString wildcard;        // such as "*.qls"
    wxPoint position;
    // A save dialog whose caller adds the extension to a name without it: a name typed over the
    // preset one replaces it whole, extension included (the toolkit would keep the preset's
    // extension, so that "rec1.avi" typed became "rec1.avi.avi").
    bool typed_name_replaces_extension = false;
};

struct file_dialog_answer {
    bool confirmed = false;
    wxString path;            // the chosen file, folder and name (the first, when several)
    std::vector<wxString> paths;  // every chosen file
    wxString folder;          // the folder the dialog showed last
    wxPoint position;         // where the dialog was when it closed
};

struct text_entry_request {
    wxString message;
    wxString caption;
    wxString default_text;
    // The text-entry dialog's style (wxTE_MULTILINE for several lines).
    long style = wxOK | wxCANCEL | wxCENTRE;
};

struct text_entry_answer {
    bool confirmed = false;
    wxString text;
};

struct folder_dialog_request {
    wxString message;
    wxString default_folder;
};

struct folder_dialog_answer {
    bool confirmed = false;
    wxString path;            // the chosen folder, without a trailing separator
};

// A whole number within limits (the toolkit's number entry).
struct whole_number_request {
    wxString message;
    wxString prompt;
    wxString caption;
    long value = 0;
    long minimum = 0;
    long maximum = 100;
};

// A choice of one text of a list.
struct choice_request {
    wxString message;
    wxString caption;
    std::vector<wxString> items;
    int selection = 0;        // the item selected at first
};

struct choice_answer {
    bool confirmed = false;
    int selection = -1;       // index of the chosen item
};

struct colour_request {
    wxString title;
    wxColour initial;
};

struct colour_answer {
    bool confirmed = false;
    wxColour colour;
};

// A question in the program's own message box; style as the box takes it.
struct message_box_request {
    wxString text;
    wxString title;
    long style = 0;
};

// The integer field's "Number Settings" (qel_dialog_intcontrol): a plain number or a number pool.
struct number_entry_request {
    wxString title;
    int minimum = 0;
    int maximum = 100;
    int value = 0;
    bool pool_allowed = false;
    wxString pool_text;
};

struct number_entry_answer {
    bool confirmed = false;
    bool pool_mode = false;   // the pool type was chosen
    wxString text;            // the number in decimal, or the pool expression
};

class qel_route;

struct expression_request {
    wxString title;
    // The route edited (may be null): "update while typing" checks each text with its parser and
    // puts a text that passes into force at once.
    qel_route* route = nullptr;
    wxString formula;
    wxString dialog_name;     // where it opens: get_dialog_position of this name
};

struct expression_answer {
    bool confirmed = false;
    wxString formula;         // the text of the formula field
    wxPoint position;         // where the dialog was when it closed
};

// Storing a snapshot while the set has a current patch: replace a patch or make a new one.
struct patch_replacement_request {
    wxString title;
    int minimum = 0;
    int maximum = 0;
    int value = 0;
};

struct patch_replacement_answer {
    bool confirmed = false;
    bool replace = false;     // "Replace"; else "New"
    int number = 0;           // the patch to replace
};

// A date or a time of day asked of the operator (qel_getdateortimefromuser): the date control
// holds the date, the time field the text "hh:mm:ss"; the part not asked for is disabled.
struct date_time_request {
    wxString title;
    bool asks_date = true;    // else the time field
    wxDateTime date;
    wxString time_text;
};

struct date_time_answer {
    bool confirmed = false;
    wxDateTime date;
    wxString time_text;
};

// A context menu of the main canvas at the pointer.
struct popup_menu_entry {
    int id = 0;               // 0 puts a separator
    wxString label;
    wxString help;
};

struct popup_menu_request {
    std::vector<popup_menu_entry> entries;
};

// The playlist wizard (qel_dialog_preload2playlist): a column of the playlist from a run of
// preload places or from the lines of a text file.
struct playlist_wizard_request {
    wxString title;
    int places = 1;           // range of "Start at preload" and "Amount": 1 .. places
    int amount = 1;           // the amount shown at first
};

struct playlist_wizard_answer {
    bool confirmed = false;
    bool from_text = false;   // "Text to Playlist"; else "Preload to Playlist"
    std::vector<wxString> lines;
    bool rebuild = true;      // "Clear Playlist"
    int column = 1;           // counted from 1
    int start = 1;            // counted from 1
    int amount = 0;
    int fade_in_ms = 1000;
    int fade_out_ms = 1000;
    wxString loop_mode;       // the loop-mode choice's text
    int fade_mode = 2;        // 0 "No Fade" .. 3 "Manual Crossfade, End loop"
};

// How a movie file is played (qel_ffmpegdialog): through the external codec or the internal one.
struct codec_request {
    wxString file_name;       // name and extension
};

struct codec_answer {
    bool external = true;
    bool remember = false;    // "Remember for this file" was ticked
};

class modal_dialogs {
public:
    virtual ~modal_dialogs() = default;

    // The toolkit's standard dialogs, parented to the program's top window, window name
    // "filedlg". Without a running application nothing is shown and the answer is a cancel.
    // Every standard dialog holds the frame-loop suspender while it is up.
    virtual file_dialog_answer choose_file(const file_dialog_request& request);
    virtual text_entry_answer enter_text(const text_entry_request& request);
    virtual folder_dialog_answer choose_folder(const folder_dialog_request& request);
    virtual choice_answer choose_item(const choice_request& request);
    // The number, or -1 when the question was cancelled.
    virtual long enter_whole_number(const whole_number_request& request);
    // The system colour dialog, parented to the program's top window.
    virtual colour_answer choose_colour(const colour_request& request);
    // The program's own dialogs, which belong to the dialogs folder above the toolkit: here they
    // go to the dialogs in the seam, and are cancelled while it holds none or this object.
    // The expression editor of a route (qel_routedialog).
    virtual expression_answer edit_expression(const expression_request& request);
    // The integer field's number dialog (qel_dialog_intcontrol).
    virtual number_entry_answer enter_number(const number_entry_request& request);
    // The program's message box (qel_messagebox): wxID_YES (5103) for the first button, also when
    // it reads "OK" (style exactly wxOK), wxID_NO for "No", wxID_CANCEL for "Cancel" (wxCANCEL) or
    // the close box.
    virtual int show_message_box(const message_box_request& request);
    // The patch replacement question (qel_dialog_replacepatch). Without the program's dialogs the
    // answer is "New", so that no snapshot is lost.
    virtual patch_replacement_answer replace_patch(const patch_replacement_request& request);
    // The kiosk-mode dialog (qel_dialog_kioskmode); whether the operator left kiosk mode. While the
    // program's dialogs have none, kiosk mode stays.
    virtual bool leave_kiosk_mode(const wxString& title);
    // The codec question (qel_ffmpegdialog). While the program's dialogs have none, the answer is
    // the external codec, not remembered.
    virtual codec_answer choose_codec(const codec_request& request);
    // The date and time entry (qel_getdateortimefromuser). Without the program's dialogs the
    // standard text entry asks for the date as "YYYY-MM-DD" or for the time.
    virtual date_time_answer enter_date_or_time(const date_time_request& request);
    // The playlist wizard (qel_dialog_preload2playlist); cancelled while the program's dialogs
    // have none.
    virtual playlist_wizard_answer playlist_wizard(const playlist_wizard_request& request);
    // A context menu over the main canvas at the pointer; the chosen entry's id, or wxID_NONE.
    virtual int popup_menu(const popup_menu_request& request);
    // The size of the display the dialogs open on.
    virtual wxSize display_size();

    // The dialogs in use: those in the seam, else the standard ones. While the program runs for
    // something from outside (shell/outside_cause.h) no dialog is shown: every question takes the
    // answer a remote command takes (no file, "No", "Cancel", an OK notice read), logged.
    static modal_dialogs& current();

protected:
    // Whether an application runs that can show a dialog; logs when none does.
    static bool application_running(const char* operation);
};

extern qel_seam<modal_dialogs> modal_dialogs_seam;

// The one "Open Media" question: any number of media files, starting in the folder last used
// ("lastopenmedia" under "filedialogproperties"), which it remembers. Empty when cancelled.
std::vector<std::string> choose_media_files();
