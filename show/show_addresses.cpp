/*
 * Turns remote-address text into widget pointers. Fixed paths are compared whole, while a root
 * word passes the remaining tokens to a helper that reads them in order. The returned bool says
 * only whether the path or root is known here: on true the pointer in found can still be empty, on
 * false found is left untouched.
 */
#include "show/show_addresses.h"

#include "compositing/qel_clip.h"
#include "show/qel_editor.h"
#include "show/qel_playlist.h"
#include "show/qel_set.h"
#include "widgets/qel_remote_address.h"

namespace {

qel_ptr<qel_widget> empty()
{
    return qel_ptr<qel_widget>();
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
    // Neither step gives an index, so the first is looked up as a child name on the editor itself.
    if (na == -1 && nb == -1) {
        return editor->find_named_child(a);
    }
    // In 3/name the first step is the place and the second the name; in name/3 they swap. If both
    // are numbers, the first is the place.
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

// /qel/playlist/name
qel_ptr<qel_widget> resolve_playlist_step(qel_address_tokens& tokens)
{
    qel_editor* editor = qel_editor::instance();
    // Taken from the tokens even when there is no editor or playlist to search.
    const std::string name = tokens.next();
    qel_playlist* playlist = editor ? editor->get_playlist().get() : nullptr;
    return playlist ? playlist->find_named_child(name) : empty();
}

}  // namespace

bool show_address_roots::find_fixed(const std::string& path, qel_ptr<qel_widget>& found)
{
    if (path == "/qel/editor") {
        found = widget_pointer(qel_editor::instance());
    } else if (path == "/qel/set") {
        found = widget_pointer(qel_set::instance());
    } else {
        return false;
    }
    return true;
}

bool show_address_roots::resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found)
{
    if (root == "preload") {
        found = resolve_preload_step(rest);
    } else if (root == "playlist") {
        found = resolve_playlist_step(rest);
    } else {
        return false;
    }
    return true;
}

std::string show_address_roots::owned_widget_path(const qel_widget* /*owner*/, const qel_widget* /*widget*/)
{
    return std::string();
}
