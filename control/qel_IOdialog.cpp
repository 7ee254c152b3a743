/*
 * Builds the tabbed input/output settings dialog, moves values between its controls and the stored
 * configuration, and runs it modally. edit_io_settings drives the sequence: it asks for the
 * password, constructs the dialog, fills it, shows it, and on OK stores the values and has the OSC
 * object reopen its receiver. Tables of member pointers tie controls to configuration paths, keys
 * and defaults, and filling and storing walk the same tables, so a new row takes part in both. The
 * page builders must have created the controls before those tables are used. The audio page is the
 * exception to this path: it reads from the audio manager and acts on it directly, without waiting
 * for OK.
 */
#include "control/qel_IOdialog.h"

#include "control/qel_iobase.h"
#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iotimer.h"
#include "control/qel_iotuio.h"
#include "control/qel_iowii.h"
#include "control/qel_osc.h"
#include "dialogs/qel_messagebox.h"
#include "dialogs/qel_password_protector.h"
#include "media/qel_audiomanager.h"
#include "shell/key_receiver.h"
#include "shell/qel_config.h"
#include "shell/singleton.h"
#include "shell/window_helpers.h"
#include "widgets/remote_address_examples.h"

#include <portaudio.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// Left untranslated here and passed through _() when a box is made, because a constant at file
// scope is set up before the application has had a chance to load a language.
const char* const ip_tooltip = "Choose a range or type in your own. '255' defines subnets.";

// Makes an editable drop-down: without the read-only style the user can pick a suggestion or type
// an address. The list must hold at least one entry, since the first one is read as the initial
// text. Whatever the box shows may carry a remark after the address, which stored_address cuts off
// when the settings are saved.
wxComboBox* address_box(wxWindow* parent, const wxArrayString& suggestions)
{
    auto* box = new wxComboBox(parent, wxID_ANY, suggestions[0], wxDefaultPosition, wxDefaultSize, suggestions,
                               wxCB_DROPDOWN);
    box->SetSelection(0);
    box->SetToolTip(_(ip_tooltip));
    return box;
}

// The address has to come first in each entry, followed by a space, in translations as well.
// stored_address keeps what stands before the first space or slash, so the remark in brackets is
// for the user alone and does not reach the configuration.
wxArrayString host_suggestions()
{
    wxArrayString list;
    list.Add(_("10.0.0.2 (one machine on typical subnet )"));
    list.Add(_("192.168.0.10 (one machine on typical subnet )"));
    list.Add(_("192.168.0.255 (typical subnet)"));
    return list;
}

// Makes a spin control for the range low to high that starts at low and then takes the number in
// the shown text. For example, "7000" with the range 1024 to 65535 starts at 1024 and is then set
// to 7000. These are starting values; fill_from_settings replaces them before the dialog is shown.
wxSpinCtrl* spin(wxWindow* parent, const wxString& shown, int low, int high, int min_width)
{
    auto* control = new wxSpinCtrl(parent, wxID_ANY, shown, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, low,
                                   high, low);
    // An empty text leaves the control at low, as with the com port, which starts at 1.
    if (!shown.empty()) {
        control->SetValue(shown);
    }
    // At least the given width, and never narrower than the toolkit draws the field with its buttons.
    control->SetMinSize(wxSize(std::max(min_width, control->GetBestSize().x), -1));
    return control;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. build_events_page appends the names to the type box as they are, without _(), so the
// box shows the same strings in each language.
const std::vector<wxString>& qel_IOdialog::action_names()
{
    // Set up once, untranslated, as the mapping files' types are.
    static const std::vector<wxString> names = {"do nothing", "pass value", "pass opposite value",
                                                "go to", "go for and stop", "go for and loop",
                                                "go for and bounce", "go to jittering", "randomly move"};
    return names;
}

wxString qel_IOdialog::stored_address(const wxString& text)
{
    const size_t cut = text.find_first_of("/ ");
    return cut == wxString::npos ? text : text.substr(0, cut);
}

// Maps a position in the device choice to its device object. The cases must follow the order of
// the names that build_events_page puts into the choice; the remembered "lastopen" number counts
// in the same order, so a new device belongs at the end of both. Any other index, including the -1
// of an empty selection, gives a null pointer.
qel_iobase* qel_IOdialog::device_at(int index)
{
    switch (index) {
    case 0: return qel_iodmx::instance();
    case 1: return qel_iomidi::instance();
    case 2: return qel_iokeyboard::instance();
    case 3: return qel_iowii::instance();
    case 4: return qel_iotimer::instance();
    case 5: return qel_iotuio::instance();
    default: return nullptr;
    }
}

// Creates the pages first, because the later steps fill and read controls that the page builders
// store in members. The configured values are not loaded here: until fill_from_settings has run,
// most controls show the starting values of their builders. The caption is fixed, so the title
// argument has no effect.
qel_IOdialog::qel_IOdialog(wxWindow* parent, const wxString& /*title*/)
    : wxDialog(parent, wxID_ANY, _("Midi,Keyboard,DMX"), wxDefaultPosition, wxSize(965, 735),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog")
{
    notebook = new wxNotebook(this, wxID_ANY);
    notebook->SetMinSize(wxSize(850, 650));
    notebook->AddPage(build_events_page(notebook), _("DMX/MIDI/Keyboard Events"));
    notebook->AddPage(build_dmx_page(notebook), _("DMX/Artnet"));
    notebook->AddPage(build_osc_page(notebook), _("OSC"));
    notebook->AddPage(build_midi_page(notebook), _("MIDI/Generators"));
    notebook->AddPage(build_audio_page(notebook), _("Audio Devices"));
    notebook->AddPage(build_wii_page(notebook), _("Optimus/Wii"));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // With the standard identifiers wxWidgets closes the dialog by itself and makes ShowModal
    // return wxID_OK or wxID_CANCEL, which is what edit_io_settings tests.
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(notebook, 1, wxALL | wxEXPAND, 5);
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(column);
    Layout();
    SetSize(wxSize(965, 735));
    Centre();

    // Keys pressed on the dialog itself reach the keyboard device, so its events can be learned.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) { on_key(event, 1); });
    Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) { on_key(event, 0); });
    // Commits the event map before the notebook leaves the current page. The handler is bound
    // after the pages have been added, so building the notebook cannot trigger it while the
    // controls are incomplete. Skip lets the page change go ahead.
    notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& event) {
        commit_event_map();
        event.Skip();
    });

    // Runs after the layout, which has by then measured the audio choices with their long
    // placeholder entry; this call clears that entry.
    fill_audio_devices();

    // The event map: suggestions, then the remembered device.
    for (const char* column_name : {"Event", "Target"}) {
        line_list->AppendColumn(_(column_name), wxLIST_FORMAT_LEFT, 80);
    }
    int last = 0;
    {
        // The block ends the configuration reference before on_device_choice runs below.
        singleton_ref<qel_config> config;
        last = config->get_int("/io/dialogsettings/", "lastopen", 0);
    }
    // A stored number outside the list is ignored, and the choice stays on the first entry, which
    // build_events_page selected.
    if (last >= 0 && last < static_cast<int>(device_choice->GetCount())) {
        device_choice->SetSelection(last);
    }
    // Selecting an entry from code sends no choice event, so the handler is called directly to
    // bring the page into line with the selected device.
    on_device_choice(device_choice->GetSelection());
    // The device choice takes the keyboard first.
    device_choice->SetFocus();
}

// Passes a key press (1) or release (0) on to deliver_key after turning capital letter codes into
// small ones. wxWidgets reports letter keys in these events as capitals whether or not Shift is
// held, so the A key arrives as 65 and leaves as 97, the code of 'a'. Digits and function keys
// pass unchanged.
void qel_IOdialog::on_key(wxKeyEvent& event, int pressed)
{
    if (event.m_keyCode >= 'A' && event.m_keyCode <= 'Z') {
        event.m_keyCode += 32;
    }
    // Skip just marks the event for further handling once this method returns, so the order of
    // these two calls does not matter. Later handlers see the changed key code, since it was
    // altered in the event itself.
    event.Skip();
    deliver_key(event, pressed);
}

// Builds the event map page: the device choice and the list of lines on the left, and the editor
// for one line on the right. The controls that other methods need are kept in members, and the
// handlers are bound at the end, when the boxes they refer to exist and are filled.
wxWindow* qel_IOdialog::build_events_page(wxWindow* parent)
{
    auto* page = new wxPanel(parent);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);

    auto* events = new wxStaticBoxSizer(wxVERTICAL, page, _("Events"));
    wxWindow* box = events->GetStaticBox();
    wxArrayString devices;
    // The order of these names is the index that device_at takes.
    for (const char* name : {"DMX", "Midi", "Keyboard", "Wii", "Timer", "Tuio"}) {
        devices.Add(_(name));
    }
    device_choice = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, devices);
    device_choice->SetSelection(0);
    events->Add(device_choice, 0, wxALL | wxEXPAND, 5);
    line_list = new wxListCtrl(box, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL | wxSUNKEN_BORDER);
    line_list->SetMinSize(wxSize(400, 400));
    events->Add(line_list, 1, wxALL | wxEXPAND, 5);
    // Adds one centred row of buttons, given as pairs of label and action. The lambda captures box
    // by reference, and box is pointed at the settings group further down, so the rows have to be
    // made before that or the buttons would get the wrong parent.
    const auto button_row = [&](std::initializer_list<std::pair<const char*, std::function<void()>>> entries) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (const auto& [label, action] : entries) {
            auto* button = new wxButton(box, wxID_ANY, _(label));
            // The action is copied into the handler, because the list it comes from is gone once
            // the row has been made, while the handler lives as long as the button.
            button->Bind(wxEVT_BUTTON, [action](wxCommandEvent&) { action(); });
            row->Add(button, 0, wxALL, 2);
        }
        events->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    };
    // selected_row is read when the button is clicked and not when it is made, so the move applies
    // to the line selected at that moment.
    button_row({{"^", [this] { swap_lines(selected_row, selected_row - 1); }},
                {"v", [this] { swap_lines(selected_row, selected_row + 1); }}});
    button_row({{"+", [this] { on_add_line(); }}, {"-", [this] { on_delete_line(); }}});
    button_row({{"Load", [this] { on_load(); }}, {"Save", [this] { on_save(); }}});
    button_row({{"Save as HTML", [this] { export_html(); }}});
    columns->Add(events, 0, wxALL | wxEXPAND, 5);

    auto* settings = new wxStaticBoxSizer(wxVERTICAL, page, _("Event Settings"));
    box = settings->GetStaticBox();
    auto* event_row = new wxBoxSizer(wxHORIZONTAL);
    event_row->Add(new wxStaticText(box, wxID_ANY, _("Event")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    learn_button = new wxButton(box, wxID_ANY, "--/--");
    learn_button->SetMinSize(wxSize(100, -1));
    learn_button->SetToolTip(_("Press Button to Learn"));
    event_row->Add(learn_button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    event_text = new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE);
    event_row->Add(event_text, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    event_suggestions = new wxChoice(box, wxID_ANY);
    event_suggestions->SetToolTip(_("Event suggestions"));
    event_row->Add(event_suggestions, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    settings->Add(event_row, 0, wxALIGN_CENTER_HORIZONTAL);

    auto* action = new wxStaticBoxSizer(wxVERTICAL, box, _("Do Action"));
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    // Adds a label and an editable drop-down as the next row of the two-column grid and returns
    // the box for its member. The order of the calls below is therefore the order on screen.
    const auto combo_row = [&](const char* label) {
        grid->Add(new wxStaticText(action->GetStaticBox(), wxID_ANY, _(label)), 0, wxALIGN_CENTER_VERTICAL);
        auto* combo = new wxComboBox(action->GetStaticBox(), wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                     nullptr, wxCB_DROPDOWN);
        grid->Add(combo, 1, wxEXPAND);
        // This event comes when an entry is picked from the list, not when text is typed. It is
        // bound for each of the four boxes, so on_type_changed runs after a pick in any one of
        // them and not just in the type box.
        combo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
            on_type_changed();
            event.Skip();
        });
        return combo;
    };
    receiver_box = combo_row("Receiver");
    type_box = combo_row("Type");
    time_box = combo_row("Time");
    value_box = combo_row("Value");
    action->Add(grid, 0, wxALL | wxEXPAND, 5);
    settings->Add(action, 0, wxALL | wxEXPAND, 5);

    auto* script = new wxStaticBoxSizer(wxVERTICAL, box, _("Do Script"));
    script_text = new wxTextCtrl(script->GetStaticBox(), wxID_ANY, _("( disabled )"), wxDefaultPosition,
                                 wxDefaultSize, wxTE_MULTILINE | wxTE_RICH | wxHSCROLL);
    script_text->SetMinSize(wxSize(-1, 200));
    script_text->SetFont(wxSystemSettings::GetFont(wxSYS_ANSI_FIXED_FONT));
    script->Add(script_text, 1, wxALL | wxEXPAND, 5);
    console_check = new wxCheckBox(script->GetStaticBox(), wxID_ANY, _("Show Javascript Console"));
    script->Add(console_check, 0, wxALL, 5);
    settings->Add(script, 1, wxALL | wxEXPAND, 5);

    auto* apply = new wxButton(box, wxID_ANY, _("Apply"));
    settings->Add(apply, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // An empty item 500 pixels wide, which keeps the settings column from becoming narrower than
    // that.
    settings->Add(500, 20);
    columns->Add(settings, 1, wxALL | wxEXPAND, 5);
    page->SetSizer(columns);

    // Suggestions of the four boxes.
    for (const std::string& address : osc_address_examples()) {
        // The examples are UTF-8 strings, so they are converted explicitly and do not depend on
        // the system's character set.
        receiver_box->Append(wxString::FromUTF8(address));
    }
    for (const wxString& name : action_names()) {
        type_box->Append(name);
    }
    for (const char* text : {"0", "1", "10", "100", "200", "500", "1000", "2000", "10000"}) {
        time_box->Append(text);
    }
    for (const char* text : {"10.0", "1.0", "0.1", "0.0", "-0.1"}) {
        value_box->Append(text);
    }

    device_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) { on_device_choice(event.GetSelection()); });
    line_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) { on_line_selected(event.GetIndex()); });
    learn_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_learn(); });
    event_suggestions->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) { event_text->SetValue(event.GetString()); });
    apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_apply(); });
    console_check->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) { show_console(event.IsChecked()); });
    return page;
}

// Builds the DMX page. Its controls have no handlers, apart from the button that picks the patch
// file: their values are read when store_settings runs, so nothing changes while the user is
// clicking.
wxWindow* qel_IOdialog::build_dmx_page(wxWindow* parent)
{
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* devices = new wxStaticBoxSizer(wxVERTICAL, page, _("DMX IO Devices"));
    auto* grid = new wxFlexGridSizer(3, 2, 0, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    // Fills one grid row, the label in the first column and the check box in the second, and
    // returns the check box so that the caller can keep it in the member that the flags table
    // points to.
    const auto device_row = [&](const char* label, const char* check_label) {
        grid->Add(new wxStaticText(devices->GetStaticBox(), wxID_ANY, _(label)), 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
        auto* check = new wxCheckBox(devices->GetStaticBox(), wxID_ANY, _(check_label));
        grid->Add(check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        return check;
    };
    enttec_check = device_row("Enttec", "Enttec DMX USB Pro (r)");
    soundlight_check = device_row("Soundlight", "Prefer SoundLight Equipment (r)");
    dedmx_check = device_row("Digital Enlightenment", "Prefer Digital Enlightenment equipment (r)");
    devices->Add(grid, 0, wxEXPAND);
    column->Add(devices, 0, wxALL | wxEXPAND, 5);

    auto* artnet = new wxStaticBoxSizer(wxVERTICAL, page, _("ArtNet"));
    wxWindow* box = artnet->GetStaticBox();
    auto* first = new wxBoxSizer(wxHORIZONTAL);
    artnet_check = new wxCheckBox(box, wxID_ANY, _("Open Artnet (r)"));
    first->Add(artnet_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    first->Add(140, 20);
    first->Add(new wxStaticText(box, wxID_ANY, _("Network Interface")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    artnet_interface = new wxTextCtrl(box, wxID_ANY, "");
    first->Add(artnet_interface, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    first->Add(new wxStaticText(box, wxID_ANY, _("Port")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Port and subnet each run from 0 to 15, since Art-Net gives either of them four bits of its
    // address.
    artnet_port = spin(box, "0", 0, 15, 60);
    first->Add(artnet_port, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    first->Add(new wxStaticText(box, wxID_ANY, _("Subnet")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    artnet_subnet = spin(box, "0", 0, 15, 60);
    first->Add(artnet_subnet, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    artnet->Add(first, 0, wxEXPAND);
    auto* second = new wxBoxSizer(wxHORIZONTAL);
    second->Add(new wxStaticText(box, wxID_ANY, _("Artnet Short Name / Artnet Long Name")), 0,
                wxALL | wxALIGN_CENTER_VERTICAL, 5);
    artnet_short_name = new wxTextCtrl(box, wxID_ANY, "");
    second->Add(artnet_short_name, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    artnet_long_name = new wxTextCtrl(box, wxID_ANY, "");
    second->Add(artnet_long_name, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    artnet->Add(second, 0, wxEXPAND);
    column->Add(artnet, 0, wxALL | wxEXPAND, 5);

    auto* handling = new wxStaticBoxSizer(wxVERTICAL, page, _("DMX Data Handling"));
    // The configuration holds the position of the chosen entry and not its text, so translating
    // the entries is harmless but reordering them would change the meaning of stored settings. The
    // number 5 passed below has to match the length of this array.
    const wxString modes[] = {_("None"), _("Copy"), _("Merge ( use incoming if incoming is zero )"),
                              _("Merge ( use incoming if incoming is minor )"),
                              _("Merge ( use incoming if incoming is mayor )")};
    merge_mode = new wxRadioBox(handling->GetStaticBox(), wxID_ANY, _("DMX Merge Mode ( ecue, soundlight -> enttec )"),
                                wxDefaultPosition, wxDefaultSize, 5, modes, 1, wxRA_SPECIFY_COLS);
    merge_mode->SetSelection(0);
    // The user cannot change a disabled box, but it still takes part in filling and storing. A
    // stored merge mode from 0 to 4 is therefore shown and written back as it was; the same holds
    // for the percent check box below.
    merge_mode->Disable();
    handling->Add(merge_mode, 0, wxALL | wxEXPAND, 5);
    percent_check = new wxCheckBox(handling->GetStaticBox(), wxID_ANY,
                                   _("Treat DMX Value as percent value ( checked: 0 .. 100% range, unchecked: 0 .. 255 range )"));
    percent_check->Disable();
    handling->Add(percent_check, 0, wxALL, 5);
    column->Add(handling, 0, wxALL | wxEXPAND, 5);

    auto* ecue = new wxStaticBoxSizer(wxHORIZONTAL, page, _("e:cue DMX Video Output"));
    box = ecue->GetStaticBox();
    ecue_check = new wxCheckBox(box, wxID_ANY, _("Start e:cue DMX to Butler Output"));
    ecue->Add(ecue_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    ecue->Add(new wxStaticLine(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0, wxALL | wxEXPAND, 5);
    ecue->Add(new wxStaticText(box, wxID_ANY, _("Patchelor Filename"), wxDefaultPosition, wxDefaultSize,
                               wxALIGN_CENTRE_HORIZONTAL),
              0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    patchelor_file = new wxTextCtrl(box, wxID_ANY, "");
    patchelor_file->SetMinSize(wxSize(300, -1));
    ecue->Add(patchelor_file, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* choose = new wxButton(box, wxID_ANY, "...");
    choose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_patchelor_file(); });
    ecue->Add(choose, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(ecue, 0, wxALL | wxEXPAND, 5);

    page->SetSizer(column);
    return page;
}

// Builds the OSC page: receiving, the serial line, sending, time broadcast and replies, one group
// each. The port numbers and addresses given here are starting values that the tables' settings
// replace. The filter text goes its own way, since it belongs to the OSC object whenever one
// exists.
wxWindow* qel_IOdialog::build_osc_page(wxWindow* parent)
{
    // The groups together may need more room than the notebook offers, so this page scrolls.
    // Without a scroll rate, a wxScrolledWindow shows no scroll bars.
    auto* page = new wxScrolledWindow(parent);
    page->SetScrollRate(10, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* receive = new wxStaticBoxSizer(
        wxHORIZONTAL, page,
        _("Receive OSC ( Needed for LAN based remote control eg. receiving DMX from e:cue, pure data, Trigora etc. )"));
    wxWindow* box = receive->GetStaticBox();
    receive_check = new wxCheckBox(box, wxID_ANY, _("Receive OSC(r)(s)(p)"));
    receive_check->SetToolTip(_("Check this to listen to OSC commands"));
    receive->Add(receive_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    receive->Add(new wxStaticText(box, wxID_ANY, _("Listen on port")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    receive_port = spin(box, "7000", 1024, 65535, 80);
    receive_port->SetToolTip(_("Port number to open. If you have a webserver port '80' may be in use already"));
    receive->Add(receive_port, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    dump_check = new wxCheckBox(box, wxID_ANY, _("Log received data"));
    receive->Add(dump_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    ignore_clear_check = new wxCheckBox(box, wxID_ANY, _("Ignore 'preload clear' commands"));
    ignore_clear_check->SetToolTip(_("VERY RARE USE - only use this with\n old Trigora Versions"));
    receive->Add(ignore_clear_check, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(receive, 0, wxALL | wxEXPAND, 5);

    auto* rs232 = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Receive OSC over RS232"));
    box = rs232->GetStaticBox();
    rs232_check = new wxCheckBox(box, wxID_ANY, _("Connect on start (r)"));
    rs232->Add(rs232_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    rs232->Add(new wxStaticText(box, wxID_ANY, _("Com Port")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // The empty text makes spin() start at the lowest value, 1.
    com_port = spin(box, "", 1, 64, 50);
    rs232->Add(com_port, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    rs232->Add(20, 20);
    translate_int_check = new wxCheckBox(box, wxID_ANY, _("Translate Integer Range ( 0..65535, Creston etc )"));
    rs232->Add(translate_int_check, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(rs232, 0, wxALL | wxEXPAND, 5);

    auto* send = new wxStaticBoxSizer(
        wxVERTICAL, page, _("Send OSC ( Useful to sync a pool of Vantorell systems - NOT needed for eg. Trigora )"));
    box = send->GetStaticBox();
    auto* grid = new wxFlexGridSizer(4, 2, 5, 5);
    send_check = new wxCheckBox(box, wxID_ANY, _("Send OSC(s)(p)"));
    send_check->SetToolTip(_("Check this to send OSC commands. Be aware of network traffic issues."));
    grid->Add(send_check, 0, wxALL, 5);
    // Fills the second cell beside the check box. Without it the "To Port" label would move up
    // into this row and each label below would lose its place next to its control.
    grid->Add(20, 20);
    grid->Add(new wxStaticText(box, wxID_ANY, _("To Port")), 0, wxALL, 5);
    send_port = spin(box, "7000", 1024, 65535, 80);
    send_port->SetToolTip(_("The port you send to. Other applications must listen to this port."));
    grid->Add(send_port, 0, wxALL, 5);
    grid->Add(new wxStaticText(box, wxID_ANY, _("To host/subnet")), 0, wxALL, 5);
    send_host = address_box(box, host_suggestions());
    grid->Add(send_host, 0, wxALL, 5);
    grid->Add(new wxStaticText(box, wxID_ANY, _("Filter string")), 0, wxALL, 5);
    filter_text = new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    filter_text->SetMinSize(wxSize(300, 150));
    filter_text->SetToolTip(_(
        "OSC sending filter: (+,-,/),*token*,comment\n+,*translationX*,osc adresspatterns must contain "
        "'translationX'\n-,*speed*, osc adresspatterns must not contain 'speed'\n-,*position*, osc adresspatterns "
        "must not contain 'position'\n"));
    grid->Add(filter_text, 0, wxALL, 5);
    send->Add(grid);
    column->Add(send, 0, wxALL | wxEXPAND, 5);

    auto* broadcast = new wxStaticBoxSizer(
        wxHORIZONTAL, page,
        _("Broadcast And Receive Time Over OSC ( Useful to time-sync a pool of Vantorell systems - NOT needed for eg. "
          "Trigora )"));
    box = broadcast->GetStaticBox();
    timesync_check = new wxCheckBox(box, wxID_ANY, _("Broadcast And Receive Time Over OSC(r)(s)"));
    timesync_check->SetToolTip(_("Check this to sync a pool of Vantorell programs.\nLowest IP will be master"));
    broadcast->Add(timesync_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    broadcast->Add(new wxStaticText(box, wxID_ANY, _("to host/subnet")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // One suggestion is enough here: address_box needs a first entry to show, and the user can
    // still type another address.
    wxArrayString subnet;
    subnet.Add(_("192.168.0.255 (typical subnet)"));
    broadcast_host = address_box(box, subnet);
    broadcast->Add(broadcast_host, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    forward_check = new wxCheckBox(box, wxID_ANY, _("Forward IO Events"));
    broadcast->Add(forward_check, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(broadcast, 0, wxALL | wxEXPAND, 5);

    auto* reply = new wxStaticBoxSizer(
        wxHORIZONTAL, page, _("OSC reply channel ( Reply to received osc commands. Needed for eg. Trigora )"));
    box = reply->GetStaticBox();
    reply_check = new wxCheckBox(box, wxID_ANY, _("Send OSC command replies"));
    reply_check->SetToolTip(_("Check this to send OSC commands. Be aware of network traffic issues."));
    reply->Add(reply_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    reply->Add(new wxStaticText(box, wxID_ANY, _("To Port")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    reply_port = spin(box, "7000", 1024, 65535, 80);
    reply_port->SetToolTip(_("The port you send your replies to."));
    reply->Add(reply_port, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    reply->Add(new wxStaticText(box, wxID_ANY, _("to host/subnet")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    reply_host = address_box(box, host_suggestions());
    reply->Add(reply_host, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(reply, 0, wxALL | wxEXPAND, 5);

    page->SetSizer(column);
    // Works out the scrollable area from the sizer's minimum size, so it has to come after
    // SetSizer and after the last group has been added.
    page->FitInside();
    return page;
}

// Builds the page for MIDI, the audio analyzer and the beat loop. The list of devices stays a
// placeholder here, because fill_from_settings is what asks for the devices present.
wxWindow* qel_IOdialog::build_midi_page(wxWindow* parent)
{
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* midi = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Midi Device Selection"));
    wxWindow* box = midi->GetStaticBox();
    // One blank entry so that the list has something to select until fill_from_settings clears it
    // and adds the real devices.
    const wxString empty_entry[] = {""};
    // In this style each click switches one entry on or off without touching the others, so
    // several devices can be active at once.
    midi_list = new wxListBox(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, empty_entry,
                              wxLB_MULTIPLE | wxLB_ALWAYS_SB);
    midi_list->SetSelection(0);
    midi->Add(midi_list, 1, wxALL | wxEXPAND, 5);
    midi->Add(new wxStaticLine(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0, wxEXPAND);
    auto* options = new wxBoxSizer(wxVERTICAL);
    note_on_off_check = new wxCheckBox(box, wxID_ANY, _("Translate NoteOn/NoteOff"));
    motor_fader_check = new wxCheckBox(box, wxID_ANY, _("Send Midi to Motor Fader"));
    mtc_check = new wxCheckBox(box, wxID_ANY, _("Sync Time to MTC (r)"));
    timecode_check = new wxCheckBox(box, wxID_ANY, _("Send Timecode to Playlist(r)"));
    for (wxCheckBox* check : {note_on_off_check, motor_fader_check, mtc_check, timecode_check}) {
        options->Add(check, 0, wxALL, 5);
    }
    midi->Add(options, 0, wxEXPAND);
    column->Add(midi, 1, wxALL | wxEXPAND, 5);

    auto* audio = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Audio"));
    box = audio->GetStaticBox();
    analyzer_check = new wxCheckBox(box, wxID_ANY, _("Open Audio Analyzer(r)(p)"));
    audio->Add(analyzer_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    audio->Add(new wxStaticText(box, wxID_ANY, _("Number of Channels (r)")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    audio_controls = spin(box, "4", 2, 256, 60);
    audio->Add(audio_controls, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(audio, 0, wxALL | wxEXPAND, 5);

    auto* loop = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Time Loop"));
    box = loop->GetStaticBox();
    beat_loop_check = new wxCheckBox(box, wxID_ANY, _("Show beat loop(r)"));
    loop->Add(beat_loop_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    loop->Add(20, 20);
    // As with the merge mode, the position is what gets stored: "manual" is saved as 1. New types
    // belong at the end.
    const wxString types[] = {_("automatic"), _("manual"), _("midi sync")};
    beat_type = new wxRadioBox(box, wxID_ANY, _("beat detection type"), wxDefaultPosition, wxDefaultSize, 3, types);
    beat_type->SetSelection(0);
    loop->Add(beat_type, 0, wxALL, 5);
    column->Add(loop, 0, wxALL | wxEXPAND, 5);

    page->SetSizer(column);
    return page;
}

// Builds the audio page. The device, rate and latency controls are filled by fill_audio_devices
// from the running stream and used by on_reopen_audio; they are in none of the settings tables.
// The check boxes are stored through the flags table like those of the other pages.
wxWindow* qel_IOdialog::build_audio_page(wxWindow* parent)
{
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* output = new wxStaticBoxSizer(wxVERTICAL, page, _("Audio Output"));
    wxWindow* box = output->GetStaticBox();
    auto* grid = new wxFlexGridSizer(3, 5, 5);
    // Adds one row of the three-column grid: a spacer, the label and the control. The control has
    // to be created with box as its parent before it is handed in, because the sizer just places
    // it.
    const auto row = [&](const char* label, wxWindow* control) {
        grid->Add(100, 20);
        grid->Add(new wxStaticText(box, wxID_ANY, _(label)), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, wxALIGN_CENTER_VERTICAL | wxEXPAND);
    };
    // The long text gives both device choices a generous width when the dialog is laid out. It is
    // removed again by fill_audio_devices.
    const wxString placeholder[] = {"Longest Audio Device Name You Can Imagine"};
    open_audio_check =
        new wxCheckBox(box, wxID_ANY, _("( Audio stream time is used as a very precise clock for video display, too. )"));
    row("Open Audio (r)", open_audio_check);
    output_choice = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, placeholder);
    row("Device", output_choice);
    input_choice = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, placeholder);
    row("IN Device", input_choice);
    rate_choice = new wxChoice(box, wxID_ANY);
    row("Samplerate", rate_choice);
    // The slider counts in milliseconds, from 0 to 1000. The audio manager works in seconds, so
    // fill_audio_devices and on_reopen_audio convert between the two.
    latency_slider = new wxSlider(box, wxID_ANY, 0, 0, 1000, wxDefaultPosition, wxDefaultSize,
                                  wxSL_HORIZONTAL | wxSL_LABELS);
    row("Latency", latency_slider);
    // Two spacers move the button to the third column, below the other controls.
    grid->Add(100, 20);
    grid->Add(20, 20);
    reopen_button = new wxButton(box, wxID_ANY, _("Reopen"));
    grid->Add(reopen_button);
    grid->Add(100, 20);
    grid->Add(100, 20);
    output->Add(grid, 0, wxALL | wxEXPAND, 5);
    column->Add(output, 0, wxALL | wxEXPAND, 5);

    auto* settings = new wxStaticBoxSizer(wxVERTICAL, page, _("Audio Settings"));
    box = settings->GetStaticBox();
    auto* fades = new wxFlexGridSizer(3, 5, 5);
    // Three spacers make up an empty first row, which also keeps each column at least 150 pixels
    // wide.
    for (int i = 0; i < 3; ++i) {
        fades->Add(150, 30);
    }
    fades->Add(new wxStaticText(box, wxID_ANY, _("Audio Fade Behaviour")), 0, wxALIGN_CENTER_VERTICAL);
    cascading_check = new wxCheckBox(box, wxID_ANY, _("Use Cascading Fade"));
    fades->Add(cascading_check);
    silent_check = new wxCheckBox(box, wxID_ANY, _("Clips without Layers are silent"));
    fades->Add(silent_check);
    settings->Add(fades, 1, wxALL | wxEXPAND, 5);
    column->Add(settings, 1, wxALL | wxEXPAND, 5);

    // The slider moves in steps of 5 ms, rounding down.
    for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                             wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED}) {
        // Integer division does the rounding: 37 / 5 * 5 is 35. Setting the value from code sends
        // no scroll event, so the handler does not call itself. Skip passes the event on to the
        // slider's own handling.
        latency_slider->Bind(type, [this](wxScrollEvent& event) {
            latency_slider->SetValue(latency_slider->GetValue() / 5 * 5);
            event.Skip();
        });
    }
    reopen_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_reopen_audio(); });

    page->SetSizer(column);
    return page;
}

// Builds the page for the two controllers. The destination is stored by its position, 0 for the
// playlist and 1 for the set, so the order of the entries must stay.
wxWindow* qel_IOdialog::build_wii_page(wxWindow* parent)
{
    auto* page = new wxPanel(parent);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* wii = new wxStaticBoxSizer(wxVERTICAL, page, _("Wii"));
    wii_check = new wxCheckBox(wii->GetStaticBox(), wxID_ANY, _("Open Wii Controller (r)"));
    wii->Add(wii_check, 0, wxALL, 5);
    column->Add(wii, 0, wxALL | wxEXPAND, 5);
    auto* optimus = new wxStaticBoxSizer(wxHORIZONTAL, page, _("Optimus"));
    optimus_check = new wxCheckBox(optimus->GetStaticBox(), wxID_ANY, _("Open Optimus Controller (r)"));
    optimus->Add(optimus_check, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    optimus->Add(20, 20);
    const wxString destinations[] = {_("Playlist"), _("Set")};
    optimus_destination = new wxRadioBox(optimus->GetStaticBox(), wxID_ANY, _("Send events to"), wxDefaultPosition,
                                         wxDefaultSize, 2, destinations);
    optimus_destination->SetSelection(0);
    optimus->Add(optimus_destination, 0, wxALL, 5);
    column->Add(optimus, 0, wxALL | wxEXPAND, 5);
    page->SetSizer(column);
    return page;
}

// Puts the chosen path into the text box. It reaches the configuration when the dialog is closed
// with OK, through the texts table; cancelling the file dialog leaves the old path in place.
void qel_IOdialog::on_patchelor_file()
{
    wxFileDialog chooser(this, _("e:cue Patchelor File"), "", "*.patch", "*.*", wxFD_OPEN, wxDefaultPosition,
                         wxDefaultSize, "filedlg");
    if (chooser.ShowModal() != wxID_OK) {
        return;
    }
    patchelor_file->SetValue(chooser.GetPath());
    wxMessageBox(_("Please restart"), _("Message"), wxOK, this);
}

// Shows the devices, rates and latency of the audio stream that is open now. The constructor calls
// it once, after build_audio_page has made the controls.
void qel_IOdialog::fill_audio_devices()
{
    singleton_ref<qel_audiomanager> audio;
    output_choice->Clear();
    input_choice->Clear();
    // Without an open stream there is nothing to describe: both device lists stay empty, the rate
    // list too, and the reopen button is switched off.
    if (!audio->stream_open()) {
        reopen_button->Disable();
        return;
    }
    for (const std::string& name : audio->get_device_names(false)) {
        output_choice->Append(wxString::FromUTF8(name));
    }
    // The position must count in the same order as get_device_names. The same holds on the way
    // back, when on_reopen_audio passes the selected positions to open_stream. The flag is false
    // for output and true for input.
    output_choice->SetSelection(audio->current_position(false));
    for (const std::string& name : audio->get_device_names(true)) {
        input_choice->Append(wxString::FromUTF8(name));
    }
    input_choice->SetSelection(audio->current_position(true));
    rate_choice->Clear();
    // The rates offered are those of the output device in use.
    for (const std::string& rate : audio->get_sample_rates(audio->current_position(false))) {
        rate_choice->Append(wxString::FromUTF8(rate));
    }
    // The %g format writes 44100.0 as "44100", which has to equal an entry of the list. If none
    // matches, no rate is selected and on_reopen_audio returns without doing anything until the
    // user picks one.
    rate_choice->SetStringSelection(wxString::Format("%g", audio->stream_sample_rate()));
    // The latency comes in seconds, and multiplying by 5000 and dividing by 5 gives whole
    // milliseconds, rounded down: 0.0235 becomes 117 and then 23.
    latency_slider->SetValue(static_cast<int>(audio->stream_output_latency() * 5000.0) / 5);
}

// Opens the audio stream with the devices, rate and latency on the page and reports the outcome in
// a message box. It takes effect immediately, so cancelling the dialog afterwards does not undo
// it.
void qel_IOdialog::on_reopen_audio()
{
    singleton_ref<qel_audiomanager> audio;
    double rate = 0.0;
    // An empty selection is no number, so the conversion fails and the stream stays untouched.
    // ToCDouble reads a decimal point whatever the user's language is.
    if (!rate_choice->GetStringSelection().ToCDouble(&rate)) {
        return;
    }
    // The factor 0.001 turns the slider's milliseconds into seconds, for example 35 into 0.035.
    const int result = audio->open_stream(output_choice->GetSelection(), input_choice->GetSelection(), rate,
                                          latency_slider->GetValue() * 0.001);
    // Zero means success; any other result is looked up as a PortAudio error code, so open_stream
    // has to keep returning those.
    const wxString text = result == 0 ? wxString(_("Success"))
                                      : _("Open Audio Device Failed: ") + wxString::FromUTF8(Pa_GetErrorText(result));
    qel_messagebox box(this, text, text, wxOK);
    box.ShowModal();
}

namespace {

// One check box, spin control or radio box and its setting.
struct flag_setting {
    // A pointer to a member and not to a control, so the tables can be constants that exist before
    // any dialog does. It is applied to the current dialog with this->*. The member must be
    // accessible from outside the class for the table to name it.
    wxCheckBox* qel_IOdialog::*control;
    const char* path;
    const char* key;
    bool default_value;
};

// A spin control and the whole number it edits. The default should lie within the range that the
// control was given in its page builder.
struct number_setting {
    wxSpinCtrl* qel_IOdialog::*control;
    const char* path;
    const char* key;
    int default_value;
};

// A radio box and the position of its chosen entry, counted from 0. The default is used when
// nothing is stored, and fill_from_settings checks the resulting number against the box before
// selecting it.
struct choice_setting {
    wxRadioBox* qel_IOdialog::*control;
    const char* path;
    const char* key;
    int default_value;
};

// A text box whose contents are stored exactly as typed, unlike those of the address boxes.
struct text_setting {
    wxTextCtrl* qel_IOdialog::*control;
    const char* path;
    const char* key;
    const char* default_value;
};

// An address box. There is no key field because filling and storing both use the key "address", so
// the path alone has to tell the entries apart. These are kept separate from the texts since their
// value goes through stored_address when saved.
struct address_setting {
    wxComboBox* qel_IOdialog::*control;
    const char* path;
    const char* default_value;
};

// One row per check box; adding a row is enough to have it both loaded and stored. Paths and keys
// name what users already have in their configuration, so changing one makes the old value
// unreachable and brings the default back.
const flag_setting flags[] = {
    {&qel_IOdialog::receive_check, "/osc/", "receive", false},
    {&qel_IOdialog::dump_check, "/osc/", "dump_received", false},
    {&qel_IOdialog::ignore_clear_check, "/osc/", "ignore_old_TR", false},
    {&qel_IOdialog::rs232_check, "/osc/rs232/", "receive_osc_rs232", false},
    {&qel_IOdialog::translate_int_check, "/osc/rs232/", "translate_int", false},
    {&qel_IOdialog::send_check, "/osc/", "send", false},
    {&qel_IOdialog::timesync_check, "/osc/broadcast/", "timesync", false},
    {&qel_IOdialog::forward_check, "/osc/broadcast/", "distribute_io_events", false},
    {&qel_IOdialog::reply_check, "/osc/", "sendingreply", false},
    {&qel_IOdialog::enttec_check, "/io/dmx/", "connectonstart", false},
    {&qel_IOdialog::soundlight_check, "/io/dmx/", "preferSOUNDLIGHT", false},
    {&qel_IOdialog::dedmx_check, "/io/dmx/", "preferDEDMX", false},
    {&qel_IOdialog::percent_check, "/io/dmx/", "interpret_dmx_as_percent", false},
    {&qel_IOdialog::ecue_check, "/io/dmx/ecue/", "startRENDER2BUTLER", false},
    {&qel_IOdialog::artnet_check, "/io/dmx/artnet/", "open_artnet", false},
    {&qel_IOdialog::analyzer_check, "/generators/", "openaudioanalyzer", true},
    {&qel_IOdialog::beat_loop_check, "/generators/", "showtimeloop", true},
    {&qel_IOdialog::open_audio_check, "/audiomanager/out/", "open_audio", true},
    {&qel_IOdialog::silent_check, "/audiomanager/clips/", "silent_if_no_layer", true},
    {&qel_IOdialog::cascading_check, "/audiomanager/clips/", "use_cascading_fade", true},
    {&qel_IOdialog::note_on_off_check, "/io/midi/", "translate_note_on_off", false},
    {&qel_IOdialog::mtc_check, "/io/midi/", "timesynctomtc", true},
    {&qel_IOdialog::timecode_check, "/io/midi/", "sendtimecodetoplaylist", true},
    {&qel_IOdialog::motor_fader_check, "/io/midi/", "send_to_motorfader", false},
    {&qel_IOdialog::wii_check, "/io/wii", "open_wii", false},
    {&qel_IOdialog::optimus_check, "/io/optimus", "open_optimus", false},
};

// The reply port's default is the one the OSC hub's reply sender uses.
const number_setting numbers[] = {
    {&qel_IOdialog::receive_port, "/osc/receiving/", "port", 7000},
    {&qel_IOdialog::send_port, "/osc/sending/", "port", 7001},
    {&qel_IOdialog::reply_port, "/osc/sendingreply/", "port", 7003},
    {&qel_IOdialog::com_port, "/osc/rs232/", "comport_number", 1},
    {&qel_IOdialog::artnet_port, "/io/dmx/artnet/", "port", 0},
    {&qel_IOdialog::artnet_subnet, "/io/dmx/artnet/", "subnet", 0},
    {&qel_IOdialog::audio_controls, "/generators/", "audiocontrols", 16},
};

// The number stored for each of these is the position in the array of labels in the page builder,
// so the two places have to be changed together.
const choice_setting choices[] = {
    {&qel_IOdialog::merge_mode, "/io/dmx/", "dmx_merge_mode", 0},
    {&qel_IOdialog::beat_type, "/generators/", "beatdetectiontype", 0},
    {&qel_IOdialog::optimus_destination, "/io/optimus", "optimus_destination", 0},
};

// The defaults appear in the boxes when nothing is stored yet, and pressing OK then writes them to
// the configuration like any typed text.
const text_setting texts[] = {
    {&qel_IOdialog::patchelor_file, "/io/dmx/ecue/", "patchelorfile", ""},
    {&qel_IOdialog::artnet_interface, "/io/dmx/artnet/", "networkinterface", "2.0.0.2"},
    {&qel_IOdialog::artnet_short_name, "/io/dmx/artnet/", "shortname", "Vantorell1"},
    {&qel_IOdialog::artnet_long_name, "/io/dmx/artnet/", "longname",
     "Vantorell Mediaserver Number One ( The one behind the stage at the left side )"},
};

// These defaults are bare addresses without the remark that the suggestions carry, which is also
// the form that stored_address leaves behind. A box filled from the configuration therefore shows
// the plain address.
const address_setting addresses[] = {
    {&qel_IOdialog::send_host, "/osc/sending/", "10.0.0.2"},
    {&qel_IOdialog::broadcast_host, "/osc/broadcast/", "192.168.0.255"},
    {&qel_IOdialog::reply_host, "/osc/sendingreply/", "10.0.0.2"},
};

}  // namespace

// Loads the configuration into the controls, replacing the builders' starting values. It needs a
// fully constructed dialog and runs before the dialog is shown. Its loops mirror those of
// store_settings, so a kind of setting added to one has to be added to the other.
void qel_IOdialog::fill_from_settings(qel_config& config)
{
    for (const flag_setting& s : flags) {
        (this->*s.control)->SetValue(config.get_bool(s.path, s.key, s.default_value));
    }
    for (const number_setting& s : numbers) {
        (this->*s.control)->SetValue(config.get_int(s.path, s.key, s.default_value));
    }
    for (const choice_setting& s : choices) {
        const int index = config.get_int(s.path, s.key, s.default_value);
        wxRadioBox* box = this->*s.control;
        // The stored number may not fit the box, for instance after an entry was removed.
        // Selecting a position that does not exist is an error in wxWidgets, so the box then keeps
        // the first entry chosen by its builder.
        if (index >= 0 && index < static_cast<int>(box->GetCount())) {
            box->SetSelection(index);
        }
    }
    for (const text_setting& s : texts) {
        (this->*s.control)->ChangeValue(config.get_string(s.path, s.key, s.default_value));
    }
    for (const address_setting& s : addresses) {
        (this->*s.control)->SetValue(config.get_string(s.path, "address", s.default_value));
    }
    // While an OSC object exists, its own rules are the current ones and are shown. Otherwise the
    // text comes from the configuration. store_settings makes the same choice, so the text goes
    // back to where it came from.
    if (qel_osc* osc = qel_osc::instance()) {
        filter_text->ChangeValue(wxString::FromUTF8(osc->get_filter_rules()));
    } else {
        filter_text->ChangeValue(config.get_string("/osc/sending/", "filter_out", ""));
    }
    // The MIDI devices present, those named in the stored list ticked.
    const std::vector<wxString> active = config.get_string_array("/io/midi/devices/", "active_midi_devices");
    // Clear also removes the blank placeholder entry from build_midi_page.
    midi_list->Clear();
    for (const std::string& name : qel_iomidi::list_devices()) {
        const wxString entry = wxString::FromUTF8(name);
        const int index = midi_list->Append(entry);
        // Devices are matched by name, so two devices with the same name are both ticked. A stored
        // name whose device is not present gets no entry here, and store_settings, which saves the
        // ticked entries, then leaves it out of the list.
        if (std::find(active.begin(), active.end(), entry) != active.end()) {
            midi_list->SetSelection(index);
        }
    }
}

// Writes the controls back to the configuration, using the same tables as fill_from_settings. That
// method must have run before, because otherwise the builders' starting values would replace the
// user's settings. edit_io_settings calls this after OK and not after a cancel.
void qel_IOdialog::store_settings(qel_config& config)
{
    for (const flag_setting& s : flags) {
        config.set_bool(s.path, s.key, (this->*s.control)->GetValue());
    }
    for (const number_setting& s : numbers) {
        config.set_int(s.path, s.key, (this->*s.control)->GetValue());
    }
    for (const choice_setting& s : choices) {
        // Every radio box has an entry selected by its builder, so this is a real position and not
        // the -1 of an empty selection.
        config.set_int(s.path, s.key, (this->*s.control)->GetSelection());
    }
    for (const text_setting& s : texts) {
        config.set_string(s.path, s.key, (this->*s.control)->GetValue());
    }
    for (const address_setting& s : addresses) {
        config.set_string(s.path, "address", stored_address((this->*s.control)->GetValue()));
    }
    if (qel_osc* osc = qel_osc::instance()) {
        // The rules are handed to the OSC object in UTF-8, the encoding in which
        // fill_from_settings reads them. In this case the "filter_out" key is not written here.
        osc->set_filter_rules(filter_text->GetValue().utf8_string());
    } else {
        config.set_string("/osc/sending/", "filter_out", filter_text->GetValue());
    }
    // The whole list is rebuilt from the ticked entries and replaces the stored one. With nothing
    // ticked an empty list is written, which is how the last device gets switched off.
    std::vector<wxString> active;
    for (unsigned int i = 0; i < midi_list->GetCount(); ++i) {
        if (midi_list->IsSelected(static_cast<int>(i))) {
            active.push_back(midi_list->GetString(i));
        }
    }
    config.set_string_array("/io/midi/devices/", "active_midi_devices", active);
}

// Runs the dialog from start to finish and returns wxID_OK when the settings were stored. A
// refused password and a cancelled dialog both give wxID_CANCEL, so the caller cannot tell them
// apart, and in both cases the configuration is left as it was by this function.
int edit_io_settings(wxWindow* parent)
{
    if (!qel_password_protector::ask_to_unlock(parent)) {
        return wxID_CANCEL;
    }
    int result = wxID_CANCEL;
    {
        qel_IOdialog dialog(parent, _("External IO Settings"));
        {
            // The inner block ends this reference before ShowModal, so it is not held for as long
            // as the dialog stays open. A new one is taken for storing.
            singleton_ref<qel_config> config;
            dialog.fill_from_settings(*config);
            // Comes after the constructor has centred the dialog, so the remembered position wins.
            dialog.Move(get_dialog_position("IO"));
        }
        result = dialog.ShowModal();
        // Position and settings are both saved on OK alone; a cancelled dialog does not even
        // remember where it was moved to.
        if (result == wxID_OK) {
            singleton_ref<qel_config> config;
            store_dialog_position(*config, "IO", dialog.GetPosition());
            dialog.store_settings(*config);
        }
    }
    // A changed receive port or switch takes effect at once.
    if (result == wxID_OK) {
        // This has to follow store_settings, since the receive port and the receive switch are
        // among the values it writes. By now the dialog and the configuration reference are gone,
        // as their block has ended. Without an OSC object there is no receiver to reopen.
        if (qel_osc* osc = qel_osc::instance()) {
            osc->reopen_receiver();
        }
    }
    return result;
}
