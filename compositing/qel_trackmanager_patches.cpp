// The track manager's part in patches: recalling a patch into the tracks and storing tracks into
// a new patch. The first stored track is the target (or active) track, each further one the track
// before the previous, wrapping past the front of the list.

#include "compositing/compositing_seams.h"
#include "compositing/qel_render.h"
#include "compositing/qel_track.h"
#include "compositing/qel_track_snapshot.h"
#include "compositing/qel_trackmanager.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "widgets/qel_valueanimator.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <exception>

void qel_trackmanager::loadPatch(qel_track_snapshot* patch, const qel_ptr<qel_track>& target)
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (registry) {
        registry->hovered = qel_ptr<qel_widget>();
    }
    if (!patch || !target.get() || tracks.empty()) {
        return;
    }
    const TiXmlElement element(patch->snapshot_element());
    if (element.ValueStr() != "VantorellPatch_V2_0") {
        return;
    }
    const std::string wipe_mode = patch->fade_in_mode_text();
    const int fade_ms = patch->fade_in_time_ms();
    const bool keep_running = patch->keeps_running_clips();
    const int count = get_track_count();
    try {
        const int64_t base = registry ? registry->new_load_base() : frame_time.load();
        int k = index_of_track(target.get());
        int loaded = 0;
        for (const TiXmlElement* stored = element.FirstChildElement("Track"); stored;
             stored = stored->NextSiblingElement("Track")) {
            // A patch of more tracks than this show has: the surplus would land on tracks loaded
            // already, so it is left out.
            if (loaded == count) {
                log_printf("qel_trackmanager::loadPatch - the patch holds more tracks than the %d of this show; "
                           "the rest are not loaded",
                           count);
                break;
            }
            qel_ptr<qel_track> destination = get_track(((k % count) + count) % count);
            destination->load_patch_track(stored, base, *patch);
            if (!keep_running) {
                destination->mode.select_text(wipe_mode);
                if (qel_render* render = qel_render::instance()) {
                    render->request_recompile();
                }
                if (fade_ms > 10) {
                    destination->set_value(0.0f);
                    destination->get_animator().start(static_cast<double>(frame_time.load()), 0.0, 0.0,
                                                      static_cast<double>(fade_ms), 1.0, 3);
                }
            }
            --k;
            ++loaded;
        }
    } catch (const std::exception& error) {
        report_error(wxString("track cannot load patch\n") + error.what());
        return;
    } catch (...) {
        report_error("track cannot load patch");
        return;
    }
    if (qel_patch_store* store = patch_store_seam.get()) {
        store->patch_recalled(patch);
    }
}

void qel_trackmanager::store_tracks_in_patch(int n, qel_track_snapshot& patch)
{
    const int count = get_track_count();
    if (count == 0) {
        return;
    }
    for (int i = 0; i < n && i < count; ++i) {
        qel_ptr<qel_track> track = get_track((active_track_index + count - i) % count);
        track->append_to_patch(patch);
        track->render_into_patch_preview(n, i, patch);
    }
}
