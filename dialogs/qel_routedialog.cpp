/*
 * Edits a route's formula as free text or through two sliders for its linear form. Typing,
 * choosing a list entry and moving a slider all lead to check_syntax, which hands the text to the
 * route and shows the outcome in the status field. The setting for checking while typing lives in
 * the configuration, where the check box writes it and check_syntax reads it anew each time. The
 * list is filled from the configuration at construction and written back, with the current text
 * added, by the favourites button.
 */
#include "dialogs/qel_routedialog.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "widgets/qel_route.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <charconv>
#include <regex>

namespace {

// Offered only while no favourite is stored. The whole string goes into the expression box, the
// note after the slashes included.
const char* const presets[] = {
    "1.0 * x                         // the simplest - just pass",
    "1.0 - x                         // the negative",
};

bool update_while_typing_setting()
{
    singleton_ref<qel_config> config;
    return config->get_int("/routeediting/", "updatewhiletyping", 1) != 0;
}

}  // namespace

qel_routedialog::qel_routedialog(wxWindow* parent, const wxString& title, qel_route* route, const wxString& formula)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      route(route)
{
    auto* intro = new wxStaticText(this, wxID_ANY,
                                   _("You can enter an expression here.\nEither you choose an expression from the "
                                     "list OR you type your own.\n\nAll incoming values have the range [0..1] and "
                                     "all \noutgoing Values should have the same range."));
    auto* separator = new wxStaticLine(this, wxID_ANY);
    auto* base_label = new wxStaticText(this, wxID_ANY, _("Base"));
    auto* range_label = new wxStaticText(this, wxID_ANY, _("Range"));
    base_slider = new wxSlider(this, wxID_ANY, 500, 0, 1000);
    range_slider = new wxSlider(this, wxID_ANY, 500, 0, 1000);
    expression = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                wxCB_DROPDOWN);
    update_while_typing = new wxCheckBox(this, wxID_ANY, _("update while typing"));
    status = new wxTextCtrl(this, wxID_ANY, _("Syntax OK"), wxDefaultPosition, wxSize(254, 60),
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_CHARWRAP);
    status->SetMinSize(wxSize(254, 60));
    status->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    status->SetFont(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    auto* add = new wxButton(this, add_to_favourites_id, _("OK + add to favourites"));
    auto* cancel = new wxButton(this, wxID_CANCEL);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(intro, 0, wxALL | wxEXPAND, 5);
    top->Add(separator, 0, wxEXPAND);
    auto* grid = new wxFlexGridSizer(2, 2, 5, 5);
    grid->Add(base_label, 0, wxALL, 2);
    grid->Add(range_label, 0, wxALL, 2);
    grid->Add(base_slider);
    grid->Add(range_slider);
    top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(expression, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(update_while_typing, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    top->Add(row, 0, wxEXPAND);
    top->Add(status, 0, wxALL | wxEXPAND, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(add, 0, wxALL, 5);
    buttons->Add(cancel, 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizerAndFit(top);
    Centre(wxBOTH);

    update_while_typing->SetValue(update_while_typing_setting());
    // A local element takes the result, so the configuration reference can end before the list is
    // filled.
    TiXmlElement favourites("routeediting");
    {
        singleton_ref<qel_config> config;
        favourites = config->get_element("/routeediting/");
    }
    if (const TiXmlElement* first = favourites.FirstChildElement("favourite")) {
        for (const TiXmlElement* element = first; element; element = element->NextSiblingElement()) {
            const char* text = element->Attribute("expression");
            // A favourite without the attribute still gets its place in the list, as an empty
            // entry.
            expression->Append(wxString::FromUTF8(text ? text : ""));
        }
    } else {
        for (const char* preset : presets) {
            expression->Append(preset);
        }
    }
    // ChangeValue sends no text event, so putting in the start text does not touch the route.
    expression->ChangeValue(formula);
    int base = 500;
    int range = 500;
    // The sliders follow the formula here but do not rewrite it. For a text without a linear part
    // they stay in the middle, at 500.
    if (linear_parts(formula, base, range)) {
        base_slider->SetValue(base);
        range_slider->SetValue(range);
    }

    for (wxSlider* slider : {base_slider, range_slider}) {
        slider->Bind(wxEVT_SCROLL_TOP, &qel_routedialog::on_slider, this);
        slider->Bind(wxEVT_SCROLL_BOTTOM, &qel_routedialog::on_slider, this);
        slider->Bind(wxEVT_SCROLL_LINEUP, &qel_routedialog::on_slider, this);
        slider->Bind(wxEVT_SCROLL_LINEDOWN, &qel_routedialog::on_slider, this);
        slider->Bind(wxEVT_SCROLL_PAGEUP, &qel_routedialog::on_slider, this);
        slider->Bind(wxEVT_SCROLL_PAGEDOWN, &qel_routedialog::on_slider, this);
        // Sent while the thumb is dragged, so the formula follows the movement and not just its
        // end.
        slider->Bind(wxEVT_SCROLL_THUMBTRACK, &qel_routedialog::on_slider, this);
        slider->Bind(wxEVT_SCROLL_THUMBRELEASE, &qel_routedialog::on_slider, this);
        slider->Bind(wxEVT_SCROLL_CHANGED, &qel_routedialog::on_slider, this);
    }
    expression->Bind(wxEVT_TEXT, &qel_routedialog::on_text_changed, this);
    // Picking a list entry is treated like typing it.
    expression->Bind(wxEVT_COMBOBOX, &qel_routedialog::on_text_changed, this);
    update_while_typing->Bind(wxEVT_CHECKBOX, &qel_routedialog::on_update_while_typing, this);
    Bind(wxEVT_BUTTON, &qel_routedialog::on_add_to_favourites, this, add_to_favourites_id);
}

// Searches the text for the linear form and turns both numbers into slider positions: "0.250 +
// 0.500*x" gives 250 and 500. The form may stand anywhere in the text, but "*x" must be written
// without a blank between, so the preset "1.0 * x" is not recognised. The outputs are written only
// on success, which lets the caller preset its defaults.
bool qel_routedialog::linear_parts(const wxString& formula, int& base, int& range)
{
    // Static, so the pattern is compiled once and not at each call.
    static const std::regex linear("([-+]?[0-9]*\\.?[0-9]+) *[-+] *([-+]?[0-9]*\\.?[0-9]+) *\\*x",
                                   std::regex::extended);
    const std::string text = formula.utf8_string();
    std::smatch match;
    if (!std::regex_search(text, match, linear)) {
        return false;
    }
    // Read in the "C" form whatever the locale; a leading "+" is no part of a number for from_chars.
    auto number = [](std::string text, double& value) {
        if (!text.empty() && text[0] == '+') {
            text.erase(0, 1);
        }
        // The number counts only if it was read to its last character. A value too large for a
        // double is reported as an error and makes linear_parts return false.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        return result.ec == std::errc() && result.ptr == text.data() + text.size();
    };
    double b = 0.0;
    double r = 0.0;
    if (!number(match[1].str(), b) || !number(match[2].str(), r)) {
        return false;
    }
    // The inner clamp comes before the cast because converting a double outside the range of int
    // is undefined. The outer one holds the result on the slider: 2.5 becomes 2500 and then 1000,
    // while -0.2 becomes -200 and then 0.
    base = std::clamp(static_cast<int>(std::clamp(b * 1000.0, -1e6, 1e6)), 0, 1000);
    range = std::clamp(static_cast<int>(std::clamp(r * 1000.0, -1e6, 1e6)), 0, 1000);
    return true;
}

int qel_routedialog::ShowModal()
{
    // Lives on the stack for the whole modal run and ends when the dialog returns.
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

// Gives the text as it stands, whether or not it was checked or passed the check.
wxString qel_routedialog::get_formula() const
{
    return expression->GetValue();
}

// Builds the formula from both sliders, whichever one moved, and replaces whatever stood in the
// box. Positions 250 and 500 give "0.250 + 0.500*x", a form that linear_parts reads back.
void qel_routedialog::on_slider(wxScrollEvent&)
{
    const float base = static_cast<float>(base_slider->GetValue()) * 0.001f;
    const float range = static_cast<float>(range_slider->GetValue()) * 0.001f;
    // Formatted in the "C" form whatever the locale: the parser reads a point.
    auto fixed3 = [](float value) {
        // Slider values run from 0 to 1, so the text takes five characters, such as "0.250", and
        // fits the buffer easily.
        char text[32];
        const auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 3).ptr;
        return std::string(text, end);
    };
    expression->ChangeValue(wxString::FromUTF8(fixed3(base) + " + " + fixed3(range) + "*x"));
    // Called directly because ChangeValue raises no text event that would start the check.
    check_syntax();
}

void qel_routedialog::on_text_changed(wxCommandEvent&)
{
    check_syntax();
}

void qel_routedialog::on_update_while_typing(wxCommandEvent&)
{
    singleton_ref<qel_config> config;
    // check_syntax looks at the stored setting and not at the box, so the click takes effect
    // through this write. Switching it on does not check the present text; that waits for the next
    // change.
    config->set_int("/routeediting/", "updatewhiletyping", update_while_typing->GetValue() ? 1 : 0);
}

void qel_routedialog::on_add_to_favourites(wxCommandEvent&)
{
    TiXmlElement favourites("routeediting");
    auto add = [&favourites](const wxString& text) {
        TiXmlElement favourite("favourite");
        favourite.SetAttribute("expression", text.utf8_string());
        favourites.InsertEndChild(favourite);
    };
    // Takes over the list as shown. If it held the presets, they become stored favourites too and
    // so stay in the list next time.
    for (unsigned int i = 0; i < expression->GetCount(); ++i) {
        add(expression->GetString(i));
    }
    // The current text goes last and is stored without a syntax check.
    add(expression->GetValue());
    {
        singleton_ref<qel_config> config;
        config->set_children("/routeediting/", favourites);
    }
    EndModal(wxID_OK);
}

// Checking and applying are one step: set_function either takes the text or throws, and the
// error's message goes into the status field. When the check is switched off or there is no route,
// the status keeps its last message.
void qel_routedialog::check_syntax()
{
    // Without "update while typing" the text is neither checked nor handed to the route.
    if (!update_while_typing_setting() || !route) {
        return;
    }
    const wxString text = expression->GetValue();
    try {
        route->set_function(text.utf8_string());
        // Reached only when set_function did not throw.
        status->ChangeValue(_("Syntax Ok."));
    } catch (const qel_formula_error& error) {
        status->ChangeValue(wxString::FromUTF8(error.what()));
    }
}
