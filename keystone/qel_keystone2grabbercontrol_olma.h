#pragma once
// The keystone editor's "OLMA" page: "Open settings dialog", which the first element shown (a
// matrix-server grabber) handles itself with listener index 0. GUI thread only.

#include "keystone/qel_keystone2elementcontrol.h"
#include "widgets/qel_textbutton.h"

class qel_keystone2grabbercontrol_olma : public qel_keystone2elementcontrol {
public:
    qel_keystone2grabbercontrol_olma();
    ~qel_keystone2grabbercontrol_olma() override;

    // The element panel's show_elements, then the first element (or nobody) hears the button.
    void show_elements(std::vector<qel_ptr<qel_keystone2element>> elements) override;
    void draw() override;

    qel_textbutton settings_button;
};
