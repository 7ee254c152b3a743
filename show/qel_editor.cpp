/*
 * Hands out, retires and deletes the editor's clips, and gives other code access to the editor
 * through small adapters. A clip moves from clip_pool to live_clips when it is created or cloned,
 * release_clip moves it on to retired_clips, and the next tick_clip_pool deletes it. The adapters
 * look the editor up on each call and do nothing, or return an empty result, while there is none.
 */
#include "show/qel_editor.h"
#include "show/show_seams.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <exception>
#include <vector>

#include "compositing/qel_clip.h"
#include "media/qel_mediamanager.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "show/show_addresses.h"
#include "widgets/qel_widgetregistry.h"

#include <algorithm>

namespace {

// The seam is asked once, while the editor is being constructed, so it has to be filled before
// that. Otherwise keystone stays null for this editor.
std::unique_ptr<qel_widget> make_keystone_editor()
{
    qel_keystone_editing* keystone = keystone_editing_seam.get();
    return keystone ? keystone->make_keystone_editor() : std::unique_ptr<qel_widget>();
}

// The raw pointer is fetched first because the reference is given up before the clip is deleted.
// An empty reference is harmless, since deleting null does nothing.
void delete_clip(qel_ptr<qel_clip>& clip)
{
    qel_clip* doomed = clip.get();
    clip.release();
    delete doomed;
}

}  // namespace

qel_editor::qel_editor()
    : qel_filesaveable("packed_showfile", "*.qel", "Please Select a Vantorell File"), playlist(std::make_unique<qel_playlist>()), keystone(make_keystone_editor())
{
    set_up_tabs();
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
}

qel_editor::~qel_editor()
{
    store_active_tab();
    preload_bank.save_default_and_delete_places();
    // Live clips join the retired ones so that the last loop deletes both; empty references are
    // dropped on the way.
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

qel_ptr<qel_clip> editor_clip_pool::create_clip(qel_cached_media* media)
{
    qel_editor* editor = qel_editor::instance();
    return editor ? editor->create_clip(media) : qel_ptr<qel_clip>();
}

qel_ptr<qel_clip> editor_clip_pool::clone_clip(const qel_ptr<qel_clip>& clip)
{
    qel_editor* editor = qel_editor::instance();
    return editor ? editor->clone_clip(clip) : qel_ptr<qel_clip>();
}

void editor_clip_pool::touch_clip(const qel_ptr<qel_clip>& clip)
{
    if (qel_editor* editor = qel_editor::instance()) {
        editor->touch_clip(clip);
    }
}

bool editor_clip_pool::release_clip(const qel_ptr<qel_clip>& clip)
{
    qel_editor* editor = qel_editor::instance();
    return editor && editor->release_clip(clip);
}

qel_ptr<qel_clip> editor_clip_pool::get_preload_clip(int place)
{
    qel_editor* editor = qel_editor::instance();
    return editor ? editor->get_preload_clip(place) : qel_ptr<qel_clip>();
}

void editor_clip_pool::place_new_clip(const qel_clip& clip, const qel_layer* layer, float& x, float& y)
{
    if (qel_editor* editor = qel_editor::instance()) {
        // The editor's own place_new_clip with three parameters hides the pool's version of that
        // name, so the cast is needed to reach it. The call is still virtual.
        static_cast<qel_clip_pool*>(editor)->place_new_clip(clip, layer, x, y);
    }
}

void editor_clip_maker::create_clip(qel_cached_media* media)
{
    if (qel_editor* editor = qel_editor::instance()) {
        editor->create_clip(media);
    }
}

void editor_kiosk_overlay::draw_kiosk_overlay()
{
    if (qel_editor* editor = qel_editor::instance()) {
        editor->draw_kiosk_overlay();
    }
}

// The unique_ptr owns the playlist, and a reference is handed out only while its strong count is
// above 0. Callers must be ready for an empty one.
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
        rows = config->get_int_within("/windows/misc/preload", "rows", 5, 0, qel_preloadbank::max_configured_rows);
        cols = config->get_int_within("/windows/misc/preload", "cols", 3, 1, qel_preloadbank::max_configured_cols);
    }
    preload_bank.build_places(cols, rows);
}

qel_ptr<qel_clip> qel_editor::get_preload_clip(int place)
{
    return preload_bank.get_place_clip(place);
}

// The returned clip is in none of the lists. The caller has to enter it in live_clips, or
// release_clip will not find it and the destructor will not delete it.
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
    place_clear_of_cards(*clip);
    live_clips.push_back(clip);
    return clip;
}

void qel_editor::place_clear_of_cards(qel_clip& card)
{
    // The tab row and the row of the new-clip button are kept free of cards.
    const float bottom = y1 + tab_row_height() + new_clip_row_height;
    float l = 0.0f, b = 0.0f, r = 0.0f, t = 0.0f;
    card.card_extent(l, b, r, t);
    const float w = r - l;
    const float h = t - b;
    if (w <= 0.0f || h <= 0.0f || x2 - x1 < w || y2 - bottom < h) {
        return;
    }
    struct extent {
        float l, b, r, t;
    };
    std::vector<extent> others;
    for (const qel_ptr<qel_clip>& live : live_clips) {
        if (qel_clip* other = live.get(); other && other != &card) {
            extent e{};
            other->card_extent(e.l, e.b, e.r, e.t);
            others.push_back(e);
        }
    }
    // Sums the overlap with each other card, with top as the upper edge and y growing upwards. A 2
    // x 1 card at left 0, top 1 against a card from (1, 0.5) to (3, 1.5) overlaps by 1 x 0.5 =
    // 0.5. Ground shared by two other cards counts twice.
    auto covered = [&](float left, float top) {
        float area = 0.0f;
        for (const extent& e : others) {
            area += std::max(0.0f, std::min(left + w, e.r) - std::max(left, e.l)) *
                    std::max(0.0f, std::min(top, e.t) - std::max(top - h, e.b));
        }
        return area;
    };
    // Where the editor draws the card from where it was put (it keeps every card inside).
    card.keep_card_inside(x1, bottom, x2, y2);
    card.card_extent(l, b, r, t);
    float best = covered(l, t);
    if (best <= 0.0f) {
        return;
    }
    float best_left = l;
    float best_top = t;
    // Places a tenth of a card apart, from the upper left corner of the live editor.
    const float step_x = w / 10.0f;
    const float step_y = h / 10.0f;
    // The strict comparison below keeps the first of equally good places, and a best of 0 ends
    // both loops. The 0.001 allows for rounding in the repeated float steps. When the card nearly
    // fills the width or height, the 0.1 margin leaves no place to try and the card stays where
    // keep_card_inside put it.
    for (float top = y2 - 0.1f; top - h >= bottom - 0.001f && best > 0.0f; top -= step_y) {
        for (float left = x1 + 0.1f; left + w <= x2 + 0.001f && best > 0.0f; left += step_x) {
            const float area = covered(left, top);
            if (area < best) {
                best = area;
                best_left = left;
                best_top = top;
            }
        }
    }
    // The extent's corner is not the translation, so the card is shifted by the difference:
    // translation 0.2 with its left edge at 1.0 and a best left of 3.0 gives 2.2.
    card.set_translation(card.live_trans_x + best_left - l, card.live_trans_y + best_top - t);
}

// Clones all start at the same spot, without the search create_clip makes, so they can cover each
// other. An empty original still yields a live clip, just with no settings copied.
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
    // An empty argument could match an empty entry in the list, hence the check on clip itself.
    // The reference is copied before erase, which invalidates found.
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
    if (released->type_id() == preload_clip_type) {
        return true;
    }
    auto found = std::find_if(live_clips.begin(), live_clips.end(),
                              [&](const qel_ptr<qel_clip>& live) { return live.get() == released; });
    if (found == live_clips.end()) {
        return false;
    }
    // Copied before erase so that a reference outlasts the list entry. The clip is only moved here
    // and stays usable until the next tick_clip_pool deletes it.
    qel_ptr<qel_clip> retired = *found;
    live_clips.erase(found);
    std::lock_guard<std::mutex> guard(retired_lock);
    retired_clips.push_back(retired);
    return true;
}

void qel_editor::tick_clip_pool()
{
    {
        // The lock is held while clips are deleted, and std::mutex is not recursive: a clip's
        // destructor must not lead back into release_clip, or the thread would block on itself.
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
    // A widget that is merely hovered counts as dragging too, so the pool also waits while the
    // pointer rests on one.
    const bool dragging = registry && (registry->captured.get() || registry->hovered.get());
    // At most one clip is made per call, which spreads the cost: an empty pool of size 10 needs
    // ten such frames, for example counts 0, 25 and so on to 225. A pool above a lowered size is
    // not trimmed; it shrinks as clips are taken.
    if (static_cast<int>(clip_pool.size()) < pool_size && drawn_frame_count.load() % 25 == 0 && !dragging) {
        clip_pool.emplace_back(new qel_clip);
    }
}

bool editor_compression_listener::ready()
{
    return qel_editor::instance() != nullptr;
}

void editor_compression_listener::show_jobs(const qel_compression_jobs& jobs)
{
    if (qel_editor* editor = qel_editor::instance()) {
        editor->compression_progress.add_jobs(jobs);
    }
}

void editor_compression_listener::update_job(qel_cached_media* media, int32_t total, int32_t done)
{
    if (qel_editor* editor = qel_editor::instance()) {
        editor->compression_progress.update_job(media, total, done);
    }
}

// The link is looked up for each reply, so it may come and go between frames; without one no
// packet is built.
void editor_compression_listener::send_status(const std::string& media_path, float fraction)
{
    qel_remote_link* link = replies.get();
    if (!link) {
        return;
    }
    // The path's length varies, so the buffer grows with it; the extra 256 bytes hold the bundle
    // and message headers, the other arguments and OSC's padding to multiples of four.
    std::vector<char> buffer(media_path.size() + 256);
    try {
        osc::OutboundPacketStream stream(buffer.data(), buffer.size());
        // A time tag of 1 is OSC's value for "immediately".
        stream << osc::BeginBundle(1) << osc::BeginMessage("/qel/reply") << osc::TimeTag(1) << "compressionstatus"
               << media_path.c_str() << fraction << osc::EndMessage << osc::EndBundle;
        link->send_reply(stream.Data(), stream.Size());
    } catch (const std::exception&) {
        // A path too long for the packet: no reply for this frame.
    }
}
