/*
 * Lays out a modal dialog, keeps its controls enabled to match the chosen source, and loads a text
 * file into both a vector of lines and an edit box. The wizard type radio box is the single state
 * that decides the source; is_text_source reads it afresh each time. A text file arrives by the
 * file dialog or by a drop, and both routes meet in read_text_file, the one place that writes the
 * vector. Text typed into the box changes the box alone, so get_lines gives the lines of the last
 * file read.
 */
#include "dialogs/qel_dialog_preload2playlist.h"

#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_filedroptarget.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textfile.h>

namespace {

// The dialog binds its handlers by these ids. The fade mode is a radio box too, and without an id
// of its own for the wizard type its clicks would also run on_wizard_type.
enum wizard_control_id { wizard_type_id = 6999, wizard_choose_file_id = 7001 };

}  // namespace

qel_dialog_preload2playlist::qel_dialog_preload2playlist(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Playlist Creation Wizard"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE)
{
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, _("Create Playlist from Preloads or from Textfile"));
    wxWindow* box = frame->GetStaticBox();
    auto* type_label = new wxStaticText(box, wxID_ANY, _("Wizard type"));
    const wxString types[] = {_("Preload to Playlist"), _("Text to Playlist")};
    wizard_type = new wxRadioBox(box, wizard_type_id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 2, types, 1,
                                 wxRA_SPECIFY_COLS);
    // The text is a filler: on_wizard_type puts the real label in before the constructor ends.
    source_label = new wxStaticText(box, wxID_ANY, "XXXXXXX");
    text_box = new wxTextCtrl(box, wxID_ANY,
                              _("Drop .txt file here. Every line will be on slide.\nUse Semicolon ';' for multiline - slides."),
                              wxDefaultPosition, wxSize(200, 80), wxTE_MULTILINE | wxHSCROLL, wxDefaultValidator, "text");
    text_box->SetToolTip(_("Drop text file here. One slide per line.\nMore text settings in 'media'"));
    choose_button = new wxButton(box, wizard_choose_file_id, "...");
    auto* clear_label = new wxStaticText(box, wxID_ANY, _("Clear Playlist"));
    clear_playlist = new wxCheckBox(box, wxID_ANY, wxEmptyString);
    clear_playlist->SetValue(true);
    // The string serves as both the shown text and, through wxAtoi, the initial number, so it has
    // to be a plain decimal inside low..high.
    const auto spin = [box](const wxString& value, int low, int high) {
        return new wxSpinCtrl(box, wxID_ANY, value, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, low, high,
                              wxAtoi(value));
    };
    auto* column_label = new wxStaticText(box, wxID_ANY, _("Playlist column"));
    playlist_column = spin("1", 0, 100);
    auto* start_label = new wxStaticText(box, wxID_ANY, _("Start at preload"));
    start_at_preload = spin("1", 1, 20);
    auto* amount_label = new wxStaticText(box, wxID_ANY, _("Amount"));
    amount = spin("20", 0, 20);
    auto* fade_in_label = new wxStaticText(box, wxID_ANY, _("Fade In Time in Milliseconds"));
    fade_in = spin("1000", 0, 1000000);
    auto* fade_out_label = new wxStaticText(box, wxID_ANY, _("Fade Out Time in Milliseconds"));
    fade_out = spin("1000", 0, 1000000);
    auto* loop_label = new wxStaticText(box, wxID_ANY, _("Loop Mode"));
    const wxString loops[] = {"onestop", "loop"};
    loop_mode = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, loops);
    loop_mode->SetSelection(0);
    const wxString fades[] = {_("No Fade"), _("Auto Crossfade"), _("Manual Crossfade"),
                              _("Manual Crossfade, End loop")};
    fade_mode = new wxRadioBox(box, wxID_ANY, _("Fade Mode"), wxDefaultPosition, wxDefaultSize, 4, fades, 1,
                               wxRA_SPECIFY_COLS);
    // Selections count from 0, so 2 is "Manual Crossfade".
    fade_mode->SetSelection(2);
    auto* create = new wxButton(this, wxID_OK, _("Create"));
    create->SetDefault();
    auto* cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));

    // Cells fill left to right in pairs, so each control needs a label or a spacer beside it; a
    // single missing Add would shift everything after it. Eleven of the twelve rows are used, 22
    // of 24 cells, and a thirteenth row would need a larger count here.
    auto* grid = new wxFlexGridSizer(12, 2, 5, 5);
    const auto label_row = [grid](wxWindow* label, wxWindow* control) {
        grid->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        grid->Add(control, 0, wxEXPAND);
    };
    grid->Add(type_label, 0, wxALL, 2);
    grid->Add(wizard_type, 0, wxEXPAND);
    grid->Add(source_label, 0, wxALL, 2);
    grid->Add(text_box, 0, wxEXPAND | wxFIXED_MINSIZE);
    grid->Add(10, 10);
    grid->Add(choose_button, 0);
    grid->Add(clear_label, 0, wxALL, 2);
    grid->Add(clear_playlist, 0, wxALIGN_RIGHT);
    label_row(column_label, playlist_column);
    label_row(start_label, start_at_preload);
    label_row(amount_label, amount);
    label_row(fade_in_label, fade_in);
    label_row(fade_out_label, fade_out);
    label_row(loop_label, loop_mode);
    grid->Add(fade_mode, 0, wxALL, 2);
    grid->Add(300, 20);
    frame->Add(grid, 1, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(create, 0, wxALL, 2);
    buttons->Add(cancel, 0, wxALL, 2);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(frame, 1, wxEXPAND);
    top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
    SetSizerAndFit(top);
    CentreOnParent();

    // SetDropTarget hands the object to the text box, which deletes it; the member stays as a
    // plain pointer from which on_text_file_dropped reads the file names, and must not be deleted
    // here.
    drop_target = new qel_filedroptarget(this);
    text_box->SetDropTarget(drop_target);
    Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) { on_wizard_type(); }, wizard_type_id);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_choose_text_file(); }, wizard_choose_file_id);
    Bind(qel_files_dropped, [this](wxCommandEvent&) { on_text_file_dropped(); });
    // Runs last because it touches controls made above. wxWidgets sends no event when a selection
    // is set from code, so whoever sets wizard_type by hand has to call this as well.
    on_wizard_type();
}

qel_dialog_preload2playlist::~qel_dialog_preload2playlist() = default;

bool qel_dialog_preload2playlist::is_text_source() const
{
    // Index 0 is "Preload to Playlist"; anything else counts as text.
    return wizard_type->GetSelection() != 0;
}

void qel_dialog_preload2playlist::on_wizard_type()
{
    const bool text = is_text_source();
    text_box->Enable(text);
    choose_button->Enable(text);
    start_at_preload->Enable(!text);
    amount->Enable(!text);
    source_label->SetLabel(text ? _("Create Playlist from Textfile") : _("Create Playlist from Preload"));
}

void qel_dialog_preload2playlist::on_choose_text_file()
{
    // Without wxFD_FILE_MUST_EXIST a typed name may lead nowhere; the size test in read_text_file
    // turns such a path away.
    wxFileDialog dialog(this, _("Load txt file"), wxEmptyString, wxEmptyString, "*.txt", wxFD_OPEN,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) {
        read_text_file(dialog.GetPath());
    }
}

void qel_dialog_preload2playlist::on_text_file_dropped()
{
    // Further files of the same drop are ignored, and an empty drop leaves the present text alone.
    const wxArrayString names = drop_target->files;
    if (!names.empty()) {
        read_text_file(names[0]);
    }
}

bool qel_dialog_preload2playlist::read_text_file(const wxString& path)
{
    // The size is asked before opening because wxTextFile loads the whole file into memory. A file
    // of exactly 16777216 bytes is still read, one byte more is refused.
    const wxULongLong size = wxFileName::GetSize(path);
    if (size == wxInvalidSize || size.GetValue() > static_cast<unsigned long long>(text_file_limit)) {
        log_printf("qel_dialog_preload2playlist::read_text_file - %s is not read: missing or larger than %lld bytes",
                   path.utf8_str().data(), text_file_limit);
        return false;
    }
    wxTextFile file;
    if (!file.Open(path)) {
        return false;
    }
    // The old content goes only after the new file has opened, so a failed load keeps the earlier
    // lines and text.
    lines.clear();
    text_box->Clear();
    // The shown text ends each line with a newline, the last one too: a file holding "a" and "b"
    // gives two entries in the vector and "a\nb\n" in the box. Semicolons pass through unchanged
    // in both.
    wxString shown;
    for (size_t i = 0; i < file.GetLineCount(); ++i) {
        lines.push_back(file.GetLine(i));
        shown += file.GetLine(i) + "\n";
    }
    text_box->SetValue(shown);
    return true;
}

int qel_dialog_preload2playlist::ShowModal()
{
    // The local object's lifetime is the suspension: it is made before the modal loop starts and
    // destroyed after the result is known, on every way out.
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}
