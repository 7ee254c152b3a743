/*
 * Keeps a grid of clip places, saves and loads it as XML, and draws it with one place optionally
 * opened large over the rest. Loading is split: load() parses the file and queues a description
 * per usable place, then repeated calls to load_waiting_places() turn at most one queued
 * description into a clip per call and collect its still. Until its turn a place exists only as
 * its waiting description, so saving, emptiness checks and early use all consult that queue too.
 * The places must be built before a load, because descriptions outside the bank are skipped.
 * stop_loading() drops the queue and its counters.
 */
#include "show/qel_preloadbank.h"

#include "dialogs/qel_preloadloadprogress.h"
#include "media/movie_open_ahead.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_mediamanager.h"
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char* const preload_root = "vantorell_preload_file";
const char* const description_name = "clipdescription";

// The absolute name with "." and ".." resolved, so that two spellings of one file compare equal.
std::string normalised_name(const std::string& name)
{
    // The input is taken as UTF-8 and returned as UTF-8. Names are passed through here before they
    // go into unloaded_files or are compared with the default name, otherwise a relative and an
    // absolute spelling would miss each other.
    wxFileName file(wxString::FromUTF8(name));
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    return file.GetFullPath().utf8_string();
}

// Milliseconds for measuring spans only: the steady clock does not jump when the system time is
// changed, but its value is no time of day.
int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

qel_preloadbank::qel_preloadbank()
    : qel_filesaveable("preloadbank", "*.qelpreload", _("Please Select a Preload File").utf8_string())
{
    overlay_button.set_box(0.01f, 0.01f, 0.99f, 0.99f);
    scrollbar.set_value(1.0f);
}

// Defaulted here, where the headers of the types held by unique_ptr are included and the types are
// complete.
qel_preloadbank::~qel_preloadbank() = default;

// Negative sizes count as zero and give an empty bank. The place objects are numbered from 1 while
// their slots in the vector count from 0, so 2 rows of 3 columns make numbers 1 to 6 in slots 0 to
// 5. Each place is allocated on its own, so the clip addresses handed to place_clips stay valid
// while the vector grows.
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

// Returns null outside the bank. The bank keeps ownership, and a place that is still waiting comes
// back without its media; place_for_use() loads it first.
qel_preloadclip* qel_preloadbank::get_place(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= places.size()) {
        return nullptr;
    }
    return &places[static_cast<size_t>(index)]->preload;
}

// Brings a waiting place forward out of its turn, so the caller does not see it empty merely
// because the background load has not reached it.
qel_preloadclip* qel_preloadbank::place_for_use(int index)
{
    load_waiting_place(index);
    return get_place(index);
}

// Loading stops first, otherwise a description still in the queue would fill a place again after
// it was emptied. The place objects themselves stay, so pointers to their clips remain valid.
void qel_preloadbank::clear_places()
{
    stop_loading();
    for (const auto& place : places) {
        place->preload.open_media_by_name("null", false);
    }
}

// Fills consecutive places and stops at the end of the bank; a negative start becomes 0. With 10
// places, a start of 8 and 5 paths, slots 8 and 9 are filled and 2 is returned. The count is of
// paths handed to a place, whether or not the file opened.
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
    // The dialog counts places from 1, and fill_places() from 0. A result below 1 leaves the bank
    // unchanged.
    if (number < 1) {
        return;
    }
    // Lives to the end of the function, so it spans every opening done by fill_places().
    qel_ffmpegmedia::operator_opening by_hand;
    fill_places(paths, static_cast<int>(number) - 1);
}

// Writes one description per place that has something to keep, in slot order, and skips empty
// places. For a place without media, the clip's own kept description comes before the one waiting
// in the queue. Any exception ends in a reported error and false.
bool qel_preloadbank::save(const std::string& name)
{
    try {
        TiXmlDocument document(name);
        TiXmlElement root(preload_root);
        root.SetAttribute("version", "1918");
        // A place still waiting to load goes back as it was read.
        std::vector<const TiXmlElement*> waiting_descriptions(places.size(), nullptr);
        for (const waiting_place& w : waiting) {
            // The index needs no check here, since load() queues only places inside the bank. The
            // pointers are borrowed from the queue, which must not change until the loop below is
            // done.
            waiting_descriptions[static_cast<size_t>(w.index)] = w.description.get();
        }
        for (size_t i = 0; i < places.size(); ++i) {
            qel_preloadclip& clip = places[i]->preload;
            if (!clip.get_media()) {
                // So does a movie that did not open.
                const TiXmlElement* kept = clip.kept_description();
                if (!kept) {
                    kept = waiting_descriptions[i];
                }
                if (kept) {
                    TiXmlElement description(*kept);
                    // The slot number is written afresh on a copy: the description as read may
                    // lack the attribute or carry another number.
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
        // TinyXML inserts a copy, so root must be complete by now; anything added to it later
        // would not reach the document.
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
    try {
        // Only after a successful parse are the old places emptied. This also resets the counters
        // and the queue, so it has to come before any description is counted.
        clear_places();
        // Set before the root is checked, so save_default_and_delete_places() still recognises the
        // default file when its content was refused, and then finds it in unloaded_files.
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
        // The descriptions wait in file order; a "place" attribute that is missing repeats the one
        // read before, and places beyond the bank are skipped.
        int place = 0;
        std::vector<std::string> movies;
        for (const TiXmlElement* e = root->FirstChildElement(description_name); e;
             e = e->NextSiblingElement(description_name)) {
            ++descriptions_read;
            if (const char* text = e->Attribute("place")) {
                // Counts from 0, and text that is not a number gives 0.
                place = std::atoi(text);
            }
            if (place >= 0 && place < static_cast<int>(places.size())) {
                waiting.push_back({place, std::make_unique<TiXmlElement>(*e)});
                movies.push_back(movie_of(*e));
            } else {
                // A skipped description counts as done at once, so the progress can still reach 1.
                ++descriptions_loaded;
            }
        }
        // One base time is taken for the whole file, so clips loaded many frames apart are all
        // given the same one.
        load_base = frame_time.load();
        load_started_ms = steady_ms();
        // Nothing usable was queued, so the counters are reset here; no later step would do it.
        if (waiting.empty()) {
            stop_loading();
            return true;
        }
        if (qel_mediamanager* manager = qel_mediamanager::instance()) {
            // Descriptions that name no movie left empty strings in the list, which are no files
            // to open ahead.
            movies.erase(std::remove(movies.begin(), movies.end(), std::string()), movies.end());
            manager->open_movies_ahead(movies);
        }
        // The load progress window reports the places while they load, and closes once the last
        // still came. A console application (tests, tools) has no windows to show it in.
        if (auto* app = dynamic_cast<wxApp*>(wxApp::GetInstance())) {
            progress_window = std::make_unique<qel_preloadloadprogress>(app->GetTopWindow(), "progress");
            progress_window->set_paced(false);
        }
        log_printf("qel_preloadbank::load - %zu places of %s load in the background", waiting.size(), name.c_str());
        return true;
    } catch (...) {
        stop_loading();
        unloaded_files.insert(normalised_name(name));
        report_error("Could not load preload");
        return false;
    }
}

// Gives an empty string when the Clip element or its movie attribute is missing; callers take that
// as nothing to wait for.
std::string qel_preloadbank::movie_of(const TiXmlElement& description)
{
    const TiXmlElement* clip = description.FirstChildElement("Clip");
    const char* movie = clip ? clip->Attribute("movie") : nullptr;
    return movie ? movie : "";
}

// Turns one description, already taken out of the queue, into a clip. A failing clip is reported
// and the load goes on with the others.
void qel_preloadbank::load_description(waiting_place& next)
{
    // Counted before the work, so the fraction includes this place. With 10 descriptions read and
    // 2 skipped, the first one loaded shows 3 / 10 = 0.3.
    ++descriptions_loaded;
    const double progress =
        descriptions_read > 0 ? static_cast<double>(descriptions_loaded) / static_cast<double>(descriptions_read) : 1.0;
    progress_set_fraction1(progress);
    progress_set_fraction2(progress);
    qel_preloadclip& clip = places[static_cast<size_t>(next.index)]->preload;
    const std::string movie = movie_of(*next.description);
    // A place that got media while it waited (dropped there, copied from another place) keeps it.
    if (!clip.get_media() && !clip.kept_description()) {
        try {
            clip.load_xml(next.description.get(), load_base);
        } catch (...) {
            report_error("Could not load preload");
        }
        // A place is listed once at most, because each entry takes up one of the stills_at_once
        // slots. The time stored with it starts the patience measured in load_waiting_places().
        if (clip.get_media() && std::find_if(taking_stills.begin(), taking_stills.end(), [&](const auto& taking) {
                                    return taking.first == next.index;
                                }) == taking_stills.end()) {
            taking_stills.emplace_back(next.index, steady_ms());
        }
    }
    // A reader opened ahead that this place did not take (the file opened otherwise) is closed.
    if (qel_mediamanager* manager = qel_mediamanager::instance(); manager && !movie.empty()) {
        if (movie_open_ahead* ahead = manager->opened_ahead()) {
            ahead->forget(qel_mediamanager::normalised_path(movie));
        }
    }
}

// Loads every description queued for this index, without waiting for its movie to be opened ahead.
// An index that is not queued changes nothing. Each entry is moved out and erased before it loads,
// so the queue no longer holds it during the call.
void qel_preloadbank::load_waiting_place(int index)
{
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (it->index == index) {
            waiting_place next = std::move(*it);
            it = waiting.erase(it);
            glcontextfence fence;
            load_description(next);
        } else {
            ++it;
        }
    }
}

// One step of the background load, meant to be called again and again until nothing is left.
// Stills are handled first, so a slot freed here can be used for the next place in the same call.
void qel_preloadbank::load_waiting_places()
{
    if (!is_loading()) {
        return;
    }
    glcontextfence fence;
    // The places loaded last take their stills (also while the bank is not shown), each holding
    // its movie's decoder until its still is there. A still that does not come within a while
    // (a movie whose pictures do not decode) is not waited for.
    constexpr int64_t still_patience_ms = 10000;
    const int64_t now = steady_ms();
    for (auto it = taking_stills.begin(); it != taking_stills.end();) {
        qel_preloadclip& clip = places[static_cast<size_t>(it->first)]->preload;
        if (clip.get_media() && clip.preview_pending && !clip.is_full_size()) {
            clip.render_preview();
        }
        // An entry leaves when its media is gone, its still has come, the clip is full size, or
        // patience has run out. One listed at 2000 ms is given up on the first call after 12000
        // ms.
        if (!clip.get_media() || !clip.preview_pending || clip.is_full_size() || now - it->second > still_patience_ms) {
            if (clip.preview_pending && clip.get_media() && !clip.is_full_size()) {
                log_printf("qel_preloadbank - the still of preload %d did not come; it is taken when the place is shown",
                           it->first + 1);
                clip.give_up_still();
            }
            it = taking_stills.erase(it);
        } else {
            ++it;
        }
    }
    // The next place, once its movie is open (or found unreadable) on the opener's thread.
    if (!waiting.empty() && taking_stills.size() < stills_at_once) {
        const std::string movie = movie_of(*waiting.front().description);
        qel_mediamanager* manager = qel_mediamanager::instance();
        movie_open_ahead* ahead = manager ? manager->opened_ahead() : nullptr;
        if (movie.empty() || !ahead ||
            ahead->state_of(qel_mediamanager::normalised_path(movie)) != movie_open_ahead::state::opening) {
            waiting_place next = std::move(waiting.front());
            waiting.pop_front();
            load_description(next);
        } else if (movie != movie_named_waiting) {
            // A movie that is slow to open (a slow disk or share) is named while the place waits.
            movie_named_waiting = movie;
            progress_set_text1(wxString::FromUTF8(movie));
            progress_set_text2(wxGetTranslation("( Loading .. )"));
        }
    }
    if (!is_loading()) {
        log_printf("qel_preloadbank - %zu places of %s loaded in %.1f s", descriptions_read, file_name.c_str(),
                   static_cast<double>(steady_ms() - load_started_ms) / 1000.0);
        stop_loading();
    }
}

// Loads all that is still queued in one go, blocking until done. Stills are not waited for: their
// entries stay in taking_stills.
void qel_preloadbank::finish_loading()
{
    while (!waiting.empty()) {
        waiting_place next = std::move(waiting.front());
        waiting.pop_front();
        glcontextfence fence;
        load_description(next);
    }
}

// Ends a load whether it is complete or abandoned. Places already filled keep their clips, but
// waiting descriptions are lost, so anything that must still save them has to run before this.
void qel_preloadbank::stop_loading()
{
    waiting.clear();
    taking_stills.clear();
    movie_named_waiting.clear();
    descriptions_read = 0;
    descriptions_loaded = 0;
    progress_window.reset();
    if (qel_mediamanager* manager = qel_mediamanager::instance()) {
        if (movie_open_ahead* ahead = manager->opened_ahead()) {
            ahead->forget_all();
        }
    }
}

// Waiting and kept descriptions count as content, since save() writes them back just like loaded
// clips.
bool qel_preloadbank::holds_anything() const
{
    if (!waiting.empty()) {
        return true;
    }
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

// Saves only when the bank's current file is the default one; places loaded from any other file
// are discarded unsaved. Afterwards the bank has no places.
void qel_preloadbank::save_default_and_delete_places()
{
    const std::string default_name = default_file_name();
    if (!file_name.empty() && normalised_name(file_name) == default_name) {
        const wxString folder = make_program_path("./preload/");
        if (!wxFileName::DirExists(folder)) {
            wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
        }
        bool write = true;
        // The default file is listed here when its last load failed, so it may hold content the
        // bank never read. An empty bank must not replace it.
        if (unloaded_files.count(default_name) != 0) {
            if (!holds_anything()) {
                log_printf("qel_preloadbank - the default preload file did not load; it is kept as it is");
                write = false;
            } else {
                // The operator filled places after all: the file that did not load is kept beside.
                const std::string kept = default_name + ".damaged";
                // The save goes ahead only if the old file could be moved aside to the same name
                // with ".damaged" added.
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
    // Comes after the save, which still needs the waiting descriptions. place_clips is emptied
    // before the places because it was given the addresses of their clips.
    stop_loading();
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
    // Less than one full row draws only the background. The empty check also protects the
    // places.front() below.
    if (places.empty() || static_cast<int>(places.size()) < cols) {
        return;
    }
    const bool scrolling = cols >= 1 && rows > cols - 1;
    // Set before the grid is scaled, because the scale takes the scrollbar's width off the space
    // for the cells.
    scrollbar.set_x2(scrolling ? 0.02f : 0.0f);
    scrollbar.set_y2(height() - 0.02f);
    const qel_preloadspacebase& first = *places.front();
    const float margin = first.cell_margin();
    const float pitch_x = first.cell_width() + margin;
    const float pitch_y = first.cell_height() + margin;
    const float grid = margin + static_cast<float>(cols) * pitch_x + margin;
    const qel_rect& screen = get_screen_rect();
    const float sw = screen.x2 - screen.x1;
    // Height over width of the box on screen, with 1 for a box without width to avoid dividing by
    // zero. The vertical scale below is divided by it to keep cells in proportion: at 0.5 it
    // doubles.
    const float a = sw > 0.0f ? (screen.y2 - screen.y1) / sw : 1.0f;
    glPushMatrix();
    glTranslatef(0.0f, height(), 0.0f);
    glScalef((width() - 1.1f * scrollbar.width()) / grid, height() / grid / (a > 0.0f ? a : 1.0f), 1.0f);
    // The places a step in front of the bank's box: at its depth the box would take their
    // pointer and their drops.
    glTranslatef(margin, 0.0f, 0.01f);
    // The scroll travel in rows. With 5 columns and 8 rows it is 4: at scrollbar value 1 the shift
    // is -1 row, which puts the first row just under the top edge, and at 0 it is +3, which puts
    // the fifth row there.
    const float v = static_cast<float>(std::max(rows - cols, 0) + 1);
    glTranslatef(0.0f, ((1.0f - scrollbar.get_value()) * v - 1.0f) * pitch_y, 0.0f);
    qel_preloadspacebase* open_place = nullptr;
    int c = 1;
    for (const auto& place : places) {
        // The open place is only remembered here and drawn after the grid, so that it lies on top.
        // The position still advances past it, which leaves its cell blank and the others where
        // they were.
        if (place->is_settings_open()) {
            open_place = place.get();
        } else {
            // Cells scrolled out of view are cut off, including at the lowest eighth of the box.
            // The attribute push and pop restore the earlier scissor state after each cell.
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
            // After the last column the position goes back a full row and down one: with 5
            // columns, the fifth place moves it 5 steps left again.
            if (c % cols == 0) {
                glTranslatef(-static_cast<float>(cols) * pitch_x, -pitch_y, 0.0f);
            }
        }
        ++c;
    }
    glPopMatrix();
    has_open_place = open_place != nullptr;
    if (open_place) {
        // A step in front of the grid, with the overlay button between the grid and the enlarged
        // place. The scrollbar is left out while a place is open.
        glTranslatef(0.0f, 0.0f, 0.1f);
        overlay_button.draw();
        glPushMatrix();
        glTranslatef(width() / 2.0f, height(), 0.0f);
        // Sized by the cell height plus room around it, with the aspect capped at 0.8: a cell
        // height of 1 and an aspect of 0.6 give 0.6 / 4 = 0.15.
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
