// The pictures of what an event's lines drive, as the programming map shows them.

#include "control/qel_iobase.h"

#include "compositing/qel_clip.h"
#include "show/qel_patch.h"
#include "show/qel_set.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"

// Follows the lines in their order and adds a picture only where one is found, so the result can
// be shorter than the list of lines and its positions do not match theirs.
std::vector<qel_iopreview> qel_iobase::event_previews(int32_t key_a, int32_t key_b)
{
    std::vector<qel_iopreview> previews;
    const qel_ioevent_entry* found = find_entry(key_a, key_b);
    if (!found) {
        return previews;
    }
    singleton_ref<qel_pathresolver> resolver;
    for (const qel_iomapline& line : found->lines) {
        qel_ptr<qel_widget> target = resolve_widget_path(line.receiver);
        qel_widget* widget = target.get();
        if (!widget) {
            continue;
        }
        qel_iopreview preview;
        // The path names something below the clip, so the picture is taken from the widget's
        // parent.
        if (line.receiver.find("preload") != std::string::npos) {
            qel_ptr<qel_widget> parent = widget->get_parent();
            if (auto* clip = dynamic_cast<qel_clip*>(parent.get())) {
                preview.texture = clip->get_preview_texture();
            }
        }
        if (line.receiver.find("set") != std::string::npos) {
            if (auto* set = dynamic_cast<qel_set*>(widget)) {
                // The line's delta serves as the patch index, cut to a whole number: 2.0 picks
                // index 2.
                qel_ptr<qel_patch> patch = set->patch_at(static_cast<int>(line.delta));
                if (qel_patch* shown = patch.get()) {
                    // Replaces a clip picture found above, should a path pass both tests.
                    preview.texture = shown->preview_texture;
                    preview.u_extent = 1.0f;
                    preview.v_extent = 1.0f;
                }
            }
        }
        if (preview.texture != 0) {
            previews.push_back(preview);
        }
    }
    return previews;
}
