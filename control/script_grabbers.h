#pragma once
// What scripts reach of the keystone editor's elements (the script class grabber); the keystone
// folder lies above this one and fills the seam.

#include "shell/qel_ptr.h"
#include "shell/qel_seam.h"

#include <cstdint>
#include <string>

class qel_widget;

class qel_script_grabbers {
public:
    virtual ~qel_script_grabbers() = default;
    // The first element of the keystone editor whose name is the text exactly; empty when none.
    virtual qel_ptr<qel_widget> find_element(const std::string& name) = 0;
    // Width and height in pixels of the element's grab; (0, 0) for an element that grabs nothing.
    virtual void grab_size(qel_widget& element, int& width, int& height) = 0;
    // Copies the element's last grab (width x height x 4 bytes) into the destination.
    virtual void copy_grab(qel_widget& element, uint8_t* destination) = 0;
};
extern qel_seam<qel_script_grabbers> script_grabbers_seam;
