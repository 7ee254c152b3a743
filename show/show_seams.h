#pragma once
// What the show's editor needs of the folders above it (the keystone editor, the keyboard device),
// behind its seam (shell/qel_seam.h). The program fills it at start.

#include "shell/qel_seam.h"

#include <memory>
#include <vector>

class qel_widget;

class qel_keystone_editing {
public:
    virtual ~qel_keystone_editing() = default;
    // The keystone editor an editor holds; null when there is none.
    virtual std::unique_ptr<qel_widget> make_keystone_editor() = 0;
    // The keyboard device's routing of keys to the keystone editor: true enters the keystone
    // editor's key listener, false takes it out; the answer says whether there is a keyboard
    // device.
    virtual bool route_keys_to_keystone(bool enter) = 0;
};
// While it is empty an editor has no keystone editor, keys are not routed and the keystone tab
// opens.
extern qel_seam<qel_keystone_editing> keystone_editing_seam;

class qel_filesaveable;

// The mapping documents of the IO devices the program has, for the packed show file.
class qel_io_documents {
public:
    virtual ~qel_io_documents() = default;
    // The devices' documents in the order DMX, MIDI, keyboard, Wii, timer, TUIO; a device the
    // program lacks is left out.
    virtual std::vector<qel_filesaveable*> mapping_documents() = 0;
};
// While it is empty a packed show holds no IO mappings.
extern qel_seam<qel_io_documents> io_documents_seam;
