/*
 * Turns remote addresses into the widgets they name, walking from a manager down to a track,
 * layer, clip and effect control. The root picks one of three resolvers, and each takes its parts
 * from the shared token list in order, so a part that has been read is gone for the next step.
 * Tracks and fixtures meet in the same layer step. A part that leads nowhere gives an empty
 * pointer, while the boolean results only tell whether the address belongs to these roots.
 */
#include "compositing/compositing_addresses.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_layermanager.h"
#include "compositing/qel_render.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "widgets/qel_remote_address.h"

namespace {

qel_ptr<qel_widget> empty()
{
    return qel_ptr<qel_widget>();
}

// What follows a layer: its named controls, its clip, the clip's named controls and effects.
qel_ptr<qel_widget> resolve_layer_step(const qel_ptr<qel_layer>& layer_pointer, qel_address_tokens& tokens)
{
    qel_layer* layer = layer_pointer.get();
    if (!layer) {
        return empty();
    }
    // An address that ends here means the layer itself; the clip below follows the same rule.
    if (!tokens.has_next()) {
        return widget_pointer(layer_pointer);
    }
    const std::string part = tokens.next();
    if (part == "aspectratio") {
        // The layer handles that value itself.
        return widget_pointer(layer_pointer);
    }
    if (part != "clip") {
        return layer->find_named_child(part);
    }
    qel_ptr<qel_clip> clip_pointer = layer->get_clip();
    qel_clip* clip = clip_pointer.get();
    if (!clip) {
        return empty();
    }
    if (!tokens.has_next()) {
        return widget_pointer(clip_pointer);
    }
    const std::string clip_part = tokens.next();
    if (clip_part == "media") {
        return widget_pointer(clip_pointer);
    }
    // Any name but these two is looked up among the clip's own controls.
    if (clip_part != "effect") {
        return clip->find_named_child(clip_part);
    }
    // The three parts must be read in this order, before the kind is known. A kind other than
    // param or color gives the effect itself.
    const int effect = tokens.next_index();
    const std::string kind = tokens.next();
    const int control = tokens.next_index();
    if (kind == "param") {
        return clip->get_effect_param_widget(effect, control);
    }
    if (kind == "color") {
        // The rest of the tokens goes along, because a channel may follow the color's number.
        return resolve_color_channel(clip->get_effect_color_widget(effect, control), tokens);
    }
    return clip->get_effect(effect);
}

// /qel/track[/n[/name | /layer/l[/...]]]
qel_ptr<qel_widget> resolve_track_step(qel_address_tokens& tokens)
{
    qel_trackmanager* manager = qel_trackmanager::instance();
    if (!manager) {
        return empty();
    }
    if (!tokens.has_next()) {
        return widget_pointer(manager->get_active_track());
    }
    const int number = tokens.next_index();
    // Index -1 stands for the active track, and likewise for the active layer further down.
    qel_ptr<qel_track> track_pointer = number == -1 ? manager->get_active_track() : manager->get_track(number);
    qel_track* track = track_pointer.get();
    // A track that does not exist ends the walk with its empty pointer, even if more parts follow.
    if (!tokens.has_next() || !track) {
        return widget_pointer(track_pointer);
    }
    const std::string part = tokens.next();
    if (part != "layer") {
        return track->find_named_child(part);
    }
    const int slot = tokens.next_index();
    qel_ptr<qel_layer> layer = slot == -1 ? track->get_active_layer() : track->get_layer(slot);
    if (!tokens.has_next()) {
        return widget_pointer(layer);
    }
    return resolve_layer_step(layer, tokens);
}

// /qel/fixture/n[/...]: layers counted over the tracks, four to a track; a missing layer is made.
qel_ptr<qel_widget> resolve_fixture_step(qel_address_tokens& tokens)
{
    qel_trackmanager* manager = qel_trackmanager::instance();
    int number = 0;
    // Fixture numbers start at 1; zero, negative numbers and other text are refused before the
    // division.
    if (!manager || !is_whole_number(tokens.next(), &number) || number < 1) {
        return empty();
    }
    // Fixture 7 has index 6, which is track index 1 and slot 2.
    const int index = number - 1;
    const int track_index = index / 4;
    const int slot = index % 4;
    qel_ptr<qel_track> track = manager->get_track(track_index);
    if (!track.get()) {
        return empty();
    }
    qel_ptr<qel_layer> layer = track->get_layer(slot);
    // Looking up a fixture can change the show: a missing layer is created with an empty clip, so
    // that the rest of the address has something to act on. A missing track is not created.
    if (!layer.get()) {
        layer = manager->add_clip_as_layer(track_index, slot, qel_ptr<qel_clip>());
    }
    return resolve_layer_step(layer, tokens);
}

// /qel/render/name and /qel/render/effect/any/param/p, /qel/render/effect/any/color/c[/channel]
qel_ptr<qel_widget> resolve_render_step(qel_address_tokens& tokens)
{
    qel_render* render = qel_render::instance();
    if (!render) {
        return empty();
    }
    const std::string part = tokens.next();
    if (!tokens.has_next()) {
        return render->find_named_child(part);
    }
    // A control of the final effect needs at least the six parts qel, render, effect, any, param
    // and p.
    if (tokens.count() < 6 || part != "effect") {
        return empty();
    }
    // The renderer has one final effect, whatever its number.
    tokens.next();
    const std::string kind = tokens.next();
    const int control = tokens.next_index();
    if (kind == "param") {
        return render->get_final_effect_param_widget(control);
    }
    if (kind == "color") {
        return resolve_color_channel(render->get_final_effect_color_widget(control), tokens);
    }
    return empty();
}

}  // namespace

// Compares the whole path. True means that the path is one of these three, whatever was found for
// it.
bool compositing_address_roots::find_fixed(const std::string& path, qel_ptr<qel_widget>& found)
{
    if (path == "/qel/trackmanager") {
        found = widget_pointer(qel_trackmanager::instance());
    } else if (path == "/qel/layermanager") {
        found = widget_pointer(qel_layermanager::instance());
    } else if (path == "/qel/render") {
        found = widget_pointer(qel_render::instance());
    } else {
        return false;
    }
    return true;
}

// True also when the walk found nothing, so an empty result under a known root differs from a root
// that is not handled here.
bool compositing_address_roots::resolve_root(const std::string& root, qel_address_tokens& rest,
                                             qel_ptr<qel_widget>& found)
{
    if (root == "track") {
        found = resolve_track_step(rest);
    } else if (root == "fixture") {
        found = resolve_fixture_step(rest);
    } else if (root == "render") {
        found = resolve_render_step(rest);
    } else {
        return false;
    }
    return true;
}

std::string compositing_address_roots::owned_widget_path(const qel_widget* owner, const qel_widget* widget)
{
    const qel_trackmanager* manager = qel_trackmanager::instance();
    // Without a track manager no widget has a path here, and the answer is an empty string.
    return manager ? manager->osc_path_of_widget(owner, widget) : std::string();
}
