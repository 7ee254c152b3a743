/*
 * Lets the user choose where the frame cache lives and delete cached chunks or stored codec
 * settings. The configuration is the shared state: the path field, the tree and the settings list
 * are all filled from it, and each change to it is followed by a fresh read where the display
 * depends on it. The constructor fills the tree and the list but leaves the path field and the
 * enabled states to on_cache_mode(), which has to run once the mode is selected. A typed path
 * reaches the configuration only through store_path_text(), whereas a folder picked with the
 * button is stored at once.
 */
#include "dialogs/qel_dialogfilecache.h"

#include "dialogs/cache_folder_cleaner.h"
#include "dialogs/dialog_layout.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <set>

namespace {

// Both paths end in a slash because keys are appended to them directly, as
// on_delete_file_settings() does.
const char* const filecache_path = "/filecache/";
const char* const file_settings_path = "/media/mediafilesettings/";

// Ends in a separator, like the absolute folders that this dialog stores itself.
wxString default_absolute_folder()
{
    return make_program_path("cache") + wxFileName::GetPathSeparator();
}

// "/data/cache" becomes "/data/cache/", and a path that already ends in the separator is
// unchanged. An empty text stays empty, since a lone separator would name the root of the file
// system.
wxString cache_folder_with_separator(const wxString& folder)
{
    return folder.empty() || folder.Last() == wxFileName::GetPathSeparator() ? folder
                                                                              : folder + wxFileName::GetPathSeparator();
}

// Reads the stored folder afresh at each call, so callers see a folder chosen a moment ago. Text
// typed into the path field doesn't count until it has been stored.
wxString absolute_cache_folder()
{
    singleton_ref<qel_config> config;
    return config->get_string(filecache_path, "abspath", default_absolute_folder());
}

}  // namespace

qel_dialogfilecache::qel_dialogfilecache(wxWindow* parent, const wxString& /*title*/)
    : wxDialog(parent, wxID_ANY, _("Cache and File Settings"), wxDefaultPosition, wxSize(800, 500),
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* notebook = new wxNotebook(this, wxID_ANY);

    auto* path_page = new wxPanel(notebook);
    auto* grid = new wxFlexGridSizer(2, 3, 5, 5);
    // The order matters: on_cache_mode() and store_path_text() test the index, 0 for no cache, 1
    // for relative and 2 for absolute.
    const wxString modes[] = {_("No Filecache"), _("Relative Cachefolder to Clip"), _("Absolute Cachefolder")};
    cache_mode = new wxRadioBox(path_page, cache_mode_id, _("Cache path setting"), wxDefaultPosition, wxDefaultSize, 3,
                                modes, 1, wxRA_SPECIFY_COLS);
    cache_mode->SetToolTip(
        _("'No Filecache' will directly load from media files, if possible (does not work with image sequences)\n"
          "'Relative Cachefolder' will create a folder relative to media file. Use this if you have different clips "
          "with the same name\n'Absolute' is the recommended default."));
    grid->Add(cache_mode);
    // Three spacers fill the rest of the first row and the first cell of the second, which puts
    // the path field and its button side by side in columns two and three.
    grid->Add(300, 20);
    grid->Add(20, 20);
    grid->Add(20, 20);
    path = new wxTextCtrl(path_page, path_id, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    path->SetToolTip(_("Enter cachefolder here"));
    grid->Add(path, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    choose_folder = new wxButton(path_page, choose_folder_id, "...");
    choose_folder->SetToolTip(_("Press button to choose a folder"));
    grid->Add(choose_folder, 0, wxALIGN_CENTER_VERTICAL);
    path_page->SetSizer(grid);
    notebook->AddPage(path_page, _("Cache Path"));

    auto* tree_page = new wxPanel(notebook);
    auto* tree_box = new wxStaticBoxSizer(
        wxVERTICAL, tree_page, _("Current Cached Media (Imagesequences have relative paths and do not show up here!)"));
    // wxTR_MULTIPLE lets several items be selected, and on_delete_cache_files() relies on it when
    // it calls GetSelections().
    tree = new wxTreeCtrl(tree_box->GetStaticBox(), tree_id, wxDefaultPosition, wxDefaultSize,
                          wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE | wxSUNKEN_BORDER);
    tree->SetToolTip(_("You can see and delete unused cache files here\nAbsolute cache mode (see previous tab) only!"));
    tree_box->Add(tree, 1, wxALL | wxEXPAND, 5);
    delete_files = new wxButton(tree_box->GetStaticBox(), delete_files_id, _("Delete"));
    tree_box->Add(delete_files, 0, wxALL | wxALIGN_CENTER, 5);
    auto* tree_sizer = new wxBoxSizer(wxVERTICAL);
    tree_sizer->Add(tree_box, 1, wxEXPAND);
    tree_page->SetSizer(tree_sizer);
    notebook->AddPage(tree_page, _("Cache Management"));

    auto* list_page = new wxPanel(notebook);
    auto* list_box = new wxStaticBoxSizer(
        wxVERTICAL, list_page,
        _("These are stored settings for specific files. To change a setting, delete it here and reload the media file"));
    file_settings = new wxListCtrl(list_box->GetStaticBox(), settings_list_id, wxDefaultPosition, wxDefaultSize,
                                   wxLC_REPORT | wxSUNKEN_BORDER);
    list_box->Add(file_settings, 1, wxEXPAND);
    delete_settings = new wxButton(list_box->GetStaticBox(), delete_settings_id, _("Delete selected settings"));
    list_box->Add(delete_settings, 0, wxALL | wxALIGN_CENTER, 2);
    auto* list_sizer = new wxBoxSizer(wxVERTICAL);
    list_sizer->Add(list_box, 1, wxEXPAND);
    list_page->SetSizer(list_sizer);
    notebook->AddPage(list_page, _("File Specific Settings"));

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(top);
    size_to_content(this, wxSize(800, 500));
    CentreOnParent();

    cache_mode->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { on_cache_mode(); });
    choose_folder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_choose_folder(); });
    delete_files->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_delete_cache_files(); });
    delete_settings->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_delete_file_settings(); });

    // SetSelection() sends no radio event, so on_cache_mode() doesn't run here and the path field
    // stays empty until the opener calls it.
    cache_mode->SetSelection(0);
    fill_cache_tree();
    fill_file_settings();
}

// Replaces the path field with the stored value of the new mode, so typed text that has not been
// stored is lost when the mode changes. The path can be edited in both cache modes, but the folder
// button and the tree work on the absolute folder and need mode 2.
void qel_dialogfilecache::on_cache_mode()
{
    const int mode = cache_mode->GetSelection();
    path->Enable(mode != 0);
    choose_folder->Enable(mode == 2);
    tree->Enable(mode == 2);
    if (mode == 0) {
        path->ChangeValue(wxEmptyString);
    } else if (mode == 1) {
        singleton_ref<qel_config> config;
        path->ChangeValue(config->get_string(filecache_path, "relpath", "cache"));
    } else {
        path->ChangeValue(absolute_cache_folder());
    }
}

// The picker starts in the stored absolute folder, not in the text of the path field. A cancelled
// or empty answer changes nothing.
void qel_dialogfilecache::on_choose_folder()
{
    folder_dialog_request request;
    request.message = _("Select a new cache directory");
    request.default_folder = absolute_cache_folder();
    const folder_dialog_answer answer = modal_dialogs::current().choose_folder(request);
    if (!answer.confirmed || answer.path.empty()) {
        return;
    }
    {
        // The inner block releases this reference before on_cache_mode() takes its own to read the
        // new folder back into the path field.
        singleton_ref<qel_config> config;
        config->set_string(filecache_path, "abspath", cache_folder_with_separator(answer.path));
    }
    on_cache_mode();
}

// Blanks around the text are dropped first, so a field of spaces counts as empty. Without a cache
// (mode 0) nothing is stored, and the earlier paths remain for a later switch of mode.
void qel_dialogfilecache::store_path_text()
{
    const wxString text = path->GetValue().Strip(wxString::both);
    if (text.empty()) {
        return;
    }
    singleton_ref<qel_config> config;
    if (cache_mode->GetSelection() == 2) {
        config->set_string(filecache_path, "abspath", cache_folder_with_separator(text));
    } else if (cache_mode->GetSelection() == 1) {
        config->set_string(filecache_path, "relpath", text);
    }
}

// Item texts are more than a display: on_delete_cache_files() passes them to remove_cache_files()
// as they are, so a shortened or decorated text would change what is deleted.
void qel_dialogfilecache::fill_cache_tree()
{
    tree->DeleteAllItems();
    const wxString root_folder = absolute_cache_folder();
    const wxTreeItemId root = tree->AddRoot(root_folder);
    for (const cache_tree_folder& folder : list_cache_folders(root_folder.utf8_string())) {
        const wxString folder_path = wxString::FromUTF8(folder.path);
        wxTreeItemId item = root;
        // Chunks lying directly in the cache folder go under the root item; another folder gets an
        // item of its own. DirName().GetPath() drops the trailing separator, so "/data/cache/" and
        // "/data/cache" compare as equal.
        if (wxFileName::DirName(folder_path).GetPath() != wxFileName::DirName(root_folder).GetPath()) {
            item = tree->AppendItem(root, folder_path);
        }
        for (const std::string& chunk : folder.chunks) {
            tree->AppendItem(item, wxString::FromUTF8(chunk));
        }
    }
    tree->Expand(root);
}

// Handles the selected items in turn and remembers the text of each removed one. A selected item
// below a removed one is skipped, because its tree item went with its parent and the id may no
// longer be used.
void qel_dialogfilecache::on_delete_cache_files()
{
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    // Texts first: removing an item removes the items below it.
    std::vector<std::pair<wxTreeItemId, wxString>> items;
    for (const wxTreeItemId& id : selected) {
        items.emplace_back(id, tree->GetItemText(id));
    }
    const std::string root = absolute_cache_folder().utf8_string();
    std::set<wxString> removed;
    for (const auto& [id, text] : items) {
        bool under_removed = false;
        for (const wxString& gone : removed) {
            // The separator keeps neighbours apart: after "/data/a" is removed, "/data/a/x" counts
            // as below it but "/data/ab" doesn't.
            under_removed = under_removed || text.StartsWith(cache_folder_with_separator(gone));
        }
        if (under_removed) {
            continue;
        }
        remove_cache_files(root, text.utf8_string());
        removed.insert(text);
        // The root item stays, so the tree still shows the cache folder after everything in it was
        // selected for deletion.
        if (id == tree->GetRootItem()) {
            tree->DeleteChildren(id);
        } else {
            tree->Delete(id);
        }
    }
}

void qel_dialogfilecache::fill_file_settings()
{
    // ClearAll() removes the columns along with the rows, which is why both are inserted again.
    file_settings->ClearAll();
    file_settings->InsertColumn(0, _("Filename"));
    file_settings->InsertColumn(1, _("Codec"));
    TiXmlElement entries("");
    {
        singleton_ref<qel_config> config;
        config->save_now();
        // The assignment copies the element with its children, so the loop below can walk the
        // entries after the configuration reference is gone.
        entries = config->get_element(file_settings_path);
    }
    long row = 0;
    for (const TiXmlElement* entry = entries.FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        // Attribute() returns null for a missing attribute; the cell is then left empty instead of
        // passing null to FromUTF8(). Such a row still appears in the list.
        const char* name = entry->Attribute("filename");
        const char* codec = entry->Attribute("internal_externalcodec");
        file_settings->InsertItem(row, wxString::FromUTF8(name ? name : ""));
        file_settings->SetItem(row, 1, wxString::FromUTF8(codec ? codec : ""));
        ++row;
    }
    fit_list_column(file_settings, 0);
    fit_list_column(file_settings, 1);
}

void qel_dialogfilecache::on_delete_file_settings()
{
    // Names are gathered before anything is removed, because the removal goes by file name and the
    // rows are rebuilt afterwards.
    std::vector<wxString> names;
    // Starting at -1 includes row 0 in the search, and -1 as the result means that no selected row
    // is left.
    for (long row = file_settings->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = file_settings->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        names.push_back(file_settings->GetItemText(row, 0));
    }
    {
        singleton_ref<qel_config> config;
        for (const wxString& name : names) {
            // An empty name would name the whole list.
            if (!name.empty()) {
                config->remove_path(file_settings_path + make_config_key(name));
            }
        }
    }
    // Rebuilds the list from the configuration and, through its save_now(), also writes the
    // removals to the file.
    fill_file_settings();
}
