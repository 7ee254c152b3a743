/*
 * Converts between a grabber's centre with two corner pivots and the corner with extent that the
 * fields show. run() is the whole path: show_area fills the fields, the modal run lets them be
 * edited, and read_area parses them back or, without OK, returns fixed values. Numbers are written
 * and parsed independently of the locale, so text that show_area wrote can be read again, rounded
 * to six decimals.
 */
#include "dialogs/qel_dialog_grabbersettings.h"

#include "shell/frame_values.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <charconv>
#include <cmath>
#include <string>

namespace {

// std::to_chars writes a decimal point in every locale, the form that read_number_field expects.
// 0.1 becomes "0.100000".
wxString six_decimals(double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return wxString::FromUTF8(text, size_t(end.ptr - text));
}

}  // namespace

qel_dialog_grabbersettings::qel_dialog_grabbersettings(wxWindow* parent, const wxString& title,
                                                       const initial_texts& texts)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Grabber Size and Position"));
    wxWindow* box = group->GetStaticBox();
    auto* grid = new wxFlexGridSizer(6, 2, 5, 5);
    // The text also supplies the numeric start value, so it must begin with an integer; std::stoi
    // throws otherwise.
    auto spin = [box](const char* initial) {
        // The initial numbers of the spin fields are not translated.
        return new wxSpinCtrl(box, wxID_ANY, initial, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 4096,
                              std::stoi(initial));
    };
    auto text = [box](const char* initial) { return new wxTextCtrl(box, wxID_ANY, wxGetTranslation(initial)); };
    auto row = [&](const wxString& label, wxWindow* field) {
        grid->Add(new wxStaticText(box, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(field, 0, wxEXPAND);
    };
    width = spin(texts.width);
    height = spin(texts.height);
    x = text(texts.x);
    y = text(texts.y);
    extent_x = text(texts.extent_x);
    extent_y = text(texts.extent_y);
    row(_("Grab width in pixel"), width);
    row(_("Grab height in pixel"), height);
    row(_("Grab position x"), x);
    row(_("Grab position y"), y);
    row(_("Grab section x"), extent_x);
    row(_("Grab section y"), extent_y);
    ok = new wxButton(box, wxID_OK);
    group->Add(grid, 0, wxALL | wxALIGN_CENTER, 10);
    group->Add(ok, 0, wxALIGN_CENTER | wxBOTTOM, 5);
    SetSizerAndFit(group);
    Centre();
    // Without a Cancel button the close box must not count as OK.
    SetEscapeId(wxID_CANCEL);
}

// std::from_chars skips no leading blanks and takes only a point as the decimal sign. "0.25" gives
// 0.25, while "0,25" stops at the comma and therefore gives 0, as does " 0.25".
double qel_dialog_grabbersettings::read_number_field(const wxString& text)
{
    const std::string utf8 = text.ToStdString(wxConvUTF8);
    if (utf8.empty()) {
        return 0.0;
    }
    double value = 0.0;
    const char* end = utf8.data() + utf8.size();
    const auto parsed = std::from_chars(utf8.data(), end, value);
    // The finite test is needed because from_chars also accepts "inf" and "nan".
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value)) {
        return 0.0;
    }
    return value;
}

void qel_dialog_grabbersettings::show_area(const grabber_area& area)
{
    if (area.width <= 0 || area.height <= 0) {
        return;
    }
    width->SetValue(area.width);
    height->SetValue(area.height);
    // A disabled field still returns its value, so read_area gets the shown size back after OK.
    width->Disable();
    height->Disable();
    // The pivots are relative to the centre, so adding them gives the corner. Centre 0.225 with
    // pivots -0.125 and 0.125 shows position 0.100000 and extent 0.250000.
    x->ChangeValue(six_decimals(area.centre_x + area.corner1_x));
    y->ChangeValue(six_decimals(area.centre_y + area.corner1_y));
    extent_x->ChangeValue(six_decimals(area.corner2_x - area.corner1_x));
    extent_y->ChangeValue(six_decimals(area.corner2_y - area.corner1_y));
}

grabber_area qel_dialog_grabbersettings::read_area(bool confirmed) const
{
    grabber_area area;
    double half_w = 0.1;
    double half_h = 0.1;
    if (confirmed) {
        area.width = width->GetValue();
        area.height = height->GetValue();
        // Half the extent is the distance from the centre to each side. Position 0.1 with extent
        // 0.25 gives a half of 0.125 and a centre of 0.225, the reverse of show_area.
        half_w = read_number_field(extent_x->GetValue()) * 0.5;
        half_h = read_number_field(extent_y->GetValue()) * 0.5;
        area.centre_x = read_number_field(x->GetValue()) + half_w;
        area.centre_y = read_number_field(y->GetValue()) + half_h;
    } else {
        area.width = 256;
        area.height = 256;
        area.centre_x = 0.25;
        area.centre_y = 0.25;
    }
    // The pivots lie symmetrically around the centre in both cases, whatever pivots the grabber
    // had before.
    area.corner1_x = -half_w;
    area.corner1_y = -half_h;
    area.corner2_x = half_w;
    area.corner2_y = half_h;
    return area;
}

grabber_area qel_dialog_grabbersettings::run(const grabber_area& current)
{
    show_area(current);
    // The modal run is the argument, so it has ended before read_area looks at the fields.
    return read_area(ShowModal() == wxID_OK);
}

int qel_dialog_grabbersettings::ShowModal()
{
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}
