#include "compositing/qel_trackmanager.h"

#include "compositing/compositing_addresses.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "shell/qel_config.h"
#include "shell/singleton.h"

#include <algorithm>

qel_trackmanager::qel_trackmanager()
{
    int count = 2;
    {
        singleton_ref<qel_config> config;
        count = std::max(0, config->get_int("/windows/misc/", "track_count", 2));
    }
    for (int n = 1; n <= count; ++n) {
        qel_track* track = new qel_track;
        if (track->get_strong_count() == 0) {
            delete track;
            break;
        }
        tracks.emplace_back(track);
        track->set_address("/qel/track/" + std::to_string(n));
    }
    active_track_index = 0;
    register_track_addresses();
}

qel_trackmanager::~qel_trackmanager()
{
    for (qel_ptr<qel_track>& track : tracks) {
        qel_track* doomed = track.get();
        track.release();
        delete doomed;
    }
    tracks.clear();
}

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

void qel_trackmanager::set_active_track(const qel_track* track)
{
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (track && tracks[i].get() == track) {
            active_track_index = static_cast<int>(i);
            return;
        }
    }
}

qel_ptr<qel_layer> qel_trackmanager::add_clip_as_layer(int track, int slot, const qel_ptr<qel_clip>& clip)
{
    qel_ptr<qel_track> target = track == active_track ? get_active_track() : get_track(track);
    if (!target.get()) {
        return qel_ptr<qel_layer>();
    }
    set_active_track(target.get());
    return target->add_clip_as_layer(slot, clip);
}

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
            return prefix + "clip/" + widget->get_label();
        }
    }
    return std::string();
}
