#pragma once
// The panels of the keystone editor's grabber pages, thin front ends over the element panel (whose
// own controls they do not show):
//  - "DMX": for one selected DMX grabber, "Define Fixture" (DMX mode: the fixture dialog) or "Set
//    Patchfile" (Art-Net mode: a "*.qeldmxpatch" file) and the grabber's colour matrix; with no
//    or several grabbers selected only the background;
//  - "OLMA" and "Network" (qel_keystone2grabbercontrol_olma, _ip): buttons that the first
//    element shown handles itself ("Open settings dialog"; "Make SDP file").
// GUI thread only.

#include "keystone/qel_keystone2elementcontrol.h"
#include "widgets/qel_textbutton.h"

class qel_keystone2grabber_dmx;

// Fills the panel's box in grey and outlines it; drawing of all three panels starts with it.
void draw_grabber_panel_background(qel_widget& panel);

class qel_keystone2grabbercontrol_dmx : public qel_keystone2elementcontrol {
public:
    enum button_index { fixture_index = 4, patch_index = 5 };

    qel_keystone2grabbercontrol_dmx();
    ~qel_keystone2grabbercontrol_dmx() override;

    // The one current element when it is a DMX grabber; else null.
    qel_keystone2grabber_dmx* get_single_dmx_grabber();
    // "Define Fixture" released (4, code 1): the fixture dialog; a patch file chosen (5, code 9):
    // the grabber reads it. Nothing without a single DMX grabber.
    void on_command(float index, float value, float parameter, float code) override;
    void on_pointer_event(const qel_pointer_event& /*event*/) override {}
    void draw() override;

    qel_textbutton fixture_button;
    qel_filenamebutton patch_button;
};
