#include "dialogs/qel_jsconsole.h"

#include "shell/log.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {
qel_jsconsole* console = nullptr;
}  // namespace

qel_jsconsole::qel_jsconsole(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "Javascript Console", wxDefaultPosition, wxSize(500, 300))
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    output = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY);
    sizer->Add(output, 1, wxEXPAND);
    SetSizer(sizer);
}

qel_jsconsole::~qel_jsconsole()
{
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
    console->Show();
    return console;
}

void qel_jsconsole::print(const wxString& text)
{
    qel_jsconsole* window = ensure_instance();
    if (!window) {
        log_string("qel_jsconsole::print - " + text);
        return;
    }
    window->output->AppendText(text + "\n");
}

wxString qel_jsconsole::contents() const
{
    return output->GetValue();
}
