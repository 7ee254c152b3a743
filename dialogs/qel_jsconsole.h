#pragma once
// The script console: one modeless window ("Javascript Console", a child of the main frame) in
// which scripts print their lines and their errors show. It is made hidden on first use, shown by
// the main frame's menu command, hidden by "Close" or its close box and never destroyed before
// its parent; its text stays until "Clear".
//
// The text field also takes lines to run: Enter runs the line the caret stands on (Shift+Enter
// starts a new line without running anything), and what the line prints follows at the end. The
// script engine belongs to the control folder above this one; it reaches the console through
// print, and the console hands it the typed lines through console_line_runner_seam.
//
// Without a running GUI no window can exist, and printed text goes to the program log. GUI thread
// only.

#include "shell/qel_seam.h"

#include <wx/dialog.h>

#include <string>

class wxKeyEvent;
class wxTextCtrl;

// Where the typed lines go.
class qel_console_line_runner {
public:
    virtual ~qel_console_line_runner() = default;
    // Runs one line typed into the console; what it prints (and its value) reaches the console
    // through qel_jsconsole::print.
    virtual void run_console_line(const std::string& line) = 0;
};
extern qel_seam<qel_console_line_runner> console_line_runner_seam;

class qel_jsconsole : public wxDialog {
public:
    // The console, made hidden on first use; null while no GUI application runs.
    static qel_jsconsole* ensure_instance();
    // The console when it exists, without making one.
    static qel_jsconsole* existing_instance();
    // Appends the text at the end of the console, made (hidden) when there is none; the caller
    // supplies its own line ends. Without a GUI the text is logged instead.
    static void print(const wxString& text);
    // Makes the console when needed and shows it in front.
    static void show_console();

    // Appends the text at the end of the text field.
    void append_text(const wxString& text);
    // Everything in the text field.
    wxString contents() const;
    // Runs the line of the text field in which the caret stands, as Enter does.
    void run_caret_line();

    ~qel_jsconsole() override;

private:
    explicit qel_jsconsole(wxWindow* parent);
    void on_clear(wxCommandEvent& event);
    void on_key_down(wxKeyEvent& event);

    wxTextCtrl* output = nullptr;
};
