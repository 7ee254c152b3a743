// The address grammar. It walks from the managers through the objects an address names, asking
// each for the next step; what the grammar does not know goes to the registry's address map.

#include "widgets/qel_remote_address.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_layermanager.h"
#include "compositing/qel_render.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2pivot.h"
#include "show/qel_editor.h"
#include "show/qel_playlist.h"
#include "show/qel_set.h"
#include "widgets/qel_widgetregistry.h"

#include <climits>
#include <cstdio>
#include <exception>

qel_address_tokens::qel_address_tokens(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            tokens.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
}

std::string qel_address_tokens::next()
{
    if (position >= tokens.size()) {
        return std::string();
    }
    return tokens[position++];
}

int qel_address_tokens::next_index()
{
    return address_index(next());
}

bool is_whole_number(const std::string& token, int* value)
{
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    if (i == token.size()) {
        return false;
    }
    long long number = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') {
            return false;
        }
        // Numbers beyond the int range are held at its edge: they name nothing either way.
        if (number <= INT_MAX) {
            number = number * 10 + (c - '0');
        }
    }
    if (number > INT_MAX) {
        number = INT_MAX;
    }
    if (value) {
        *value = static_cast<int>(negative ? -number : number);
    }
    return true;
}

int address_index(const std::string& token)
{
    int number = 0;
    if (!is_whole_number(token, &number)) {
        return -1;
    }
    return number - 1;
}

qel_ptr<qel_widget> widget_pointer(qel_widget* widget)
{
    if (!widget || widget->get_strong_count() == 0) {
        return qel_ptr<qel_widget>();
    }
    return qel_ptr<qel_widget>(widget);
}

qel_ptr<qel_widget> resolve_color_channel(const qel_ptr<qel_widget>& widget, qel_address_tokens& tokens)
{
    qel_widget* control = widget.get();
    if (!control) {
        return qel_ptr<qel_widget>();
    }
    if (control->type_id() == 35) {
        if (auto* picker = dynamic_cast<qel_color_channels*>(control)) {
            return picker->find_channel(tokens.next());
        }
    }
    return widget;
}

namespace {

qel_ptr<qel_widget> empty()
{
    return qel_ptr<qel_widget>();
}

// The named child of a widget that may be missing.
qel_ptr<qel_widget> named_child(qel_widget* widget, const std::string& name)
{
    return widget ? widget->find_named_child(name) : empty();
}

// What follows a layer: its named controls, its clip, the clip's named controls and effects.
qel_ptr<qel_widget> resolve_layer_step(const qel_ptr<qel_layer>& layer_pointer, qel_address_tokens& tokens)
{
    qel_layer* layer = layer_pointer.get();
    if (!layer) {
        return empty();
    }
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
    if (clip_part != "effect") {
        return clip->find_named_child(clip_part);
    }
    const int effect = tokens.next_index();
    const std::string kind = tokens.next();
    const int control = tokens.next_index();
    if (kind == "param") {
        return clip->get_effect_param_widget(effect, control);
    }
    if (kind == "color") {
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
    qel_ptr<qel_track> track_pointer = number == -1 ? manager->get_active_track() : manager->get_track(number);
    qel_track* track = track_pointer.get();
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
    if (!manager || !is_whole_number(tokens.next(), &number) || number < 1) {
        return empty();
    }
    const int index = number - 1;
    const int track_index = index / 4;
    const int slot = index % 4;
    qel_ptr<qel_track> track = manager->get_track(track_index);
    if (!track.get()) {
        return empty();
    }
    qel_ptr<qel_layer> layer = track->get_layer(slot);
    if (!layer.get()) {
        layer = manager->add_clip_as_layer(track_index, slot, qel_ptr<qel_clip>());
    }
    return resolve_layer_step(layer, tokens);
}

// /qel/preload/n, /qel/preload/n/name, /qel/preload/name/n, /qel/preload/name
qel_ptr<qel_widget> resolve_preload_step(qel_address_tokens& tokens)
{
    qel_editor* editor = qel_editor::instance();
    if (!editor) {
        return empty();
    }
    const std::string a = tokens.next();
    const std::string b = tokens.next();
    const int na = address_index(a);
    const int nb = address_index(b);
    if (na == -1 && nb == -1) {
        return editor->find_named_child(a);
    }
    const bool a_is_number = is_whole_number(a);
    const int place = a_is_number ? na : nb;
    const std::string& name = a_is_number ? b : a;
    qel_ptr<qel_clip> clip = editor->get_preload_clip(place);
    if (!clip.get()) {
        return empty();
    }
    if (name.empty()) {
        return widget_pointer(clip);
    }
    return clip->find_named_child(name);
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

// /qel/keystone/kind/n/pivot/col/c/row/r[/name], also under /qel/sequencer/
qel_ptr<qel_widget> resolve_keystone_step(qel_address_tokens& tokens)
{
    qel_editor* editor = qel_editor::instance();
    if (!editor) {
        return empty();
    }
    qel_ptr<qel_keystone2element> element = editor->resolve_keystone_element(tokens);
    if (!element.get()) {
        return empty();
    }
    qel_ptr<qel_keystone2pivot> pivot = element->resolve_pivot_path(tokens);
    if (!pivot.get()) {
        return empty();
    }
    if (tokens.has_next()) {
        return pivot->find_named_child(tokens.next());
    }
    return widget_pointer(pivot);
}

qel_ptr<qel_widget> resolve_fixed_address(const std::string& path, bool& fixed)
{
    fixed = true;
    if (path == "/qel/editor") {
        return widget_pointer(qel_editor::instance());
    }
    if (path == "/qel/trackmanager") {
        return widget_pointer(qel_trackmanager::instance());
    }
    if (path == "/qel/layermanager") {
        return widget_pointer(qel_layermanager::instance());
    }
    if (path == "/qel/render") {
        return widget_pointer(qel_render::instance());
    }
    if (path == "/qel/set") {
        return widget_pointer(qel_set::instance());
    }
    fixed = false;
    return empty();
}

qel_ptr<qel_widget> resolve_path(const std::string& path)
{
    bool fixed = false;
    qel_ptr<qel_widget> manager = resolve_fixed_address(path, fixed);
    if (fixed) {
        return manager;
    }
    qel_address_tokens tokens(path);
    if (tokens.count() < 2 || tokens.next() != "qel") {
        return empty();
    }
    const std::string branch = tokens.next();
    if (branch == "sequencer" || branch == "keystone") {
        return resolve_keystone_step(tokens);
    }
    if (branch == "render") {
        return resolve_render_step(tokens);
    }
    if (branch == "playlist") {
        qel_editor* editor = qel_editor::instance();
        const std::string name = tokens.next();
        return editor ? named_child(editor->get_playlist().get(), name) : empty();
    }
    if (branch == "preload") {
        return resolve_preload_step(tokens);
    }
    if (branch == "fixture") {
        return resolve_fixture_step(tokens);
    }
    if (branch == "track") {
        return resolve_track_step(tokens);
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    return registry ? registry->widget_by_address(path) : empty();
}

}  // namespace

qel_ptr<qel_widget> resolve_widget_path(const std::string& path)
{
    // A remote message must never stop the show: whatever a step throws names nothing.
    try {
        return resolve_path(path);
    } catch (const char*) {
    } catch (const std::string&) {
    } catch (const std::exception&) {
    } catch (...) {
    }
    return empty();
}

std::string build_widget_path(qel_widget* widget)
{
    if (!widget) {
        return std::string();
    }
    qel_widget* parent = widget->get_parent().get();
    if (!parent) {
        return std::string();
    }
    if (const qel_trackmanager* manager = qel_trackmanager::instance()) {
        std::string path = manager->osc_path_of_widget(parent, widget);
        if (!path.empty()) {
            return path;
        }
    }
    if (parent->has_address()) {
        return parent->get_address() + "/" + widget->get_label();
    }
    return std::string();
}

std::string widget_reference_string(const qel_widget* widget)
{
    if (!widget) {
        return std::string();
    }
    if (widget->has_address()) {
        return widget->get_address();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6d", static_cast<int>(widget->id));
    return text;
}
