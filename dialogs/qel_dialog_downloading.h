#pragma once
// The small progress window of a shader pack download: one row per pack with its result, and
// "Cancel" (also Escape and the close box), which stops the download: the transfer under way ends
// and what it had written is removed. Modal over the shader dialog while the download runs on a
// thread of its own; finished() ends it when the download has ended. GUI thread only.

#include <wx/dialog.h>

#include <functional>

class wxListCtrl;

class qel_dialog_downloading : public wxDialog {
public:
    qel_dialog_downloading(wxWindow* parent, const wxString& server);

    // A row for the pack, its index.
    long add_row(const wxString& name);
    void set_result(long row, bool success);
    // The download ended: the window ends.
    void finished();
    // False once the operator cancelled.
    bool is_running() const { return running; }
    // Called once when the operator cancels.
    std::function<void()> on_cancel;

    wxListCtrl* results = nullptr;

private:
    void cancel();

    bool running = true;
};
