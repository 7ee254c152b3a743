#include "dialogs/qel_messagebox.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

qel_messagebox::qel_messagebox(wxWindow* parent, const wxString& text, const wxString& title, long style)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | ((style & wxSTAY_ON_TOP) ? wxSTAY_ON_TOP : 0))
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxArtID icon;
    if (style & wxICON_QUESTION) {
        icon = wxART_QUESTION;
    } else if (style & wxICON_INFORMATION) {
        icon = wxART_INFORMATION;
    } else if (style & wxICON_ERROR) {
        icon = wxART_ERROR;
    } else if (style & wxICON_WARNING) {
        icon = wxART_WARNING;
    }
    if (!icon.empty()) {
        row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(icon, wxART_MESSAGE_BOX)), 0, wxALL, 10);
    }
    row->Add(new wxStaticText(this, wxID_ANY, text), 1, wxALL | wxEXPAND, 10);
    top->Add(row, 1, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* default_button = nullptr;
    if (style & wxYES_NO) {
        auto* yes = new wxButton(this, wxID_YES, _("&Yes"));
        auto* no = new wxButton(this, wxID_NO, _("&No"));
        buttons->Add(yes, 0, wxALL, 5);
        buttons->Add(no, 0, wxALL, 5);
        default_button = (style & wxNO_DEFAULT) ? no : yes;
    } else {
        // A box without button bits still gets OK, so it can always be dismissed.
        default_button = new wxButton(this, wxID_OK, _("OK"));
        buttons->Add(default_button, 0, wxALL, 5);
    }
    default_button->SetDefault();
    default_button->SetFocus();
    top->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, 5);
    SetSizerAndFit(top);
    SetEscapeId(wxID_CANCEL);

    Bind(wxEVT_BUTTON, &qel_messagebox::on_button, this);

    if (style & wxCENTRE) {
        Centre();
    } else {
        singleton_ref<qel_config> config;
        Move(config->get_int("/dialog_message/", "posx", 50), config->get_int("/dialog_message/", "posy", 50));
    }
}

qel_messagebox::~qel_messagebox()
{
    const wxPoint position = GetPosition();
    singleton_ref<qel_config> config;
    config->set_int("/dialog_message/", "posx", position.x);
    config->set_int("/dialog_message/", "posy", position.y);
}

void qel_messagebox::on_button(wxCommandEvent& event)
{
    EndModal(event.GetId());
}

int qel_messagebox::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}
