#include "dialogs/qel_dialog_shaders.h"

#include "dialogs/dialog_layout.h"
#include "dialogs/qel_dialog_downloading.h"
#include "dialogs/shader_pack_download.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const char* const server_path = "/shaders/";
const char* const server_key = "packserver";
// Not a server that exists: the operator names the pack server.
const char* const default_server = "fxpacks.vantorell.invalid";

bool pack_name_begins_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool pack_file_exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string shader_pack_state(const std::string& file_name)
{
    if (pack_name_begins_with(file_name, "_")) {
        return "inactive";
    }
    if (pack_name_begins_with(file_name, "sys") || file_name == "0-No-Effect.fxpack") {
        return "system";
    }
    return "active";
}

std::vector<std::string> list_shader_packs(const std::string& folder)
{
    std::vector<std::string> packs;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return packs;
    }
    static const std::string extension = ".fxpack";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= extension.size() || name[0] == '.' ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
            continue;
        }
        struct stat info {};
        if (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            packs.push_back(name);
        }
    }
    closedir(dir);
    return packs;
}

void apply_pack_renames(const std::string& folder, const std::vector<std::string>& rows)
{
    for (const std::string& row : rows) {
        if (row.empty() || row.find('/') != std::string::npos || pack_file_exists(folder + "/" + row)) {
            continue;
        }
        const std::string other = pack_name_begins_with(row, "_") ? row.substr(1) : "_" + row;
        // A failed rename leaves the pack as it was.
        std::rename((folder + "/" + other).c_str(), (folder + "/" + row).c_str());
    }
}

qel_dialog_shaders::qel_dialog_shaders(wxWindow* parent, const wxString& /*title*/)
    : wxDialog(parent, wxID_ANY, "Shader Management", wxDefaultPosition, wxSize(900, 500), wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this,
                                     "Installed Shaders (Effects). Doubleclick to toggle activation. (r)");
    auto* panel = new wxPanel(box->GetStaticBox());
    pack_list = new wxListCtrl(panel, pack_list_id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxSUNKEN_BORDER);
    auto* panel_sizer = new wxBoxSizer(wxVERTICAL);
    panel_sizer->Add(pack_list, 1, wxEXPAND);
    panel->SetSizer(panel_sizer);
    box->Add(panel, 1, wxALL | wxEXPAND, 5);
    top->Add(box, 1, wxALL | wxEXPAND, 5);

    auto* update_row = new wxBoxSizer(wxHORIZONTAL);
    auto* update = new wxButton(this, update_id, "Update Shaders From");
    update_row->Add(update, 0, wxALL, 5);
    wxString host;
    {
        singleton_ref<qel_config> config;
        host = config->get_string(server_path, server_key, default_server);
    }
    const wxString hosts[] = {host};
    server = new wxComboBox(this, server_id, host, wxDefaultPosition, wxSize(300, -1), 1, hosts, wxCB_DROPDOWN);
    server->SetSelection(0);
    update_row->Add(server, 0, wxALL, 5);
    top->Add(update_row, 0, wxALIGN_CENTER);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(top);
    size_to_content(this, wxSize(900, 500));
    Centre(wxBOTH);

    pack_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) { toggle_row(event.GetIndex()); });
    update->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { download(); });
}

void qel_dialog_shaders::fill(const std::string& effects_folder)
{
    folder = effects_folder;
    pack_list->ClearAll();
    pack_list->InsertColumn(0, "Shader name");
    pack_list->InsertColumn(1, "active/inactive/system");
    long row = 0;
    for (const std::string& name : list_shader_packs(folder)) {
        pack_list->InsertItem(row, wxString::FromUTF8(name));
        pack_list->SetItem(row, 1, wxString::FromUTF8(shader_pack_state(name)));
        ++row;
    }
    pack_list->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
    pack_list->SetColumnWidth(0, row > 0 ? wxLIST_AUTOSIZE : wxLIST_AUTOSIZE_USEHEADER);
}

std::vector<std::string> qel_dialog_shaders::row_names() const
{
    std::vector<std::string> names;
    for (long row = 0; row < pack_list->GetItemCount(); ++row) {
        names.push_back(pack_list->GetItemText(row, 0).utf8_string());
    }
    return names;
}

void qel_dialog_shaders::toggle_row(long row)
{
    if (row < 0 || row >= pack_list->GetItemCount()) {
        return;
    }
    const wxString name = pack_list->GetItemText(row, 0);
    if (name.Contains("sys")) {
        report_error("Please do not delete or alter this system shader");
        return;
    }
    const wxString toggled = name.StartsWith("_") ? name.Mid(1) : "_" + name;
    pack_list->SetItemText(row, toggled);
    // The state column shows what the pack will be after "OK".
    pack_list->SetItem(row, 1, wxString::FromUTF8(shader_pack_state(toggled.utf8_string())));
}

void qel_dialog_shaders::download()
{
    if (downloading) {
        return;
    }
    downloading = true;
    const wxString host = server->GetValue().Strip(wxString::both);
    qel_dialog_downloading progress_window(this, host);
    wxBusyCursor busy;
    progress_window.Show();
    curl_shader_transport transport;
    shader_pack_downloader downloader(transport, folder);
    downloader.progress = [&progress_window] {
        wxSafeYield(&progress_window, true);
        return progress_window.is_running();
    };
    std::string list;
    std::string error;
    if (!downloader.fetch_list(host.utf8_string(), list, error)) {
        report_error(wxString::Format("Downloading shaders from %s failed: %s", host, wxString::FromUTF8(error)));
    } else {
        {
            singleton_ref<qel_config> config;
            config->set_string(server_path, server_key, host);
        }
        for (const shader_pack_entry& entry : parse_shader_pack_list(list)) {
            if (!progress_window.is_running()) {
                break;
            }
            const long row = progress_window.add_row(wxString::FromUTF8(entry.name));
            const bool fetched = downloader.fetch_pack(entry, error);
            progress_window.set_result(row, fetched);
            if (!fetched) {
                log_string(wxString::Format("qel_dialog_shaders::download - %s refused: %s",
                                            wxString::FromUTF8(entry.name), wxString::FromUTF8(error)));
            } else {
                log_string(wxString::Format("qel_dialog_shaders::download - %s written into %s",
                                            wxString::FromUTF8(entry.name), wxString::FromUTF8(folder)));
            }
            wxSafeYield(&progress_window, true);
        }
        if (!progress_window.is_running()) {
            report_error("Download aborted");
        }
    }
    downloading = false;
}
