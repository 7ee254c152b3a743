#include "dialogs/dialog_layout.h"

#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

// Room a list gives a cell's text besides the text itself (its margins on both sides).
constexpr int list_cell_margin = 16;

}  // namespace

void fit_label(wxStaticText* label, const wxSize& at_least)
{
    int width = 0;
    int height = 0;
    // The text's lines, in the label's own font (blank lines take a line's height too).
    const wxFont font = label->GetFont();
    int line_height = 0;
    label->GetTextExtent("Xg", nullptr, &line_height, nullptr, nullptr, &font);
    for (const wxString& line : wxSplit(label->GetLabel(), '\n', '\0')) {
        int line_width = 0;
        label->GetTextExtent(line, &line_width, nullptr, nullptr, nullptr, &font);
        width = std::max(width, line_width);
        height += line_height;
    }
    // One pixel more than the text measures: the toolkit rounds a label's size up.
    label->SetMinSize(wxSize(std::max(width + 1, at_least.x), std::max(height, at_least.y)));
}

void fit_list_column(wxListCtrl* list, int column, int minimum)
{
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, heading);
    int widest = list->GetTextExtent(heading.GetText()).x;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        widest = std::max(widest, list->GetTextExtent(list->GetItemText(row, column)).x);
    }
    list->SetColumnWidth(column, std::max(minimum, widest + list_cell_margin));
}

void size_to_content(wxWindow* window, const wxSize& client)
{
    wxSizer* sizer = window->GetSizer();
    if (!sizer) {
        window->SetClientSize(client);
        return;
    }
    const wxSize content = sizer->GetMinSize();
    wxSize wanted(std::max(client.x, content.x), std::max(client.y, content.y));
    // The size asked for stays within the display; what the content needs does not give way.
    const int display = wxDisplay::GetFromWindow(window);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxSize frame = window->GetSize() - window->GetClientSize();
    wanted.x = std::min(wanted.x, std::max(content.x, area.width - frame.x));
    wanted.y = std::min(wanted.y, std::max(content.y, area.height - frame.y));
    // (Setting the size a window already has would make the toolkit forget it when it shows.)
    if (window->GetClientSize() != wanted) {
        window->SetClientSize(wanted);
    }
    window->Layout();
}
