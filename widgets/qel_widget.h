#pragma once
// Base class of everything shown on the main canvas or addressed from outside: tracks, layers,
// clips, effects, the renderer, the editor, playlists, sets, keystone elements, IO mappings and
// every control. A retained-mode GUI element with a box in canvas units, a value 0..1 with a
// display range, a label, a parent, a listener, an optional remote address, per-frame tick and
// draw, pointer handling, XML save and load, routes, conditional callbacks, a value animator and
// undo hooks.
//
// Every widget enters the widget registry in its constructor and leaves it in its destructor; the
// registry holds the one strong pointer, everything else refers to widgets through qel_ptr.
// GUI thread only.
//
// Coordinates: the main canvas is 17 units wide whatever its pixel width, so one pixel measures
// 17 / canvas_width units in both directions; y grows upwards. Screen rectangles, picking and
// pointer events use window pixels with y counted from the bottom of the canvas.
//
// Where the operations live: qel_widget.cpp (the base), qel_widget_links.cpp (routes, conditional
// callbacks and the value animator as seen from the widget), qel_widget_xml.cpp (save_xml,
// load_xml), qel_widget_address.cpp (set_address).

#include "shell/qel_ptr.h"
#include "widgets/qel_rect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;
class qel_route;
class qel_valueanimator;
struct qel_conditional_callback;
struct qel_condition_pattern;
namespace mu {
class Parser;
}
namespace osc {
class ReceivedMessage;
}

// Pointer event codes (on_pointer_event, and the last argument of on_command where noted).
enum qel_pointer_code : int32_t {
    qel_code_hover = -2,          // the pointer moved with no button held
    qel_code_drag = -1,           // the pointer moved with a button held
    qel_code_press = 0,           // a button other than the right one was pressed on this widget
    qel_code_release = 1,         // a button other than the right one was released
    qel_code_double_click = 2,    // double click
    qel_code_elsewhere = 3,       // the pointer action concerns another widget (sent once)
    qel_code_remote = 4,          // on_command only: the value was set from outside
    qel_code_press_elsewhere = 5, // a button other than the right one was pressed on another widget
    qel_code_right_press = 6,     // the right button was pressed
    qel_code_right_release = 7,   // the right button was released
};

// One pointer action as the registry hands it to every widget.
struct qel_pointer_event {
    int32_t canvas_width = 0;   // pixels
    int32_t canvas_height = 0;  // pixels
    int32_t x = 0;              // pixels from the left edge, 0..canvas_width
    int32_t y = 0;              // pixels from the bottom edge, 0..canvas_height
    qel_rect target_rect;       // screen rectangle of the widget the event is aimed at
    int32_t code = 0;           // qel_pointer_code
    int32_t button = 0;         // 0 left, 1 middle, 2 right, -1 for a motion
};

// The display range of a widget's value.
struct qel_value_range {
    double lo = 0.0;
    double hi = 0.0;
};

class qel_widget : public qel_ptrbase {
public:
    // Enters the registry (new id, strong pointer; ends any pointer capture) and sets the range
    // 0..1. Without a registry the widget stays unregistered (tests of tracking pointers only).
    qel_widget();
    qel_widget(const qel_widget&) = delete;
    qel_widget& operator=(const qel_widget&) = delete;

    // Virtual operations, in slot order.

    // Detaches and queues the widget's routes, frees its parts, leaves the registry (every
    // tracking pointer to it becomes empty, its id becomes free).
    virtual ~qel_widget();
    // Fixed class number that the toolkit tests instead of run-time type information.
    virtual int type_id() const = 0;
    virtual void set_x2(float x);
    virtual void set_y2(float y);
    virtual float width() const;   // x2 - x1
    virtual float height() const;  // y2 - y1
    virtual void set_box(float left, float bottom, float right, float top);
    // glTranslatef(width * a + b, 0, 0).
    virtual void translate_by_width(float a, float b);
    // glTranslatef(0, width * a + b, 0): the box width, not its height.
    virtual void translate_by_height(float a, float b);
    // Enters the widget with the current frame time into the registry's hover map.
    virtual void mark_hovered();
    // Called once the pointer stayed away for 4000 ms after the last mark.
    virtual void on_hover_timeout();
    virtual bool is_highlighted();
    virtual void set_enabled(bool flag);
    // The pointer lies inside the screen rectangle grown by 20 pixels on every side.
    virtual bool is_pointer_near();
    // The pointer lies inside the screen rectangle.
    virtual bool is_pointer_over();
    // Passed on to the drop delegate when there is one; else false.
    virtual bool drop_file(const std::string& file_name);
    virtual void set_drop_delegate(const qel_ptr<qel_widget>& widget);
    // Press sets pressed, release clears it, double click toggles on, hover shows the label in
    // the status line of the lower-left panel.
    virtual void on_pointer_event(const qel_pointer_event& event);
    // Records the screen rectangle during a picking frame, tints for routes, fills the box.
    virtual void draw();
    // 6-pixel shadow along the right and bottom edges.
    virtual void draw_shadow();
    virtual void draw_box_outline();
    // Small marker at the pointer.
    virtual void draw_drag_marker();
    // Per frame (for widgets in the registry's tick set): animator, outgoing routes, conditional
    // callbacks.
    virtual void tick();
    // glScissor of the screen rectangle, scissor test on.
    virtual void set_scissor_to_box();
    // Scales the modelview so that the box measures w x h pixels.
    virtual void scale_to_pixels(float w, float h);
    virtual void translate_by_pixels(float dx, float dy);
    // Loads a modelview under which the box covers the pixel rectangle x, y, w, h.
    virtual void map_box_to_pixels(float w, float h, float x, float y);
    // Notification from children, routes, callbacks and remote input; empty in the base.
    virtual void on_command(float index, float value, float parameter, float code);
    virtual void set_listener(const qel_ptr<qel_widget>& widget, int index);
    // Adds a condition evaluated every tick; when it holds, target's on_command(number, 0, 0, 0).
    virtual void add_conditional_callback(const std::string& condition, const qel_ptr<qel_widget>& target,
                                          int number, bool one_shot);
    // The first named child whose label, cut before its first ':', equals the name (letters in
    // either case).
    virtual qel_ptr<qel_widget> find_named_child(const std::string& name);
    virtual void set_parent(const qel_ptr<qel_widget>& widget);
    virtual qel_ptr<qel_widget> get_parent();
    // Translated through the program's locale, except for type ids 1, 2, 3 and 12.
    virtual void set_label(const std::string& text);
    // Sets the value from a remote-control message; text is the message's first argument when
    // that is a string, else empty. Returns whether the message was understood.
    virtual bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text);
    virtual void save_xml(TiXmlElement* parent);
    virtual void load_xml(const TiXmlElement* element, int64_t load_base);
    virtual float get_value();
    virtual float get_default_value();
    // Clamps to 0..1 (NaN gives 0); notifies nobody.
    virtual void set_value(float x);
    virtual void set_default_value(float x);
    virtual void reset_value();
    // One step of the widget's own history back / forward; empty in the base.
    virtual void undo();
    virtual void redo();
    // Called just before a press is delivered / just after a release has been delivered.
    virtual void on_press();
    virtual void on_release();

    // Other operations.

    // lo + (hi - lo) * value, in floats.
    float get_value_in_range();
    // set_value((x - lo) / (hi - lo)).
    void set_value_in_range(double x);
    void get_range(double& lo, double& hi);
    void set_range(double lo, double hi);
    // Allocates the range record, zeroed, when it is missing.
    void ensure_range();

    const std::string& get_label() const { return label; }
    const std::string& get_address() const { return address; }
    bool has_address() const { return !address.empty(); }
    // Stores the address and enters it into the registry's address map.
    void set_address(const std::string& text);
    const qel_rect& get_screen_rect() const { return screen_rect; }

    // Labels the child with the name, appends it to the named children and becomes its parent.
    void add_named_child(const std::string& name, const qel_ptr<qel_widget>& child);
    // The i-th named child, empty when out of range.
    qel_ptr<qel_widget> get_named_child(int i);
    size_t named_child_count() const { return named_children ? named_children->size() : 0; }

    // The i-th route of a list, empty when out of range.
    qel_ptr<qel_route> get_outgoing_route(int i);
    qel_ptr<qel_route> get_incoming_route(int i);
    // Appends the route to the incoming or outgoing list and enters the widget into the tick set.
    void add_route(const qel_ptr<qel_route>& route, bool incoming);
    // Removes the route from both lists.
    void remove_route(const qel_route* route);
    // A route from this widget to the target.
    void connect_route(const qel_ptr<qel_widget>& target);
    size_t outgoing_route_count() const { return outgoing_routes ? outgoing_routes->size() : 0; }
    size_t incoming_route_count() const { return incoming_routes ? incoming_routes->size() : 0; }

    // The widget's animator, created on first use; enters the widget into the tick set.
    qel_valueanimator& get_animator();
    // Deletes the callback list (the parser and the pattern stay).
    void clear_conditional_callbacks();
    // True when the callback fired and is one-shot.
    bool evaluate_conditional_callback(qel_conditional_callback& record);

    // Makes this widget the last drawn root widget.
    void bring_to_front();
    // Sets the current colour a little redder when the widget has a route.
    void tint_if_routed();

    // Fields.

    // The main window reads the fields from x1 to label of every widget every frame (see
    // qel_widgetregistry::state_fingerprint): they stay together, in one or two cache lines.

    // Box in canvas units.
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 1.0f;
    float y2 = 1.0f;
    // Given by the registry at construction.
    uint32_t id = 0;
    // Set by a press, cleared by a release.
    uint8_t pressed = 0;
    // Toggled by a double click; routes are drawn while one of their ends has it set.
    uint8_t on = 0;
    uint8_t enabled = 1;
    // Normalised 0..1.
    double value = 0.0;
    std::string label;
    // The load base with which the widget was last loaded from XML.
    int64_t load_base = 0;
    // The number under which this widget reports to its listener; no_listener_index before one is set.
    static constexpr int32_t no_listener_index = -33;
    int32_t listener_index = no_listener_index;
    // Receives this widget's notifications (on_command).
    qel_ptr<qel_widget> listener;
    // Receives file names dropped on this widget.
    qel_ptr<qel_widget> drop_delegate;
    // Created on first use, with the parser and the pattern.
    std::shared_ptr<std::vector<qel_conditional_callback>> conditional_callbacks;
    std::shared_ptr<mu::Parser> callback_parser;
    // What the widget covered on screen when it was last drawn during a picking frame (window
    // pixels, y from the bottom, as projected).
    qel_rect screen_rect;
    // Created on first use.
    std::shared_ptr<qel_valueanimator> animator;
    std::unique_ptr<std::vector<qel_ptr<qel_route>>> outgoing_routes;
    std::unique_ptr<std::vector<qel_ptr<qel_route>>> incoming_routes;
    std::shared_ptr<qel_condition_pattern> condition_pattern;
    qel_ptr<qel_widget> parent;
    std::unique_ptr<std::vector<qel_ptr<qel_widget>>> named_children;
    float default_value = 0.0f;
    std::unique_ptr<qel_value_range> range;
    // Remote address; empty unless set.
    std::string address;

protected:
    // The parts of tick and of the destructor that concern routes, callbacks and the animator.
    void tick_animator();
    void evaluate_outgoing_routes();
    void run_conditional_callbacks();
    void detach_routes();
};

// The window rectangle (pixels, y from the bottom, corners as projected) of a box under the
// current model-view matrix and the projection and viewport the registry keeps for the frame (as
// a widget records its screen rectangle); the window depth of the first corner into depth when
// given. Empty without a registry.
qel_rect window_rect_of_box(float x1, float y1, float x2, float y2, double* depth = nullptr);

// What a remote message carries for a widget's value, as the base receive_remote_value reads it:
// no argument at all gives 1; else the first argument, or the second when text is not empty, when
// it is a float ("f") or a 32-bit integer ("i"); any other type (or a missing argument) is refused.
enum class qel_remote_value { no_argument, number, refused };
qel_remote_value read_remote_value(const osc::ReceivedMessage& message, const std::string& text, float& value);
