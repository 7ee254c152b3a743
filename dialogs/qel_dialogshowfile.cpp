/*
 * Ties seven member files together in one dialog and one small XML file. The row number links
 * everything: it indexes the label table, the attribute names, the text fields and the path array,
 * so all four must keep the same order. A picker or set_paths() fills the fields, get_paths()
 * collects them, and save_showfile() hands them to write_showfile(). The static reader and writer
 * touch no control, so they work without a dialog. Pressing OK writes nothing by itself; the
 * opener has to call save_showfile().
 */
#include "dialogs/qel_dialogshowfile.h"

#include "shell/atomic_file.h"
#include "shell/frame_values.h"
#include "widgets/modal_dialogs.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Holds the texts untranslated. The label and picker title go through wxGetTranslation() at the
// moment of use, so the table does not depend on a locale being set when it is initialised.
struct member_row {
    const char* label;
    const char* picker_title;
    const char* filter;
};

const member_row member_rows[qel_dialogshowfile::member_count] = {
    {"Set File", "Load Set", "*.qls"},
    {"Preload File", "Load Preload", "*.qelpreload"},
    {"Playlist File", "Load Playlist", "*.qelplaylist"},
    {"Keystone File", "Load Keystone", "*.qelkeystone2"},
    {"Midi Mapping", "Load Midi Map", "*.midimappings"},
    {"DMX Mapping", "Load DMX Map", "*.dmxmappings"},
    {"Keyboard Mapping", "Load Keyboard Map", "*.keyboardmappings"},
};

}  // namespace

// These names are the file format. Renaming one makes read_showfile() return an empty path for
// that member from files written earlier.
const char* const qel_dialogshowfile::attributes[member_count] = {"setfile",  "preloadfile", "playlistfile", "keystonefile",
                                                                  "midifile", "dmxfile",     "keyboardfile"};

qel_dialogshowfile::qel_dialogshowfile(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Showfile Dialog"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    // Ten rows of three cells: one heading row, seven member rows, a row of spacers and the row
    // with the buttons in its middle cell.
    auto* grid = new wxFlexGridSizer(10, 3, 0, 0);
    grid->Add(new wxStaticText(this, wxID_ANY, _("File,\nif needed"), wxDefaultPosition, wxDefaultSize,
                               wxALIGN_CENTRE_HORIZONTAL),
              0, wxALIGN_CENTRE);
    grid->Add(new wxStaticText(this, wxID_ANY, _("File path")), 0, wxALIGN_CENTRE);
    grid->Add(new wxStaticText(this, wxID_ANY, _("File dialog")), 0, wxALIGN_CENTRE);
    for (int row = 0; row < member_count; ++row) {
        grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation(member_rows[row].label)), 0,
                  wxALL | wxALIGN_CENTRE_VERTICAL, 8);
        fields[static_cast<size_t>(row)] = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
        fields[static_cast<size_t>(row)]->SetMinSize(wxSize(400, -1));
        grid->Add(fields[static_cast<size_t>(row)], 0, wxALL | wxEXPAND, 2);
        auto* button = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        // row is captured by value, so each button keeps its own number after the loop has moved
        // on.
        button->Bind(wxEVT_BUTTON, [this, row](wxCommandEvent&) { choose_file(row); });
        grid->Add(button, 0, wxALL, 2);
    }
    grid->Add(20, 20);
    grid->Add(400, 20);
    grid->Add(20, 20);
    grid->Add(20, 20);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 2);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 2);
    grid->Add(buttons, 0, wxALIGN_CENTRE);
    grid->Add(20, 20);
    // A margin around the grid, so that no heading touches the window's edge.
    auto* margin = new wxBoxSizer(wxVERTICAL);
    margin->Add(grid, 1, wxALL | wxEXPAND, 8);
    SetSizerAndFit(margin);
    Centre(wxBOTH);
}

int qel_dialogshowfile::ShowModal()
{
    // Must stay a named local: it lasts until the modal loop has returned its result.
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_dialogshowfile::choose_file(int row)
{
    // row is used as an index unchecked, so it must lie between 0 and member_count - 1.
    const member_row& member = member_rows[row];
    file_dialog_request request;
    request.message = wxGetTranslation(member.picker_title);
    request.wildcard = member.filter;
    const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
    if (answer.confirmed && !answer.path.empty()) {
        fields[static_cast<size_t>(row)]->SetValue(answer.path);
    }
}

void qel_dialogshowfile::set_paths(const member_paths& paths)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i]->SetValue(paths[i]);
    }
}

qel_dialogshowfile::member_paths qel_dialogshowfile::get_paths() const
{
    member_paths paths;
    for (size_t i = 0; i < fields.size(); ++i) {
        paths[i] = fields[i]->GetValue();
    }
    return paths;
}

bool qel_dialogshowfile::save_showfile(const wxString& path) const
{
    return write_showfile(path, get_paths());
}

bool qel_dialogshowfile::write_showfile(const wxString& path, const member_paths& paths)
{
    TiXmlDocument document;
    TiXmlElement root("qel_showfile");
    root.SetAttribute("qel_showfile", "1918");
    TiXmlElement members("showfilemembers");
    for (int i = 0; i < member_count; ++i) {
        members.SetAttribute(attributes[i], paths[static_cast<size_t>(i)].utf8_string());
    }
    // TinyXML inserts a copy, so members needs all its attributes before this call, and root needs
    // members before it goes into the document.
    root.InsertEndChild(members);
    document.InsertEndChild(root);
    return save_document_atomically(document, path.utf8_string());
}

bool qel_dialogshowfile::read_showfile(const wxString& path, member_paths& paths)
{
    TiXmlDocument document;
    // Returns before paths is touched, so the caller's array keeps its contents when loading
    // fails.
    if (!document.LoadFile(path.utf8_string().c_str())) {
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("qel_showfile");
    // Well-formed XML with another root still counts as read: members is null, all seven paths
    // become empty and the result is true.
    const TiXmlElement* members = root ? root->FirstChildElement("showfilemembers") : nullptr;
    for (int i = 0; i < member_count; ++i) {
        const char* text = members ? members->Attribute(attributes[i]) : nullptr;
        paths[static_cast<size_t>(i)] = text ? wxString::FromUTF8(text) : wxString();
    }
    return true;
}
