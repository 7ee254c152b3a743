#include "show/qel_editor.h"

#include "show/show_addresses.h"

namespace {

std::unique_ptr<qel_widget> make_keystone_editor()
{
    const qel_editor::keystone_editor_maker& maker = qel_editor::keystone_maker();
    return maker ? maker() : std::unique_ptr<qel_widget>();
}

}  // namespace

qel_editor::qel_editor() : playlist(std::make_unique<qel_playlist>()), keystone(make_keystone_editor())
{
    register_editor_addresses();
}

qel_editor::~qel_editor() = default;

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

qel_ptr<qel_clip> qel_editor::get_preload_clip(int place) const
{
    return preload_bank.get_place_clip(place);
}
