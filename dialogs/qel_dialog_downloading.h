#pragma once
// The small progress window of a shader pack download: one row per pack with its result, and
// "Cancel", which stops the download before its next pack and the transfer under way. Modeless,
// shown by the download and destroyed when it ends. GUI thread only.

#include <wx/dialog.h>

class wxListCtrl;

class qel_dialog_downloading : public wxDialog {
public:
    qel_dialog_downloading(wxWindow* parent, const wxString& server);

    // A row for the pack, its index.
    long add_row(const wxString& name);
    void set_result(long row, bool success);
    // False once "Cancel" was pressed.
    bool is_running() const { return running; }

    wxListCtrl* results = nullptr;

private:
    bool running = true;
};
