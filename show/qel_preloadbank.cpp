#include "show/qel_preloadbank.h"

#include "dialogs/qel_preloadloadprogress.h"
#include "media/qel_ffmpegmedia.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/load_progress.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "show/qel_preloadspacebase.h"
#include "widgets/modal_dialogs.h"

#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/numdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char* const preload_root = "vantorell_preload_file";
const char* const description_name = "clipdescription";

// The absolute name with "." and ".." resolved, so that two spellings of one file compare equal.
std::string normalised_name(const std::string& name)
{
    wxFileName file(wxString::FromUTF8(name));
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    return file.GetFullPath().utf8_string();
}

}  // namespace

qel_preloadbank::qel_preloadbank()
    : qel_filesaveable("preloadbank", "*.qelpreload", _("Please Select a Preload File").utf8_string())
{
    overlay_button.set_box(0.01f, 0.01f, 0.99f, 0.99f);
    scrollbar.set_value(1.0f);
}

qel_preloadbank::~qel_preloadbank() = default;

void qel_preloadbank::build_places(int new_cols, int new_rows)
{
    cols = std::max(new_cols, 0);
    rows = std::max(new_rows, 0);
    for (int i = 1; i <= rows * cols; ++i) {
        places.push_back(std::make_unique<qel_preloadspacebase>(i));
        qel_preloadspacebase& place = *places.back();
        place.place_button.set_box(0.0f, 0.0f, place.preload.width(), place.preload.height());
        place_clips.emplace_back(&place.preload);
    }
}

qel_preloadclip* qel_preloadbank::get_place(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= places.size()) {
        return nullptr;
    }
    return &places[static_cast<size_t>(index)]->preload;
}

void qel_preloadbank::clear_places()
{
    for (const auto& place : places) {
        place->preload.open_media_by_name("null", false);
    }
}

int qel_preloadbank::fill_places(const std::vector<std::string>& paths, int first_index)
{
    int placed = 0;
    int k = std::max(first_index, 0);
    for (const std::string& path : paths) {
        if (k >= static_cast<int>(places.size())) {
            break;
        }
        places[static_cast<size_t>(k++)]->preload.open_media_by_name(path, false);
        ++placed;
    }
    return placed;
}

void qel_preloadbank::import_media_files()
{
    if (!wxTheApp || places.empty()) {
        return;
    }
    const std::vector<std::string> paths = choose_media_files();
    if (paths.empty()) {
        return;
    }
    whole_number_request request;
    request.message = _("Loading the selected files starting at the preload place with the number:");
    request.prompt = _("Start loading at preload place:");
    request.caption = _("Start place:");
    request.value = 1;
    request.minimum = 1;
    request.maximum = static_cast<long>(places.size());
    const long number = modal_dialogs::current().enter_whole_number(request);
    if (number < 1) {
        return;
    }
    qel_ffmpegmedia::operator_opening by_hand;
    fill_places(paths, static_cast<int>(number) - 1);
}

bool qel_preloadbank::save(const std::string& name)
{
    try {
        TiXmlDocument document(name);
        TiXmlElement root(preload_root);
        root.SetAttribute("version", "1918");
        for (size_t i = 0; i < places.size(); ++i) {
            qel_preloadclip& clip = places[i]->preload;
            if (!clip.get_media()) {
                // A movie that did not open goes back as it was read.
                if (const TiXmlElement* kept = clip.kept_description()) {
                    TiXmlElement description(*kept);
                    description.SetAttribute("place", std::to_string(i));
                    root.InsertEndChild(description);
                }
                continue;
            }
            TiXmlElement description(description_name);
            description.SetAttribute("place", std::to_string(i));
            clip.write_placement(&description);
            root.InsertEndChild(description);
        }
        document.InsertEndChild(root);
        if (!save_document_atomically(document, name)) {
            report_error("Could not save preload");
            return false;
        }
        return true;
    } catch (...) {
        report_error("Could not save preload");
        return false;
    }
}

bool qel_preloadbank::load(const std::string& name)
{
    glcontextfence fence;
    TiXmlDocument document;
    // A file that does not parse changes nothing.
    if (!document.LoadFile(name)) {
        unloaded_files.insert(normalised_name(name));
        report_error(wxString("Could not load preload: ") + wxString::FromUTF8(name) + ": " + document.ErrorDesc());
        return false;
    }
    // The load progress window reports the places while they load, and closes with the load.
    std::unique_ptr<qel_preloadloadprogress> progress_window;
    // A console application (tests, tools) has no windows to show it in.
    if (auto* app = dynamic_cast<wxApp*>(wxApp::GetInstance())) {
        progress_window = std::make_unique<qel_preloadloadprogress>(app->GetTopWindow(), "progress");
    }
    try {
        clear_places();
        file_name = name;
        const TiXmlElement* root = document.FirstChildElement(preload_root);
        if (!root) {
            // Not a preload file: nothing loads, and the bank never writes over it.
            unloaded_files.insert(normalised_name(name));
            const TiXmlElement* other = document.RootElement();
            log_printf("qel_preloadbank::load - %s is no preload file (its root is \"%s\"); it is not overwritten",
                       name.c_str(), other ? other->Value() : "");
            return true;
        }
        unloaded_files.erase(normalised_name(name));
        int count = 0;
        for (const TiXmlElement* e = root->FirstChildElement(description_name); e;
             e = e->NextSiblingElement(description_name)) {
            ++count;
        }
        const double step = count > 0 ? 1.0 / count : 0.0;
        double progress = 0.0;
        int place = 0;
        for (const TiXmlElement* e = root->FirstChildElement(description_name); e;
             e = e->NextSiblingElement(description_name)) {
            progress += step;
            progress_set_fraction1(progress);
            progress_set_fraction2(progress);
            if (const char* text = e->Attribute("place")) {
                place = std::atoi(text);
            }
            if (place >= 0 && place < static_cast<int>(places.size())) {
                places[static_cast<size_t>(place)]->preload.load_xml(e, frame_time.load());
            }
        }
        return true;
    } catch (...) {
        unloaded_files.insert(normalised_name(name));
        report_error("Could not load preload");
        return false;
    }
}

bool qel_preloadbank::holds_anything() const
{
    for (const auto& place : places) {
        if (place->preload.get_media() || place->preload.kept_description()) {
            return true;
        }
    }
    return false;
}

std::string qel_preloadbank::default_file_name()
{
    return normalised_name(make_program_path("./preload/default.qelpreload").utf8_string());
}

void qel_preloadbank::save_default_and_delete_places()
{
    const std::string default_name = default_file_name();
    if (!file_name.empty() && normalised_name(file_name) == default_name) {
        const wxString folder = make_program_path("./preload/");
        if (!wxFileName::DirExists(folder)) {
            wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
        }
        bool write = true;
        if (unloaded_files.count(default_name) != 0) {
            if (!holds_anything()) {
                log_printf("qel_preloadbank - the default preload file did not load; it is kept as it is");
                write = false;
            } else {
                // The operator filled places after all: the file that did not load is kept beside.
                const std::string kept = default_name + ".damaged";
                write = std::rename(default_name.c_str(), kept.c_str()) == 0;
                log_printf(write ? "qel_preloadbank - the default preload file that did not load is kept as %s"
                                 : "qel_preloadbank - the default preload file did not load and cannot be moved to %s;"
                                   " it is kept and the preloads are not saved",
                           kept.c_str());
            }
        }
        if (write) {
            save(default_name);
        }
    }
    place_clips.clear();
    while (!places.empty()) {
        places.pop_back();
    }
}

void qel_preloadbank::draw()
{
    glTranslatef(0.0f, 0.0f, 0.01f);
    glColor4f(0.18f, 0.2f, 0.24f, 1.0f);
    qel_widget::draw();
    if (places.empty() || static_cast<int>(places.size()) < cols) {
        return;
    }
    const bool scrolling = cols >= 1 && rows > cols - 1;
    scrollbar.set_x2(scrolling ? 0.02f : 0.0f);
    scrollbar.set_y2(height() - 0.02f);
    const qel_preloadspacebase& first = *places.front();
    const float margin = first.cell_margin();
    const float pitch_x = first.cell_width() + margin;
    const float pitch_y = first.cell_height() + margin;
    const float grid = margin + static_cast<float>(cols) * pitch_x + margin;
    const qel_rect& screen = get_screen_rect();
    const float sw = screen.x2 - screen.x1;
    const float a = sw > 0.0f ? (screen.y2 - screen.y1) / sw : 1.0f;
    glPushMatrix();
    glTranslatef(0.0f, height(), 0.0f);
    glScalef((width() - 1.1f * scrollbar.width()) / grid, height() / grid / (a > 0.0f ? a : 1.0f), 1.0f);
    // The places a step in front of the bank's box: at its depth the box would take their
    // pointer and their drops.
    glTranslatef(margin, 0.0f, 0.01f);
    const float v = static_cast<float>(std::max(rows - cols, 0) + 1);
    glTranslatef(0.0f, ((1.0f - scrollbar.get_value()) * v - 1.0f) * pitch_y, 0.0f);
    qel_preloadspacebase* open_place = nullptr;
    int c = 1;
    for (const auto& place : places) {
        if (place->is_settings_open()) {
            open_place = place.get();
        } else {
            glPushAttrib(GL_SCISSOR_BIT);
            glScissor(static_cast<GLint>(screen.x1), static_cast<GLint>(screen.y1 + (screen.y2 - screen.y1) / 8),
                      static_cast<GLsizei>(sw), static_cast<GLsizei>((screen.y2 - screen.y1) * 7 / 8));
            glEnable(GL_SCISSOR_TEST);
            place->draw();
            place->draw_box_outline();
            glPopAttrib();
        }
        if (cols == 1) {
            glTranslatef(0.0f, -pitch_y, 0.0f);
        } else {
            glTranslatef(pitch_x, 0.0f, 0.0f);
            if (c % cols == 0) {
                glTranslatef(-static_cast<float>(cols) * pitch_x, -pitch_y, 0.0f);
            }
        }
        ++c;
    }
    glPopMatrix();
    has_open_place = open_place != nullptr;
    if (open_place) {
        glTranslatef(0.0f, 0.0f, 0.1f);
        overlay_button.draw();
        glPushMatrix();
        glTranslatef(width() / 2.0f, height(), 0.0f);
        const float s = std::min(a, 0.8f) / (open_place->cell_height() + 3.0f);
        glScalef(s, s, 1.0f);
        glTranslatef(-open_place->cell_width(), -(open_place->cell_height() + 0.75f), 0.1f);
        open_place->draw();
        glPopMatrix();
    } else if (scrolling) {
        scrollbar.set_page_ratio(cols, rows);
        glPushMatrix();
        glTranslatef(width() - scrollbar.width() - 0.01f, 0.01f, 0.0f);
        scrollbar.draw();
        glPopMatrix();
    }
}
