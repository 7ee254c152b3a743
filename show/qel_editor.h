#pragma once
// The editor: the main tab container with the preload bank, the playlist and the keystone editor.
// It also owns every clip of the program, in its clip pool: ready clips made ahead while the
// operator is idle, the live clips (shown by layers, preloads or the live editor; least recently
// used first) and the retired clips, which are deleted at the start of the next frame.
//
// Tabs, from left to right: Preload, Playlist, Keystone 2, Live Editor, Capture; the active one is
// remembered between runs. Three delayed remote commands ("/qel/editor/add", "swap", "flipflop"
// with a preload place number) trigger that action of a preload clip half a second later. In
// kiosk mode a translucent red overlay covers the canvas; a click on it asks whether to leave.

#include "compositing/compositing_seams.h"
#include "media/media_seams.h"
#include "media/qel_compressionprogress.h"
#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_commandreceiver.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/widget_seams.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class qel_cached_media;
class qel_clip;
class qel_keystone_editor_interface;

class qel_editor : public qel_widget, public qel_filesaveable, public process_wide<qel_editor>, public qel_clip_pool {
public:
    // The tab kinds.
    enum tab_kind { live_tab = 0, capture_tab = 1, preload_tab = 2, keystone_tab = 3, playlist_tab = 4 };

    // Creates the playlist and the keystone editor, enters the editor's addresses into the address
    // grammar (show_addresses.h) and makes the media manager's new clips through create_clip.
    // Opens the tab "last_active_tab" under "/windows/misc/editor"; kiosk mode from "kiosk_mode"
    // under "/windows/misc/" (then the Capture tab).
    qel_editor();
    // Stores the active tab; retires the live clips, deletes the ready and the retired ones.
    ~qel_editor() override;
    int type_id() const override { return 10; }
    // The editor (the clip pool's instance() names it too).
    static qel_editor* instance() { return process_wide<qel_editor>::instance(); }
    // Deletes the clips retired since the last frame and may make one ready clip, then the box,
    // the active tab's content, the tab buttons with their titles and the kiosk overlay.
    void draw() override;
    // Each frame, drawn or not: the clip pool (tick_clip_pool) and the preload bank's loading.
    void tick() override;
    // A double click on the live editor opens media.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Release (code 1): 0 new clip, 1 kiosk overlay, 100 + i tab i. Code 4 from the delayed
    // receivers 2 "add", 3 "swap", 4 "flipflop" with a preload place number.
    void on_command(float index, float value, float parameter, float code) override;
    // A fraction of the tab list (0 first tab, 1 last).
    void set_value(float v) override;

    // Tabs.
    void select_tab(int i);
    void select_live_editor_tab();
    void show_playlist_tab();
    int get_active_tab() const { return active_tab; }
    int get_active_kind() const { return tabs[static_cast<size_t>(active_tab)]; }
    static const char* tab_title(int kind);
    // The translucent overlay over the whole canvas while kiosk mode is on.
    void draw_kiosk_overlay();
    // The text "loadkeystone" is declined: the OSC hub loads such a file itself once the sender
    // and the file passed its guard (control/osc_master_policy.h). Anything else is the widget's
    // own handling (a number selects a tab by fraction).
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;
    // The keystone editor's document loads the file; false without a keystone editor or when the
    // file is not loaded (the layout then stays as it was).
    bool load_keystone_file(const std::string& file_name);
    bool load_keystone_cached(const std::string& file_name) { return load_keystone_file(file_name); }
    // The keystone editor as a document (the main menu's "Output Correction" commands) and as the
    // editor forwards to it; null without one.
    qel_filesaveable* keystone_document() const;
    qel_keystone_editor_interface* keystone_editor() const;
    // Forwarded to the keystone editor: an element asked to be deleted (after "Delete this
    // element?"); the element panel's "Duplicate" and its drawing-order buttons.
    void remove_keystone_element(const qel_ptr<qel_widget>& element);
    void duplicate_keystone_element();
    void reorder_keystone_elements(unsigned mode);
    // Where a new clip card goes in the live editor: beside its layer (slot and track), or, for a
    // clip without a layer, the next of 15 cascade places.
    std::pair<float, float> place_new_clip(qel_clip* clip, int slot, int track_index);
    int cascade_counter = 0;

    // The packed show file ("*.qel", qel_packed_show.h), the editor's own document
    // (qel_editor_documents.cpp). save writes every component and the media they play; false,
    // reported, with the previous file left, when any of them cannot be written. load unpacks
    // into a private folder under the system's temporary folder (kept while a document names it,
    // since the loaded show plays its media from there; the same archive loaded again uses the
    // same folder), checks every component before any changes, then empties the set and loads the
    // components the archive holds; when one fails, the components already changed get back what
    // they held, and the failure is reported. Either way remove_unused_temporaries follows.
    using qel_filesaveable::save;
    bool save(const std::string& file_name) override;
    bool load(const std::string& file_name) override;
    // Removes from the temporary folder what the program's earlier loads and saves left there
    // (logged): unpacked shows that no document as it stands now, no document's own file and no
    // open medium names, and what saves that never finished left (qel_save_scratch.h). Called after
    // each packed show load (which keeps the folder it loaded from) and once the start-up's loads
    // are done. Nothing is removed when a document cannot be looked at.
    void remove_unused_temporaries(const std::string& keep = std::string());
    // Every text the running show names files by: its documents as they stand now (their texts
    // and attribute values, each also taken as a path against the working folder), the files they
    // came from and the open media. False when a document cannot be looked at.
    bool named_texts(std::vector<std::string>& texts) const;
    // The set, the preload bank, the playlist, the keystone editor and the IO devices' mapping
    // documents, in that order; the ones missing are left out.
    std::vector<qel_filesaveable*> document_components() const;

    // The preload bank's places: "cols" x "rows" under "/windows/misc/preload" (3 x 5). Called
    // once after construction.
    void build_preload_places();

    qel_ptr<qel_playlist> get_playlist() const;
    // The preload clip at that 0-based place of the preload bank; empty when out of range.
    qel_ptr<qel_clip> get_preload_clip(int place) override;

    // The clip pool.
    // The last ready clip, or a new one when none is ready.
    qel_ptr<qel_clip> take_pooled_clip();
    // A ready clip showing the media, placed at (0.2, 2.0) and entered in the live clips; where
    // another card lies there, the new card goes where it covers none (see place_clear_of_cards).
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

    // 1 while the program runs in kiosk mode.
    unsigned char kiosk = 0;
    qel_textbutton kiosk_widget;
    qel_textbutton new_clip_button;
    qel_commandreceiver_delayed add_command;
    qel_commandreceiver_delayed swap_command;
    qel_commandreceiver_delayed flipflop_command;
    // Tab kinds in tab order.
    std::vector<int> tabs{preload_tab, playlist_tab, keystone_tab, live_tab, capture_tab};
    // The content of the capture tab: one line per movie the compress thread works on.
    qel_compressionprogress compression_progress;
    int active_tab = 0;
    std::vector<std::unique_ptr<qel_textbutton>> tab_buttons;

    std::unique_ptr<qel_playlist> playlist;
    qel_preloadbank preload_bank;
    // The branding picture of the live editor, while "tarvel_branding" under "/windows/branding"
    // is on.
    std::unique_ptr<qel_mousesensitive_texture_button> branding_picture;
    // The keystone editor (a qel_keystone2; editor_keystone in keystone/qel_keystone2.h), or null.
    std::unique_ptr<qel_widget> keystone;

    std::vector<qel_ptr<qel_clip>> clip_pool;
    std::vector<qel_ptr<qel_clip>> live_clips;
    std::vector<qel_ptr<qel_clip>> retired_clips;
    // Guards the deletion of retired clips.
    std::mutex retired_lock;

private:
    // Tab buttons, the new-clip button, the delayed receivers, the first tab and kiosk mode
    // (qel_editor_tabs.cpp).
    void set_up_tabs();
    // Also takes the kiosk overlay out of the registry.
    void store_active_tab();
    void draw_tab_content(int kind, float top);
    // The height of the tab row: that of the lower-left panel beside the editor (0 without one).
    float tab_row_height() const;
    // Every card but the one the pointer holds, inside the live editor.
    void draw_live_editor(float top);
    // The card the pointer holds (none: null), and its drawing over everything the editor shows.
    qel_clip* held_card() const;
    void draw_held_card();
    // The row of the "New Clip .." button at the bottom of the live editor, under the cards.
    static constexpr float new_clip_row_height = 0.5f;
    // Moves a new card from where it was put to the first place of the live editor, top to bottom
    // and left to right, where it covers no other card; where every place covers one, to the one
    // that covers least. An editor without room for a card leaves it where it is.
    void place_clear_of_cards(qel_clip& card);
    // A preload clip's action ("add", "swap", "flipflop") at place number n (from 1).
    void trigger_preload_action(const char* action, float n);
};

// The editor's clip pool as tracks and layers reach it: the editor's while it exists, else nothing.
class editor_clip_pool final : public qel_clip_pool {
public:
    qel_ptr<qel_clip> create_clip(qel_cached_media* media) override;
    qel_ptr<qel_clip> clone_clip(const qel_ptr<qel_clip>& clip) override;
    void touch_clip(const qel_ptr<qel_clip>& clip) override;
    bool release_clip(const qel_ptr<qel_clip>& clip) override;
    qel_ptr<qel_clip> get_preload_clip(int place) override;
    void place_new_clip(const qel_clip& clip, const qel_layer* layer, float& x, float& y) override;
};

// The editor makes the clips of media the media manager opened from files.
class editor_clip_maker final : public qel_media_clip_maker {
public:
    void create_clip(qel_cached_media* media) override;
};

// The editor's kiosk overlay, drawn after every widget so that it covers them all.
class editor_kiosk_overlay final : public qel_kiosk_overlay {
public:
    void draw_kiosk_overlay() override;
};

// The compress thread's progress: it works once the editor exists, its jobs and figures go to the
// editor's compression panel, and each compressed frame's "compressionstatus" reply goes out
// through the remote-control hub (reply_link; empty: none).
class editor_compression_listener final : public qel_compression_listener {
public:
    explicit editor_compression_listener(qel_seam<qel_remote_link>& reply_link) : replies(reply_link) {}
    bool ready() override;
    void show_jobs(const qel_compression_jobs& jobs) override;
    void update_job(qel_cached_media* media, int32_t total, int32_t done) override;
    void send_status(const std::string& media_path, float fraction) override;

private:
    qel_seam<qel_remote_link>& replies;
};
