/*
 * Keeps the session's fields and speaker lists, converts them to and from XML, and mirrors the
 * current entry into the status bar. speaker_names and speaker_titles run in parallel, and current
 * indexes both. load resets everything but the colour, then fills the lists from the file; save
 * walks the same lists and uses session_entry to tell whether entry 0 is a real speaker. Code that
 * changes the public fields directly has to call show_status itself.
 */
#include "keystone/qel_revelosession.h"

#include "shell/atomic_file.h"
#include "shell/color_helpers.h"
#include "shell/log.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/statusbr.h>

namespace {

std::string session_caption()
{
    const char* text = "Please Select a Revelo Session File";
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

std::string attribute_text(const TiXmlElement* element, const char* name)
{
    // TinyXML returns null for a missing attribute, which a std::string must not be built from.
    // load therefore ends up with an empty text for it, not with the default.
    const char* value = element->Attribute(name);
    return value ? value : "";
}

}  // namespace

qel_revelosession::qel_revelosession()
    : qel_filesaveable("revelosession", "*.rec", session_caption()), color(glcolor::current())
{
    reset_defaults();
}

void qel_revelosession::reset_defaults()
{
    date = "9.7.2003";
    title = "Revelo Recording Session";
    file_path = ".";
    speaker_titles.clear();
    speaker_names.clear();
    ocr_language = "deu";
    current = 0;
    session_entry = false;
    show_status();
    loaded = false;
}

std::vector<std::string> qel_revelosession::status_texts() const
{
    const auto entry = [this](const std::vector<std::string>& list) {
        // The check covers an empty list and a title list shorter than the names; either gives an
        // empty field.
        return current >= 0 && size_t(current) < list.size() ? list[size_t(current)] : std::string();
    };
    return {entry(speaker_names), entry(speaker_titles), title, ocr_language};
}

void qel_revelosession::show_status()
{
    // The constructor gets here through reset_defaults, so the application or its window need not
    // exist yet.
    if (!wxTheApp) {
        return;
    }
    auto* frame = wxDynamicCast(wxTheApp->GetTopWindow(), wxFrame);
    wxStatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
    if (!bar) {
        return;
    }
    const std::vector<std::string> texts = status_texts();
    for (int i = 0; i < int(texts.size()) && i < bar->GetFieldsCount(); ++i) {
        bar->SetStatusText(wxString::FromUTF8(texts[size_t(i)]), i);
    }
}

void qel_revelosession::first_speaker()
{
    current = 0;
    show_status();
}

void qel_revelosession::step_speaker(bool forward)
{
    // The upper limit is applied before the lower one so that an empty list ends at 0: stepping
    // forward from 0 gives 1, then -1, then 0.
    int64_t next = int64_t(current) + (forward ? 1 : -1);
    if (next >= int64_t(speaker_names.size())) {
        next = int64_t(speaker_names.size()) - 1;
    }
    if (next < 0) {
        next = 0;
    }
    current = int32_t(next);
    show_status();
}

bool qel_revelosession::save(const std::string& file_name)
{
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
    TiXmlElement root("ReveloSession");
    root.SetAttribute("Date", date.c_str());
    root.SetAttribute("Title", title.c_str());
    root.SetAttribute("Filepath", file_path.c_str());
    root.SetAttribute("CurrentOcrLanguage", ocr_language.c_str());
    // The colour goes in ahead of the speakers because load takes each element after the first
    // "Speaker" as another speaker.
    write_color_element(color, &root);
    // After loading a file with two speakers the list has three names, and entries 1 and 2 are
    // written.
    for (size_t i = session_entry ? 1 : 0; i < speaker_names.size(); ++i) {
        TiXmlElement speaker("Speaker");
        speaker.SetAttribute("Name", speaker_names[i].c_str());
        if (i < speaker_titles.size()) {
            speaker.SetAttribute("Title", speaker_titles[i].c_str());
        }
        root.InsertEndChild(speaker);
    }
    // InsertEndChild stores a copy, so root must be complete before this call, as each speaker
    // must be before its own.
    document.InsertEndChild(root);
    if (!save_document_atomically(document, file_name)) {
        report_error(wxString::Format("The recording session %s could not be written", wxString::FromUTF8(file_name)));
        return false;
    }
    return true;
}

bool qel_revelosession::load(const std::string& file_name)
{
    TiXmlDocument document;
    const wxString name = wxString::FromUTF8(file_name);
    if (!document.LoadFile(file_name.c_str())) {
        report_error(wxString::Format("The recording session %s is not loaded: %s (line %d)", name,
                                      wxString::FromUTF8(document.ErrorDesc()), document.ErrorRow()));
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("ReveloSession");
    if (!root) {
        report_error(wxString::Format("The file %s is no recording session", name));
        return false;
    }
    // The reset comes after both checks, so a rejected file leaves the session alone. It also
    // empties the lists, which makes the entry pushed below number 0.
    reset_defaults();
    date = attribute_text(root, "Date");
    title = attribute_text(root, "Title");
    file_path = attribute_text(root, "Filepath");
    ocr_language = attribute_text(root, "CurrentOcrLanguage");
    speaker_names.push_back(title);
    speaker_titles.push_back(date);
    session_entry = true;
    for (const TiXmlElement* speaker = root->FirstChildElement("Speaker"); speaker;
         speaker = speaker->NextSiblingElement()) {
        speaker_names.push_back(attribute_text(speaker, "Name"));
        speaker_titles.push_back(attribute_text(speaker, "Title"));
    }
    if (const TiXmlElement* color_element = root->FirstChildElement("color")) {
        read_color_attributes(color_element, color);
    }
    current = 0;
    // The reset has already shown the default texts, so the loaded ones need a second update.
    show_status();
    loaded = true;
    return true;
}
