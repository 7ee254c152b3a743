#include "dialogs/qel_password_protector.h"

#include "shell/frame_values.h"
#include "shell/program_path.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

qel_password_protector::qel_password_protector(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Password needed"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Please enter a password"));
    group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, _("Please enter a password"), wxDefaultPosition,
                                wxDefaultSize, wxALIGN_RIGHT),
               0, wxALL | wxEXPAND, 5);
    entry = new wxTextCtrl(group->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_PASSWORD);
    group->Add(entry, 0, wxALL | wxEXPAND, 5);
    top->Add(group, 0, wxALL | wxEXPAND, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    top->Add(buttons, 1, wxALIGN_CENTER);
    SetSizerAndFit(top);
    Centre();
    if (wxTheApp && wxTheApp->GetTopWindow() && wxTheApp->GetTopWindow() != this) {
        SetParent(wxTheApp->GetTopWindow());
        Centre();
    }
}

int qel_password_protector::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_password_protector::set_entry_text(const wxString& text)
{
    entry->ChangeValue(text);
}

bool qel_password_protector::is_unlocked() const
{
    // The text is converted from a string that outlives the conversion: the buffer utf8_str() gives
    // for a temporary may belong to the temporary.
    const wxString typed = entry->GetValue();
    return unlocks(password_file(), typed.utf8_string());
}

std::string qel_password_protector::password_file()
{
    return std::string(make_program_path("password.txt").utf8_str());
}

bool qel_password_protector::unlocks(const std::string& path, const std::string& entry_text)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string line;
    for (char c; file.get(c) && c != '\r' && c != '\n';) {
        line.push_back(c);
    }
    return !line.empty() && line == entry_text;
}
