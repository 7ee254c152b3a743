#pragma once
// The script console: one window ("Javascript Console", a child of the main frame) in which scripts
// and the script handles print their lines. It is made on first use and lives until its parent
// closes it. Without a running GUI no window can exist, and printed lines go to the program log.
// GUI thread only.

#include <wx/frame.h>

class wxTextCtrl;

class qel_jsconsole : public wxFrame {
public:
    // The console, made and shown on first use; null while no GUI application runs.
    static qel_jsconsole* ensure_instance();
    // The console when it exists, without making one.
    static qel_jsconsole* existing_instance();
    // Appends the text as one line to the console, made when there is none; without a GUI the
    // text is logged instead.
    static void print(const wxString& text);

    // Everything printed so far.
    wxString contents() const;

    ~qel_jsconsole() override;

private:
    explicit qel_jsconsole(wxWindow* parent);

    wxTextCtrl* output = nullptr;
};
