#include "show/qel_editor.h"

#include "keystone/qel_keystone2element.h"
#include "widgets/qel_remote_address.h"

qel_editor::qel_editor() : playlist(std::make_unique<qel_playlist>()) {}

qel_editor::~qel_editor() = default;

qel_ptr<qel_playlist> qel_editor::get_playlist() const
{
    qel_playlist* list = playlist.get();
    if (!list || list->get_strong_count() == 0) {
        return qel_ptr<qel_playlist>();
    }
    return qel_ptr<qel_playlist>(list);
}

qel_ptr<qel_clip> qel_editor::get_preload_clip(int place) const
{
    return preload_bank.get_place_clip(place);
}

qel_ptr<qel_keystone2element> qel_editor::resolve_keystone_element(qel_address_tokens& tokens) const
{
    const std::string kind = tokens.next();
    int n = 0;
    if (!is_whole_number(tokens.next(), &n)) {
        return qel_ptr<qel_keystone2element>();
    }
    return keystone.find_element_by_kind(kind, n - 1);
}
