#pragma once
// The keystone editor: the output-correction layout of the media server, an ordered list of
// keystone elements (warp surfaces, soft edges, grabbers) drawn in list order over each
// other, and the animation controller that animates their pivots. It is a widget (the show
// editor's "Keystone 2" tab), a document saved to and loaded from keystone files
// ("*.qelkeystone2"), and it runs the keystone pass of the renderer. The show editor holds the one
// instance.
//
// The keystone file: root "VantorellKeystone2File" with "Version" 1918, one "Keystone2Element"
// per element in list order, the grabbers ("Keystone2Grabber_DMX", "Keystone2Grabber_IPSink",
// "Keystone2Grabber_OLMA"), the parts of unknown kind it keeps for the file, the output mask's
// "Bitmask", then the animation controller's "AnimationController". A file is
// checked whole before it replaces the layout (keystone_file_check.h, read_bitmask_contents): one
// that cannot be read or holds a bad element or mask is reported and changes nothing. Saving
// writes a temporary file and renames it into place.
//
// The tab shows the output's frame with the elements over it, the navigator (which zooms and pans
// that view) and the notebook with the "Keystone" page (new elements, the panorama of several
// projectors), the "Bitmap" page (the output mask: while it is chosen the view shows the mask to
// paint on instead of the elements, and the output shows the brush), the "IO" page (the animation
// controller) and a page for the selection: the element panel or the pivot panel. A rectangle dragged on the empty area selects the elements whose
// handle and the shown pivots that lie inside it (Ctrl adds pivots to the selection); the arrow
// keys move the selected pivots, and Undo puts a key move back as one step.
//
// Where the operations live: qel_keystone2.cpp (list, document, seams), qel_keystone2_editing.cpp
// (pointer, keys, commands, pages, panorama, order), qel_keystone2_render.cpp (the render pass and
// the tab's drawing). GUI thread only.

#include "compositing/compositing_seams.h"
#include "control/qel_iolistener.h"
#include "keystone/qel_bitmask.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2elementcontrol.h"
#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "keystone/qel_keystone2grabbercontrol_ip.h"
#include "keystone/qel_keystone2grabbercontrol_olma.h"
#include "keystone/qel_keystone2pivotcontrol.h"
#include "keystone/qel_navigator.h"
#include "keystone/qel_notebookpanel.h"
#include "shell/qel_ptr.h"
#include "show/qel_keystone_editor_interface.h"
#include "show/show_seams.h"
#include "widgets/qel_animationcontroller.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_draggeablearea.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undoable.h"
#include "widgets/widget_seams.h"

#include <wx/arrstr.h>
#include <wx/gdicmn.h>

#include <memory>
#include <string>
#include <vector>

class FramebufferObject;
class TiXmlNode;
class qel_address_tokens;
class qel_editor;

// Positions of the pivots a key moved, as one step of the editor's undo history.
struct keystone_pivot_move {
    std::vector<qel_ptr<qel_pivot>> pivots;
    std::vector<wxRealPoint> positions;
};

class qel_keystone2 : public qel_draggeablearea,
                      public qel_filesaveable,
                      public qel_iolistener,
                      public qel_keystone_editor_interface,
                      public qel_undoable<keystone_pivot_move> {
public:
    // Listener indices of the editor's controls.
    enum control_index {
        notebook_index = 0,
        build_index = 1,
        create_index = 2,
        pen_weight_index = 6,
        pen_size_index = 7,
        sharpness_index = 8,
        brightness_index = 9,
        preview_index = 10,
        import_index = 11,
        export_index = 12,
        clear_mask_index = 13,
        comment_index = 14,
    };
    // Notebook pages.
    enum page_index { keystone_page = 0, bitmap_page_index = 1, io_page = 2 };

    // Reads "keystone_multisampling_size" under "/performance/" and starts with one keystone
    // element covering the output, showing its construction.
    qel_keystone2();
    // Deletes the elements and the multisample targets.
    ~qel_keystone2() override;
    int type_id() const override { return 30; }

    // Every element's before_draw_and_render, in list order.
    void tick() override;
    // The tab: the output's frame and every element's editor view over it.
    void draw() override;

    // The document.
    using qel_filesaveable::save;
    bool save(const std::string& file_name) override;
    bool load(const std::string& file_name) override;

    // A plain keystone element (2 x 2 pivots, grade 10, kind 0) over (-0.5, -0.5)..(0.5, 0.5),
    // not put into the list.
    qel_ptr<qel_keystone2element> new_default_element();
    // Appends a new element of the kind named "Keystone" (centred, covering the output) or
    // "Softedge" (as translated through the locale); other names add nothing.
    void create_element(const std::string& kind_name);
    // A new grabber of the kind (keystone_kind_grabber_dmx, _ip, _olma), not listed; empty for
    // other kinds.
    qel_ptr<qel_keystone2element> new_grabber(int kind);
    // "DMX Grabber", "Network Grabber" or "OLMA Grabber" (as translated): a new grabber of that
    // kind is listed and set up as its kind asks (transfer type, settings dialog).
    void create_grabber(const std::string& kind_name);
    // The element at which the count of elements of the word's category ("element", "softedge",
    // or any word containing "grabber") reaches n (0-based), in list order; else empty.
    qel_ptr<qel_keystone2element> find_element_by_kind(const std::string& kind_word, int n) const;
    // The first element whose name is exactly the text; else empty.
    qel_ptr<qel_keystone2element> find_element_by_name(const std::string& name) const;
    // Reads a kind word and a number n from the tokens: when n is a whole number, the n-th (from 1)
    // element of that kind; else empty.
    qel_ptr<qel_keystone2element> resolve_element(qel_address_tokens& tokens) const;
    // Takes a listed element out and queues it for deletion at the next frame; the page element
    // list empties in any case.
    void remove_element(qel_widget* element) override;
    // Deletes every element at once and empties both lists; the selection's page closes.
    void clear_elements();
    // See qel_keystone_editor_interface.
    void duplicate_selected_element() override;
    void reorder_selected_elements(unsigned mode) override;
    bool io_page_free_area(float& x1, float& y1, float& x2, float& y2) override;
    // A press on an element or a rubber band: the selected elements become the page element list
    // (the elements the element page works on) and the element panel shows them. A press on a
    // pivot: the pivot panel shows the selected pivots. The page's tab is offered, not chosen.
    void open_element_page();
    void open_pivot_page();
    // The selected elements go to the grabber panel of the page ("DMX", "OLMA", "Network"), which
    // becomes the fourth page; the page element list stays.
    void open_dmx_grabber_page();
    void open_olma_grabber_page();
    void open_network_grabber_page();
    // The arrow keys on release (the keyboard device's key code as key B, 0 as the value): they
    // move the selected pivots by a pixel of the render size (10 with Shift), a step Undo takes
    // back; with Ctrl they step the pivot selection through its element's grid instead.
    void on_io_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code) override;
    // The rubber band: at the release, the elements whose handle lies inside the rectangle, else
    // the shown pivots inside it, become the selection (Ctrl adds pivots and never selects
    // elements); nothing inside deselects everything. A grabber inside is selected alone and its
    // page opens (a network grabber before a matrix-server grabber before a DMX grabber).
    void on_pointer_event(const qel_pointer_event& event) override;
    // The notebook's controls: "Panorama Wizard" and "Build" lay out the panorama, "Create Element"
    // appends an element of the chosen kind; a chosen tab sets the bitmap-page flag (the "Bitmap"
    // tab also puts the mask element on the element page); the "Bitmap" page's controls set the
    // mask's pen, import and export its picture, clear it, and store the crosshair comment.
    void on_command(float index, float value, float parameter, float code) override;
    // Clears the layout and builds one element per projector ("Beamers") side by side over the
    // output, with soft edges between them when "Add Softedges" is on (overlap from the slider);
    // the mask is sized to the output anew.
    void build_panorama();
    // The overlap the slider shows (0..0.2).
    float shown_overlap();

    // Undo of key moves: the positions of the pivots moved last.
    keystone_pivot_move get_state() override;
    void set_state(keystone_pivot_move state) override;
    void undo() override { qel_undoable<keystone_pivot_move>::undo(); }
    void redo() override { qel_undoable<keystone_pivot_move>::redo(); }

    // The keystone pass (qel_keystone2_render.cpp). The caller (the renderer) has set an
    // orthographic projection over 0..1 x 0..1, the render size as viewport, blending with
    // (source alpha, one minus source alpha) and the depth test, and bound its output texture on
    // unit 0. Every element draws its warped surface into the target texture (a 2-D texture at
    // least the render size), over opaque black, later elements over earlier ones, times the
    // mask when one is set; with multisampling into a multisampled buffer first, resolved into the target by one blit. Leaves
    // the keystone framebuffer bound and the matrices as it found them.
    // source_changes counts the changes of the output texture (0: unknown, it may have changed):
    // a pass whose inputs (that count and the bound texture, the elements, the mask, the size and
    // the target) are those of the last pass that drew draws nothing, the target keeps its picture;
    // so does no refresh frame (kept_picture_refresh_due).
    // True when it drew; false when its inputs were those of the pass that drew last.
    bool render_output(unsigned int target, uint64_t source_changes = 0);
    // render_output's inputs; 0 when they cannot be told without drawing.
    uint64_t output_inputs(unsigned int target, int width, int height, uint64_t source_changes);
    // Limits the multisample count to what GL offers (once, stored back) and makes the
    // multisample buffers for the size when it changed.
    void ensure_output_targets(int width, int height);
    void release_multisample_targets();

    // Drawing order of the output, first drawn first.
    std::vector<qel_ptr<qel_keystone2element>> elements;
    // The elements the element page works on ("Duplicate").
    std::vector<qel_ptr<qel_keystone2element>> page_elements;
    qel_animationcontroller animation_controller;

    // Samples per pixel of the pass, 0 = off.
    int multisample_count = 0;
    bool multisample_limited = false;
    unsigned int multisample_framebuffer = 0;
    unsigned int multisample_color = 0;
    unsigned int multisample_depth = 0;
    // The elements' picture before the mask, the render size; made when a mask or the dome
    // correction needs it (without them the elements draw straight into the target).
    unsigned int output_texture = 0;
    // output_inputs of the last pass that drew: a pass with the same draws nothing, its target
    // keeps the picture.
    uint64_t drawn_inputs = 0;
    int target_width = 0;
    int target_height = 0;
    std::unique_ptr<FramebufferObject> framebuffer;
    // Parts of a loaded file this version keeps without running them, written back as they were.
    std::vector<std::unique_ptr<TiXmlNode>> kept_parts;
    qel_bitmask mask;
    // Set while the "Bitmap" page is the chosen tab.
    bool bitmap_page = false;

    // The "Keystone" page.
    wxArrayString kind_texts;
    qel_choice2 kind_choice;
    qel_textbutton create_button;
    qel_textbutton panorama_button;
    qel_intcontrol beamers{false};
    qel_textbutton softedges_label;
    qel_choice softedge_switch;
    qel_slider_ext overlap_slider;
    qel_textbutton build_button;
    // The "Bitmap" page.
    wxArrayString tool_texts;
    qel_choice2 tool_choice;
    qel_intcontrol pen_size_control{false};
    qel_intcontrol pen_weight_control{false};
    qel_intcontrol sharpness_control{false};
    qel_intcontrol brightness_control{false};
    qel_editabletextbutton comment_button;
    qel_textbutton import_button;
    qel_textbutton export_button;
    qel_textbutton clear_mask_button;
    qel_textbutton preview_label;
    qel_slider preview_slider;
    qel_keystone2elementcontrol element_control;
    qel_keystone2pivotcontrol pivot_control;
    qel_keystone2grabbercontrol_dmx dmx_grabber_control;
    qel_keystone2grabbercontrol_olma olma_grabber_control;
    qel_keystone2grabbercontrol_ip network_grabber_control;
    qel_navigator navigator;
    qel_notebookpanel<qel_keystone2> notebook;
    // The pivots the last key move recorded.
    std::vector<qel_ptr<qel_pivot>> moved_pivots;
    // What the "IO" page's controls left free when it was last drawn (window pixels), and in
    // which frame (drawn_frame_count; -1 for none).
    qel_rect io_page_free;
    int64_t io_page_frame = -1;

    // Page callbacks: from the page origin, one page unit 17 pixels on screen.
    void draw_keystone_page();
    void draw_bitmap_page();
    void draw_io_page();
    void draw_pivot_page();
    // The element or grabber panel that the fourth page shows (open_control_page).
    void draw_control_page();

private:
    // The control shows the selected elements and becomes the fourth page, titled title.
    void open_control_page(qel_keystone2elementcontrol& control, const char* title);
    qel_keystone2elementcontrol* page_control = &element_control;
    void start_layout();
    void setup_bitmap_page();
    // The "Bitmap" page's view: the mask to paint on and the brush under the pointer.
    void draw_mask_view();
    // The elements' picture times the mask into the bound framebuffer's colour attachment.
    void mask_pass(unsigned int source, int width, int height);
    // The brush's outline on the output while the "Bitmap" page is open.
    void draw_brush_marker(int width, int height);
    // Makes the output texture the render size.
    void ensure_output_texture(int width, int height);
    // The fourth page closes and the panels forget what they showed.
    void close_selection_page();
    // Records the moved pivots' positions before a key move unless the newest step holds them.
    void record_before_key_move();
    void scale_page();
    void draw_lower_strip();
};

// The renderer's keystone pass through the editor's keystone editor; false while there is none.
class editor_keystone_pass final : public qel_keystone_pass {
public:
    keystone_outcome keystone_pass(unsigned int target) override;
};

// The keystone roots "/qel/keystone/..." and "/qel/sequencer/...", which reach the elements of the
// editor's keystone editor.
class keystone_address_roots : public qel_address_roots {
public:
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override;
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override;
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override;
};

// The editor's keystone editor, and the keyboard's arrow keys routed to it while its tab is shown.
class editor_keystone_editing final : public qel_keystone_editing {
public:
    std::unique_ptr<qel_widget> make_keystone_editor() override;
    bool route_keys_to_keystone(bool enter) override;
};

// The selected keystone pivots, which an animation controller animates.
class keystone_pivot_selection final : public qel_keystone_selection {
public:
    std::vector<qel_animateablebase*> selected_animateables() override;
};

// The editor's keystone editor; null when it has none.
qel_keystone2* editor_keystone(const qel_editor& editor);
// The program's keystone editor (the editor's); null when there is none.
qel_keystone2* current_keystone();
