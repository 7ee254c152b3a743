#pragma once
// The show file dialog: the seven member paths of a show file (set, preload, playlist, keystone,
// MIDI, DMX and keyboard mappings), each typed or chosen with its own "..." file picker, written as
// a show file ("*.qelshowfile"). Nothing is validated: a path need not exist. GUI thread only.

#include <wx/dialog.h>

#include <array>
#include <string>

class wxTextCtrl;

class qel_dialogshowfile : public wxDialog {
public:
    static constexpr int member_count = 7;
    // The members in row order: set, preload, playlist, keystone, MIDI, DMX, keyboard.
    using member_paths = std::array<wxString, member_count>;

    // The title is always "Showfile Dialog" (translated); every field starts empty.
    qel_dialogshowfile(wxWindow* parent, const wxString& title);

    // Keeps the frame loop still while the dialog is up.
    int ShowModal() override;

    void set_paths(const member_paths& paths);
    member_paths get_paths() const;
    // Writes the show file of the fields to the path; false (logged) when it cannot be written.
    bool save_showfile(const wxString& path) const;

    // Writes a show file: root "qel_showfile" (attribute "qel_showfile" = "1918") holding
    // "showfilemembers" with the seven attributes in row order, no XML declaration; through a
    // temporary file, so a failed write leaves the file as it was.
    static bool write_showfile(const wxString& path, const member_paths& paths);
    // Reads the seven paths of a show file (missing elements or attributes give empty paths);
    // false when it cannot be read as XML.
    static bool read_showfile(const wxString& path, member_paths& paths);
    // The show file attribute of each row.
    static const char* const attributes[member_count];

    // "..." of a row: a file picker; OK with a path replaces the field's text.
    void choose_file(int row);

    // The path fields, for the openers and tests.
    std::array<wxTextCtrl*, member_count> fields{};
};
