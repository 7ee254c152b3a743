// The event-map page of the IO settings dialog.
#include "control/qel_IOdialog.h"

#include "control/event_map_html.h"
#include "control/qel_iobase.h"
#include "dialogs/qel_jsconsole.h"
#include "dialogs/qel_messagebox.h"
#include "shell/atomic_file.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/singleton.h"
#include "shell/xml_numbers.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Kept untranslated here; each report passes it through _() at the moment of use, so the text
// follows the language then in force.
const char* const no_device_text = "Please select IO first";

wxWindow* main_window()
{
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// A decimal number filling the whole text; 0 otherwise.
double whole_number(const wxString& text)
{
    // ToCDouble reads a decimal point whatever the locale and fails on trailing text: "1.5" gives
    // 1.5, "1.5 s" gives 0. The result is tested because a failed conversion may still have
    // touched value.
    double value = 0.0;
    return text.ToCDouble(&value) ? value : 0.0;
}

// The decimal integer an attribute holds; 0 when it holds none.
int32_t integer_attribute(const TiXmlElement& element, const char* name)
{
    // Unlike whole_number, strtol stops at the first character that is no digit, so "12abc" gives
    // 12.
    const char* text = element.Attribute(name);
    return text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
}

}  // namespace

qel_IOdialog::~qel_IOdialog()
{
    // Comes first because the question and the hand-over still need device and lines.
    commit_event_map();
    // A learn request of this dialog's controls dies with them.
    for (int index = 0; index < 6; ++index) {
        // All six devices are searched, not just the current one, since a learn may have been
        // started before the operator chose another device. The two controls still exist here:
        // child windows are destroyed by the base class destructor, after this body.
        if (qel_iobase* io = device_at(index)) {
            auto& ids = io->learn_display;
            ids.erase(std::remove_if(ids.begin(), ids.end(),
                                     [this](long id) { return id == learn_button->GetId() || id == event_text->GetId(); }),
                      ids.end());
        }
    }
    lines.clear();
}

void qel_IOdialog::on_device_choice(int index)
{
    // Must run before device changes, because the edited lines belong to the device they were
    // loaded from.
    commit_event_map();
    // A negative index (no choice) keeps the current device, whose lines are then loaded afresh.
    if (index >= 0) {
        device = device_at(index);
    }
    load_lines();
    refresh_list();
    singleton_ref<qel_config> config;
    config->set_int("/io/dialogsettings/", "lastopen", index);
}

// Replaces the working copy with the device's current mapping and clears changed, so edits not
// handed over before this call are gone. Without a device it returns early and leaves the old
// lines in place.
void qel_IOdialog::load_lines()
{
    if (!device) {
        report_error(_(no_device_text));
        return;
    }
    selected_row = -1;
    lines.clear();
    changed = false;
    // Held in a local for the whole loop, as the element pointers below point into it.
    const TiXmlElement stored = device->get_mapping_element();
    int32_t type = io_action_pass_value;
    bool first = true;
    for (const TiXmlElement* element = stored.FirstChildElement("iomapline"); element;
         element = element->NextSiblingElement()) {
        qel_iomapline line;
        line.key_a = integer_attribute(*element, "keyA");
        line.key_b = integer_attribute(*element, "keyB");
        // A line without a type keeps the one before it.
        if (element->Attribute("type")) {
            // The clamped value is what later lines inherit: the types "3", none, "12", none load
            // as 3, 3, 8, 8. A first line without a type gets 0.
            type = std::clamp(integer_attribute(*element, "type"), 0, 8);
        } else if (first) {
            type = 0;
        }
        first = false;
        line.type = type;
        xml_double_attribute(element, "delta", &line.delta);
        xml_double_attribute(element, "time", &line.time);
        const char* receiver = element->Attribute("receiver");
        line.receiver = receiver ? receiver : "";
        const char* script = element->Attribute("script");
        if (script && *script) {
            line.script = unpack_text_lzf_base64(script);
        }
        lines.push_back(line);
    }
}

// Rebuilds the list from lines and picks the row from the "lastselected" setting, not from
// selected_row. A caller that wants a certain row selected must therefore store it in that setting
// first.
void qel_IOdialog::refresh_list()
{
    // ClearAll drops the columns along with the rows, so both are added again each time.
    line_list->ClearAll();
    line_list->AppendColumn(_("Event"), wxLIST_FORMAT_LEFT, 80);
    line_list->AppendColumn(_("Target"), wxLIST_FORMAT_LEFT, 80);
    event_text->ChangeValue("");
    event_suggestions->Clear();
    if (!device) {
        return;
    }
    for (const std::string& name : device->list_event_names()) {
        event_suggestions->Append(wxString::FromUTF8(name));
    }
    // Until a line is selected the button carries the device's name for "no key".
    learn_button->SetLabel(wxString::FromUTF8(device->event_name(io_no_key, io_no_key)));
    for (size_t i = 0; i < lines.size(); ++i) {
        const long row = line_list->InsertItem(static_cast<long>(i),
                                               wxString::FromUTF8(device->event_name(lines[i].key_a, lines[i].key_b)));
        line_list->SetItem(row, 1, wxString::FromUTF8(lines[i].receiver));
    }
    line_list->SetColumnWidth(1, lines.empty() ? 80 : wxLIST_AUTOSIZE);
    if (lines.empty()) {
        return;
    }
    int remembered = 0;
    {
        singleton_ref<qel_config> config;
        remembered = config->get_int("/io/dialogsettings/", "lastselected", 0);
    }
    // The setting may stem from a longer list: a remembered 7 with three lines selects row 2.
    const int row = std::clamp(remembered, 0, static_cast<int>(lines.size()) - 1);
    line_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The list reports its selection; the editors follow the row whether or not it did.
    on_line_selected(row);
}

// Makes the row current for on_apply and on_delete_line and loads it into the editors. Whatever
// was typed for the previous row without "apply" is overwritten.
void qel_IOdialog::on_line_selected(int row)
{
    if (row < 0 || row >= static_cast<int>(lines.size())) {
        return;
    }
    selected_row = row;
    {
        singleton_ref<qel_config> config;
        config->set_int("/io/dialogsettings/", "lastselected", row);
    }
    const qel_iomapline& line = lines[static_cast<size_t>(row)];
    receiver_box->SetValue(wxString::FromUTF8(line.receiver));
    // Five decimals are shown, 0.1234567 as 0.12346, and on_apply reads this text back, so
    // applying a line drops the finer digits.
    time_box->SetValue(wxString::Format("%.5f", line.time));
    value_box->SetValue(wxString::Format("%.5f", line.delta));
    type_box->SetSelection(std::clamp(line.type, 0, 8));
    script_text->ChangeValue(wxString::FromUTF8(line.script));
    const wxString name = device ? wxString::FromUTF8(device->event_name(line.key_a, line.key_b)) : wxString();
    // on_learn disables both controls; selecting a line makes them usable again.
    learn_button->Enable();
    event_text->Enable();
    learn_button->SetLabel(name);
    event_text->ChangeValue(name);
    // SetSelection sends no event, so the time and value boxes have to be updated by hand.
    on_type_changed();
}

// Only enables or disables the boxes; their contents stay, and on_apply stores them even while
// they are disabled.
void qel_IOdialog::on_type_changed()
{
    const int type = type_box->GetSelection();
    const bool timed = !(type == io_action_nothing || type == io_action_pass_value || type == io_action_pass_opposite);
    time_box->Enable(timed);
    value_box->Enable(timed);
}

void qel_IOdialog::on_learn()
{
    if (!device) {
        return;
    }
    learn_button->SetLabel(_("now generate event"));
    event_text->ChangeValue(_("now generate event"));
    learn_button->Disable();
    event_text->Disable();
    // The device gets window ids rather than pointers. The line itself is untouched by learning:
    // its keys change only when on_apply parses the text in event_text.
    device->learn_display.push_back(learn_button->GetId());
    device->learn_display.push_back(event_text->GetId());
}

void qel_IOdialog::on_apply()
{
    if (!device) {
        report_error(_(no_device_text));
        return;
    }
    if (selected_row < 0 || selected_row >= static_cast<int>(lines.size())) {
        return;
    }
    // Writes to the working copy alone; the device sees nothing until commit_event_map.
    qel_iomapline& line = lines[static_cast<size_t>(selected_row)];
    line.script = script_text->GetValue().utf8_string();
    line.receiver = receiver_box->GetValue().utf8_string();
    // Typed text that names no action keeps the line's type.
    if (const int type = type_box->GetSelection(); type >= 0 && type <= 8) {
        line.type = type;
    }
    line.delta = whole_number(value_box->GetValue());
    line.time = whole_number(time_box->GetValue());
    // The event text is the only source of the keys, and the device that named the event also
    // parses the name.
    const auto [key_a, key_b] = device->parse_event_name(event_text->GetValue().utf8_string());
    line.key_a = key_a;
    line.key_b = key_b;
    // The two cells are updated in place, which spares a full refresh_list and keeps the
    // selection.
    line_list->SetItem(selected_row, 0, event_text->GetValue());
    line_list->SetItem(selected_row, 1, receiver_box->GetValue());
    changed = true;
}

void qel_IOdialog::on_add_line()
{
    if (!device) {
        report_error(_(no_device_text));
        return;
    }
    lines.emplace_back();
    {
        singleton_ref<qel_config> config;
        // Stored before refresh_list, which selects by this setting: a fourth line gets index 3
        // and is opened for editing at once.
        config->set_int("/io/dialogsettings/", "lastselected", static_cast<int>(lines.size()) - 1);
    }
    refresh_list();
    changed = true;
}

void qel_IOdialog::on_delete_line()
{
    if (!device) {
        report_error(_(no_device_text));
        return;
    }
    if (selected_row < 0 || selected_row >= static_cast<int>(lines.size())) {
        return;
    }
    lines.erase(lines.begin() + selected_row);
    // Matters when the only line is deleted: 0 becomes -1, refresh_list selects nothing, and a
    // further apply or delete does nothing. With lines left, refresh_list sets the row again from
    // "lastselected", so the next line moves up into the selection, or the new last one if the end
    // was deleted.
    selected_row -= 1;
    refresh_list();
    changed = true;
}

// The selection follows to j, so moving row 2 up is swap_lines(2, 1) and ends with row 1 selected.
// Indices outside the list are ignored, so a move past either end has no effect.
void qel_IOdialog::swap_lines(int i, int j)
{
    const int count = static_cast<int>(lines.size());
    if (i < 0 || j < 0 || i >= count || j >= count) {
        return;
    }
    std::swap(lines[static_cast<size_t>(i)], lines[static_cast<size_t>(j)]);
    {
        singleton_ref<qel_config> config;
        config->set_int("/io/dialogsettings/", "lastselected", j);
    }
    refresh_list();
    selected_row = j;
    changed = true;
}

void qel_IOdialog::on_load()
{
    if (!device) {
        report_error(_(no_device_text));
        return;
    }
    device->open();
    // The device has taken its mapping from open by now; the working copy is replaced by it and
    // the changed mark cleared.
    load_lines();
    refresh_list();
}

void qel_IOdialog::on_save()
{
    if (!device) {
        report_error(_(no_device_text));
        return;
    }
    // save_as receives no lines, so edits must reach the device first. After a "No" the save still
    // goes ahead, with the mapping the device already holds.
    commit_event_map();
    device->save_as();
}

TiXmlElement qel_IOdialog::lines_element() const
{
    TiXmlElement vehicle("unused_vehicle");
    for (const qel_iomapline& line : lines) {
        TiXmlElement element("iomapline");
        element.SetAttribute("keyA", line.key_a);
        element.SetAttribute("keyB", line.key_b);
        element.SetAttribute("receiver", line.receiver);
        // An empty script is left out, and load_lines then leaves the line's script at its
        // default.
        if (!line.script.empty()) {
            element.SetAttribute("script", pack_text_lzf_base64(line.script));
        }
        xml_set_double_attribute(&element, "delta", line.delta);
        xml_set_double_attribute(&element, "time", line.time);
        // Written for each line, so reading this element back never relies on the type inherited
        // from the line before.
        element.SetAttribute("type", line.type);
        // InsertEndChild stores a copy, so the local element may go out of scope.
        vehicle.InsertEndChild(element);
    }
    return vehicle;
}

void qel_IOdialog::commit_event_map()
{
    if (!device || !changed) {
        return;
    }
    // The main window is the parent because this dialog may already be in its destructor.
    qel_messagebox question(main_window(), _("Use Event Map Changes?"), _("IO Event Map Changed"),
                            wxYES_NO | wxICON_QUESTION);
    if (question.ShowModal() == wxID_YES) {
        device->apply_mappings(lines_element());
    }
    // Cleared for either answer, so the destructor does not ask a second time about edits already
    // settled by a save or a device change.
    changed = false;
}

bool qel_IOdialog::write_html(const std::string& file_name) const
{
    std::vector<event_map_html_row> rows;
    for (const qel_iomapline& line : lines) {
        // Takes the lines as edited, committed or not; without a device the event names stay
        // empty.
        rows.push_back({device ? device->event_name(line.key_a, line.key_b) : std::string(), line.receiver, line.type});
    }
    const std::string html = event_map_html(rows);
    return write_file_atomically(file_name, [&html](FILE* file) {
        // A short write returns false, which write_html passes on as a failure for export_html to
        // report.
        return std::fwrite(html.data(), 1, html.size(), file) == html.size();
    });
}

void qel_IOdialog::export_html()
{
    if (!device) {
        report_error(_(no_device_text));
        return;
    }
    wxFileDialog chooser(main_window(), _("HTML File"), "", "qel_events.htm", "*.htm",
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (chooser.ShowModal() != wxID_OK) {
        return;
    }
    if (!write_html(chooser.GetPath().utf8_string())) {
        report_error(_("The event map could not be written to ") + chooser.GetPath());
    }
}

void qel_IOdialog::show_console(bool shown)
{
    if (shown) {
        qel_jsconsole::show_console();
        if (wxWindow* main = main_window()) {
            main->SetFocus();
        }
    } else if (qel_jsconsole* console = qel_jsconsole::existing_instance()) {
        console->Hide();
    }
}
