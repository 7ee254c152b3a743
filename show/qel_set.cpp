/*
 * Keeps the ordered cue list of a show and recalls, stores, edits, saves and draws it. Buttons and
 * panel keys act at once, while a set or remote value only leaves a pending index, which tick or
 * the next button release turns into a load by the track manager. The list owns its patches as raw
 * pointers, and renumber_patches rewrites their indices after an edit. Edits push the whole list
 * as a document into the history, and removals wait in a queue until tick.
 */
#include "show/qel_set.h"

#include "compositing/compositing_seams.h"
#include "compositing/qel_render.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/translated_text.h"
#include "shell/atomic_file.h"
#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "shell/window_title.h"
#include "show/qel_patch.h"
#include "show/show_addresses.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_button.h"
#include "widgets/qel_widgetregistry.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const char* const patch_name = "VantorellPatch_V2_0";

void title_document(const std::string& name)
{
    if (qel_window_title* title = window_title_seam.get()) {
        title->set_document(wxString::FromUTF8(name));
    }
}

void title_modified(bool saved)
{
    if (qel_window_title* title = window_title_seam.get()) {
        title->set_modified(saved);
    }
}

// Type 1, also the fallback without a setting, stands for the fixed default_set_name and 2 for the
// configured path; other values load nothing.
int default_set_type()
{
    singleton_ref<qel_config> config;
    return config->get_int("/windows/defaultset/", "type", 1);
}

// Gives the tracks and render settings of one set file a common load base; without a registry the
// current frame time takes its place.
int64_t set_load_base()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    return registry ? registry->new_load_base() : frame_time.load();
}

}  // namespace

qel_set::qel_set()
    : qel_filesaveable("set", "*.qls", std::string(wxGetTranslation("Please Select a Set File").utf8_str()))
{
    set_label("set - drag from layermanager to create snapshots");
    scrollbar.set_label("drag to scroll patches");
    scrollbar.set_value(0.0f);
    const qel_ptr<qel_widget> self(this);
    qel_button* buttons[] = {&first_button, &play_button, &prev_button, &next_button};
    const char* addresses[] = {"/qel/set/first", "/qel/set/play", "/qel/set/prev", "/qel/set/next"};
    // The array position becomes the index on_command receives, so this order and the cases there
    // must stay in step: 0 first, 1 play, 2 prev, 3 next.
    for (int i = 0; i < 4; ++i) {
        buttons[i]->set_listener(self, i);
        buttons[i]->set_address(addresses[i]);
    }
    if (key_panel_display* panel = key_panel_seam.get()) {
        panel->add_listener(this);
    }
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
}

qel_set::~qel_set()
{
    if (key_panel_display* panel = key_panel_seam.get()) {
        panel->remove_listener(this);
    }
    // The patches are owned here as raw pointers and are deleted from last to first.
    for (auto it = patches.rbegin(); it != patches.rend(); ++it) {
        delete *it;
    }
    patches.clear();
}

// Cues.

qel_ptr<qel_patch> qel_set::patch_at(int i)
{
    // Indices outside the list give an empty pointer. The cursor steps rely on it, since an empty
    // list puts the cursor at -1.
    if (i < 0 || static_cast<size_t>(i) >= patches.size()) {
        return qel_ptr<qel_patch>();
    }
    return qel_ptr<qel_patch>(patches[static_cast<size_t>(i)]);
}

// Makes the patch current and moves the cursor to it. A patch that is not in the list still
// becomes current but leaves the cursor where it was, and null clears the current cue, so cursor
// and current_patch can differ.
void qel_set::index_of_patch(qel_patch* patch)
{
    current_patch = qel_ptr<qel_patch>(patch);
    const auto it = std::find(patches.begin(), patches.end(), patch);
    if (patch && it != patches.end()) {
        cursor = static_cast<int>(it - patches.begin());
    }
}

qel_ptr<qel_patch> qel_set::next_patch()
{
    // unset counts as standing before the first cue, so the first step lands on 0. At the end the
    // cursor stays: with 5 cues, 4 goes to min(5, 4) = 4, and play_next plays the last cue again.
    const int from = cursor == unset ? -1 : cursor;
    cursor = std::min(from + 1, static_cast<int>(patches.size()) - 1);
    return patch_at(cursor);
}

void qel_set::go_first()
{
    index_of_patch(patch_at(0).get());
    // index_of_patch puts the cursor on 0; moving it back to -1 makes the following play_next play
    // cue 0 instead of cue 1, while current_patch already shows the first cue.
    cursor = -1;
    preload_all_media();
    update_optimus_keys();
}

void qel_set::go_prev()
{
    // Selects a cue without loading it. The cursor stops at 0, also when it stood at -1 after
    // go_first.
    cursor = std::max(cursor - 1, 0);
    if (qel_patch* patch = patch_at(cursor).get()) {
        index_of_patch(patch);
    }
    update_optimus_keys();
}

void qel_set::go_next()
{
    const int from = cursor == unset ? -1 : cursor;
    cursor = std::min(from + 1, static_cast<int>(patches.size()) - 1);
    if (qel_patch* patch = patch_at(cursor).get()) {
        index_of_patch(patch);
    }
    update_optimus_keys();
}

void qel_set::play_next()
{
    qel_ptr<qel_patch> patch = next_patch();
    if (patch.get()) {
        index_of_patch(patch.get());
        qel_trackmanager* tracks = qel_trackmanager::instance();
        if (tracks && tracks->get_track_count() > 0) {
            // Normally the cue goes to the following track, wrapping round: with 3 tracks, active
            // track 2 gives (2 + 1) % 3 = 0. A patch that keeps running clips is loaded into the
            // track already active.
            if (!patch->keeps_running_clips()) {
                tracks->set_active_track_index((tracks->get_active_track_index() + 1) % tracks->get_track_count());
            }
            tracks->loadPatch(patch.get(), tracks->get_active_track());
        }
    }
    update_optimus_keys();
}

bool qel_set::optimus_is_destination()
{
    singleton_ref<qel_config> config;
    return config->get_int("/io/optimus", "optimus_destination", 0) == 1;
}

// Keys count only while the configuration makes this set the panel's destination. Key 2 plays a
// cue; 1 and 3 just move the selection.
void qel_set::on_key_panel_key(int key)
{
    if (!optimus_is_destination()) {
        return;
    }
    switch (key) {
    case 1:
        go_first();
        break;
    case 2:
        play_next();
        break;
    case 3:
        go_next();
        break;
    default:
        break;
    }
}

// Puts the cue before the current one, the current one and the one after it on keys 1, 2 and 3.
// The positions come from the index stored in the current patch, not from the cursor. A position
// beyond the list finds no patch, and the images are sent once, after all three keys are prepared.
void qel_set::update_optimus_keys()
{
    key_panel_display* panel = key_panel_seam.get();
    if (!panel || !panel->panel_exists() || !optimus_is_destination()) {
        return;
    }
    const qel_patch* current = current_patch.get();
    const int c = current ? current->index() : unset;
    // The pictures are read back from their textures.
    glcontextfence fence;
    show_patch_on_optimus_key(*panel, c == unset ? unset : c - 1, 1);
    show_patch_on_optimus_key(*panel, c, 2);
    show_patch_on_optimus_key(*panel, c == unset ? unset : c + 1, 3);
    panel->send_key_images();
}

void qel_set::show_patch_on_optimus_key(key_panel_display& panel, int position, int key)
{
    qel_patch* patch = position == unset ? nullptr : patch_at(position).get();
    if (patch) {
        panel.set_key_picture(patch->preview_texture, key);
    } else {
        panel.clear_key_images(key);
    }
    // The texts go over the picture (and, on key 2, the symbol) kept in the working copy.
    if (key == 1) {
        // Key 1 gets its text even without a patch, because it stands for go_first; the other two
        // get none then.
        panel.draw_key_text(key, translated_text("<<"), translated_text("Go first cue"), translated_text("and Preload"), true, false);
        return;
    }
    if (!patch) {
        return;
    }
    const std::string number = std::to_string(patch->index());
    if (key == 2) {
        panel.draw_key_symbol(key);
        panel.draw_key_text(key, translated_text("Cue") + ":" + number, "", patch->get_title(), true, false);
    } else {
        panel.draw_key_text(key, "", translated_text("Next") + " " + translated_text("Cue") + ":" + number, patch->get_title(), true,
                            false);
    }
}

void qel_set::preload_all_media()
{
    for (qel_patch* patch : patches) {
        patch->preload_media();
    }
}

void qel_set::on_command(float index, float, float, float code)
{
    if (static_cast<int>(code) != qel_code_release) {
        return;
    }
    // A cue number that came just before this command is recalled first.
    load_pending_patch(true);
    switch (static_cast<int>(index)) {
    case 0:
        go_first();
        break;
    case 1:
        play_next();
        break;
    case 2:
        go_prev();
        break;
    case 3:
        go_next();
        break;
    default:
        break;
    }
}

bool qel_set::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    float n = 0.0f;
    switch (read_remote_value(message, text, n)) {
    case qel_remote_value::refused:
        return false;
    case qel_remote_value::no_argument:
        set_value(0.0f);
        return true;
    case qel_remote_value::number:
        break;
    }
    // Remote cue numbers count from 1: 5 becomes 4.0 and index 4. 1 becomes 0.0, which takes the
    // branch for values below 1 in set_value and ends at index 0 as well.
    set_value(std::max(n - 1.0f, 0.0f));
    return true;
}

// Only notes the request; load_pending_patch carries it out. Each new value replaces the index and
// restarts the wait, so of several values in quick succession only the last one recalls a cue.
void qel_set::set_value(float v)
{
    pending_since = frame_time.load();
    if (v < 1.0f && !std::isnan(v)) {
        // Below 1 the value is a position on a scale of 128 steps: 0.5 gives 0.5 * 128 - 1 = 63,
        // and 0.004 gives about -0.49, which is raised to 0.
        pending_index = static_cast<int>(std::max(v * 128.0f - 1.0f, 0.0f));
        singleton_ref<qel_config> config;
        pending_delay = config->get_int("/io/dmx/", "patchloadingdelay", 50);
    } else {
        // From 1 up the value is the index itself and gets no delay. NaN becomes 0, and the cap at
        // 2.0e9 keeps the conversion to int in range.
        pending_index = std::isnan(v) ? 0 : static_cast<int>(std::min(v, 2.0e9f));
        pending_delay = 0;
    }
    if (!patches.empty()) {
        scrollbar.set_value(static_cast<float>(pending_index) / static_cast<float>(patches.size()));
    }
    qel_widget::set_value(v);
}

void qel_set::load_pending_patch(bool immediately)
{
    if (pending_since == unset) {
        return;
    }
    // A request runs once the frame time has moved on by more than its delay. A button release
    // passes true, which skips the check only for requests with a delay of 0, such as direct
    // indices; others still wait.
    if (!(immediately && pending_delay == 0) && frame_time.load() - pending_since <= pending_delay) {
        return;
    }
    pending_since = unset;
    // A repeat of the index recalled last is dropped and the index forgotten, so one more request
    // for it loads the cue again.
    if (pending_index == last_recalled) {
        last_recalled = unset;
        return;
    }
    qel_ptr<qel_patch> patch = patch_at(pending_index);
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (!patch.get() || !tracks) {
        return;
    }
    tracks->loadPatch(patch.get(), tracks->get_active_track());
    last_recalled = pending_index;
}

// The list.

qel_patch* qel_set::append_new_patch()
{
    // The new patch has no list index yet; callers run renumber_patches once they have added what
    // they need.
    qel_patch* patch = new qel_patch;
    patches.push_back(patch);
    return patch;
}

void qel_set::record_state_before_change()
{
    // Edits push their result, so the state before a later edit is already the newest entry. Only
    // an empty history lacks it, and without this push the first edit would have nothing to go
    // back to.
    if (history_empty()) {
        push_state(this);
    }
}

void qel_set::record_state_after_change()
{
    push_state(this);
}

void qel_set::store_patch(int n)
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    record_state_before_change();
    qel_patch* patch = new qel_patch;
    if (tracks) {
        tracks->store_tracks_in_patch(n, *patch);
    }
    if (current_patch.get() && !patches.empty()) {
        patch_replacement_request request;
        request.title = wxGetTranslation("Update Patch Or Create New One");
        request.minimum = 0;
        request.maximum = static_cast<int>(patches.size()) - 1;
        // The cursor may stand at -1 after go_first or past the end after removals, so it is
        // fitted to the list before it is offered.
        request.value = std::clamp(cursor, request.minimum, request.maximum);
        const patch_replacement_answer answer = modal_dialogs::current().replace_patch(request);
        if (!answer.confirmed) {
            // The patch is in no list yet, so nothing else would free it.
            delete patch;
            return;
        }
        if (answer.replace) {
            qel_ptr<qel_patch> target = patch_at(std::clamp(answer.number, request.minimum, request.maximum));
            // The new patch takes the target's index and pushes the target down one place until
            // tick removes it. Replacing cue 2 of A B C D with N gives A B N C D now and A B N D
            // after the removal. The settings are copied while the target still exists.
            patch->copy_settings_from(*target);
            const size_t at = static_cast<size_t>(target->index());
            patches.insert(patches.begin() + static_cast<std::ptrdiff_t>(at), patch);
            queue_removal(target);
            current_patch = qel_ptr<qel_patch>(patch);
            renumber_patches();
            // The removal at the next frame records the new list.
            return;
        }
    }
    text_entry_request request;
    request.caption = wxGetTranslation("New Patch Name");
    request.message = wxGetTranslation("Enter Patch Name");
    // The suggested name is the index the cue will get, as it goes to the end of the list.
    request.default_text = wxString::Format("%li", static_cast<long>(patches.size()));
    const text_entry_answer answer = modal_dialogs::current().enter_text(request);
    // Cancelling the name does not cancel the storing: the cue is added with an empty title.
    patch->set_title(answer.confirmed ? std::string(answer.text.utf8_str()) : std::string());
    patches.push_back(patch);
    renumber_patches();
    record_state_after_change();
}

void qel_set::store_patch_by_modifiers()
{
    const bool shift = wxGetKeyState(WXK_SHIFT);
    const bool control = wxGetKeyState(WXK_CONTROL);
    // No key gives 1, Control 0, Shift 2 and both 3; store_patch hands the number unchanged to the
    // track manager.
    store_patch(shift ? (control ? 3 : 2) : (control ? 0 : 1));
}

void qel_set::queue_removal(const qel_ptr<qel_patch>& patch)
{
    // The patch is not deleted here but in tick, so code still working with it in the current call
    // keeps a living object.
    removal_queue.push_back(patch);
}

void qel_set::remove_queued_patches()
{
    if (removal_queue.empty()) {
        return;
    }
    // One pair of records spans the whole queue, so removing several cues makes a single history
    // step.
    record_state_before_change();
    while (!removal_queue.empty()) {
        qel_ptr<qel_patch> patch = removal_queue.back();
        removal_queue.pop_back();
        if (patch.get()) {
            remove_patch(patch.get());
        }
    }
    record_state_after_change();
}

void qel_set::move_patch(const qel_ptr<qel_patch>& patch, const qel_ptr<qel_patch>& target)
{
    if (!patch.get() || !target.get() || patch.get() == target.get()) {
        return;
    }
    const auto found = std::find(patches.begin(), patches.end(), target.get());
    if (found == patches.end()) {
        return;
    }
    record_state_before_change();
    // The target's index is taken before the patch is erased, so the patch ends exactly where the
    // target stood. In A B C D, moving D to B gives A D B C, and moving A to C gives B C A D.
    const size_t at = static_cast<size_t>(found - patches.begin());
    const auto own = std::find(patches.begin(), patches.end(), patch.get());
    if (own != patches.end()) {
        patches.erase(own);
    }
    patches.insert(patches.begin() + static_cast<std::ptrdiff_t>(std::min(at, patches.size())), patch.get());
    renumber_patches();
    record_state_after_change();
}

void qel_set::remove_patch(qel_patch* patch)
{
    // A patch that is not in the list is neither removed nor deleted. The history is the caller's
    // business.
    const auto it = std::find(patches.begin(), patches.end(), patch);
    if (it == patches.end()) {
        return;
    }
    patches.erase(it);
    delete patch;
    renumber_patches();
}

void qel_set::clear_patches()
{
    // Each pointer leaves the list before its patch is deleted, so the list never holds a dead
    // one. Nothing is recorded here; clear_set and load do that around the call.
    while (!patches.empty()) {
        qel_patch* last = patches.back();
        patches.pop_back();
        delete last;
    }
    renumber_patches();
}

void qel_set::clear_set()
{
    record_state_before_change();
    clear_patches();
    record_state_after_change();
}

void qel_set::renumber_patches()
{
    // A patch's own index must equal its position: store_patch inserts at target->index(), and the
    // key panel finds the neighbouring cues by it. This has to run after each insertion, removal
    // or reordering.
    for (size_t i = 0; i < patches.size(); ++i) {
        patches[i]->set_index(static_cast<int>(i));
    }
    title_modified(false);
}

// Documents.

bool qel_set::save(const std::string& file_name)
{
    try {
        glcontextfence fence;
        // InsertEndChild stores a copy of the element it is given, so each element is filled
        // before it is inserted, from the inside out. The patches come last, as they write into
        // the document that already holds the root.
        TiXmlDocument document(file_name);
        TiXmlElement environment("Environment");
        TiXmlElement stored_tracks("Tracks");
        if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
            for (int i = 0; i < tracks->get_track_count(); ++i) {
                tracks->get_track(i)->save_xml(&stored_tracks);
            }
        }
        environment.InsertEndChild(stored_tracks);
        if (qel_render* render = qel_render::instance()) {
            TiXmlElement stored_render("Render");
            render->save_xml(&stored_render);
            environment.InsertEndChild(stored_render);
        }
        TiXmlElement root(root_name);
        root.InsertEndChild(environment);
        document.InsertEndChild(root);
        for (qel_patch* patch : patches) {
            patch->save_to_set(document);
        }
        // The window title changes only after the file has been written, so a failed save leaves
        // it as it was.
        if (!save_document_atomically(document, file_name)) {
            return false;
        }
        title_document(file_name);
        title_modified(true);
        return true;
    } catch (...) {
        report_error("Cannot save set");
        return false;
    }
}

bool qel_set::load(const std::string& file_name)
{
    // The wish to clear is taken and reset at once, so a load that fails early does not pass it on
    // to a later one.
    const bool clear_first = clear_before_loading;
    clear_before_loading = false;
    glcontextfence fence;
    title_modified(true);
    TiXmlDocument document;
    if (!document.LoadFile(file_name)) {
        report_error(wxString("Cannot load set: ") + document.ErrorDesc());
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement(root_name);
    if (!root) {
        report_error(wxString("Version should be ") + root_name + " element not found" +
                     "\nCannot load set, maybe wrong version?");
        return false;
    }
    // A file with the right root but no cue counts as loaded. The list is emptied if that was
    // asked for, but the stored tracks and render settings are not applied.
    if (!root->FirstChildElement(patch_name)) {
        if (clear_first) {
            clear_patches();
        }
        return true;
    }
    record_state_before_change();
    apply_set_document(*root, clear_first);
    record_state_after_change();
    if (qel_render* render = qel_render::instance()) {
        render->request_recompile();
    }
    return true;
}

void qel_set::apply_set_document(const TiXmlElement& root, bool clear_first)
{
    if (clear_first) {
        clear_patches();
    }
    // Without clear_first the stored cues are added behind the present ones; their indices are set
    // at the end.
    for (const TiXmlElement* stored = root.FirstChildElement(patch_name); stored;
         stored = stored->NextSiblingElement(patch_name)) {
        append_new_patch()->load_from_element(*stored);
    }
    const int64_t base = set_load_base();
    const TiXmlElement* environment = root.FirstChildElement("Environment");
    const TiXmlElement* stored_tracks = environment ? environment->FirstChildElement("Tracks") : nullptr;
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (stored_tracks && tracks) {
        int i = 0;
        // Tracks are matched by position, not by element name. With 3 stored and 2 present the
        // third is ignored; with more present than stored, the rest are not touched.
        for (const TiXmlElement* track = stored_tracks->FirstChildElement(); track && i < tracks->get_track_count();
             track = track->NextSiblingElement(), ++i) {
            tracks->get_track(i)->load_xml(track, base);
        }
    }
    const TiXmlElement* stored_render = environment ? environment->FirstChildElement("Render") : nullptr;
    qel_render* render = qel_render::instance();
    // save lets the render object write into "Render", so what it wrote is the first child; an
    // empty element is skipped.
    if (stored_render && render && stored_render->FirstChildElement()) {
        render->load_xml(stored_render->FirstChildElement(), base);
    }
    renumber_patches();
}

bool qel_set::load_set_file(const wxString& name)
{
    // load() empties the list only once the file has been read and checked.
    clear_before_loading = true;
    const bool loaded = load_file(name.utf8_string());
    // Reset here too, for the case that load() was not reached and did not take the flag.
    clear_before_loading = false;
    if (loaded) {
        title_document(name.utf8_string());
    }
    return loaded;
}

void qel_set::open_set_with_restore()
{
    const std::string backup = wxFileName::CreateTempFileName(wxFileName::GetTempDir() + "/qelset").utf8_string();
    if (backup.empty() || !save(backup)) {
        report_error("The set could not be kept aside; no set is loaded");
        // CreateTempFileName also creates the file, so it has to be removed when the save fails.
        if (!backup.empty()) {
            std::remove(backup.c_str());
        }
        return;
    }
    clear_before_loading = true;
    const bool loaded = open();
    clear_before_loading = false;
    if (!loaded) {
        // Nothing was cleared: the list is still the old one.
        if (patches.empty()) {
            // clear_before_loading is off again by now, so the kept cues are simply added to the
            // empty list.
            load(backup);
        }
    }
    std::remove(backup.c_str());
}

void qel_set::load_default_set()
{
    std::string name;
    const int type = default_set_type();
    if (type == 1) {
        name = default_set_name;
    } else if (type == 2) {
        singleton_ref<qel_config> config;
        name = config->get_string("/windows/defaultset/", "defaultsetpath", "").utf8_string();
    }
    if (name.empty() || !wxFileExists(wxString::FromUTF8(name))) {
        // A missing default set is normal: the first start, or a set never saved.
        return;
    }
    if (!load(name)) {
        // Makes save_default_set spare the file that could not be read.
        default_set_damaged = true;
        report_error(wxString::FromUTF8("The default set " + name +
                                        " could not be loaded; it is kept and not replaced when the program ends"));
    }
}

void qel_set::save_default_set()
{
    // Only the fixed default file is written at the end; a set configured by its path is not
    // overwritten here.
    if (default_set_type() != 1) {
        return;
    }
    if (default_set_damaged) {
        if (patches.empty()) {
            log_printf("qel_set::save_default_set - the default set did not load at start; it is kept as it is");
            return;
        }
        // The operator made a new set after all: the damaged file is kept beside it.
        const std::string kept = std::string(default_set_name) + ".damaged";
        // The rename has to come before the save below, which writes to the same name.
        std::rename(default_set_name, kept.c_str());
        log_printf("qel_set::save_default_set - the default set that did not load is kept as %s", kept.c_str());
    }
    save(default_set_name);
}

TiXmlDocument qel_set::get_state()
{
    // A history state holds the root and the cues but no "Environment", so going back to one
    // leaves tracks and render settings alone. The root goes in before the patches write to the
    // document.
    TiXmlDocument document;
    TiXmlElement root(root_name);
    document.InsertEndChild(root);
    for (qel_patch* patch : patches) {
        patch->save_to_set(document);
    }
    return document;
}

void qel_set::set_state(TiXmlDocument state)
{
    const TiXmlElement* root = state.FirstChildElement(root_name);
    if (!root) {
        return;
    }
    glcontextfence fence;
    // The patches are all made anew, so plain pointers to the former ones are dead after this. A
    // state without the root has already returned above and leaves the list as it is.
    clear_patches();
    for (const TiXmlElement* stored = root->FirstChildElement(); stored; stored = stored->NextSiblingElement()) {
        append_new_patch()->load_from_element(*stored);
    }
    renumber_patches();
}

// Drawing.

void qel_set::tick()
{
    // Removals come before the recall, so a pending index counts in the list without the removed
    // cues.
    remove_queued_patches();
    {
        // A recall that was waiting (a remote command, a device's key) is a cue of the show.
        outside_cause cue("cue");
        load_pending_patch();
    }
    qel_widget::tick();
}

void qel_set::draw()
{
    glcolor::set_color(rgba_color(0.2, 0.21, 0.24, 1.0));
    qel_widget::draw();
    glcolor::set_color(rgba_color(0.6, 0.6, 0.62, 1.0));
    draw_box_outline();
    if (patches.empty()) {
        return;
    }
    // The list and the buttons in front of the panel, so the pointer picks them before it.
    depth_offset depth;
    advance_depth_offset(depth);
    draw_panel();
    rewind_depth_offset(depth);
}

void qel_set::draw_panel()
{
    const float w = x2 - x1;
    const float h = y2 - y1;
    scrollbar.set_box(x2 - 0.25f, y1 + 1.0f, x2 - 0.05f, y2 - 1.0f);
    scrollbar.set_page_ratio(10, static_cast<int>(patches.size()));
    draw_widget_face(scrollbar);

    qel_button* buttons[] = {&first_button, &play_button, &prev_button, &next_button};
    // The button sizes follow the width: with w = 8, side is 1 and the buttons start 1, 2.25, 3.5
    // and 4.75 right of x1, reaching from 1 to 2 above y1.
    const float side = w / 8.0f;
    for (int i = 0; i < 4; ++i) {
        const float left = x1 + side + 1.25f * side * static_cast<float>(i);
        buttons[i]->set_box(left, y1 + side, left + side, y1 + 2.0f * side);
        draw_widget_face(*buttons[i]);
    }

    float total = 0.0f;
    for (qel_patch* patch : patches) {
        // The factor 1.1 leaves a gap of a tenth of the height after each cue. The drawing loop
        // below must step by the same factor, or the scroll range no longer fits the list.
        total += 1.1f * patch->height();
    }
    const float sx = 8.0f * w / 12.0f;
    const float sy = 4.0f * (h - 1.0f) / 52.0f;
    // The list stays at its start until the scrolled length exceeds the panel height. With total *
    // sy = 30 and h = 10, a scrollbar value of 0.2 gives 6 - 10, raised to 0, and 1.0 gives a
    // shift of 20.
    const float shift = std::max(scrollbar.get_value() * total * sy - h, 0.0f);
    // The clip follows the layout, which is measured in widths: the buttons' row (up to 3/8 of
    // the width above the bottom) stays out of the list, and 1/8 of the width stays free at the top.
    const qel_rect& screen = get_screen_rect();
    const float screen_w = screen.x2 - screen.x1;
    scissor_state saved;
    intersect_scissor(screen.x1, screen.y1 + 3.0f * screen_w / 8.0f, screen.x2, screen.y2 - screen_w / 8.0f, saved);
    glPushMatrix();
    glTranslatef(x1 + w / 12.0f, y1 + (h - 1.0f) / 52.0f + 3.0f * w / 8.0f - shift, 0.0f);
    glScalef(sx, sy, 1.0f);
    for (qel_patch* patch : patches) {
        patch->draw_in_list(patch == current_patch.get());
        // The step is in unscaled list units, because glScalef already applies sy to it.
        glTranslatef(0.0f, 1.1f * patch->height(), 0.0f);
    }
    glPopMatrix();
    apply_scissor(saved);
}

void set_patch_store::patch_recalled(qel_track_snapshot* patch)
{
    if (qel_set* set = qel_set::instance()) {
        // A snapshot that is not a qel_patch casts to null, which clears the current cue and
        // leaves the cursor in place.
        set->index_of_patch(dynamic_cast<qel_patch*>(patch));
    }
}

void set_patch_store::store_patch(int tracks)
{
    if (qel_set* set = qel_set::instance()) {
        set->store_patch(tracks);
    }
}

void set_patch_store::store_patch_by_modifiers()
{
    if (qel_set* set = qel_set::instance()) {
        set->store_patch_by_modifiers();
    }
}
