// A window from which the pointer drags one file, as a file manager would: end-to-end tests press
// the pointer in it and release it over the program. Usage: e2e_drag_source <title> <file>.
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/wx.h>

namespace {

class drag_source_app : public wxApp {
public:
    bool OnInit() override
    {
        if (argc < 3) {
            return false;
        }
        const wxString title = argv[1];
        file = argv[2];
        auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(1500, 100), wxSize(200, 200));
        auto* panel = new wxPanel(frame);
        panel->Bind(wxEVT_LEFT_DOWN, [this, panel](wxMouseEvent&) {
            wxFileDataObject data;
            data.AddFile(file);
            wxDropSource source(data, panel);
            source.DoDragDrop(wxDrag_CopyOnly);
        });
        frame->Show();
        return true;
    }

private:
    wxString file;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(drag_source_app);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
