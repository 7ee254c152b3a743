#pragma once
// A route links the value of one widget (its source) to the value of another (its target) through
// a formula: every frame the source's tick feeds the source's value into the formula as x, and the
// result, clamped to 0..1, becomes the target's value.
//
// Routes are made by Shift-dragging from one slider onto another (connect_route_to_hovered, called
// by the dragged control on release) or read back from saved documents ("Route" elements inside
// "InnerWidget", read_widget_routes). A route is itself a widget: a small draggable handle drawn
// with dashed lines to its two ends while one of them is switched on, showing the start of its
// formula and four small buttons (pause, edit, hide, remove). A double click on the handle opens
// the expression editor.
//
// Formula language: muParser syntax with its built-in operators, constants and functions; the
// variables x (the source's stored value), millis (the frame time in ms) and delta (the sum of all
// increases of x seen so far); the functions ceil(v), mod(a, b), clamp(v, lo, hi), and the
// controller values midi(a, b), keyboard(a, b), wii(a, b) and dmx(c) (0 while the device is absent
// or has no value for the key pair). Everything from the first "//" on is a comment.
//
// Neither end owns the route: both hold tracking pointers, and the route is deleted through the
// registry's deletion queue when it is removed or when one of its ends dies. GUI thread only.

#include "shell/qel_ptr.h"
#include "widgets/qel_button.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_widget.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class TiXmlElement;

// A formula the parser rejects; what() holds the parser's message.
class qel_formula_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class qel_route : public qel_button {
public:
    // A route between two widgets (both registered).
    qel_route(qel_widget* source, qel_widget* target);
    // A route whose target is known only by the id it was saved with; the load-id map gives it the
    // target on the first frame that knows that id.
    qel_route(qel_widget* source, int64_t saved_target_id, int64_t target_load_base);
    // A route whose target is known only by its remote address; found on the first frame in which
    // a widget has that address.
    qel_route(qel_widget* source, const std::string& saved_target_address);
    // Leaves both ends' route lists.
    ~qel_route() override;

    int type_id() const override { return 54; }
    // Press, drag (onto the deletion area removes the route), release and double click (edit).
    void on_pointer_event(const qel_pointer_event& event) override;
    void draw() override;
    // The outline is drawn by draw itself.
    void draw_box_outline() override {}
    // From the handle's buttons: only releases (code 1) count. 0 remove, 1 hide, 2 edit.
    void on_command(float index, float value, float parameter, float code) override;
    // Writes a "Route" element ("Function", "from_id", "to_id") into the parent.
    void save_xml(TiXmlElement* parent) override;

    // Stores the formula and prepares the parser. A formula the parser rejects throws
    // qel_formula_error and leaves the route with its previous formula.
    void set_function(const std::string& text);
    const std::string& get_function() const { return formula; }
    // The per-frame step, from the source's tick.
    void evaluate();
    // Leaves both ends and is queued for deletion.
    void remove();
    // The expression editor: on OK its position is remembered and its formula taken; one the
    // parser rejects is reported and the route set to "1.0 * x". A cancel leaves the route as it
    // was.
    void edit_expression();
    // Whether this route drives, or will drive once its saved target is found, the widget.
    bool leads_to(const qel_widget* widget);
    // Whether the target is still only known by a saved id or address.
    bool target_pending() const { return pending; }
    bool is_paused() const { return pause_button.paused != 0; }

    qel_ptr<qel_widget> source;
    // Empty while the target is pending.
    qel_ptr<qel_widget> target;
    // The saved target while it is pending.
    int64_t target_id = 0;
    int64_t target_load_base = 0;
    std::string target_address;

    // The variables of the formula.
    double x = 0.0;
    double millis = 0.0;
    double delta = 0.0;
    double previous_x = 0.0;

    // Pointer positions in pixels.
    float press_x = 0.0f;
    float press_y = 0.0f;
    float handle_x = 0.0f;
    float handle_y = 0.0f;
    float drag_x = 0.0f;
    float drag_y = 0.0f;

    // While paused the route computes but leaves its target alone.
    qel_pausebutton pause_button;
    // Tell the route of their releases (listener indices 0, 1 and 2).
    qel_deletebutton remove_button;
    qel_minimizebutton hide_button;
    qel_maximizebutton edit_button;

private:
    void initialise();
    // The target the saved id or address names now; empty while none does.
    qel_ptr<qel_widget> find_pending_target();

    std::string formula;
    bool pending = false;
    std::unique_ptr<mu::Parser> parser;
};

// The formula with everything from its first "//" on cut off.
std::string route_formula_without_comment(const std::string& text);

// On the release that ends a drag from source: when the registry's hovered widget is another
// widget of type 3 (slider) or 22 (scroll bar) and Shift is held, a route from source to it
// (connect_route, which refuses a second route to the same target). True when source routes to
// that widget afterwards.
bool connect_route_to_hovered(qel_widget& source);

// The routes of a widget's "InnerWidget" element: its outgoing routes, then its incoming routes
// whose source has an address.
void save_widget_routes(const qel_widget& widget, TiXmlElement& element);
// Reads the "Route" children of a widget's "InnerWidget" element. A route saved in its source's
// element becomes an outgoing route to "to_id", one saved in its target's element an incoming
// route from "from_id"; references starting with "/" are remote addresses, others saved ids. A
// route that exists already is not made twice, a widget never routes to itself, and a formula the
// parser rejects is logged and replaced by "1.0 * x".
void read_widget_routes(qel_widget& widget, const TiXmlElement& element);
