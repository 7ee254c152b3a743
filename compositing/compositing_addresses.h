#pragma once
// The remote-address roots of the compositing managers, as the toolkit's address grammar reaches
// them through its seam.
//
// Track manager: "/qel/trackmanager"; "/qel/track[/n[/name | /layer/l[/...]]]"; "/qel/fixture/n[/...]"
// (layers counted over the tracks, four to a track; a missing layer is made); and the addresses of
// widgets inside layers and clips on tracks. Layer manager: "/qel/layermanager". Renderer:
// "/qel/render", "/qel/render/name" and the final effect's controls.

#include "widgets/qel_remote_address.h"

class compositing_address_roots : public qel_address_roots {
public:
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override;
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override;
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override;
};
