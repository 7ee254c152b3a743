#pragma once
// The keystone editor's "Network" page: "Make SDP file" (index 0) and "Open settings dialog"
// (index 1), which the first element shown (a network grabber) handles itself. The buttons keep
// that grabber until the page is opened again. GUI thread only.

#include "keystone/qel_keystone2elementcontrol.h"
#include "widgets/qel_textbutton.h"

class qel_keystone2grabbercontrol_ip : public qel_keystone2elementcontrol {
public:
    qel_keystone2grabbercontrol_ip();
    ~qel_keystone2grabbercontrol_ip() override;

    // The element panel's show_elements, then the first element (or nobody) hears the buttons.
    void show_elements(std::vector<qel_ptr<qel_keystone2element>> elements) override;
    void draw() override;

    qel_textbutton sdp_button;
    qel_textbutton settings_button;
};
