/*
 * Reads a menu of titled commands from an XML file and lets the operator run one or leave kiosk
 * mode. The constructor loads the entries and fills the choice in the same order, so a selection
 * index is also an index into entries. on_show_chosen and on_select rely on that match. Selecting
 * and leaving both end the modal run with wxID_OK, so only the unlocked flag tells them apart.
 */
#include "dialogs/qel_dialog_kioskmode.h"

#include "dialogs/qel_password_protector.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/program_path.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <system_error>

// on_select asks this seam for a receiver at each use and copes with getting none.
qel_seam<kiosk_commands> kiosk_commands_seam("kiosk commands");

std::vector<qel_kiosk_entry> read_kiosk_menu(const std::string& path)
{
    std::vector<qel_kiosk_entry> entries;
    // A size that cannot be determined, as for a missing file, does not end the read here;
    // LoadFile then fails and the list stays empty.
    std::error_code unknown;
    const uintmax_t bytes = std::filesystem::file_size(path, unknown);
    // Checked before loading, because the XML parser builds the whole document in memory. A file
    // of exactly the budget is still read.
    if (!unknown && bytes > kiosk_menu_max_bytes) {
        log_printf("qel_dialog_kioskmode - %s holds %ju bytes, beyond the budget of %ju bytes of a kiosk menu; "
                   "it is not read",
                   path.c_str(), bytes, kiosk_menu_max_bytes);
        return entries;
    }
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        return entries;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root) {
        return entries;
    }
    size_t found = 0;
    for (const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        // Entries past the budget are counted but not stored, so the message below can give the
        // true total: with 520 elements, 500 are listed and 520 is logged.
        if (++found > kiosk_menu_max_entries) {
            continue;
        }
        auto attribute = [element](const char* name) {
            // Attribute returns null for an absent attribute, and a std::string must not be built
            // from null. Such an entry is kept with an empty text.
            const char* value = element->Attribute(name);
            return std::string(value ? value : "");
        };
        entries.push_back({attribute("EntryTitle"), attribute("EntryCommand"), attribute("EntryDescription")});
    }
    if (found > kiosk_menu_max_entries) {
        log_printf("qel_dialog_kioskmode - %s holds %zu entries; the first %zu, the budget of a kiosk menu, are listed",
                   path.c_str(), found, kiosk_menu_max_entries);
    }
    return entries;
}

qel_dialog_kioskmode::qel_dialog_kioskmode(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Kiosk Mode"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* shows = new wxStaticBoxSizer(wxVERTICAL, this, _("Select show"));
    auto* leave = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Leave Kiosk Mode"));
    show_choice = new wxChoice(shows->GetStaticBox(), show_choice_id, wxDefaultPosition, wxSize(300, -1));
    show_choice->SetMinSize(wxSize(300, -1));
    description = new wxTextCtrl(shows->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, 200),
                                 wxTE_MULTILINE | wxTE_READONLY);
    description->SetMinSize(wxSize(300, 200));
    select = new wxButton(shows->GetStaticBox(), select_id, _("Select"));
    // wxTE_PROCESS_ENTER makes the field send wxEVT_TEXT_ENTER, which is bound to the same handler
    // as the button.
    password_field = new wxTextCtrl(leave->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    auto* end = new wxButton(leave->GetStaticBox(), end_kiosk_mode_id, _("End Kiosk Mode"));

    shows->Add(show_choice, 0, wxALL | wxEXPAND, 5);
    shows->Add(description, 1, wxALL | wxEXPAND, 5);
    shows->Add(select, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    top->Add(shows, 1, wxALL | wxEXPAND, 5);
    leave->Add(password_field, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    leave->Add(end, 0, wxALL, 5);
    top->Add(leave, 0, wxALL | wxEXPAND, 5);
    SetSizerAndFit(top);
    Centre();

    Bind(wxEVT_CHOICE, &qel_dialog_kioskmode::on_show_chosen, this, show_choice_id);
    Bind(wxEVT_BUTTON, &qel_dialog_kioskmode::on_select, this, select_id);
    Bind(wxEVT_BUTTON, &qel_dialog_kioskmode::on_end_kiosk_mode, this, end_kiosk_mode_id);
    Bind(wxEVT_TEXT_ENTER, &qel_dialog_kioskmode::on_end_kiosk_mode, this, password_field->GetId());
    // The operator who came to leave types the password at once.
    password_field->SetFocus();

    // Loaded after the controls are built and bound, so with an empty list the early return still
    // leaves a working dialog: the choice has no selection, and leaving kiosk mode remains
    // possible.
    entries = read_kiosk_menu(std::string(make_program_path("kioskmode.xml").utf8_str()));
    if (entries.empty()) {
        return;
    }
    wxArrayString titles;
    titles.reserve(entries.size());
    for (const qel_kiosk_entry& entry : entries) {
        titles.push_back(wxString::FromUTF8(entry.title));
    }
    show_choice->Append(titles);
    show_choice->SetSelection(0);
    // SetSelection sends no event, so the handler is called directly to show the first
    // description. During construction this class's own version runs, not an override in a derived
    // class.
    wxCommandEvent chosen(wxEVT_CHOICE, show_choice_id);
    on_show_chosen(chosen);
}

int qel_dialog_kioskmode::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_dialog_kioskmode::on_show_chosen(wxCommandEvent&)
{
    const int chosen = show_choice->GetSelection();
    // GetSelection returns -1 when nothing is selected. That test must come before the cast to
    // size_t, which would turn -1 into a huge index.
    if (entries.empty() || chosen < 0 || static_cast<size_t>(chosen) >= entries.size()) {
        return;
    }
    description->Clear();
    description->ChangeValue(wxString::FromUTF8(entries[static_cast<size_t>(chosen)].description));
}

void qel_dialog_kioskmode::on_select(wxCommandEvent&)
{
    const int chosen = show_choice->GetSelection();
    if (entries.empty() || chosen < 0 || static_cast<size_t>(chosen) >= entries.size()) {
        return;
    }
    // A refused unlock returns without ending the modal run, so the dialog stays open and another
    // entry can be picked.
    if (!qel_password_protector::ask_to_unlock(wxTheApp ? wxTheApp->GetTopWindow() : nullptr)) {
        return;
    }
    const std::string& command = entries[static_cast<size_t>(chosen)].command;
    // Without a receiver the command is only logged; the dialog closes all the same.
    if (kiosk_commands* commands = kiosk_commands_seam.get()) {
        commands->run_io_commands(command);
    } else {
        log_printf("qel_dialog_kioskmode - no IO devices; the command is dropped: %s", command.c_str());
    }
    EndModal(wxID_OK);
}

void qel_dialog_kioskmode::on_end_kiosk_mode(wxCommandEvent&)
{
    // The guard checks the dialog's own field and is never shown.
    qel_password_protector guard(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxEmptyString);
    // The typed text has to be handed over before is_unlocked is asked. A wrong password leaves
    // unlocked false.
    guard.set_entry_text(password_field->GetValue());
    unlocked = guard.is_unlocked();
    EndModal(wxID_OK);
}
