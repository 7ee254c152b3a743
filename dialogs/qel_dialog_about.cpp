/*
 * Builds a modal dialog with two pages of fixed text, hints and credits, above a row of buttons.
 * The constructor fetches both texts and wraps each in a notebook page through text_page, so the
 * content is settled once the dialog exists. Showing it suspends the frame loop until it closes.
 */
#include "dialogs/qel_dialog_about.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// The page is made as a child of the notebook, which AddPage requires. Nothing is deleted by hand:
// the notebook destroys its pages, and a page its label and sizer. The label is not wrapped, so
// line breaks must be in the text itself.
wxPanel* text_page(wxNotebook* notebook, const wxString& text)
{
    auto* page = new wxPanel(notebook);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(page, wxID_ANY, text), 0, wxALL | wxALIGN_LEFT, 5);
    page->SetSizer(sizer);
    return page;
}

}  // namespace

wxString qel_dialog_about::hints_text()
{
    // Declared outside the block so that the value outlives the configuration reference, which is
    // held just for this one read.
    wxString forum;
    {
        singleton_ref<qel_config> config;
        forum = config->get_string("/update/", "forum", "http://www.vantorell.net/forum");
    }
    return "Welcome to the settings area of Vantorell\n"
           "\n"
           "\n"
           "- Please check the forum at " + forum + " for help and news\n"
           "\n"
           "- Some settings need an application restart, marked (r)\n"
           "- Some settings have a performance impact, marked (p)\n"
           "- Some settings have need a lot of system RAM marked (m)\n"
           "- Some settings need a lot of GPU RAM, marked (gm)\n"
           "- Some settings may imply a security risk, marked (s) (opening network ports etc.)\n"
           "\n"
           "- Have fun!";
}

wxString qel_dialog_about::about_text()
{
    // The first piece has to be a wxString: two plain literals cannot be joined with +, and each
    // later + works on the string built so far.
    const wxString product = wxString("Vantorell") + " " + "Orvella" + " 4.2.18" + " BUILD " + "1918";
    return "\n\nYou are using Vantorell / Codename 'Nox Lenta' \n\n" + product +
           "\n\n"
           "(please refer to this version on any reports)\n"
           "\n"
           "This Software uses\n"
           "   - the ingenious wxWindows library\n"
           "   - the amazing ffmpeg library\n"
           "   - the JPEG Library\n"
           "   - the FreeImage open source image library (FIPL)\n"
           "   - the Crashreport library by its authors\n"
           "   - the fast Compression library by its authors\n"
           "   - the fast function evaluator by its authors\n"
           "   - the TinyXML library by its authors\n"
           "   - the OSC library by its authors\n"
           "   - the FBO library by its authors\n"
           "   - the Smartpointer library by its authors\n"
           "   - the gameswf library by its authors\n"
           "   - the tap library by its authors\n"
           "   - the Midi library by its authors\n"
           "\n"
           "Thank you very much for your great libraries and the great support you gave!";
}

// The second parameter has no name because it is ignored; whatever title a caller passes, the
// dialog shows its own.
qel_dialog_about::qel_dialog_about(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, "About Vantorell", wxDefaultPosition, wxSize(900, 600), wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    notebook = new wxNotebook(this, wxID_ANY);
    notebook->AddPage(text_page(notebook, hints_text()), "Hints");
    notebook->AddPage(text_page(notebook, about_text()), "About");
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives the notebook all the height that the button row, added with 0, leaves
    // over.
    top->Add(notebook, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    // The standard identifiers supply the labels and let the dialog close itself without handlers
    // here.
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizer(top);
    SetSize(900, 600);
    // Lays the children out at the size just set, before the dialog is first shown.
    Layout();
    // The default button answers Enter. The focus is set as well, so the keyboard starts on OK
    // rather than on the notebook.
    ok->SetDefault();
    ok->SetFocus();
}

int qel_dialog_about::ShowModal()
{
    // Lives until the modal loop has returned, so the suspension ends on every way out of the
    // dialog.
    qel_frameloop_suspender suspend;
    // The qualified name is needed; a plain ShowModal would call this override again without end.
    return wxDialog::ShowModal();
}
