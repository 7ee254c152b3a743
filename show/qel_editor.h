#pragma once
// The editor: the main tab container with the preload bank, the playlist and the keystone editor.
// It also owns every clip of the program, in its clip pool: ready clips made ahead while the
// operator is idle, the live clips (shown by layers, preloads or the live editor; least recently
// used first) and the retired clips, which are deleted at the start of the next frame.

#include "compositing/compositing_services.h"
#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_widget.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class qel_cached_media;
class qel_clip;

class qel_editor : public qel_widget, public process_wide<qel_editor>, public qel_clip_pool {
public:
    // Creates the playlist and the keystone editor, enters the editor's addresses into the address
    // grammar (show_addresses.h) and makes the media manager's new clips through create_clip.
    qel_editor();
    // Retires the live clips, deletes the ready and the retired ones.
    ~qel_editor() override;
    int type_id() const override { return 10; }
    // The editor (the clip pool's instance() names it too).
    static qel_editor* instance() { return process_wide<qel_editor>::instance(); }
    // Deletes the clips retired since the last frame and may make one ready clip, then the box.
    void draw() override;

    qel_ptr<qel_playlist> get_playlist() const;
    // The preload clip at that 0-based place of the preload bank; empty when out of range.
    qel_ptr<qel_clip> get_preload_clip(int place) override;

    // The clip pool.
    // The last ready clip, or a new one when none is ready.
    qel_ptr<qel_clip> take_pooled_clip();
    // A ready clip showing the media, placed at (0.2, 2.0) and entered in the live clips.
    qel_ptr<qel_clip> create_clip(qel_cached_media* media) override;
    // A ready clip that plays like the given one, placed at (0.7, 1.5), entered in the live clips.
    qel_ptr<qel_clip> clone_clip(const qel_ptr<qel_clip>& clip) override;
    // A live clip becomes the most recently used one.
    void touch_clip(const qel_ptr<qel_clip>& clip) override;
    // Preload clips stay (true); a live clip is retired (true); any other clip: false.
    bool release_clip(const qel_ptr<qel_clip>& clip) override;
    // Deletes every retired clip; every 25th frame while nothing is dragged, makes one ready clip
    // while fewer than "clip_pool_size" (under "/performance/clips/", default 10) are ready.
    void tick_clip_pool();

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

    std::vector<qel_ptr<qel_clip>> clip_pool;
    std::vector<qel_ptr<qel_clip>> live_clips;
    std::vector<qel_ptr<qel_clip>> retired_clips;
    // Guards the deletion of retired clips.
    std::mutex retired_lock;
};
