#pragma once
// The playlist wizard ("Playlist Creation Wizard"): fills one column of the playlist in one go,
// with cels that trigger a run of preload places ("Preload to Playlist") or with one text slide per
// line of a text file ("Text to Playlist"). The dialog only collects the choices and reads the
// text file; the playlist builds the cels.
//
// The text file: plain text read as lines (CR, LF or CR LF end a line), its encoding found from a
// byte-order mark (UTF-8, UTF-16, UTF-32; UTF-8 without one); every line, empty ones too, is one
// slide, and a ';' in a line is a line break within its slide. GUI thread only.

#include <wx/dialog.h>

#include <memory>
#include <vector>

class qel_filedroptarget;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxRadioBox;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

class qel_dialog_preload2playlist : public wxDialog {
public:
    // Files larger than this are not read.
    static constexpr long long text_file_limit = 16 * 1024 * 1024;

    // The title is the wizard's own.
    qel_dialog_preload2playlist(wxWindow* parent, const wxString& title);
    ~qel_dialog_preload2playlist() override;

    // The wizard type's enable rules: the text box and "..." for text, the two preload spins for
    // preloads; the source label names the source.
    void on_wizard_type();
    // The file dialog of "...".
    void on_choose_text_file();
    // A drop on the text box: the first file.
    void on_text_file_dropped();
    // The lines of the file into the lines and the text box; a file that cannot be read changes
    // nothing. Whether it was read.
    bool read_text_file(const wxString& path);

    // Keeps the frame loop still while the dialog is up.
    int ShowModal() override;

    bool is_text_source() const;
    const std::vector<wxString>& get_lines() const { return lines; }

    // The controls, for the opener and for tests that fill the dialog in place of the operator.
    wxRadioBox* wizard_type = nullptr;
    wxStaticText* source_label = nullptr;
    wxTextCtrl* text_box = nullptr;
    wxButton* choose_button = nullptr;
    wxCheckBox* clear_playlist = nullptr;
    wxSpinCtrl* playlist_column = nullptr;
    wxSpinCtrl* start_at_preload = nullptr;
    wxSpinCtrl* amount = nullptr;
    wxSpinCtrl* fade_in = nullptr;
    wxSpinCtrl* fade_out = nullptr;
    wxChoice* loop_mode = nullptr;
    wxRadioBox* fade_mode = nullptr;
    // Owned by the text box once installed.
    qel_filedroptarget* drop_target = nullptr;

private:
    std::vector<wxString> lines;
};
