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

// /qel/playlist/name
qel_ptr<qel_widget> resolve_playlist_step(qel_address_tokens& tokens)
{
    qel_editor* editor = qel_editor::instance();
    const std::string name = tokens.next();
    qel_playlist* playlist = editor ? editor->get_playlist().get() : nullptr;
    return playlist ? playlist->find_named_child(name) : empty();
}

}  // namespace

void register_editor_addresses()
{
    register_fixed_address("/qel/editor", [] { return widget_pointer(qel_editor::instance()); });
    register_address_root("preload", resolve_preload_step);
    register_address_root("playlist", resolve_playlist_step);
}

void register_set_address()
{
    register_fixed_address("/qel/set", [] { return widget_pointer(qel_set::instance()); });
}
