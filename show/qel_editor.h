#pragma once
// The editor: the main tab container with the preload bank, the playlist and the keystone editor.

#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_widget.h"

#include <functional>
#include <memory>

class qel_clip;

class qel_editor : public qel_widget, public process_wide<qel_editor> {
public:
    // Creates the playlist and the keystone editor, and enters the editor's addresses into the
    // address grammar (show_addresses.h).
    qel_editor();
    ~qel_editor() override;
    int type_id() const override { return 10; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}

    qel_ptr<qel_playlist> get_playlist() const;
    // The preload clip at that 0-based place of the preload bank; empty when out of range.
    qel_ptr<qel_clip> get_preload_clip(int place) const;

    // How an editor makes its keystone editor. The keystone folder sits above the show and puts
    // its maker in place at start (install_keystone_editor); an editor made while there is none
    // has no keystone editor.
    using keystone_editor_maker = std::function<std::unique_ptr<qel_widget>()>;
    static keystone_editor_maker& keystone_maker();

    // 1 while the program runs in kiosk mode.
    unsigned char kiosk = 0;

    std::unique_ptr<qel_playlist> playlist;
    qel_preloadbank preload_bank;
    // The keystone editor (a qel_keystone2; editor_keystone in keystone/qel_keystone2.h), or null.
    std::unique_ptr<qel_widget> keystone;
};
