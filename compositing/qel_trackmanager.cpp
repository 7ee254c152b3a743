/*
 * Builds the show's tracks at start-up and passes track-level requests on to them. The constructor
 * reads the mode lists, creates the tracks and may pair the first two for crossfading; afterwards
 * most methods resolve a track, by index or as the active one, and forward to it. The shared state
 * is the track list, the active index into it and the crossfade pair, which holds plain pointers
 * to tracks in that list. The pair therefore has to be emptied before the tracks are deleted.
 */
#include "compositing/qel_trackmanager.h"

#include "compositing/compositing_addresses.h"
#include "compositing/compositing_seams.h"
#include "compositing/mode_files.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/singleton.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

// Reads one mode file; reports a file that cannot be read, and every refused line, once.
void read_one_mode_file(const char* name, const char* missing_text, qel_mode_lists& lists,
                        void (*parse)(const std::string&, qel_mode_lists&, std::vector<std::string>&))
{
    // A file that cannot be read ends here, before parsing, so it adds nothing to the lists. The
    // caller goes on with whatever the other file supplied.
    std::string text;
    if (!read_mode_file(std::string(make_program_path(wxString("layer-wipe-track/") + name).utf8_str()), text)) {
        report_error(missing_text);
        return;
    }
    // Refused lines are gathered first and reported in a single message, one per row, so a file
    // with ten bad lines raises one report and not ten.
    std::vector<std::string> problems;
    parse(text, lists, problems);
    if (problems.empty()) {
        return;
    }
    std::string message = std::string("layer-wipe-track/") + name + ": lines refused:";
    for (const std::string& problem : problems) {
        message += "\n" + problem;
    }
    report_error(wxString::FromUTF8(message));
}

}  // namespace

qel_trackmanager::qel_trackmanager()
{
    singleton_ref<qel_config> config;
    // At least one track, as the later start-up needs one; at most what the settings dialog offers.
    track_count = config->get_int_within("/windows/misc/", "track_count", 2, 1, max_configured_tracks);
    read_mode_files();
    for (int n = 1; n <= track_count; ++n) {
        auto* track = new qel_track;
        tracks.emplace_back(track);
        track->set_address("/qel/track/" + std::to_string(n));
    }
    active_track_index = 0;
    if (track_count >= 2 && config->get_bool("/windows/misc/", "crossfadeonstart", true)) {
        // Track 2 joins the pair before track 1, which leaves the deque as track 2, track 1. A
        // third track toggled in later pushes out the front entry, so track 2 would leave first.
        for (int i : {1, 0}) {
            qel_ptr<qel_track> track = tracks[static_cast<size_t>(i)];
            track->set_value(1.0f);
            toggle_crossfade_track(track);
            track->set_crossfade_silently(true);
        }
    }
    // This runs with or without a crossfade, so the active track starts at full level. It comes
    // after the pairing because apply_crossfade does nothing until the pair has two members; for a
    // level of 1 it gives the partner 1 - 1 = 0.
    get_active_track()->set_value(1.0f);
}

qel_trackmanager::~qel_trackmanager()
{
    // The pair holds plain pointers, so it is emptied while the tracks they point to still exist.
    crossfade_pair.clear();
    for (qel_ptr<qel_track>& track : tracks) {
        // The plain pointer is taken first because the list entry lets go of the track before the
        // track is deleted.
        qel_track* doomed = track.get();
        track.release();
        delete doomed;
    }
    tracks.clear();
}

void qel_trackmanager::read_mode_files()
{
    // Both parsers fill the same object, and the members are then replaced as a whole. When the
    // layer mode file cannot be read the templates stay empty, and get_layer_mode_template falls
    // back to the built-in one.
    qel_mode_lists lists;
    read_one_mode_file("wipemodes.txt", "Wipe modes file corrupt, please re-install", lists, parse_wipe_modes);
    read_one_mode_file("layermodes.txt", "Layer modes file corrupt, please re-install", lists, parse_layer_modes);
    layer_mode_templates = lists.layer_mode_templates;
    layer_mode_names = lists.layer_mode_names;
    wipemode_names = lists.wipemode_names;
    wipemode_source = lists.wipemode_source;
}

std::string qel_trackmanager::get_layer_mode_template(unsigned i) const
{
    // The empty case must be handled first: size() - 1 on an empty vector would wrap to a huge
    // number and the index below would run past the end.
    if (layer_mode_templates.empty()) {
        return builtin_normal_template;
    }
    return layer_mode_templates[std::min<size_t>(i, layer_mode_templates.size() - 1)];
}

// Tracks.

qel_ptr<qel_track> qel_trackmanager::get_track(int i) const
{
    if (i < 0 || i >= get_track_count()) {
        return qel_ptr<qel_track>();
    }
    return tracks[static_cast<size_t>(i)];
}

qel_ptr<qel_track> qel_trackmanager::get_active_track() const
{
    return get_track(active_track_index);
}

// The result 0 means either the first track or no match, so a caller that must tell them apart has
// to check separately. loadPatch uses the result directly and so begins at the first track when
// its target is not in the list.
int qel_trackmanager::index_of_track(const qel_track* track) const
{
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (track && tracks[i].get() == track) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void qel_trackmanager::set_active_track(const qel_track* track)
{
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (track && tracks[i].get() == track) {
            active_track_index = static_cast<int>(i);
            return;
        }
    }
}

void qel_trackmanager::set_active_track_index(int i)
{
    // The unsigned comparison catches both ends with one test: -1 turns into 4294967295, which is
    // past the last index, and so selects the last track just as an index that is too high does.
    const unsigned last = static_cast<unsigned>(get_track_count() - 1);
    if (static_cast<unsigned>(i) > last) {
        i = static_cast<int>(last);
    }
    set_active_track(get_track(i).get());
}

bool qel_trackmanager::is_active_track(const qel_track* track) const
{
    return track && get_active_track().get() == track;
}

void qel_trackmanager::set_value(float x)
{
    qel_widget::set_value(x);
    const int count = get_track_count();
    int index = 0;
    // Written as a negated comparison so that NaN lands here together with the negative values;
    // converting NaN to an integer further down would be undefined.
    if (!(x >= 0.0f)) {
        index = 0;
    } else if (x >= 1.0f) {
        // The limit is applied while the value is still a double, so a huge or infinite x never
        // reaches the integer conversion. With 3 tracks, 2.7 gives floor 2 and index 1, and 9
        // gives 3 and index 2.
        index = static_cast<int>(std::min<double>(std::floor(x), count)) - 1;
    } else {
        // With 4 tracks, 0.5 gives index 2, the third track. This undoes the fraction that
        // collect_values writes for the active track.
        index = static_cast<int>(x * static_cast<float>(count));
    }
    index = std::clamp(index, 0, count - 1);
    active_track_index = index;
    set_active_track(get_track(index).get());
}

// The active track's layers.

int qel_trackmanager::count_active_track_layers() const
{
    qel_track* track = get_active_track().operator->();
    int count = 0;
    // Filled slots need not be next to each other, so each one is looked at: layers in slots 0 and
    // 2 count as 2.
    for (int i = 0; i < qel_track::slot_count; ++i) {
        count += track->get_layer(i).get() ? 1 : 0;
    }
    return count;
}

// This and the other short forwarders use the active track without testing it. They rely on the
// constructor having created at least one track and on the active index staying inside the list.
qel_ptr<qel_layer> qel_trackmanager::get_active_track_layer(int i) const
{
    return get_active_track()->get_layer(i);
}

qel_ptr<qel_layer> qel_trackmanager::get_active_layer() const
{
    return get_active_track()->get_active_layer();
}

int qel_trackmanager::get_active_track_active_slot() const
{
    return get_active_track()->get_active_slot();
}

void qel_trackmanager::set_active_track_active_slot(int i)
{
    get_active_track()->set_active_slot(i);
}

void qel_trackmanager::swap_active_track_layers(int a, int b)
{
    get_active_track()->swap_slots(a, b);
}

bool qel_trackmanager::clear_active_track_slot(int i)
{
    // Negative slots, including the -33 that add_clip_as_layer accepts, are turned away here; the
    // upper bound is left to the track.
    if (i < 0) {
        return false;
    }
    return get_active_track()->delete_slot(i);
}

bool qel_trackmanager::remove_layer_from_active_track(const qel_ptr<qel_layer>& layer)
{
    return get_active_track()->remove_layer(layer);
}

void qel_trackmanager::load_active_track_xml(const TiXmlElement* element)
{
    qel_track* track = get_active_track().get();
    if (!track || !element) {
        return;
    }
    const int64_t base = frame_time.load();
    // The track's own settings where the element carries them (its level, wipe mode and crossfade
    // toggle, as the track saves itself): an element of settings alone leaves the layers as they
    // are. The layers, as another server's state sending sends them (also none, when its active
    // track was emptied), replace the active track's.
    const bool settings = element->Attribute("Value") || element->FirstChildElement("Layermodes") ||
                          element->FirstChildElement("Crossfade");
    const bool layers = element->FirstChildElement("Layer") || element->FirstChildElement("Clip");
    if (settings) {
        track->load_xml(element, base);
    }
    // Of the four combinations, only settings without layers skips this step. An element carrying
    // both goes through both loads with the same time base, settings first.
    if (layers || !settings) {
        track->load_layers_xml(element, base);
    }
}

void qel_trackmanager::save_active_track_layers_xml(TiXmlElement* element)
{
    if (qel_track* track = get_active_track().get()) {
        track->save_layers_xml(element);
    }
}

// Layers on any track.

qel_ptr<qel_layer> qel_trackmanager::add_clip_as_layer(int track, int slot, const qel_ptr<qel_clip>& clip)
{
    // The special value is tested before the lookup because get_track answers every negative index
    // with an empty pointer.
    qel_ptr<qel_track> target = track == active_track ? get_active_track() : get_track(track);
    if (!target.get()) {
        return qel_ptr<qel_layer>();
    }
    // The track becomes active before the clip is added, so it stays active even when the track
    // returns no layer.
    set_active_track(target.get());
    return target->add_clip_as_layer(slot, clip);
}

bool qel_trackmanager::remove_layer_from_track(const qel_ptr<qel_track>& track, const qel_ptr<qel_layer>& layer)
{
    if (!track.get() || !layer.get()) {
        return false;
    }
    return track->remove_layer(layer);
}

bool qel_trackmanager::delete_layer(const qel_ptr<qel_layer>& layer)
{
    // The active track is tried first, then the whole list in order; the search stops at the first
    // track that reports a deletion.
    if (get_active_track()->delete_layer(layer)) {
        return true;
    }
    for (const qel_ptr<qel_track>& track : tracks) {
        if (track->delete_layer(layer)) {
            return true;
        }
    }
    return false;
}

void qel_trackmanager::prepare_layer_clips()
{
    // Goes through all tracks, not just the active one. Empty slots and layers without a clip are
    // passed over.
    for (const qel_ptr<qel_track>& track : tracks) {
        for (int i = 0; i < qel_track::slot_count; ++i) {
            qel_layer* layer = track->get_layer(i).get();
            qel_clip* clip = layer ? layer->get_clip().get() : nullptr;
            if (clip) {
                clip->prepare_frame();
            }
        }
    }
}

// Crossfade and order.

void qel_trackmanager::toggle_crossfade_track(const qel_ptr<qel_track>& track_pointer)
{
    qel_track* track = track_pointer.get();
    if (!track) {
        return;
    }
    const bool member = std::find(crossfade_pair.begin(), crossfade_pair.end(), track) != crossfade_pair.end();
    if (crossfade_pair.size() < 2) {
        if (!member) {
            crossfade_pair.push_back(track);
        }
        return;
    }
    if (!member) {
        crossfade_pair.push_back(track);
        crossfade_pair.front()->set_crossfade_silently(false);
        crossfade_pair.pop_front();
        return;
    }
    // Only the other tracks' toggles are switched off here; the toggle of the track passed in is
    // left to the caller.
    for (const qel_ptr<qel_track>& other : tracks) {
        if (other.get() && other.get() != track) {
            other->set_crossfade_silently(false);
        }
    }
    crossfade_pair.clear();
}

void qel_trackmanager::apply_crossfade(float x, const qel_ptr<qel_track>& track)
{
    if (crossfade_pair.size() != 2) {
        return;
    }
    // A track that is not the front member is taken to be the back one, so callers should pass a
    // member of the pair.
    qel_track* partner = track.get() == crossfade_pair.front() ? crossfade_pair.back() : crossfade_pair.front();
    // The fader and the track's own value are set separately. The qualified call skips any
    // override in the track, so the partner's change does not come back here as another crossfade:
    // 0.3 on one side simply puts 0.7 on the other.
    partner->fader.set_value(1.0f - x);
    partner->qel_widget::set_value(1.0f - x);
}

void qel_trackmanager::move_track(bool later, const qel_ptr<qel_track>& track)
{
    const int count = get_track_count();
    if (count < 1) {
        return;
    }
    int index = -1;
    for (int i = 0; i < count; ++i) {
        if (tracks[static_cast<size_t>(i)].get() == track.get()) {
            index = i;
        }
    }
    if (index < 0 || !track.get()) {
        return;
    }
    // Stepping off either end wraps round and swaps the two end tracks without shifting those
    // between: moving C later in A, B, C gives C, B, A. The crossfade pair refers to tracks by
    // pointer, so it is unaffected by the new order.
    int other = later ? index + 1 : index - 1;
    if (other >= count) {
        other = 0;
    } else if (other < 0) {
        other = count - 1;
    }
    std::swap(tracks[static_cast<size_t>(index)], tracks[static_cast<size_t>(other)]);
}

void qel_trackmanager::mark_track_changed(const qel_ptr<qel_track>& track)
{
    if (shutting_down.load()) {
        return;
    }
    if (qel_track* changed = track.get()) {
        changed->recompile = true;
    }
    // The remote side is told even when the track pointer is empty; only the rebuild mark needs a
    // track.
    if (qel_remote_link* remote = remote_link_seam.get()) {
        remote->remote_state_changed();
    }
}

// Remote control.

std::string qel_trackmanager::osc_path_of_widget(const qel_widget* owner, const qel_widget* widget) const
{
    if (!owner || !widget) {
        return std::string();
    }
    for (size_t t = 0; t < tracks.size(); ++t) {
        const qel_track* track = tracks[t].get();
        if (!track) {
            continue;
        }
        for (int l = 0; l < qel_track::slot_count; ++l) {
            qel_layer* layer = track->get_layer(l).get();
            if (!layer) {
                continue;
            }
            const std::string prefix =
                "/qel/track/" + std::to_string(t + 1) + "/layer/" + std::to_string(l + 1) + "/";
            if (owner == layer) {
                return prefix + widget->get_label();
            }
            qel_clip* clip = layer->get_clip().get();
            if (!clip || owner != clip) {
                continue;
            }
            for (size_t e = 0; e < clip->effect_count(); ++e) {
                // The parameter count is not asked for; the first empty pointer marks the end of
                // an effect's parameters.
                for (int p = 0;; ++p) {
                    const qel_widget* parameter = clip->get_effect_param_widget(static_cast<int>(e), p).get();
                    if (!parameter) {
                        break;
                    }
                    if (parameter == widget) {
                        return prefix + "clip/effect/" + std::to_string(e + 1) + "/param/" + std::to_string(p + 1);
                    }
                }
            }
            // The clip is the owner but no effect parameter matched, so the widget is addressed by
            // its label. Whether it really belongs to the clip is not checked.
            return prefix + "clip/" + widget->get_label();
        }
    }
    return std::string();
}

void qel_trackmanager::collect_values(std::map<std::string, float>& values, const std::string& prefix)
{
    values[prefix + "trackmanager"] = static_cast<float>(active_track_index) / static_cast<float>(get_track_count());
    for (size_t n = 0; n < tracks.size(); ++n) {
        tracks[n]->collect_values(values, prefix + "track/" + std::to_string(n + 1) + "/");
    }
}

// Drawing.

void qel_trackmanager::draw()
{
    glcolor::set_color(rgba_color(0.15, 0.15, 0.15, 1.0));
    qel_widget::draw();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(x1, y1, 0.01f);
    // After this scaling one unit is one column, so each track draws in its own unit square and a
    // step of 1 reaches the next. A width of 2 with 4 tracks gives columns 0.5 wide.
    glScalef(width() / static_cast<float>(std::max(get_track_count(), 1)), height(), 1.0f);
    for (const qel_ptr<qel_track>& track : tracks) {
        track->draw();
        glTranslatef(1.0f, 0.0f, 0.0f);
    }
    glPopMatrix();
    // The outline gets its own depth offset, different from the columns' 0.01. The matching
    // negative translation below undoes it, as this part runs outside the pushed matrix.
    glTranslatef(0.0f, 0.0f, 0.02f);
    glcolor::set_color(rgba_color(0.5, 0.5, 0.5, 1.0));
    draw_box_outline();
    glTranslatef(0.0f, 0.0f, -0.02f);
}
