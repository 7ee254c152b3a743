/*
 * Asks whether one movie file goes through the external or the internal codec. The constructor
 * builds the whole dialog; the two buttons then end the modal run along different paths, the
 * external one through the toolkit's Cancel handling and the internal one through an explicit
 * EndModal. The tick is read separately through remember, so the dialog object must live on after
 * ShowModal until that is done.
 */
#include "dialogs/qel_ffmpegdialog.h"

#include "dialogs/dialog_layout.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

qel_ffmpegdialog::qel_ffmpegdialog(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxStaticText(this, wxID_ANY, _("Choose Internal vs. External Codec"));
    wxFont bold(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
    heading->SetFont(bold);
    fit_label(heading);
    column->Add(heading, 0, wxALIGN_CENTER | wxALL, 2);
    column->Add(new wxStaticLine(this), 0, wxEXPAND);

    auto* kinds = new wxBoxSizer(wxHORIZONTAL);
    const wxString texts[] = {
        _("External Codec:\n  - No capture process\n  - Audio\n"),
        _("Internal Codec:\n  - Full Performance\n  - Full Speed Control incl. Slomo\n  - Capture process needed\n  - No "
          "Audio\n")};
    for (const wxString& text : texts) {
        auto* part = new wxBoxSizer(wxVERTICAL);
        // An empty spacer 180 pixels wide keeps the column at least that wide, however short its
        // translated text is.
        part->Add(180, 5);
        part->Add(new wxStaticText(this, wxID_ANY, text), 1, wxALL, 2);
        kinds->Add(part, 1, wxEXPAND);
    }
    column->Add(kinds, 1, wxEXPAND);
    column->Add(new wxStaticLine(this), 0, wxEXPAND);
    column->Add(new wxStaticText(this, wxID_ANY, _("In Doubt, Choose 'External'")), 0, wxALIGN_CENTER | wxALL, 10);
    column->Add(new wxStaticLine(this), 0, wxEXPAND);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // With the Cancel id, Escape and the close box end like this button, so dismissing the
    // question never selects the internal codec.
    auto* external = new wxButton(this, wxID_CANCEL, _("External Codec"));
    auto* internal = new wxButton(this, wxID_OK, _("Internal Codec"));
    remember_box = new wxCheckBox(this, wxID_ANY, _("Remember for this file"));
    remember_box->SetValue(true);
    row->Add(external, 0, wxALL, 2);
    row->Add(internal, 0, wxALL, 2);
    row->Add(remember_box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    column->Add(row, 0, wxALIGN_CENTER);
    external->Bind(wxEVT_BUTTON, &qel_ffmpegdialog::OnLoadUncached, this);
    internal->Bind(wxEVT_BUTTON, &qel_ffmpegdialog::on_internal, this);

    SetSizerAndFit(column);
    Centre(wxBOTH);
}

bool qel_ffmpegdialog::remember() const
{
    return remember_box->GetValue();
}

void qel_ffmpegdialog::OnLoadUncached(wxCommandEvent& event)
{
    // The button carries the Cancel id: the standard ending closes the dialog.
    event.Skip();
}

void qel_ffmpegdialog::on_internal(wxCommandEvent& /*event*/)
{
    // The event is not skipped, so the toolkit's own OK handling does not run as well.
    EndModal(internal_codec_id);
}
