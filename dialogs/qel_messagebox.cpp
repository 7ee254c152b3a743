/*
 * Shows a modal question with up to three buttons. The constructor creates all of them, sizes the
 * box and then adapts labels, visibility and default to the style; Yes and No end the run through
 * their own handlers, while Cancel is left to the toolkit. The position travels through the
 * configuration: the constructor reads it and the destructor writes it, so the next box opens
 * where this one stood.
 */
#include "dialogs/qel_messagebox.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

static_assert(static_cast<int>(qel_messagebox::yes_result) == static_cast<int>(wxID_YES) &&
                  static_cast<int>(qel_messagebox::no_result) == static_cast<int>(wxID_NO),
              "callers compare the results with the toolkit's ids");

qel_messagebox::qel_messagebox(wxWindow* parent, const wxString& text, const wxString& title, long style)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    label = new wxStaticText(this, wxID_ANY, text);
    yes = new wxButton(this, yes_id, _("&Yes"));
    no = new wxButton(this, no_id, _("&No"));
    cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALL, 20);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(yes, 0, wxALL, 2);
    buttons->Add(no, 0, wxALL, 2);
    buttons->Add(cancel, 0, wxALL, 2);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Sized for all three buttons; hiding some below does not shrink the box.
    SetSizerAndFit(top);

    yes->SetDefault();
    yes->SetFocus();
    // Overrides the Yes default set just above, so that Enter answers No unless the focus is
    // moved.
    if (style & wxNO_DEFAULT) {
        no->SetDefault();
        no->SetFocus();
        SetDefaultItem(no);
    }
    cancel->Show((style & wxCANCEL) != 0);
    // Compared for equality, not as a bit: wxOK | wxCANCEL is 4 + 16 = 20 and therefore shows Yes,
    // No and Cancel.
    if (style == wxOK) {
        yes->SetLabel(_("OK"));
        no->Hide();
        cancel->Hide();
    }
    SetTitle(wxString("Vantorell: ") + wxGetTranslation(title));

    Bind(wxEVT_BUTTON, &qel_messagebox::on_yes, this, yes_id);
    Bind(wxEVT_BUTTON, &qel_messagebox::on_no, this, no_id);

    singleton_ref<qel_config> config;
    const int y = config->get_int("/dialog_message/", "posy", 50);
    const int x = config->get_int("/dialog_message/", "posx", 50);
    Move(x, y);
}

qel_messagebox::~qel_messagebox()
{
    const wxPoint position = GetPosition();
    singleton_ref<qel_config> config;
    config->set_int("/dialog_message/", "posx", position.x);
    config->set_int("/dialog_message/", "posy", position.y);
}

void qel_messagebox::on_yes(wxCommandEvent&)
{
    EndModal(yes_result);
}

void qel_messagebox::on_no(wxCommandEvent&)
{
    EndModal(no_result);
}

int qel_messagebox::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}
