#pragma once
// Layout helpers for the program's dialogs, so that each label and control shows whole at the
// toolkit's font, whatever sizes the dialogs were first drawn up with. GUI thread only.

#include <wx/gdicmn.h>

class wxListCtrl;
class wxStaticText;
class wxWindow;

// A label whose font or text was set after it was made: its minimum size becomes what its text
// (every line) needs in its own font, but not less than at_least. The toolkit may take the font
// into account only later; this makes the next layout show the label whole all the same.
void fit_label(wxStaticText* label, const wxSize& at_least = wxSize(0, 0));

// A column of a report list as wide as its heading and its cells need, and at least minimum.
void fit_list_column(wxListCtrl* list, int column, int minimum = 0);

// A window laid out by its sizer gets the given client size (within the display it is on), or more
// where its content needs more.
void size_to_content(wxWindow* window, const wxSize& client);
