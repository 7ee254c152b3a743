/*
 * Keeps a single script console window and passes typed lines to the script engine. Printing and
 * showing both go through ensure_instance, which creates the window on demand; Enter goes from
 * on_key_down to run_caret_line and on to the runner behind the seam, whose output comes back
 * through print. A file-wide pointer, cleared by the destructor, tracks the one window.
 */
#include "dialogs/qel_jsconsole.h"

#include "shell/log.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

qel_seam<qel_console_line_runner> console_line_runner_seam("script console line runner");

namespace {
qel_jsconsole* console = nullptr;
}  // namespace

qel_jsconsole::qel_jsconsole(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Javascript Console"), wxDefaultPosition, wxSize(500, 300),
               wxDEFAULT_DIALOG_STYLE, "dialog")
{
    output = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    auto* close = new wxButton(this, wxID_OK, _("Close"));
    auto* clear = new wxButton(this, wxID_ANY, _("Clear"));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(close, 0, wxALL, 2);
    buttons->Add(clear, 0, wxALL, 2);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(output, 1, wxEXPAND | wxALL, 2);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(column);
    Layout();

    clear->Bind(wxEVT_BUTTON, &qel_jsconsole::on_clear, this);
    output->Bind(wxEVT_KEY_DOWN, &qel_jsconsole::on_key_down, this);
}

qel_jsconsole::~qel_jsconsole()
{
    // Without this reset ensure_instance would hand out a dangling pointer after the parent
    // destroyed the window, instead of making a new console.
    if (console == this) {
        console = nullptr;
    }
}

qel_jsconsole* qel_jsconsole::existing_instance()
{
    return console;
}

qel_jsconsole* qel_jsconsole::ensure_instance()
{
    if (console) {
        return console;
    }
    if (!wxTheApp || !wxTheApp->IsGUI()) {
        return nullptr;
    }
    console = new qel_jsconsole(wxTheApp->GetTopWindow());
    return console;
}

void qel_jsconsole::print(const wxString& text)
{
    qel_jsconsole* window = ensure_instance();
    if (!window) {
        // One line end at most is dropped before logging: a text ending in two keeps the first.
        wxString line = text;
        if (line.EndsWith("\n")) {
            line.RemoveLast();
        }
        log_string("qel_jsconsole::print - " + line);
        return;
    }
    window->append_text(text);
}

void qel_jsconsole::show_console()
{
    if (qel_jsconsole* window = ensure_instance()) {
        // In front of the main window, also when it was shown and lay behind it.
        window->Show();
        window->Raise();
    }
}

void qel_jsconsole::append_text(const wxString& text)
{
    output->AppendText(text);
}

wxString qel_jsconsole::contents() const
{
    return output->GetValue();
}

void qel_jsconsole::on_clear(wxCommandEvent&)
{
    output->Clear();
}

void qel_jsconsole::on_key_down(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Only a bare Enter runs a line, and it is not skipped, so the field adds no line break of its
    // own. Shift+Enter, like other keys, is skipped on to the field.
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.GetModifiers() != wxMOD_NONE) {
        event.Skip();
        return;
    }
    run_caret_line();
}

void qel_jsconsole::run_caret_line()
{
    long column = 0;
    long row = 0;
    // When the caret position cannot be converted, the last line is run; rows count from 0, hence
    // the minus one.
    if (!output->PositionToXY(output->GetInsertionPoint(), &column, &row)) {
        row = output->GetNumberOfLines() - 1;
    }
    const std::string line(output->GetLineText(row).utf8_str());
    // What the line prints starts on a line of its own, after everything in the field.
    output->SetInsertionPointEnd();
    if (!output->IsEmpty() && !output->GetValue().EndsWith("\n")) {
        output->AppendText("\n");
    }
    // A blank line runs nothing, but by now the caret is at the end and a line break may have been
    // added.
    if (line.find_first_not_of(" \t") == std::string::npos) {
        return;
    }
    if (qel_console_line_runner* runner = console_line_runner_seam.get()) {
        runner->run_console_line(line);
    } else {
        append_text(_("Scripts cannot run: the script engine is not available.") + "\n");
    }
    output->SetInsertionPointEnd();
}
