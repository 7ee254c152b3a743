#pragma once
// The keystone editor: the output-correction layout, an ordered list of keystone elements (warp
// surfaces, soft edges and grabbers). The show editor holds the one instance.

#include "compositing/compositing_seams.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widget.h"

#include <string>
#include <vector>

class qel_address_tokens;
class qel_editor;
class qel_keystone2element;

class qel_keystone2 : public qel_widget {
public:
    qel_keystone2();
    // Deletes the elements.
    ~qel_keystone2() override;
    int type_id() const override { return 30; }

    // A plain keystone element (2 x 2 pivots, grade 10, kind 0), not put into the list.
    qel_ptr<qel_keystone2element> new_default_element();
    // Appends a new element of the kind named "Keystone" or "Softedge" (as translated through the
    // locale); any other name adds nothing.
    void create_element(const std::string& kind_name);
    // The element at which the count of elements of the word's category ("element", "softedge",
    // or any word containing "grabber") reaches n (0-based), in list order; else empty.
    qel_ptr<qel_keystone2element> find_element_by_kind(const std::string& kind_word, int n) const;
    // Reads a kind word and a number n from the tokens: when n is a whole number, the n-th (from 1)
    // element of that kind; else empty.
    qel_ptr<qel_keystone2element> resolve_element(qel_address_tokens& tokens) const;
    // Deletes every element at once and empties the list.
    void clear_elements();

    // The keystone pass of the renderer: the output texture bound on unit 0 is drawn into the
    // target through the framebuffer the renderer has bound, over the unit square of the
    // orthographic projection the renderer set. The elements do not warp yet, so the output
    // reaches the target as it is, over black. GL thread only.
    void render_output(unsigned int target);

    // Drawing order of the output, first drawn first.
    std::vector<qel_ptr<qel_keystone2element>> elements;
};

// The renderer's keystone pass through the editor's keystone editor; false while there is none.
class editor_keystone_pass final : public qel_keystone_pass {
public:
    bool keystone_pass(unsigned int target) override;
};

// The keystone roots "/qel/keystone/..." and "/qel/sequencer/...", which reach the elements of the
// editor's keystone editor.
class keystone_address_roots : public qel_address_roots {
public:
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override;
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override;
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override;
};
// The editor's keystone editor; null when it has none.
qel_keystone2* editor_keystone(const qel_editor& editor);
