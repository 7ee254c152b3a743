#pragma once
// The remote-address roots of the show, as the toolkit's address grammar reaches them through its
// seam.
//
// Editor: "/qel/editor"; "/qel/preload/n", "/qel/preload/n/name", "/qel/preload/name/n",
// "/qel/preload/name"; "/qel/playlist/name". Set: "/qel/set".

#include "widgets/qel_remote_address.h"

class show_address_roots : public qel_address_roots {
public:
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override;
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override;
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override;
};
