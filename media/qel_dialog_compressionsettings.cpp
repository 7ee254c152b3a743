/*
 * Builds a dialog whose slider and rate box are read back by index once it closes. The constructor
 * lays out placeholder texts; set_request then fills in one movie and keeps its size and frame
 * count. From there a slider move runs update_estimate, which derives both texts from the kept
 * numbers and the slider's position. The getters read the controls directly, so the dialog object
 * must still exist when they are called after the modal run.
 */
#include "media/qel_dialog_compressionsettings.h"

#include "dialogs/dialog_layout.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>

qel_dialog_compressionsettings::qel_dialog_compressionsettings(wxWindow* parent, const wxString& title) :
    wxDialog(parent, wxID_ANY, title)
{
    wxFont bold(wxFontInfo(10).Bold());
    auto* first_line = new wxStaticLine(this, wxID_ANY);
    file_label = new wxStaticText(this, wxID_ANY, "filename", wxDefaultPosition, wxSize(164, 16));
    file_label->SetFont(bold);
    fit_label(file_label, wxSize(164, 16));
    estimate_label = new wxStaticText(this, wxID_ANY, "00:00:00", wxDefaultPosition, wxSize(80, -1));
    estimate_label->SetFont(bold);
    fit_label(estimate_label, wxSize(80, -1));
    auto* second_line = new wxStaticLine(this, wxID_ANY);
    slider = new wxSlider(this, wxID_ANY, 0, 0, 3, wxDefaultPosition, wxSize(200, -1), wxSL_HORIZONTAL, wxDefaultValidator,
                          "slider");
    quality_label = new wxStaticText(this, wxID_ANY, compression_quality_name(0), wxDefaultPosition, wxSize(80, -1), 0,
                                     "label_1");
    // Room for the widest quality name, so that moving the slider never cuts one.
    int quality_width = 80;
    // The slider's positions 0 to 3 are the indexes of the quality names, so the loop measures
    // each text the label can get. With a widest name of 96 pixels the minimum becomes 96; with 70
    // it stays 80.
    for (int quality = 0; quality <= 3; ++quality) {
        quality_width = std::max(quality_width, quality_label->GetTextExtent(compression_quality_name(quality)).x);
    }
    quality_label->SetMinSize(wxSize(quality_width, -1));
    auto* third_line = new wxStaticLine(this, wxID_ANY);
    const wxString rates[] = {"25", "30", "50", "60", "75", "100"};
    // The selection is an index into this table and not a rate: 0 is "25", 3 is "60" and 5 is
    // "100".
    rate_choice = new wxRadioBox(this, wxID_ANY, wxGetTranslation("FPS"), wxDefaultPosition, wxDefaultSize, 6, rates);
    rate_choice->SetSelection(0);
    auto* import = new wxButton(this, wxID_OK, wxGetTranslation("Import"));
    import->SetDefault();
    auto* decline = new wxButton(this, wxID_CANCEL, wxGetTranslation("Do not import"));

    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(first_line, 0, wxEXPAND | wxALL, 5);
    auto* file_row = new wxBoxSizer(wxHORIZONTAL);
    file_row->Add(file_label, 0, wxALL, 5);
    file_row->Add(estimate_label, 0, wxALL, 5);
    box->Add(file_row);
    box->Add(second_line, 0, wxEXPAND | wxALL, 5);
    auto* slider_row = new wxBoxSizer(wxHORIZONTAL);
    slider_row->Add(slider, 0, wxALL, 5);
    slider_row->Add(quality_label, 0, wxALL, 5);
    box->Add(slider_row);
    box->Add(third_line, 0, wxEXPAND | wxALL, 5);
    box->Add(rate_choice, 0, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(import, 0, wxALL, 5);
    buttons->Add(decline, 0, wxALL, 5);
    box->Add(buttons);
    // Fitted after the label's minimum width is set, so that the window has room for it from the
    // start.
    SetSizerAndFit(box);
    Centre();

    slider->Bind(wxEVT_SLIDER, &qel_dialog_compressionsettings::on_slider, this);
}

void qel_dialog_compressionsettings::set_request(const compression_settings_request& request)
{
    file_label->SetLabel(request.file_name);
    // The whole name shows: the window grows for a long one.
    fit_label(file_label, wxSize(164, 16));
    // The window's size follows from the label just changed, so this comes after fit_label, and
    // Centre comes last because it needs the final size.
    GetSizer()->SetSizeHints(this);
    Centre();
    // Kept as members because update_estimate needs them again at each slider move, long after
    // this call.
    width = request.width;
    height = request.height;
    frames = request.frames;
    // A position outside the range falls back to 0 and not to the nearest end: 7 gives 0, not 3.
    slider->SetValue(request.quality >= 0 && request.quality <= 3 ? request.quality : 0);
    // The request carries the index of the rate, so 5 selects "100" while 25 is out of range and
    // selects the first entry.
    rate_choice->SetSelection(request.framespersecond >= 0 && request.framespersecond <= 5 ? request.framespersecond : 0);
    // Setting the slider from code sends no slider event, so the texts are brought up to date
    // here, after the new position is in place.
    update_estimate();
}

void qel_dialog_compressionsettings::update_estimate()
{
    estimate_label->SetLabel(compression_estimate_text(width, height, frames, slider->GetValue()));
    quality_label->SetLabel(compression_quality_name(slider->GetValue()));
}

void qel_dialog_compressionsettings::on_slider(wxCommandEvent&)
{
    update_estimate();
}

int qel_dialog_compressionsettings::quality() const
{
    return slider->GetValue();
}

// Gives the index 0 to 5 in the constructor's rate table, the same form that set_request takes.
int qel_dialog_compressionsettings::framespersecond() const
{
    return rate_choice->GetSelection();
}

wxString qel_dialog_compressionsettings::estimate_text() const
{
    return estimate_label->GetLabel();
}

wxString qel_dialog_compressionsettings::quality_text() const
{
    return quality_label->GetLabel();
}
