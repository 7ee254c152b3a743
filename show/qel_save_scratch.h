#pragma once
// The private folder one save of a packed show keeps its temporary files in ("orvella-save-XXXXXX"
// in the temporary folder), removed with the object. It also notes the temporary archive the save
// writes beside its target, so that a save that never finished (the program killed midway) leaves
// nothing behind after the next start: remove_leftovers removes the folders of such saves, the
// temporary archives they noted and the zip library's own temporaries beside those (named as the
// archive plus "." and six letters or digits), and nothing else. The folder is locked while its
// save runs, so a second program sharing the temporary folder never takes a running save for a
// leftover.

#include <string>
#include <vector>

class qel_save_scratch {
public:
    // Makes the folder under parent; path() is empty when it cannot be made.
    explicit qel_save_scratch(const std::string& parent);
    ~qel_save_scratch();
    qel_save_scratch(const qel_save_scratch&) = delete;
    qel_save_scratch& operator=(const qel_save_scratch&) = delete;

    const std::string& path() const { return folder; }

    // Notes the temporary file the save is about to fill beside its target.
    void note_temporary(const std::string& file);

    // Removes what unfinished saves left under parent (see above). Returns every file and folder
    // removed.
    static std::vector<std::string> remove_leftovers(const std::string& parent);

private:
    std::string folder;
    int lock_fd = -1;
};
