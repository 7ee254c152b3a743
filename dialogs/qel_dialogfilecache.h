#pragma once
// "Cache and File Settings": where the frame cache lives ("usecache", "abspath", "relpath" under
// "/filecache/"), a tree of the cached movies in the absolute cache folder with the deletion of
// their chunk files, and the stored codec choices per media file with their deletion. The opener
// selects the mode and runs on_cache_mode; after "OK" it stores the mode and take_path_text().
// Choosing a folder with "..." and the deletions act at once. GUI thread only.

#include <wx/dialog.h>

class wxButton;
class wxListCtrl;
class wxRadioBox;
class wxTextCtrl;
class wxTreeCtrl;

class qel_dialogfilecache : public wxDialog {
public:
    enum {
        cache_mode_id = 6999,
        path_id = 7001,
        choose_folder_id = 7003,
        tree_id = 7005,
        delete_files_id = 7007,
        settings_list_id = 7009,
        delete_settings_id = 7011,
    };

    qel_dialogfilecache(wxWindow* parent, const wxString& title);

    // The path field, the folder button and the tree follow the selected mode.
    void on_cache_mode();
    // Deletes the chunk files of the selected tree items (see cache_folder_cleaner.h).
    void on_delete_cache_files();
    // Removes the stored settings of the selected files.
    void on_delete_file_settings();
    // (Re)fills the per-file list from the store, after writing the store to its file.
    void fill_file_settings();
    // (Re)fills the cache tree from the absolute cache folder.
    void fill_cache_tree();
    // After "OK": the typed folder as "abspath" (absolute mode, with a trailing separator) or
    // "relpath" (relative mode); an empty field stores nothing.
    void store_path_text();

    wxRadioBox* cache_mode = nullptr;
    wxTextCtrl* path = nullptr;
    wxButton* choose_folder = nullptr;
    wxTreeCtrl* tree = nullptr;
    wxButton* delete_files = nullptr;
    wxListCtrl* file_settings = nullptr;
    wxButton* delete_settings = nullptr;

private:
    void on_choose_folder();
};
