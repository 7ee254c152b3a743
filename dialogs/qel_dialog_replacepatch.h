#pragma once
// The question asked when the layers are stored while the set has a current patch: "New" adds the
// snapshot as a new patch, "Replace" puts it in place of the patch with the chosen number (0-based,
// the spinner is enabled only with "Replace"). The opener sets the spinner's range and value, runs
// the dialog and reads the choice and the number after OK. GUI thread only.

#include <wx/dialog.h>

class wxChoice;
class wxSpinCtrl;

class qel_dialog_replacepatch : public wxDialog {
public:
    enum { new_patch = 0, replace_patch = 1 };

    // The title is always "Replace Or Create New Patch?"; the spinner runs 0..100 until set.
    qel_dialog_replacepatch(wxWindow* parent, const wxString& title);

    int ShowModal() override;

    // Enables the number with "Replace" only.
    void on_mode_changed(wxCommandEvent& event);

    wxChoice* mode = nullptr;
    wxSpinCtrl* number = nullptr;
};
