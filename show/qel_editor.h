#pragma once
// The editor: the main tab container with the preload bank, the playlist and the keystone editor.

#include "keystone/qel_keystone2.h"
#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "show/qel_playlist.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_widget.h"

#include <memory>

class qel_address_tokens;
class qel_clip;
class qel_keystone2element;

class qel_editor : public qel_widget, public process_wide<qel_editor> {
public:
    // Creates the playlist (qel_editor.cpp).
    qel_editor();
    ~qel_editor() override;
    int type_id() const override { return 10; }
    // The panel's own drawing is not built yet: it draws nothing, not even its box.
    void draw() override {}

    qel_ptr<qel_playlist> get_playlist() const;
    // The preload clip at that 0-based place of the preload bank; empty when out of range.
    qel_ptr<qel_clip> get_preload_clip(int place) const;
    // Reads a kind word and a number n from the tokens: when n is a whole number, the keystone
    // editor's n-th (from 1) element of that kind; else empty.
    qel_ptr<qel_keystone2element> resolve_keystone_element(qel_address_tokens& tokens) const;

    // 1 while the program runs in kiosk mode.
    unsigned char kiosk = 0;

    std::unique_ptr<qel_playlist> playlist;
    qel_preloadbank preload_bank;
    qel_keystone2 keystone;
};
