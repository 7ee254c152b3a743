#pragma once
// "Shader Management": the effect packs of the effects folder, switched on and off by a leading
// "_" in their file names, and "Update Shaders From", which fetches packs from a pack server into
// the folder (shader_pack_download.h) on a thread of its own, behind a small progress window with
// "Cancel" (qel_dialog_downloading.h); the frames and the dialog go on meanwhile. A double click
// (or Enter) on a row toggles its name; files are renamed only by apply_pack_renames after "OK".
// The server box starts with the "/shaders/" "packserver" setting, and a server that answered is
// stored there. GUI thread only, but for the download's thread.

#include <wx/dialog.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class wxComboBox;
class wxListCtrl;
class wxListEvent;

// "inactive", "system" or "active" by the file name.
std::string shader_pack_state(const std::string& file_name);
// The "*.fxpack" files directly in the folder, in the folder's order; none when it is missing.
std::vector<std::string> list_shader_packs(const std::string& folder);
// For each row whose file is missing: the file of the other form of the name gets the row's name.
void apply_pack_renames(const std::string& folder, const std::vector<std::string>& rows);

class qel_dialog_downloading;
class curl_shader_transport;
class shader_pack_downloader;

class qel_dialog_shaders : public wxDialog {
public:
    enum { pack_list_id = 6999, update_id = 7001, server_id = 7003 };

    qel_dialog_shaders(wxWindow* parent, const wxString& title);
    // Stops a download under way.
    ~qel_dialog_shaders() override;

    // Empties the list and fills it with the folder's packs and their states.
    void fill(const std::string& effects_folder);
    // The rows' names as they stand now (toggled or not).
    std::vector<std::string> row_names() const;
    // Toggles a row; a name holding "sys" is refused with a report.
    void toggle_row(long row);
    // Fetches the server's packs into the effects folder behind the progress window; returns when
    // the download has ended or was stopped.
    void download();
    // Stops a download under way: the transfer ends and what it wrote is removed; returns once
    // its thread has ended.
    void stop_download();
    bool is_downloading() const { return downloading; }

    wxListCtrl* pack_list = nullptr;
    wxComboBox* server = nullptr;

private:
    // On the download's thread.
    void run_download(const wxString& host);
    // Back on the GUI thread once the download's thread is done.
    void download_finished(const wxString& host);

    std::string folder;
    bool downloading = false;
    qel_dialog_downloading* progress_window = nullptr;
    std::unique_ptr<curl_shader_transport> transport;
    std::unique_ptr<shader_pack_downloader> downloader;
    std::atomic<bool> cancelled{false};
    // What the download's thread found, read once it has ended.
    bool listed = false;
    std::string list_error;
    int packs_written = 0;
    std::thread worker;
};
