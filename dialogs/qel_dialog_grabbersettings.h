#pragma once
// The settings dialog of the network and matrix-server grabbers: their grab size (the pixel grid
// read back from the output) and their grab area (the rectangle of the output that is read, given
// by its corner with the smaller coordinates and its extent, as fractions of the output). The two
// dialogs differ only in title, initial texts and focus (qel_dialog_ipgrabber.h,
// qel_dialog_olmagrabber.h). There is no Cancel button; closing the window ends the dialog without
// OK. Neither reads nor writes settings. GUI thread only.

#include <wx/dialog.h>
#include <wx/string.h>

class wxButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

// A grabber's size and area as the grabber keeps them: a centre (its translation) and its two
// corner pivots relative to it.
struct grabber_area {
    int width = 0;
    int height = 0;
    double centre_x = 0.0;
    double centre_y = 0.0;
    double corner1_x = 0.0;
    double corner1_y = 0.0;
    double corner2_x = 0.0;
    double corner2_y = 0.0;
};

class qel_dialog_grabbersettings : public wxDialog {
public:
    // The texts the fields show for a grabber without a size.
    struct initial_texts {
        const char* width;
        const char* height;
        const char* x;
        const char* y;
        const char* extent_x;
        const char* extent_y;
    };

    // The whole text as a number with a decimal point; 0 when empty, not a number as a whole
    // (trailing characters included) or out of range.
    static double read_number_field(const wxString& text);

    // Puts a grabber that has a size (both sides above 0) into the fields: the size in the two
    // spin fields, which are disabled, the area as corner and extent with six decimals. A grabber
    // without a size leaves the initial texts.
    void show_area(const grabber_area& area);
    // The grabber's size and area after the dialog ended: with OK what the fields say, the area
    // centred on its rectangle; otherwise 256 x 256 pixels over the square (0.15, 0.15)..(0.35,
    // 0.35), whatever the grabber had before.
    grabber_area read_area(bool ok) const;
    // show_area, the modal dialog, read_area.
    grabber_area run(const grabber_area& current);

    // Keeps the frame loop still while the dialog is up.
    int ShowModal() override;

    wxSpinCtrl* width_field() const { return width; }
    wxSpinCtrl* height_field() const { return height; }
    wxTextCtrl* x_field() const { return x; }
    wxTextCtrl* y_field() const { return y; }
    wxTextCtrl* extent_x_field() const { return extent_x; }
    wxTextCtrl* extent_y_field() const { return extent_y; }
    wxButton* ok_button() const { return ok; }

protected:
    qel_dialog_grabbersettings(wxWindow* parent, const wxString& title, const initial_texts& texts);

private:
    wxSpinCtrl* width = nullptr;
    wxSpinCtrl* height = nullptr;
    wxTextCtrl* x = nullptr;
    wxTextCtrl* y = nullptr;
    wxTextCtrl* extent_x = nullptr;
    wxTextCtrl* extent_y = nullptr;
    wxButton* ok = nullptr;
};
