/*
 * Builds the notebook of media settings and carries its values to and from the configuration.
 * Controls with a handler bound in the constructor mostly write at the moment they change; the
 * rest are loaded by fill_on_ok_controls and written together by write_on_ok_settings. A double
 * click in the device list takes a third path: it asks for the device's settings, stores them,
 * tries the device and may end the dialog with restart_requested set. The device's state meanwhile
 * lives in the list's cells until write_on_ok_settings stores it. Devices are reached through
 * qel_live_device_list, by default an adapter to the media manager.
 */
#include "media/qel_dialogmedia.h"

#include "dialogs/dialog_layout.h"
#include "dialogs/qel_messagebox.h"
#include "media/qel_cachedtext.h"
#include "media/qel_dialog_livedevice_settings.h"
#include "media/qel_livecapture.h"
#include "media/qel_mediamanager.h"
#include "platform/video_capture.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/virtual_camera_settings.h"
#include "shell/window_helpers.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/fontdlg.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The final slash matters: device_path appends the device's key directly to it.
const char* const live_settings = "/media/live/";
const char* const text_section = "/media/text/";

// The manager's devices, while there is a manager.
class manager_device_list final : public qel_live_device_list {
public:
    // Without a manager the result is empty and the device list simply has no rows.
    std::vector<std::string> found_devices() override
    {
        qel_mediamanager* manager = qel_mediamanager::instance();
        return manager ? manager->live_devices : std::vector<std::string>();
    }
    // False covers both a missing manager and a failed opening; apply_device_choice shows "fail"
    // for either.
    bool open_device(const std::string& name) override
    {
        qel_mediamanager* manager = qel_mediamanager::instance();
        if (!manager) {
            return false;
        }
        // Constructed before the opening and destroyed after the result is formed, so it encloses
        // the whole open_live_device call.
        glcontextfence fence;
        return manager->open_live_device(name);
    }
};

// The key is derived from the name alone, so a device's settings follow its name and not its row
// in the list.
wxString device_path(const wxString& name)
{
    return live_settings + make_config_key(name);
}

wxSpinCtrl* new_spin(wxWindow* parent, int lowest, int highest, int value = 0)
{
    return new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lowest,
                          highest, value);
}

// Index 0 keeps the original size and 1 sets a limit. This index is what gets stored as "shrink",
// and the handlers compare it with 1 to enable the edge length.
wxRadioBox* new_size_control(wxWindow* parent)
{
    const wxString choices[] = {_("Open in Original Size (Shrink to OpenGL Maximum)"), _("Specify Limit")};
    return new wxRadioBox(parent, wxID_ANY, _("Size Control"), wxDefaultPosition, wxDefaultSize, 2, choices, 1,
                          wxRA_SPECIFY_COLS);
}

// A cell of the device list: the number, or "-" for 0 when asked.
wxString number_cell(int value, bool dash_for_zero)
{
    // The flag matters for 0 alone: it turns 0 into "-", while 0 without the flag gives "0" and 25
    // gives "25" either way.
    return dash_for_zero && value == 0 ? wxString("-") : wxString::Format("%d", value);
}

// A cell read back: "-" and text that is no number give `lowest`.
int cell_number(const wxString& text, int lowest)
{
    // `lowest` is the fallback for cells without a number and not a bound: with 1 passed, "-"
    // gives 1 and "25" gives 25.
    long value = 0;
    if (text == "-" || !text.ToLong(&value)) {
        return lowest;
    }
    return static_cast<int>(value);
}

}  // namespace

// Works in a fixed order: build the pages, lay out and size the window, load the stored values,
// then bind the handlers. The controls that write_on_ok_settings saves are not all loaded here;
// fill_on_ok_controls brings in the rest.
qel_dialogmedia::qel_dialogmedia(wxWindow* parent, const wxString& title, qel_live_device_list* device_list_source)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(863, 563), wxDEFAULT_DIALOG_STYLE, "dialog"),
      devices(device_list_source)
{
    // A list passed by the caller is borrowed and must outlive the dialog. own_devices is set just
    // for the one made here, which is how the destructor knows what to delete.
    if (!devices) {
        own_devices = new manager_device_list();
        devices = own_devices;
    }
    wxNotebook* notebook = new wxNotebook(this, wxID_ANY);

    // "Avi / Qt".
    wxPanel* avi_page = new wxPanel(notebook);
    wxStaticBoxSizer* avi_group = new wxStaticBoxSizer(wxVERTICAL, avi_page, _("AVI Settings"));
    const wxString prefer_tip =
        _("If you check this toolbox, the software will not ask \"Internal or External\" any more");
    // Controls of a group are children of its static box and not of the page, the parent wxWidgets
    // expects for the contents of a static box sizer.
    avi_open = new wxCheckBox(avi_group->GetStaticBox(), wxID_ANY, _("Open avi media"));
    avi_prefer_external = new wxCheckBox(avi_group->GetStaticBox(), wxID_ANY, _("Prefer external codecs"));
    avi_prefer_external->SetToolTip(prefer_tip);
    avi_group->Add(avi_open, 0, wxALL, 5);
    avi_group->Add(avi_prefer_external, 0, wxALL, 5);
    wxStaticBoxSizer* quicktime_group = new wxStaticBoxSizer(wxVERTICAL, avi_page, _("Quicktime Settings"));
    quicktime_open = new wxCheckBox(quicktime_group->GetStaticBox(), wxID_ANY, _("Open Quicktime Media"));
    quicktime_prefer_external = new wxCheckBox(quicktime_group->GetStaticBox(), wxID_ANY, _("Prefer external codecs"));
    quicktime_prefer_external->SetToolTip(prefer_tip);
    quicktime_group->Add(quicktime_open, 0, wxALL, 5);
    quicktime_group->Add(quicktime_prefer_external, 0, wxALL, 5);
    wxBoxSizer* decoders_row = new wxBoxSizer(wxHORIZONTAL);
    preloaded_decoders = new_spin(avi_page, 0, 2);
    decoders_row->Add(preloaded_decoders, 0, wxALL, 5);
    decoders_row->Add(new wxStaticText(avi_page, wxID_ANY, _("Max. preloaded decoders ( gm )")), 0,
                      wxALL | wxALIGN_CENTER_VERTICAL, 5);
    wxBoxSizer* avi_column = new wxBoxSizer(wxVERTICAL);
    avi_column->Add(avi_group, 0, wxALL | wxEXPAND, 5);
    avi_column->Add(quicktime_group, 0, wxALL | wxEXPAND, 5);
    avi_column->Add(decoders_row, 0, wxALL, 5);
    avi_page->SetSizer(avi_column);

    // "Flash Movies".
    wxPanel* swf_page = new wxPanel(notebook);
    wxStaticBoxSizer* swf_group = new wxStaticBoxSizer(wxVERTICAL, swf_page, _("Shockwave Flash (r) Settings"));
    swf_open = new wxCheckBox(swf_group->GetStaticBox(), wxID_ANY, _("Open Flash Media"));
    const wxString players[] = {_("System Flash Player (best compatibility)"), _("GameSWF OpenGL Flash Player (fastest)")};
    swf_handler = new wxRadioBox(swf_group->GetStaticBox(), wxID_ANY, _("Open Flash with"), wxDefaultPosition,
                                 wxDefaultSize, 2, players, 1, wxRA_SPECIFY_COLS);
    wxStaticBoxSizer* script_group =
        new wxStaticBoxSizer(wxVERTICAL, swf_group->GetStaticBox(), _("Scratchable or Script Controlled?"));
    script_group->Add(new wxStaticText(script_group->GetStaticBox(), wxID_ANY,
                                       _("If swf frame count shorter \nthan this limit, let AS (ActionScript) \ncontrol "
                                         "flash progress")),
                      0, wxALL, 5);
    // The slider starts at 10, the same number that fill_on_ok_controls uses when no limit is
    // stored.
    swf_aslimit = new wxSlider(script_group->GetStaticBox(), wxID_ANY, 10, 0, 100, wxDefaultPosition, wxDefaultSize,
                               wxSL_HORIZONTAL | wxSL_LABELS | wxSL_AUTOTICKS);
    script_group->Add(swf_aslimit, 0, wxALL | wxEXPAND, 5);
    swf_group->Add(swf_open, 0, wxALL, 5);
    swf_group->Add(swf_handler, 0, wxALL, 5);
    swf_group->Add(script_group, 0, wxALL | wxEXPAND, 5);
    wxBoxSizer* swf_column = new wxBoxSizer(wxVERTICAL);
    swf_column->Add(swf_group, 0, wxALL | wxEXPAND, 5);
    swf_page->SetSizer(swf_column);

    // "Imagesequence".
    wxPanel* sequence_page = new wxPanel(notebook);
    wxStaticBoxSizer* sequence_group = new wxStaticBoxSizer(wxVERTICAL, sequence_page, _("Image Sequence Settings"));
    imagesequences_open = new wxCheckBox(sequence_group->GetStaticBox(), wxID_ANY, _("Check for image sequences"));
    imagesequences_shrink = new_size_control(sequence_group->GetStaticBox());
    imagesequences_maxedge = new_spin(sequence_group->GetStaticBox(), 64, 4096, 1024);
    imagesequences_maxedge_label = new wxStaticText(sequence_group->GetStaticBox(), wxID_ANY, _("Maximum Edge Length"));
    wxBoxSizer* sequence_edge = new wxBoxSizer(wxHORIZONTAL);
    sequence_edge->Add(imagesequences_maxedge, 0, wxALL, 5);
    sequence_edge->Add(imagesequences_maxedge_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    sequence_group->Add(imagesequences_open, 0, wxALL, 5);
    sequence_group->Add(imagesequences_shrink, 0, wxALL, 5);
    sequence_group->Add(sequence_edge);
    wxBoxSizer* sequence_column = new wxBoxSizer(wxVERTICAL);
    sequence_column->Add(sequence_group, 0, wxALL | wxEXPAND, 5);
    sequence_page->SetSizer(sequence_column);

    // "Pictures".
    wxPanel* picture_page = new wxPanel(notebook);
    wxStaticBoxSizer* picture_group = new wxStaticBoxSizer(wxVERTICAL, picture_page, wxEmptyString);
    images_open = new wxCheckBox(picture_group->GetStaticBox(), wxID_ANY, _("Open Images"));
    images_shrink = new_size_control(picture_group->GetStaticBox());
    images_maxedge = new_spin(picture_group->GetStaticBox(), 64, 4096, 1024);
    images_glcompress = new wxCheckBox(picture_group->GetStaticBox(), wxID_ANY, _("GL Compress"));
    images_glcompress->SetToolTip(_("Compresses Image using the OpenGL default format.\nSaves up to eight times memory "
                                    "but loses aplha and is slower on loading"));
    wxBoxSizer* picture_edge = new wxBoxSizer(wxHORIZONTAL);
    picture_edge->Add(images_maxedge, 0, wxALL, 5);
    picture_edge->Add(new wxStaticText(picture_group->GetStaticBox(), wxID_ANY, _("Maximum Edge Length")), 0,
                      wxALL | wxALIGN_CENTER_VERTICAL, 5);
    picture_group->Add(images_open, 0, wxALL, 5);
    picture_group->Add(images_shrink, 0, wxALL, 5);
    picture_group->Add(picture_edge);
    picture_group->Add(images_glcompress, 0, wxALL, 5);
    wxBoxSizer* picture_column = new wxBoxSizer(wxVERTICAL);
    picture_column->Add(picture_group, 0, wxALL | wxEXPAND, 5);
    picture_page->SetSizer(picture_column);

    // "Live Devices".
    wxPanel* live_page = new wxPanel(notebook);
    wxStaticBoxSizer* live_group = new wxStaticBoxSizer(wxVERTICAL, live_page, _("Live Capture Device Settings"));
    wxWindow* live_box = live_group->GetStaticBox();
    live_open = new wxCheckBox(live_box, wxID_ANY, _("Open Live Capture Devices(r)(p)"));
    // Report mode is what gives the list its columns; fill_device_list and the handlers address
    // the cells by row and column.
    device_list = new wxListCtrl(live_box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_SUNKEN);
    live_ignoreunknown = new wxCheckBox(live_box, wxID_ANY, _("Ignore New and Unknown Devices(r)"));
    max_frame_queue = new_spin(live_box, 0, 100, 5);
    show_settings_dialog = new wxCheckBox(live_box, wxID_ANY, _("Open Live Device Settings on Start"));
    wxBoxSizer* queue_row = new wxBoxSizer(wxHORIZONTAL);
    queue_row->Add(max_frame_queue, 0, wxALL, 5);
    queue_row->Add(new wxStaticText(live_box, wxID_ANY, _("Max Frame Queue Length (r)")), 0,
                   wxALL | wxALIGN_CENTER_VERTICAL, 5);
    queue_row->Add(show_settings_dialog, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    live_group->Add(live_open, 0, wxALL, 5);
    live_group->Add(new wxStaticText(live_box, wxID_ANY, _("Ignore Device: (Click to change Setting)")), 0, wxALL, 5);
    // Proportion 1 gives the list the spare height of the page, while the rows around it keep
    // their own.
    live_group->Add(device_list, 1, wxALL | wxEXPAND, 5);
    live_group->Add(live_ignoreunknown, 0, wxALL, 5);
    live_group->Add(queue_row);
    wxBoxSizer* live_column = new wxBoxSizer(wxVERTICAL);
    live_column->Add(live_group, 1, wxALL | wxEXPAND, 5);
    live_page->SetSizer(live_column);

    // "Virtual Camera".
    wxPanel* virtual_page = new wxPanel(notebook);
    wxStaticBoxSizer* virtual_group =
        new wxStaticBoxSizer(wxVERTICAL, virtual_page, _("Vantorell Virtual Capture Device"));
    wxWindow* virtual_box = virtual_group->GetStaticBox();
    virtual_open = new wxCheckBox(virtual_box, wxID_ANY,
                                  _("Start and Register Vantorell Virtual Capture and Feedback Device(r)(p)"));
    // The same limit bounds both spins here and the values once more in write_on_ok_settings.
    const long most = qel_virtual_camera_settings::max_side;
    virtual_width = new_spin(virtual_box, 1, static_cast<int>(most), 320);
    virtual_height = new_spin(virtual_box, 1, static_cast<int>(most), 240);
    wxBoxSizer* size_row = new wxBoxSizer(wxHORIZONTAL);
    size_row->Add(new wxStaticText(virtual_box, wxID_ANY, _("Capture Width(r)")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    size_row->Add(virtual_width, 0, wxALL, 5);
    size_row->Add(new wxStaticText(virtual_box, wxID_ANY, _("Capture Height(r)")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    size_row->Add(virtual_height, 0, wxALL, 5);
    size_row->Add(new wxStaticText(virtual_box, wxID_ANY, _(" / This sets the avi capture size, too.")), 0,
                  wxALL | wxALIGN_CENTER_VERTICAL, 5);
    pure_internal = new wxCheckBox(virtual_box, wxID_ANY, _("Strict internal feedback(r)"));
    wxBoxSizer* internal_row = new wxBoxSizer(wxHORIZONTAL);
    internal_row->Add(pure_internal, 0, wxALL, 5);
    internal_row->Add(new wxStaticText(virtual_box, wxID_ANY,
                                       _("Much faster feedback, but does not work\nwith external applications like the "
                                         "Flash\nMedia Encoder or capturing to avi in\ngeneral")),
                      0, wxALL, 5);
    virtual_group->Add(virtual_open, 0, wxALL, 5);
    virtual_group->Add(size_row);
    virtual_group->Add(internal_row);
    wxBoxSizer* virtual_column = new wxBoxSizer(wxVERTICAL);
    virtual_column->Add(virtual_group, 0, wxALL | wxEXPAND, 5);
    virtual_page->SetSizer(virtual_column);

    // "Jitter / PD".
    wxPanel* jitter_page = new wxPanel(notebook);
    // Five rows of four columns make 20 cells, filled from left to right and from top to bottom.
    // Spacers hold the empty cells, so leaving one out would shift everything after it, and adding
    // one would exceed the fixed count.
    wxFlexGridSizer* jitter_grid = new wxFlexGridSizer(5, 4, 0, 0);
    wxStaticText* jitter_title = new wxStaticText(jitter_page, wxID_ANY, _("\nJitter To Vantorell Bridge"));
    jitter_title->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    fit_label(jitter_title);
    jitter_bridges = new_spin(jitter_page, 0, 4);
    const auto spacer = [&] { jitter_grid->Add(20, 20); };
    spacer();
    jitter_grid->Add(jitter_title);
    spacer();
    spacer();
    // Starts the second row: a spacer, the label, the spin and another spacer.
    spacer();
    jitter_grid->Add(new wxStaticText(jitter_page, wxID_ANY, _("Amount of Jitter Bridges (0 = dont create any )(r)")), 0,
                     wxALIGN_CENTER_VERTICAL);
    jitter_grid->Add(jitter_bridges);
    spacer();
    // Eight spacers are two empty rows of four columns.
    for (int k = 0; k < 8; ++k) {
        spacer();
    }
    // The last row: a spacer, the explanation in the second column and two spacers, which complete
    // the 20 cells.
    spacer();
    jitter_grid->Add(new wxStaticText(jitter_page, wxID_ANY,
                                      _("Video matrices are sent from Jitter through the jit.vantorell external.\n"
                                        "Get it from the maker's web site and put it into your Jitter patch.\n"
                                        "With the patch running and the program started,\n"
                                        "the bridges appear among the live devices\n"
                                        "under names such as \"Jitter 1\".")));
    spacer();
    spacer();
    jitter_page->SetSizer(jitter_grid);

    // "Supertitle Text".
    wxPanel* text_page = new wxPanel(notebook);
    // Three columns and as many rows as are added. Each row below must add exactly three items, or
    // the following ones land in the wrong column.
    wxFlexGridSizer* text_grid = new wxFlexGridSizer(3, 5, 5);
    text_grid->Add(20, 20);
    text_grid->Add(20, 20);
    // The first row holds spacers alone; this one makes the third column at least 300 pixels wide,
    // which leaves room for the sample text.
    text_grid->Add(300, 20);
    // Makes the row of the sample at least 50 pixels high.
    text_grid->Add(20, 50);
    text_grid->Add(new wxStaticText(text_page, wxID_ANY, _("Text Appearance"), wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL),
                   0, wxEXPAND);
    text_sample = new wxStaticText(text_page, wxID_ANY, _("Sample"));
    text_grid->Add(text_sample);
    wxButton* font_button = new wxButton(text_page, wxID_ANY, _("Choose Font"));
    wxButton* foreground_button = new wxButton(text_page, wxID_ANY, _("Choose Text Color"));
    wxButton* background_button = new wxButton(text_page, wxID_ANY, _("Choose Background Color (r)"));
    // One row per button, with the button in the middle column and spacers on both sides.
    for (wxButton* button : {font_button, foreground_button, background_button}) {
        text_grid->Add(20, 20);
        text_grid->Add(button, 0, wxEXPAND);
        text_grid->Add(20, 20);
    }
    text_bg_alpha = new wxSlider(text_page, wxID_ANY, 255, 0, 255, wxDefaultPosition, wxSize(120, -1),
                                 wxSL_HORIZONTAL | wxSL_LABELS);
    text_bg_alpha->SetMinSize(wxSize(120, -1));
    text_bg_alpha->SetToolTip(_("0 = Full Transparency"));
    text_grid->Add(20, 20);
    text_grid->Add(new wxStaticText(text_page, wxID_ANY, _("Text Background Alpha"), wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_CENTRE_HORIZONTAL),
                   0, wxEXPAND);
    text_grid->Add(text_bg_alpha, 0, wxEXPAND);
    const wxString anchor_tip = _("Text anchor position in pixels.\nThis is where the text is positioned.");
    wxStaticText* vertical_label = new wxStaticText(text_page, wxID_ANY, _("Text Offset Vertical"));
    vertical_label->SetToolTip(anchor_tip);
    text_anchor_v = new_spin(text_page, 0, 100000, 20);
    text_anchor_v->SetToolTip(_("This is the top pixel position of the text"));
    text_grid->Add(20, 20);
    text_grid->Add(vertical_label);
    text_grid->Add(text_anchor_v);
    const wxString vertical_choices[] = {_("From Top"), _("From Bottom")};
    // The index is stored as "text_Valignment": 0 counts from the top and 1 from the bottom.
    text_valignment = new wxRadioBox(text_page, wxID_ANY, _("Text Alignment Vertical"), wxDefaultPosition, wxDefaultSize,
                                     2, vertical_choices, 1, wxRA_SPECIFY_COLS);
    text_grid->Add(20, 20);
    text_grid->Add(text_valignment);
    text_grid->Add(20, 20);
    wxStaticText* horizontal_label = new wxStaticText(text_page, wxID_ANY, _("Text Offset Horizontal"));
    horizontal_label->SetToolTip(anchor_tip);
    text_anchor_h = new_spin(text_page, 0, 100000, 0);
    text_anchor_h->SetToolTip(_("This is the anchor position of the text\nRight aligned text will be right of this "
                                "pixel position."));
    text_grid->Add(20, 20);
    text_grid->Add(horizontal_label);
    text_grid->Add(text_anchor_h);
    const wxString horizontal_choices[] = {_("Left"), _("Center"), _("Right")};
    // The index is stored as "text_Halignment": 0 left, 1 centre, 2 right.
    text_halignment = new wxRadioBox(text_page, wxID_ANY, _("Text Alignment Horizontal"), wxDefaultPosition,
                                     wxDefaultSize, 3, horizontal_choices, 1, wxRA_SPECIFY_COLS);
    text_grid->Add(20, 20);
    text_grid->Add(text_halignment);
    text_grid->Add(20, 20);
    text_page->SetSizer(text_grid);

    notebook->AddPage(avi_page, _("Avi / Qt"));
    notebook->AddPage(swf_page, _("Flash Movies"));
    notebook->AddPage(sequence_page, _("Imagesequence"));
    notebook->AddPage(picture_page, _("Pictures"));
    notebook->AddPage(live_page, _("Live Devices"));
    notebook->AddPage(virtual_page, _("Virtual Camera"));
    notebook->AddPage(jitter_page, _("Jitter / PD"));
    notebook->AddPage(text_page, _("Supertitle Text"));

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* ok = new wxButton(this, wxID_OK);
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    ok->SetDefault();
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(notebook, 1, wxALL | wxEXPAND, 5);
    column->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(column);
    // Needs the complete sizer tree, so it comes after SetSizer and after the pages have been
    // added to the notebook.
    size_to_content(this, wxSize(863, 563));
    Centre();

    // The settings stored at once.
    {
        // This block ends before fill_device_list, which takes references to the configuration of
        // its own.
        singleton_ref<qel_config> config;
        avi_open->SetValue(config->get_bool("/media/avi/", "open", true));
        quicktime_open->SetValue(config->get_bool("/media/quicktime/", "open", true));
        swf_open->SetValue(config->get_bool("/media/swf/", "open", true));
        swf_handler->SetSelection(config->get_int("/media/swf/", "handler", 0));
        imagesequences_open->SetValue(config->get_bool("/media/imagesequences/", "open", true));
        imagesequences_shrink->SetSelection(config->get_int("/media/imagesequences/", "shrink", 0));
        imagesequences_maxedge->SetValue(config->get_int("/media/imagesequences/", "maxedge", 1024));
        // Picture folders take the size of their first picture: the limit is shown, not chosen.
        imagesequences_shrink->Disable();
        imagesequences_maxedge->Disable();
        imagesequences_maxedge_label->Disable();
        images_open->SetValue(config->get_bool("/media/images/", "open", true));
        images_shrink->SetSelection(config->get_int("/media/images/", "shrink", 0));
        images_maxedge->SetValue(config->get_int("/media/images/", "maxedge", 1024));
        live_open->SetValue(config->get_bool(live_settings, "open", true));
    }
    // Runs after the list control has its place in the layout and before its handler is bound, so
    // a row cannot be activated while the list is still empty or half filled.
    fill_device_list();
    {
        singleton_ref<qel_config> config;
        live_ignoreunknown->SetValue(config->get_bool(live_settings, "ignoreunknown", true));
        virtual_open->SetValue(config->get_bool("/media/virtual/", "open", true));
    }
    using camera = qel_virtual_camera_settings;
    // Read with their defaults recorded, so the capture filter finds every value; the rate only
    // for that.
    virtual_width->SetValue(static_cast<int>(camera::read(camera::width_path, camera::default_width, true)));
    virtual_height->SetValue(static_cast<int>(camera::read(camera::height_path, camera::default_height, true)));
    camera::read(camera::fps_path, camera::default_fps, true);
    jitter_bridges->SetRange(0, 4);
    // The sample starts with the font in use now, the same one that on_choose_font offers as the
    // initial choice.
    update_text_sample();

    // Binding comes after the loading above, so filling the controls cannot reach a handler and
    // write a value back to the configuration.
    avi_open->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_avi_open, this);
    quicktime_open->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_quicktime_open, this);
    swf_open->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_swf_open, this);
    swf_handler->Bind(wxEVT_RADIOBOX, &qel_dialogmedia::on_swf_handler, this);
    imagesequences_open->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_imagesequences_open, this);
    imagesequences_shrink->Bind(wxEVT_RADIOBOX, &qel_dialogmedia::on_imagesequences_shrink, this);
    imagesequences_maxedge->Bind(wxEVT_SPINCTRL, &qel_dialogmedia::on_imagesequences_maxedge, this);
    images_open->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_images_open, this);
    images_shrink->Bind(wxEVT_RADIOBOX, &qel_dialogmedia::on_images_shrink, this);
    images_maxedge->Bind(wxEVT_SPINCTRL, &qel_dialogmedia::on_images_maxedge, this);
    live_open->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_live_open, this);
    live_ignoreunknown->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_live_ignoreunknown, this);
    // The event comes from a double click and from the Enter key on a row.
    device_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &qel_dialogmedia::on_live_device_activated, this);
    virtual_open->Bind(wxEVT_CHECKBOX, &qel_dialogmedia::on_virtual_open, this);
    font_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { on_choose_font(event); });
    foreground_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { on_choose_text_colour(event); });
    background_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { on_choose_background_colour(event); });
}

// own_devices is null when the caller passed a list, and deleting null does nothing, so a borrowed
// list is left to its owner.
qel_dialogmedia::~qel_dialogmedia()
{
    delete own_devices;
}

void qel_dialogmedia::fill_device_list()
{
    // Removes the columns together with the rows, which is why the headings are inserted anew
    // below and the method can be called again.
    device_list->ClearAll();
    const char* const headings[] = {"Device name", "State", "Size X", "Size Y", "Frames per second"};
    for (int column = 0; column < 5; ++column) {
        device_list->InsertColumn(column, headings[column], wxLIST_FORMAT_LEFT, 100);
    }
    long row = 0;
    for (const std::string& name : devices->found_devices()) {
        const wxString path = device_path(wxString::FromUTF8(name));
        // The state comes from the media manager's own test and not from the `devices` interface,
        // which supplies names and opens devices.
        const bool known = qel_mediamanager::live_device_is_known(name);
        int width = 0;
        int height = 0;
        int fps = 0;
        {
            // A block per device: the reference is gone before the next round asks the manager
            // about another name.
            singleton_ref<qel_config> config;
            width = config->get_int(path, "size_w", 320);
            height = config->get_int(path, "size_h", 240);
            fps = config->get_int(path, "fps", 25);
        }
        // The row must exist before SetItem can fill its other columns. The list is filled in
        // order and not sorted, so `row` stays equal to the item's index.
        device_list->InsertItem(row, wxString::FromUTF8(name));
        device_list->SetItem(row, 1, known ? "known" : "unknown");
        // A stored 0 shows as "-". on_live_device_activated turns that back into 0 for the sizes
        // and into 1 for the rate.
        device_list->SetItem(row, 2, number_cell(width, true));
        device_list->SetItem(row, 3, number_cell(height, true));
        device_list->SetItem(row, 4, number_cell(fps, true));
        ++row;
    }
    // 100 pixels each, or what a heading or a device name needs to show whole.
    for (int column = 0; column < 5; ++column) {
        // Measured after the rows are in, because the names count towards the width as well as the
        // heading.
        fit_list_column(device_list, column, 100);
    }
}

// Stored at once, without waiting for OK. The temporary reference lasts until the end of its
// statement, and Skip lets other handlers see the event. The handlers below follow the same
// pattern.
void qel_dialogmedia::on_avi_open(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_bool("/media/avi/", "open", avi_open->GetValue());
    event.Skip();
}

void qel_dialogmedia::on_quicktime_open(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_bool("/media/quicktime/", "open", quicktime_open->GetValue());
    event.Skip();
}

void qel_dialogmedia::on_swf_open(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_bool("/media/swf/", "open", swf_open->GetValue());
    event.Skip();
}

void qel_dialogmedia::on_swf_handler(wxCommandEvent& event)
{
    // Stores the position in the radio box, 0 for the first player and 1 for the second, so the
    // order of the entries must stay as it is.
    singleton_ref<qel_config>()->set_int("/media/swf/", "handler", swf_handler->GetSelection());
    event.Skip();
}

void qel_dialogmedia::on_imagesequences_open(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_bool("/media/imagesequences/", "open", imagesequences_open->GetValue());
    event.Skip();
}

// Also called by fill_on_ok_controls with an empty event, so the method reads the selection from
// the control and takes nothing from the event.
void qel_dialogmedia::on_imagesequences_shrink(wxCommandEvent& event)
{
    const int chosen = imagesequences_shrink->GetSelection();
    singleton_ref<qel_config>()->set_int("/media/imagesequences/", "shrink", chosen);
    // The edge length counts when "Specify Limit", index 1, is selected; with index 0 it is greyed
    // out and keeps its value.
    imagesequences_maxedge->Enable(chosen == 1);
    event.Skip();
}

// Spin events derive from wxCommandEvent, which is why this signature can be bound to one.
// write_on_ok_settings stores the number once more, as the control holds it at that time.
void qel_dialogmedia::on_imagesequences_maxedge(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_int("/media/imagesequences/", "maxedge", imagesequences_maxedge->GetValue());
    event.Skip();
}

void qel_dialogmedia::on_images_open(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_bool("/media/images/", "open", images_open->GetValue());
    event.Skip();
}

// Besides storing the selection, this sets the state of the edge length. fill_on_ok_controls calls
// it for that purpose after loading.
void qel_dialogmedia::on_images_shrink(wxCommandEvent& event)
{
    const int chosen = images_shrink->GetSelection();
    singleton_ref<qel_config>()->set_int("/media/images/", "shrink", chosen);
    // Index 1 is "Specify Limit"; a selection of 0 greys out the edge length without changing the
    // stored number.
    images_maxedge->Enable(chosen == 1);
    event.Skip();
}

// Stores the new limit as it changes, and write_on_ok_settings repeats it with the value at that
// moment.
void qel_dialogmedia::on_images_maxedge(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_int("/media/images/", "maxedge", images_maxedge->GetValue());
    event.Skip();
}

void qel_dialogmedia::on_live_open(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_bool(live_settings, "open", live_open->GetValue());
    event.Skip();
}

void qel_dialogmedia::on_live_ignoreunknown(wxCommandEvent& event)
{
    singleton_ref<qel_config>()->set_bool(live_settings, "ignoreunknown", live_ignoreunknown->GetValue());
    event.Skip();
}

// The switch is stored at once, but the width and height wait for write_on_ok_settings.
// fill_on_ok_controls also calls this to set the two spins to match the loaded switch.
void qel_dialogmedia::on_virtual_open(wxCommandEvent& event)
{
    const bool open = virtual_open->GetValue();
    singleton_ref<qel_config>()->set_bool("/media/virtual/", "open", open);
    // Disabling greys the spins out and leaves their numbers in place, so write_on_ok_settings
    // still finds a width and a height.
    virtual_width->Enable(open);
    virtual_height->Enable(open);
    event.Skip();
}

// Takes one device through the whole change: collect what the row shows, ask, apply, and offer a
// restart when something differs.
void qel_dialogmedia::on_live_device_activated(wxListEvent& event)
{
    const long row = event.GetIndex();
    // An event without an item carries -1, and reading a cell of a missing row must be avoided.
    if (row < 0 || row >= device_list->GetItemCount()) {
        return;
    }
    const std::string name = device_list->GetItemText(row, 0).utf8_string();
    qel_livedevice_choice shown;
    // Read from the cell and not from the configuration, because a test result or a new state is
    // kept in the list until write_on_ok_settings runs.
    shown.state = device_list->GetItemText(row, 1).utf8_string();
    shown.width = cell_number(device_list->GetItemText(row, 2), 0);
    shown.height = cell_number(device_list->GetItemText(row, 3), 0);
    // "-" becomes 1 here and not 0, since the rate spin of the settings dialog starts at 1.
    shown.fps = cell_number(device_list->GetItemText(row, 4), 1);
    {
        // Deinterlacing has no column, so it is the one value taken from the configuration.
        singleton_ref<qel_config> config;
        shown.deinterlace = config->get_bool(device_path(wxString::FromUTF8(name)), "use_deinterlace", false);
    }
    qel_livedevice_choice chosen;
    // Declining ends here, before anything is stored or the device is tried.
    if (!ask_device_choice(name, shown, chosen)) {
        return;
    }
    // The order of the two operands matters: the choice is applied in any case, and the question
    // about a restart comes up only when apply_device_choice reports a difference.
    if (apply_device_choice(row, shown, chosen) && ask_restart()) {
        // Set before the dialog ends, so that it is in place when ShowModal returns to the caller
        // with wxID_OK.
        restart_requested = true;
        EndModal(wxID_OK);
    }
}

// `chosen` is written on OK alone; after a false result it still holds what the caller put there.
bool qel_dialogmedia::ask_device_choice(const std::string& name, const qel_livedevice_choice& shown,
                                        qel_livedevice_choice& chosen)
{
    qel_dialog_livedevice_settings dialog(this, wxEmptyString);
    dialog.show_choice(name, shown);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    chosen = dialog.chosen();
    return true;
}

// Stores the choice, updates the row and tells whether it differs from what was shown. The
// device's own settings do not count towards the result, because they were already handed to the
// device and are not part of the comparison.
bool qel_dialogmedia::apply_device_choice(long row, const qel_livedevice_choice& shown, const qel_livedevice_choice& chosen)
{
    const std::string name = device_list->GetItemText(row, 0).utf8_string();
    const wxString path = device_path(wxString::FromUTF8(name));
    // The device's own settings go to the device before it is tried.
    store_livedevice_choice(name, chosen);
    // Choosing "known" is put to the test by opening the device, and the cell shows the outcome.
    // With "unknown" the device is not opened.
    if (chosen.state == "known") {
        device_list->SetItem(row, 1, devices->open_device(name) ? "known" : "fail");
    } else {
        device_list->SetItem(row, 1, "unknown");
    }
    {
        // Read back after store_livedevice_choice, so the cells show what the configuration now
        // holds. Here a 0 appears as "0", because the flag for the dash is off.
        singleton_ref<qel_config> config;
        device_list->SetItem(row, 2, number_cell(config->get_int(path, "size_w", 320), false));
        device_list->SetItem(row, 3, number_cell(config->get_int(path, "size_h", 240), false));
        device_list->SetItem(row, 4, number_cell(config->get_int(path, "fps", 25), false));
    }
    // Compares what was confirmed with what was shown, not with the outcome of the test. Going
    // from 320 x 240 to 640 x 240 gives true; confirming "known" unchanged gives false even if the
    // opening failed.
    return shown.state != chosen.state || shown.width != chosen.width || shown.height != chosen.height ||
           shown.fps != chosen.fps || shown.deinterlace != chosen.deinterlace;
}

// Closing the box in any way other than Yes counts as No, and the dialog then stays open with the
// new values in the row.
bool qel_dialogmedia::ask_restart()
{
    qel_messagebox box(this, _("Restart now?"), _("Restart now?"), wxYES_NO | wxCENTRE | wxICON_QUESTION);
    return box.ShowModal() == wxID_YES;
}

void qel_dialogmedia::update_text_sample()
{
    // Font, then text, then fit: the label's size depends on both, so it is measured last.
    text_sample->SetFont(qel_cachedtext::get_font());
    text_sample->SetLabel(_("Sample Text"));
    fit_label(text_sample);
    // The label's new size affects the grid around it, so the page is laid out again.
    if (wxWindow* page = text_sample->GetParent()) {
        page->Layout();
    }
}

// True means that `chosen` holds a usable font. It may have been overwritten on false as well,
// when the dialog was confirmed but gave an invalid font, so callers look at the result first.
bool qel_dialogmedia::ask_font(const wxFont& initial, wxFont& chosen)
{
    wxFontData data;
    data.SetInitialFont(initial);
    // The program's top window is the parent while there is an application object; otherwise this
    // dialog is.
    wxFontDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : this, data);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    chosen = dialog.GetFontData().GetChosenFont();
    return chosen.IsOk();
}

// Works like ask_font: cancelling leaves `chosen` alone, and a confirmed but invalid colour also
// gives false.
bool qel_dialogmedia::ask_colour(const wxColour& initial, wxColour& chosen)
{
    wxColourData data;
    data.SetColour(initial);
    wxColourDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : this, &data);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    chosen = dialog.GetColourData().GetColour();
    return chosen.IsOk();
}

void qel_dialogmedia::on_choose_font(wxCommandEvent&)
{
    wxFont chosen;
    if (!ask_font(qel_cachedtext::get_font(), chosen)) {
        return;
    }
    // Stored as the native description string before the sample is updated, because
    // update_text_sample asks qel_cachedtext for the font instead of taking `chosen`.
    singleton_ref<qel_config>()->set_string(text_section, "font_string", chosen.GetNativeFontInfoDesc());
    update_text_sample();
}

// Serves both colour buttons; the flag selects the getter for the starting colour and the matching
// setter. A cancelled choice reaches neither setter.
void qel_dialogmedia::choose_colour(bool background)
{
    const wxColour initial =
        background ? qel_cachedtext::get_background_colour() : qel_cachedtext::get_foreground_colour();
    wxColour chosen;
    if (!ask_colour(initial, chosen)) {
        return;
    }
    // qel_cachedtext takes the new colour directly. The sample label is not touched, as
    // update_text_sample sets its font and text but no colour.
    if (background) {
        qel_cachedtext::set_background_colour(chosen);
    } else {
        qel_cachedtext::set_foreground_colour(chosen);
    }
}

void qel_dialogmedia::on_choose_background_colour(wxCommandEvent&)
{
    choose_colour(true);
}

void qel_dialogmedia::on_choose_text_colour(wxCommandEvent&)
{
    choose_colour(false);
}

// Loads the values that write_on_ok_settings saves and the constructor has not read. It has to run
// before that method: otherwise the start values of the controls, such as an unchecked
// avi_prefer_external, would replace the stored ones.
void qel_dialogmedia::fill_on_ok_controls()
{
    {
        singleton_ref<qel_config> config;
        avi_prefer_external->SetValue(config->get_bool("/media/avi/", "prefer_external", true));
        preloaded_decoders->SetValue(config->get_int("/media/ffmpeg/", "preloaded_decoders", 0));
        quicktime_prefer_external->SetValue(config->get_bool("/media/quicktime/", "prefer_external", true));
        images_glcompress->SetValue(config->get_bool("/media/images/", "glcompress", false));
        swf_aslimit->SetValue(config->get_int("/media/swf/", "ASlimit", 10));
        max_frame_queue->SetValue(config->get_int(live_settings, "max_frame_queue", 5));
        // The path has no final slash, here and in write_on_ok_settings alike; the two must stay
        // the same for the value to be found again.
        show_settings_dialog->SetValue(config->get_bool("/media/live", "show_settings_dialog", false));
        pure_internal->SetValue(config->get_bool("/media/virtual/", "pure_internal", true));
        jitter_bridges->SetValue(config->get_int("/media/jitter_bridges/", "open", 0));
        // With nothing stored, index 1 means "Center" here and "From Bottom" in the next line.
        text_halignment->SetSelection(config->get_int(text_section, "text_Halignment", 1));
        text_valignment->SetSelection(config->get_int(text_section, "text_Valignment", 1));
        text_bg_alpha->SetValue(config->get_int(text_section, "text_bg_alpha", 255));
        text_anchor_h->SetValue(config->get_int(text_section, "text_anchorH", 0));
        text_anchor_v->SetValue(config->get_int(text_section, "text_anchorV", 20));
    }
    // These two are shown but cannot be changed; write_on_ok_settings puts the loaded values back
    // as they were.
    max_frame_queue->Disable();
    show_settings_dialog->Disable();
    // The handlers are called directly to bring the enabled states in line with the loaded values.
    // They also store the current selections and the switch again, which leaves those settings
    // unchanged.
    wxCommandEvent none;
    on_imagesequences_shrink(none);
    on_images_shrink(none);
    on_virtual_open(none);
}

// Saves the values that were left for OK, along with the window's position and the state of every
// listed device. It reads the controls directly, so it must run while the dialog still exists.
void qel_dialogmedia::write_on_ok_settings()
{
    {
        singleton_ref<qel_config> config;
        store_dialog_position(*config, "Media", GetPosition());
        config->set_bool("/media/avi/", "prefer_external", avi_prefer_external->GetValue());
        config->set_int("/media/ffmpeg/", "preloaded_decoders", preloaded_decoders->GetValue());
        config->set_bool("/media/quicktime/", "prefer_external", quicktime_prefer_external->GetValue());
        config->set_int("/media/swf/", "ASlimit", swf_aslimit->GetValue());
        // Both edge lengths were already stored by their handlers on a change; this takes whatever
        // the spins hold now.
        config->set_int("/media/imagesequences/", "maxedge", imagesequences_maxedge->GetValue());
        config->set_int("/media/images/", "maxedge", images_maxedge->GetValue());
        config->set_bool("/media/images/", "glcompress", images_glcompress->GetValue());
        config->set_int(live_settings, "max_frame_queue", max_frame_queue->GetValue());
        config->set_bool("/media/live", "show_settings_dialog", show_settings_dialog->GetValue());
        // The list is where the states have been kept since it was filled, so a device that is not
        // in it keeps the state stored earlier.
        for (long row = 0; row < device_list->GetItemCount(); ++row) {
            // Only exactly "known" is known; a device whose test failed is unknown again.
            const bool known = device_list->GetItemText(row, 1) == "known";
            config->set_string(device_path(device_list->GetItemText(row, 0)), "opening_state", known ? "known" : "unknown");
        }
        config->set_bool("/media/virtual/", "pure_internal", pure_internal->GetValue());
    }
    using camera = qel_virtual_camera_settings;
    // The spins have the same limits; the clamp repeats them where the values leave the dialog, so
    // that a 0 would be written as 1 and anything above max_side as max_side.
    const long most = camera::max_side;
    camera::write(camera::width_path, std::clamp<long>(virtual_width->GetValue(), 1, most));
    camera::write(camera::height_path, std::clamp<long>(virtual_height->GetValue(), 1, most));
    // A new reference for the remaining values: the first one ended with its block, before the two
    // camera::write calls.
    singleton_ref<qel_config> config;
    config->set_int("/media/jitter_bridges/", "open", jitter_bridges->GetValue());
    // The alignments are stored as radio box positions, the same form in which fill_on_ok_controls
    // selects them.
    config->set_int(text_section, "text_Halignment", text_halignment->GetSelection());
    config->set_int(text_section, "text_Valignment", text_valignment->GetSelection());
    config->set_int(text_section, "text_bg_alpha", text_bg_alpha->GetValue());
    config->set_int(text_section, "text_anchorH", text_anchor_h->GetValue());
    config->set_int(text_section, "text_anchorV", text_anchor_v->GetValue());
}
