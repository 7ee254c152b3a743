#pragma once
// A recording session: its date, title, storage path and text-recognition language, and the
// speakers with their titles, one of which is current and shown in the main window's status bar
// (fields 0 and 1 the speaker's name and title, 2 the session's title, 3 the language) while the
// window has one. The program holds one (singleton_ref<qel_revelosession>); the main menu loads and
// saves it as "*.rec" files and steps through its speakers.
//
// The file: root "ReveloSession" with "Date", "Title", "Filepath", "CurrentOcrLanguage", a child
// "color" ("r", "g", "b", "a") and one "Speaker" ("Name", "Title") per speaker. Loading puts the
// session itself (title, date) in front of the speakers as the first entry; saving leaves that
// entry out, so a file saved, loaded and saved again stays the same. Saving writes a temporary
// file and renames it into place; a file that does not load changes nothing.
//
// GUI thread only.

#include "shell/gl_state.h"
#include "shell/singleton.h"
#include "widgets/qel_filesaveable.h"

#include <cstdint>
#include <string>
#include <vector>

class qel_revelosession : public Singleton<qel_revelosession>, public qel_filesaveable {
public:
    qel_revelosession();
    ~qel_revelosession() override = default;

    // Date "9.7.2003", title "Revelo Recording Session", path ".", no speakers, language "deu",
    // the first entry current; the colour stays.
    void reset_defaults();
    // The current speaker's name and title, the session's title and language into the status bar.
    void show_status();
    void first_speaker();
    // One entry on (forward) or back, kept inside the list.
    void step_speaker(bool forward);

    using qel_filesaveable::save;
    bool save(const std::string& file_name) override;
    // False (and nothing changes) for a file that is no XML or has no root "ReveloSession".
    bool load(const std::string& file_name) override;

    // The texts of the status bar's four fields.
    std::vector<std::string> status_texts() const;

    std::string date;
    std::string title;
    std::string file_path;
    std::vector<std::string> speaker_titles;
    std::vector<std::string> speaker_names;
    std::string ocr_language;
    bool loaded = false;
    rgba_color color;
    int32_t current = 0;
    // Entry 0 is the session itself (title, date), put there by load and not written back.
    bool session_entry = false;
};
