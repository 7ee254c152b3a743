/*
 * Moves the settings of one capture device between the configuration, a dialog and the device
 * itself. show_choice fills the fixed controls and, for a device that is found, adds a row for
 * each setting the device offers; chosen reads everything back after the modal run, and
 * store_livedevice_choice writes it to the configuration and the device. device_controls and
 * control_rows grow in step, and the ids and values of a choice keep that order, so index k means
 * the same setting on the whole path. edit_open_device runs this path from end to end for a device
 * that is already open.
 */
#include "media/qel_dialog_livedevice_settings.h"

#include "media/qel_livecapture.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

qel_dialog_livedevice_settings::qel_dialog_livedevice_settings(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Live Devices"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog")
{
    // Room for long device names: the label starts with a placeholder of 42 characters.
    name_label = new wxStaticText(this, wxID_ANY, wxString('M', 42));
    // The state words stay untranslated: they are compared as they are.
    const wxString states[] = {"known", "unknown", "fail"};
    // "fail" is in the list so that show_choice can select it for a device whose test failed;
    // on_state_choice keeps the operator from picking it.
    state_choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, states);
    state_choice->SetSelection(0);
    wxStaticText* width_label = new wxStaticText(this, wxID_ANY, _("Capture Width"));
    width_spin = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000, 0);
    wxStaticText* height_label = new wxStaticText(this, wxID_ANY, _("Capture Height"));
    height_spin = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000, 0);
    wxStaticText* rate_label = new wxStaticText(this, wxID_ANY, _("Capture Frames per Second"));
    rate_spin = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 1000, 1);
    wxStaticText* deinterlace_label = new wxStaticText(this, wxID_ANY, _("Deinterlace"));
    deinterlace_check = new wxCheckBox(this, wxID_ANY, wxEmptyString);

    grid = new wxFlexGridSizer(2, 10, 10);
    grid->Add(name_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(state_choice, 0, wxEXPAND);
    grid->Add(width_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(width_spin, 0, wxEXPAND);
    grid->Add(height_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(height_spin, 0, wxEXPAND);
    grid->Add(rate_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(rate_spin, 0, wxEXPAND);
    grid->Add(deinterlace_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(deinterlace_check, 0, wxEXPAND);
    // Stays empty until set_device_controls fills it. As a grid of its own between the fixed rows
    // and the buttons, it can take any number of rows without moving the others.
    control_grid = new wxFlexGridSizer(2, 10, 10);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 10);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 10);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxALL | wxEXPAND, 10);
    column->Add(control_grid, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    column->Add(buttons, 0, wxALIGN_CENTER);
    SetSizerAndFit(column);
    Centre();
    // Cleared after the fit, so that the window was measured with the placeholder in it. Clearing
    // it earlier would size the window for an empty name.
    name_label->SetLabel(wxEmptyString);

    // Bound last, when state_choice exists and has its first selection, since the handler reads
    // that control.
    Bind(wxEVT_CHOICE, &qel_dialog_livedevice_settings::on_state_choice, this);
}

void qel_dialog_livedevice_settings::on_state_choice(wxCommandEvent& event)
{
    // Selecting from code sends no choice event, so this correction does not call the handler
    // again.
    if (state_choice->GetStringSelection() == "fail") {
        state_choice->SetStringSelection("unknown");
    }
    event.Skip();
}

// Appends to what is there: a second call would add its rows below the earlier ones, and
// device_control_values would then return the values of both calls in that order.
void qel_dialog_livedevice_settings::set_device_controls(const std::vector<platform::video_capture_control>& controls)
{
    // The buttons come after the new rows when the keyboard walks the dialog.
    wxWindow* ok = FindWindow(wxID_OK);
    for (const platform::video_capture_control& control : controls) {
        control_grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(control.name)), 0, wxALIGN_CENTER_VERTICAL);
        wxControl* row = nullptr;
        switch (control.kind) {
        case platform::video_capture_control::boolean_control: {
            wxCheckBox* check = new wxCheckBox(this, wxID_ANY, wxEmptyString);
            check->SetValue(control.value != 0);
            row = check;
            break;
        }
        case platform::video_capture_control::menu_control: {
            wxChoice* choice = new wxChoice(this, wxID_ANY);
            for (size_t k = 0; k < control.entries.size(); ++k) {
                const std::string& entry = control.entries[k];
                // An entry without a name shows its number instead of being left out, since a
                // missing row would shift the ones after it. With a minimum of 2, the unnamed
                // entry at k = 3 reads "5".
                choice->Append(entry.empty() ? wxString::Format("%d", control.minimum + static_cast<int>(k))
                                             : wxString::FromUTF8(entry));
            }
            // Rows count from 0 and values from the minimum: value 5 with a minimum of 2 selects
            // row 3. device_control_values does the reverse.
            choice->SetSelection(control.value - control.minimum);
            row = choice;
            break;
        }
        default:
            row = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                 control.minimum, control.maximum, control.value);
            break;
        }
        // Windows made later come later in the tab order, so without this step the keyboard would
        // reach the buttons before the new rows.
        if (ok) {
            row->MoveBeforeInTabOrder(ok);
        }
        control_grid->Add(row, 0, wxEXPAND);
        // Both lists get one element per control, in the same pass. device_control_values pairs
        // them by index and depends on that.
        device_controls.push_back(control);
        control_rows.push_back(row);
    }
    // The new rows need more height than the constructor's fit gave; centring follows because it
    // depends on the new size.
    Fit();
    Centre();
}

// The class of each row's window decides how its value is read. The value the device reported is
// the starting point, so a choice with nothing selected hands that one back.
std::vector<int32_t> qel_dialog_livedevice_settings::device_control_values() const
{
    std::vector<int32_t> values;
    for (size_t k = 0; k < control_rows.size(); ++k) {
        const platform::video_capture_control& control = device_controls[k];
        int32_t value = control.value;
        if (auto* check = dynamic_cast<wxCheckBox*>(control_rows[k])) {
            value = check->GetValue() ? 1 : 0;
        } else if (auto* choice = dynamic_cast<wxChoice*>(control_rows[k])) {
            if (choice->GetSelection() != wxNOT_FOUND) {
                // Row 3 of a menu with a minimum of 2 gives the value 5.
                value = control.minimum + choice->GetSelection();
            }
        } else if (auto* spin = dynamic_cast<wxSpinCtrl*>(control_rows[k])) {
            value = spin->GetValue();
        }
        // Keeps the result inside the range the device named: 25 for a range of 10 to 20 becomes
        // 20. std::clamp requires that the minimum is not above the maximum.
        values.push_back(std::clamp(value, control.minimum, control.maximum));
    }
    return values;
}

void qel_dialog_livedevice_settings::show_choice(const std::string& name, const qel_livedevice_choice& shown)
{
    name_label->SetLabel(wxString::FromUTF8(name));
    state_choice->SetStringSelection(wxString::FromUTF8(shown.state));
    width_spin->SetValue(shown.width);
    height_spin->SetValue(shown.height);
    rate_spin->SetValue(shown.fps);
    deinterlace_check->SetValue(shown.deinterlace);
    platform::video_capture_device_info device;
    // A device that is not found gets no rows of its own. chosen() then returns empty id and value
    // lists, and store_livedevice_choice writes the configuration without addressing the device.
    if (qel_livecapture::find_device(name, device)) {
        set_device_controls(platform::current_video_capture_backend().controls(device));
    }
}

qel_livedevice_choice qel_dialog_livedevice_settings::chosen() const
{
    qel_livedevice_choice choice;
    choice.state = state_choice->GetStringSelection().utf8_string();
    choice.width = width_spin->GetValue();
    choice.height = height_spin->GetValue();
    choice.fps = rate_spin->GetValue();
    choice.deinterlace = deinterlace_check->GetValue();
    // The ids are taken in the order of device_controls, the order in which device_control_values
    // lists the values.
    for (const platform::video_capture_control& control : device_controls) {
        choice.control_ids.push_back(control.id);
    }
    choice.control_values = device_control_values();
    return choice;
}

// The chosen state is not written here. It stays with the caller; the media dialog keeps it in its
// list until its own settings are written.
void store_livedevice_choice(const std::string& name, const qel_livedevice_choice& chosen)
{
    // The key must be formed as in edit_open_device and in the media dialog's device_path, or the
    // values stored here would not be found again.
    const wxString path = "/media/live/" + make_config_key(wxString::FromUTF8(name));
    {
        // The reference to the configuration ends with this block, before the device is looked up
        // and addressed.
        singleton_ref<qel_config> config;
        config->set_int(path, "size_w", chosen.width);
        config->set_int(path, "size_h", chosen.height);
        config->set_int(path, "fps", chosen.fps);
        config->set_bool(path, "use_deinterlace", chosen.deinterlace);
    }
    platform::video_capture_device_info device;
    if (chosen.control_ids.empty() || !qel_livecapture::find_device(name, device)) {
        return;
    }
    // Stops at the shorter of the two lists, so an id without a value is not sent. A refused
    // setting is logged and the loop goes on with the next one.
    for (size_t k = 0; k < chosen.control_ids.size() && k < chosen.control_values.size(); ++k) {
        std::string error;
        if (!platform::current_video_capture_backend().set_control(device, chosen.control_ids[k],
                                                                    chosen.control_values[k], error)) {
            log_printf("qel_dialog_livedevice_settings - %s: %s", name.c_str(), error.c_str());
        }
    }
}

void qel_dialog_livedevice_settings::edit_open_device(wxWindow* parent, const std::string& name)
{
    // Lives until the function returns, so it spans the modal run as well as the storing
    // afterwards.
    qel_frameloop_suspender suspend;
    qel_livedevice_choice shown;
    shown.state = "known";
    {
        const wxString path = "/media/live/" + make_config_key(wxString::FromUTF8(name));
        singleton_ref<qel_config> config;
        // The defaults match those of the media dialog's device list, so a device with nothing
        // stored shows 320 x 240 at 25 in both places.
        shown.width = config->get_int(path, "size_w", 320);
        shown.height = config->get_int(path, "size_h", 240);
        shown.fps = config->get_int(path, "fps", 25);
        shown.deinterlace = config->get_bool(path, "use_deinterlace", false);
    }
    qel_dialog_livedevice_settings dialog(parent, wxEmptyString);
    dialog.show_choice(name, shown);
    // The device is open: its state is not chosen here.
    dialog.state_choice->Disable();
    // Any other result leaves the configuration and the device as they were.
    if (dialog.ShowModal() == wxID_OK) {
        store_livedevice_choice(name, dialog.chosen());
    }
}
