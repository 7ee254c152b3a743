#pragma once
// The "Expression Editor" of a route: the route's formula in an editable combo box whose list holds
// two presets or the operator's favourites ("favourite" elements under "/routeediting/"), two
// sliders that write a linear formula (base + range*x), and a status line with the result of the
// syntax check. "update while typing" ("/routeediting/" "updatewhiletyping", written at each click)
// decides whether each change of the text is checked at all; a text that passes is then put into
// force on the route at once, one that fails leaves the route's formula as it was and shows the
// parser's message. Without it the route is not touched during the run. "OK + add to favourites"
// stores the list plus the current text as the favourites and ends like OK. The opener places the
// dialog, runs it and, after OK, reads its position and the formula. GUI thread only.

#include <wx/dialog.h>

class qel_route;
class wxCheckBox;
class wxComboBox;
class wxScrollEvent;
class wxSlider;
class wxTextCtrl;

class qel_routedialog : public wxDialog {
public:
    enum { add_to_favourites_id = 7001 };

    // The route (may be null: then nothing is checked) must outlive the dialog; formula is the text
    // the box starts with.
    qel_routedialog(wxWindow* parent, const wxString& title, qel_route* route, const wxString& formula);

    int ShowModal() override;

    // The text of the expression box.
    wxString get_formula() const;

    // Base and range of a linear formula "b + r*x" found anywhere in the text, in thousandths held
    // within 0..1000; false when the text has no such part.
    static bool linear_parts(const wxString& formula, int& base, int& range);

    // The handlers, public for tests that act in place of the operator.
    void on_slider(wxScrollEvent& event);
    void on_text_changed(wxCommandEvent& event);
    void on_update_while_typing(wxCommandEvent& event);
    void on_add_to_favourites(wxCommandEvent& event);

    wxSlider* base_slider = nullptr;
    wxSlider* range_slider = nullptr;
    wxComboBox* expression = nullptr;
    wxCheckBox* update_while_typing = nullptr;
    wxTextCtrl* status = nullptr;

private:
    void check_syntax();

    qel_route* route = nullptr;
};
