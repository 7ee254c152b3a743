#pragma once
// "Dialog Grabsize": the grab size of a pixel grabber, the width and height of the pixel grid it
// reads back from the output. The opener sets the fields' ranges and values and reads them back
// after OK. Centred on its parent; no settings, no remembered position. GUI thread only.

#include <wx/dialog.h>

class wxSpinCtrl;

class qel_dialog_grabber : public wxDialog {
public:
    // The title is always "Dialog Grabsize".
    qel_dialog_grabber(wxWindow* parent, const wxString& title);

    // Keeps the frame loop still while the dialog is up.
    int ShowModal() override;

    // The two fields, which the opener reads and writes directly.
    wxSpinCtrl* width_field() const { return width; }
    wxSpinCtrl* height_field() const { return height; }

private:
    wxSpinCtrl* width = nullptr;
    wxSpinCtrl* height = nullptr;
};
