// The clip's sound: its volume, its output channel and the Cascading Fade choice, and the
// sync-master operations through which a movie's decoder thread follows the clip.
//
// The decoder thread never reads the clip's fields or controls: the GUI thread works out the
// values and publishes them in sync_state (publish_sync_state, once per prepared frame and after
// every change of a sound setting or of the layers showing the clip).

#include "compositing/qel_clip.h"

#include "compositing/qel_layer.h"
#include "compositing/qel_render.h"
#include "compositing/qel_track.h"
#include "media/qel_cached_media.h"
#include "shell/qel_config.h"
#include "widgets/qel_intcontrol.h"

#include <algorithm>

double qel_clip::compute_audio_volume()
{
    double v = audio_volume;
    if (is_cascading_fade()) {
        for (auto& entry : layers) {
            qel_layer* layer = entry.second.get();
            if (!layer) {
                continue;
            }
            v = std::min(v, static_cast<double>(layer->opacity.get_value()));
            if (qel_track* track = layer->get_track().get()) {
                v = std::min(v, static_cast<double>(track->get_value()));
            } else {
                v = 0.0;
            }
        }
        if (qel_render* render = qel_render::instance()) {
            v = std::min(v, static_cast<double>(render->get_opacity()));
        }
    }
    bool silent = true;
    {
        singleton_ref<qel_config> config;
        silent = config->get_bool("/audiomanager/clips/", "silent_if_no_layer", true);
    }
    bool shown = false;
    for (auto& entry : layers) {
        shown = shown || entry.second.get() != nullptr;
    }
    if (!shown && silent) {
        v = 0.0;
    }
    return v;
}

void qel_clip::publish_sync_state()
{
    sync_state.volume = compute_audio_volume();
    sync_state.channel = audio_channel;
    if (!media) {
        sync_state.has_media = false;
        sync_state.jump_ms = -1.0;
        return;
    }
    const double span = static_cast<double>(media->frame_count) * static_cast<double>(media->ms_per_frame);
    if (wrapped != 0 && !scrub.is_highlighted()) {
        // Kept until the decoder takes it, so that a wrap is never missed.
        sync_state.jump_ms = (get_speed() > 0.0f ? keyin.value : keyout.value) * span;
    }
    sync_state.position_ms = position.value * span;
    sync_state.frame = current_frame;
    sync_state.has_media = true;
}

double qel_clip::get_audio_volume()
{
    return sync_state.volume.load();
}

void qel_clip::get_sync_times(double* position_ms, double* jump_ms, double* frame)
{
    if (!sync_state.has_media.load()) {
        *position_ms = 0.0;
        *jump_ms = -1.0;
        return;
    }
    *jump_ms = sync_state.jump_ms.exchange(-1.0);
    *position_ms = sync_state.position_ms.load();
    *frame = sync_state.frame.load();
}

int qel_clip::get_audio_channel()
{
    return sync_state.channel.load();
}

void qel_clip::set_audio_volume(double volume)
{
    audio_volume = std::clamp(volume, 0.0, 1.0);
    publish_sync_state();
}

void qel_clip::set_audio_channel(int channel)
{
    audio_channel = std::max(channel, 0);
    publish_sync_state();
}

void qel_clip::sync_audio_controls()
{
    qel_intcontrol* channel = channel_control.get();
    qel_slider* volume = volume_slider.get();
    if (!channel || !volume) {
        return;
    }
    channel->set_int(audio_channel + 1);
    channel->update();
    volume->set_value(static_cast<float>(audio_volume));
}
