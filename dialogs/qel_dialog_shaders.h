#pragma once
// "Shader Management": the effect packs of the effects folder, switched on and off by a leading
// "_" in their file names, and "Update Shaders From", which fetches packs from a pack server into
// the folder (shader_pack_download.h) behind a small progress window with "Cancel". A double click
// (or Enter) on a row toggles its name; files are renamed only by apply_pack_renames after "OK".
// The server box starts with the "/shaders/" "packserver" setting, and a server that answered is
// stored there. GUI thread only.

#include <wx/dialog.h>

#include <string>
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

class qel_dialog_shaders : public wxDialog {
public:
    enum { pack_list_id = 6999, update_id = 7001, server_id = 7003 };

    qel_dialog_shaders(wxWindow* parent, const wxString& title);

    // Empties the list and fills it with the folder's packs and their states.
    void fill(const std::string& effects_folder);
    // The rows' names as they stand now (toggled or not).
    std::vector<std::string> row_names() const;
    // Toggles a row; a name holding "sys" is refused with a report.
    void toggle_row(long row);
    // Fetches the server's packs into the effects folder.
    void download();

    wxListCtrl* pack_list = nullptr;
    wxComboBox* server = nullptr;

private:
    std::string folder;
    bool downloading = false;
};
