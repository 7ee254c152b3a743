/*
 * Builds the page's controls and keeps three things in step: the folder member, the text field and
 * the stored setting. The constructor fills the first two from the setting, and choose_folder
 * updates all three.
 */
#include "dialogs/wxFolderPage.h"

#include "shell/qel_config.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

wxFolderPage::wxFolderPage(wxWizard* wizard, const wxString& caption)
    : wxWizardPageSimple(wizard), settings_path("/filesaving/lastfile/wxfolderwizard")
{
    singleton_ref<qel_config> config;
    // Without a stored value the home folder is the start.
    folder = config->get_string(settings_path, "lastdirname", wxGetHomeDir());
    auto* text = new wxStaticText(this, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    auto* button = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    path_field = new wxTextCtrl(this, wxID_ANY, folder, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "text");
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text, 0, wxALL, 2);
    column->Add(path_field, 0, wxALL | wxEXPAND, 5);
    column->Add(button, 0, wxALL, 5);
    SetSizerAndFit(column);
    Centre();
    Bind(wxEVT_BUTTON, &wxFolderPage::on_folder_button, this);
}

// Returning false keeps the wizard on this page. Text typed into the field is only tested here,
// not copied to folder.
bool wxFolderPage::TransferDataFromWindow()
{
    return !path_field->GetValue().empty();
}

void wxFolderPage::on_folder_button(wxCommandEvent& /*event*/)
{
    wxDirDialog dialog(this, _("Select a new directory"), folder, 0, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    if (dialog.ShowModal() == wxID_OK) {
        choose_folder(dialog.GetPath());
    }
}

void wxFolderPage::choose_folder(const wxString& chosen)
{
    folder = chosen;
    // ChangeValue, unlike SetValue, sends no text event.
    path_field->ChangeValue(folder);
    singleton_ref<qel_config> config;
    config->set_string(settings_path, "lastdirname", folder);
}
