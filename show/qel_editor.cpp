#include "show/qel_editor.h"

#include "compositing/qel_clip.h"
#include "media/qel_mediamanager.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "show/show_addresses.h"
#include "widgets/qel_widgetregistry.h"

#include <algorithm>

namespace {

std::unique_ptr<qel_widget> make_keystone_editor()
{
    const qel_editor::keystone_editor_maker& maker = qel_editor::keystone_maker();
    return maker ? maker() : std::unique_ptr<qel_widget>();
}

void delete_clip(qel_ptr<qel_clip>& clip)
{
    qel_clip* doomed = clip.get();
    clip.release();
    delete doomed;
}

}  // namespace

qel_editor::qel_editor() : playlist(std::make_unique<qel_playlist>()), keystone(make_keystone_editor())
{
    register_editor_addresses();
    set_up_tabs();
    qel_mediamanager::services().create_clip = [](qel_cached_media* media) {
        if (qel_editor* editor = process_wide<qel_editor>::instance()) {
            editor->create_clip(media);
        }
    };
}

qel_editor::~qel_editor()
{
    store_active_tab();
    preload_bank.save_default_and_delete_places();
    while (!live_clips.empty()) {
        qel_ptr<qel_clip> clip = live_clips.back();
        live_clips.pop_back();
        if (clip.get()) {
            retired_clips.push_back(clip);
        }
    }
    for (qel_ptr<qel_clip>& clip : clip_pool) {
        delete_clip(clip);
    }
    clip_pool.clear();
    {
        std::lock_guard<std::mutex> guard(retired_lock);
        while (!retired_clips.empty()) {
            qel_ptr<qel_clip> clip = retired_clips.back();
            retired_clips.pop_back();
            delete_clip(clip);
        }
    }
}

qel_editor::keystone_editor_maker& qel_editor::keystone_maker()
{
    static keystone_editor_maker maker;
    return maker;
}

qel_ptr<qel_playlist> qel_editor::get_playlist() const
{
    qel_playlist* list = playlist.get();
    if (!list || list->get_strong_count() == 0) {
        return qel_ptr<qel_playlist>();
    }
    return qel_ptr<qel_playlist>(list);
}

void qel_editor::build_preload_places()
{
    int cols = 3;
    int rows = 5;
    {
        singleton_ref<qel_config> config;
        rows = config->get_int("/windows/misc/preload", "rows", 5);
        cols = config->get_int("/windows/misc/preload", "cols", 3);
    }
    preload_bank.build_places(cols, rows);
}

qel_ptr<qel_clip> qel_editor::get_preload_clip(int place)
{
    return preload_bank.get_place_clip(place);
}

qel_ptr<qel_clip> qel_editor::take_pooled_clip()
{
    while (!clip_pool.empty()) {
        qel_ptr<qel_clip> clip = clip_pool.back();
        clip_pool.pop_back();
        if (clip.get()) {
            return clip;
        }
    }
    return qel_ptr<qel_clip>(new qel_clip);
}

qel_ptr<qel_clip> qel_editor::create_clip(qel_cached_media* media)
{
    qel_ptr<qel_clip> clip = take_pooled_clip();
    clip->set_media(media);
    clip->set_translation(0.2f, 2.0f);
    live_clips.push_back(clip);
    return clip;
}

qel_ptr<qel_clip> qel_editor::clone_clip(const qel_ptr<qel_clip>& original)
{
    qel_ptr<qel_clip> clip = take_pooled_clip();
    if (qel_clip* source = original.get()) {
        clip->copy_settings_from(*source);
    }
    clip->set_translation(0.7f, 1.5f);
    live_clips.push_back(clip);
    return clip;
}

void qel_editor::touch_clip(const qel_ptr<qel_clip>& clip)
{
    auto found = std::find_if(live_clips.begin(), live_clips.end(),
                              [&](const qel_ptr<qel_clip>& live) { return live.get() == clip.get(); });
    if (clip.get() && found != live_clips.end()) {
        qel_ptr<qel_clip> used = *found;
        live_clips.erase(found);
        live_clips.push_back(used);
    }
}

bool qel_editor::release_clip(const qel_ptr<qel_clip>& clip)
{
    qel_clip* released = clip.get();
    if (!released) {
        return false;
    }
    if (released->type_id() == 14) {
        return true;
    }
    auto found = std::find_if(live_clips.begin(), live_clips.end(),
                              [&](const qel_ptr<qel_clip>& live) { return live.get() == released; });
    if (found == live_clips.end()) {
        return false;
    }
    qel_ptr<qel_clip> retired = *found;
    live_clips.erase(found);
    std::lock_guard<std::mutex> guard(retired_lock);
    retired_clips.push_back(retired);
    return true;
}

void qel_editor::tick_clip_pool()
{
    {
        std::lock_guard<std::mutex> guard(retired_lock);
        while (!retired_clips.empty()) {
            qel_ptr<qel_clip> clip = retired_clips.back();
            retired_clips.pop_back();
            delete_clip(clip);
        }
    }
    int pool_size = 10;
    {
        singleton_ref<qel_config> config;
        pool_size = config->get_int("/performance/clips/", "clip_pool_size", 10);
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const bool dragging = registry && (registry->captured.get() || registry->hovered.get());
    if (static_cast<int>(clip_pool.size()) < pool_size && drawn_frame_count.load() % 25 == 0 && !dragging) {
        clip_pool.emplace_back(new qel_clip);
    }
}

