/*
 * Lists effect packs, lets their names be toggled in the list alone, and downloads packs on a
 * worker thread while a modal progress window runs. fill has to come first, since it sets the
 * folder that downloads write to. The worker reports rows through CallAfter, and its plain result
 * fields are read on the GUI thread only after the join in download_finished. That method is
 * reached from the worker's last queued call, from download after the window closes, and from
 * stop_download; the downloading flag lets just one of them do the closing work.
 */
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

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>

namespace {

const char* const server_path = "/shaders/";
const char* const server_key = "packserver";
// Not a server that exists: the operator names the pack server.
const char* const default_server = "fxpacks.vantorell.invalid";

bool pack_name_begins_with(const std::string& text, const std::string& start)
{
    // A text shorter than the start compares unequal, so short and empty names need no length
    // check.
    return text.compare(0, start.size(), start) == 0;
}

bool pack_file_exists(const std::string& path)
{
    struct stat info {};
    // lstat looks at the link itself, so even a dangling link counts as present and is not renamed
    // over.
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string shader_pack_state(const std::string& file_name)
{
    // The underscore is tested first: "_sysblur.fxpack" is inactive, while "sysblur.fxpack" is
    // system.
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
        // The length must exceed the seven characters of the extension, which also keeps the
        // suffix position from going below zero. The match is case-sensitive, and hidden files are
        // left out.
        if (name.size() <= extension.size() || name[0] == '.' ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
            continue;
        }
        struct stat info {};
        // stat follows links, so a link to a regular file is listed, but a directory with a
        // matching name is not.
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
        // A row whose file exists was not toggled, or both forms are present; skipping it matters
        // because rename would replace the target. A slash could lead out of the folder, so such a
        // row is dropped too.
        if (row.empty() || row.find('/') != std::string::npos || pack_file_exists(folder + "/" + row)) {
            continue;
        }
        // Rebuilds the name before the toggle: row "_blur.fxpack" looks for "blur.fxpack", and row
        // "blur.fxpack" for "_blur.fxpack".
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
    // Kept for download, which hands this folder to the downloader.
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
    // With no rows there is no content to measure, so the header sets the width.
    pack_list->SetColumnWidth(0, row > 0 ? wxLIST_AUTOSIZE : wxLIST_AUTOSIZE_USEHEADER);
}

std::vector<std::string> qel_dialog_shaders::row_names() const
{
    std::vector<std::string> names;
    for (long row = 0; row < pack_list->GetItemCount(); ++row) {
        // Undoes the FromUTF8 of fill, giving back the bytes that name the file.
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
    // Matches anywhere in the name, unlike the prefix test of shader_pack_state, so an already
    // inactive "_sysblur.fxpack" is refused as well.
    if (name.Contains("sys")) {
        report_error("Please do not delete or alter this system shader");
        return;
    }
    // Toggling twice restores the first name, and no file is touched here.
    const wxString toggled = name.StartsWith("_") ? name.Mid(1) : "_" + name;
    pack_list->SetItemText(row, toggled);
    // The state column shows what the pack will be after "OK".
    pack_list->SetItem(row, 1, wxString::FromUTF8(shader_pack_state(toggled.utf8_string())));
}

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the program, so the thread must be joined before the members go.
qel_dialog_shaders::~qel_dialog_shaders()
{
    stop_download();
}

void qel_dialog_shaders::download()
{
    if (downloading) {
        return;
    }
    const wxString host = server->GetValue().Strip(wxString::both);
    // These fields are reset before the thread exists; once it runs, the plain ones belong to it
    // until the join.
    downloading = true;
    cancelled = false;
    listed = false;
    list_error.clear();
    packs_written = 0;
    transport = std::make_unique<curl_shader_transport>();
    downloader = std::make_unique<shader_pack_downloader>(*transport, folder);
    // Cancelling goes through this callback: it answers false once the flag is set. The flag is
    // atomic because the GUI thread sets it while the worker reads it.
    downloader->progress = [this] { return !cancelled.load(); };
    // libcurl starts on this thread, before the download's.
    curl_shader_transport::start();
    // The progress window is modal over this dialog (so its Cancel and Escape reach it) while the
    // download runs on its own thread; the frames go on meanwhile.
    qel_dialog_downloading window(this, host);
    window.on_cancel = [this] { cancelled = true; };
    progress_window = &window;
    // The lambda owns a copy of the host, so the reference that run_download receives stays valid
    // for the thread's whole life.
    worker = std::thread([this, host] { run_download(host); });
    // The window ends when the download is done, or by the operator's cancel or the program's
    // close: then the transfer under way ends and takes what it wrote with it.
    if (window.ShowModal() != wxID_OK) {
        cancelled = true;
    }
    // After a cancel this call does the joining and the clean-up. After a normal end the worker's
    // queued call has done so already, and this one returns early.
    download_finished(host);
    progress_window = nullptr;
}

void qel_dialog_shaders::run_download(const wxString& host)
{
    // What the window shows goes to it through events on the GUI thread; this dialog outlives the
    // thread (its close and its destructor wait for it).
    const int left_over = downloader->remove_left_over_temporaries();
    if (left_over > 0) {
        log_printf("qel_dialog_shaders::download - %d unfinished downloads of an earlier run removed", left_over);
    }
    std::string list;
    listed = downloader->fetch_list(host.utf8_string(), list, list_error);
    if (listed) {
        // Counts refused packs too, so it stays equal to the window's row number. Queued calls run
        // in order, so a row is added before its result is set.
        long row = 0;
        for (const shader_pack_entry& entry : parse_shader_pack_list(list)) {
            if (cancelled || downloader->out_of_room()) {
                break;
            }
            const wxString name = wxString::FromUTF8(entry.name);
            // The window pointer is read inside the queued call, on the GUI thread, and may be
            // null by then if the window has closed.
            CallAfter([this, name] {
                if (progress_window) {
                    progress_window->add_row(name);
                }
            });
            std::string error;
            const bool fetched = downloader->fetch_pack(entry, error);
            CallAfter([this, row, fetched] {
                if (progress_window) {
                    progress_window->set_result(row, fetched);
                }
            });
            ++row;
            if (fetched) {
                ++packs_written;
                log_printf("qel_dialog_shaders::download - %s written into %s", entry.name.c_str(), folder.c_str());
            } else {
                log_printf("qel_dialog_shaders::download - %s refused: %s", entry.name.c_str(), error.c_str());
            }
        }
    }
    CallAfter([this, host] { download_finished(host); });
}

void qel_dialog_shaders::download_finished(const wxString& host)
{
    // Joining comes before any result is read. This must not run on the worker itself, which would
    // be waiting for its own end.
    if (worker.joinable()) {
        worker.join();
    }
    if (!downloading) {
        return;
    }
    downloading = false;
    if (progress_window) {
        progress_window->finished();
    }
    // Tested before the failed list, because a cancel during the list transfer also leaves listed
    // false and would otherwise be reported as an error.
    if (cancelled) {
        log_printf("qel_dialog_shaders::download - stopped: %d packs written, the one under way removed", packs_written);
    } else if (!listed) {
        report_error(wxString::Format("Downloading shaders from %s failed: %s", host, wxString::FromUTF8(list_error)));
    } else {
        singleton_ref<qel_config> config;
        // Reached once the list has arrived, even if single packs were refused.
        config->set_string(server_path, server_key, host);
        if (downloader->out_of_room()) {
            log_printf("qel_dialog_shaders::download - ended: no room for more packs (%lld bytes written)",
                       static_cast<long long>(downloader->written_bytes()));
        }
    }
    // The downloader was built on a reference to the transport, so it goes first.
    downloader.reset();
    transport.reset();
}

void qel_dialog_shaders::stop_download()
{
    // With the flag set, download_finished takes its cancelled branch, which neither reports nor
    // stores the host passed here. The flag stays set until the next download clears it.
    cancelled = true;
    download_finished(server ? server->GetValue().Strip(wxString::both) : wxString());
}
