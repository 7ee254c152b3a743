#pragma once
// "Compress To Hardware": the modal dialog that asks how a movie is to be compressed into the
// frame cache: the quality slider with its name and the estimated time for 1000 frames, and the
// frame rate of picture sequences. "Import" confirms, "Do not import" declines.

#include "media/compression_settings.h"

#include <wx/dialog.h>

class wxRadioBox;
class wxSlider;
class wxStaticText;
class wxCommandEvent;

class qel_dialog_compressionsettings : public wxDialog {
public:
    qel_dialog_compressionsettings(wxWindow* parent, const wxString& title);

    // Shows the request's file name, slider position and rate, and updates the estimate.
    void set_request(const compression_settings_request& request);
    // Shows the estimate and the quality name for the slider's position.
    void update_estimate();

    int quality() const;
    int framespersecond() const;
    wxString estimate_text() const;
    wxString quality_text() const;

private:
    void on_slider(wxCommandEvent& event);

    wxStaticText* file_label = nullptr;
    wxStaticText* estimate_label = nullptr;
    wxSlider* slider = nullptr;
    wxStaticText* quality_label = nullptr;
    wxRadioBox* rate_choice = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frames = 1000;
};
