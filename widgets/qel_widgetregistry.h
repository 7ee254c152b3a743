#pragma once
// The widget registry: the single object that knows every widget. It hands out widget ids, holds
// the one strong pointer to each widget, keeps the root widgets drawn every frame, the widgets
// ticked every frame, the queue of widgets deleted at the start of the next frame, the map of
// remote addresses and the map of ids read from files. Around it: the per-frame drawing of the
// widget tree on the main canvas, picking of the widget under the pointer from the screen
// rectangles recorded while drawing, and the dispatch of pointer events to all widgets.
//
// Created by the GL initialisation before the first manager widget, deleted at shutdown. GUI
// thread only, except measured_fps, which any thread may call.

#include "shell/process_wide.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_rect.h"
#include "widgets/qel_widget.h"

#include <wx/gdicmn.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What one widget covered on screen in the picking frame.
struct qel_pick_record {
    qel_rect rect;      // window pixels, y from the bottom, possibly clipped to the scissor box
    double depth = 0.0; // window depth 0..1 of the first corner
    uint32_t id = 0;
    uint32_t root = ~0u; // id of the root widget being drawn when it was recorded (~0: none)
};

// Widget type numbers (qel_widget::type_id) that code of other folders tests.
constexpr int button_type = 1;
constexpr int slider_type = 3;
constexpr int lower_left_panel_type = 4;     // the deletion area
constexpr int patch_type = 8;
constexpr int set_type = 9;
constexpr int preload_clip_type = 14;
constexpr int layer_preview_button_type = 16;
// The type number of the IO programming map's facets, on which a control is dropped to map it.
constexpr int io_map_facet_type = 19;
constexpr int scrollbar_type = 22;
constexpr int colorpicker_type = 35;
constexpr int clip_type = 55;

class qel_widgetregistry : public process_wide<qel_widgetregistry> {
public:
    qel_widgetregistry();
    // clear, then frees every map and list.
    ~qel_widgetregistry();
    qel_widgetregistry(const qel_widgetregistry&) = delete;
    qel_widgetregistry& operator=(const qel_widgetregistry&) = delete;

    // Empties the captured and hovered pointers, deletes the widgets queued for deletion, then
    // the root widgets, the last first, until none is left.
    void clear();

    // Registration, called by the widget's constructor and destructor.
    // Reuses the last freed id, else takes the number of registered widgets; the widget gets its
    // strong pointer and "already told" (3) as its last code; any pointer capture ends.
    uint32_t allocate_widget_id(qel_widget* widget);
    // The widget leaves every structure (captured, hovered, roots, tick set, hover map), its strong
    // pointer is released (every tracking pointer to it empties) and its id becomes free; the pick
    // records are cleared.
    void unregister_widget(qel_widget* widget);

    // Throws "access non-existing widget" for an id that is not registered.
    qel_ptr<qel_widget> widget_by_id(uint32_t id);
    bool is_registered(const qel_widget* widget) const;
    size_t widget_count() const { return id_map.size(); }

    // The widget's tick runs once per frame (no duplicates).
    void register_widget_tick(qel_widget* widget);
    bool is_ticked(const qel_widget* widget) const;
    // Moves the widget to the end of the root list (drawn last); a widget that was not a root
    // becomes one.
    void raise_root_widget(qel_widget* widget);
    std::vector<qel_widget*> root_widgets() const;
    // The widget is deleted at the start of the next tick_and_draw_widgets; a widget queued twice
    // is deleted once.
    void queue_widget_deletion(qel_widget* widget);
    void delete_queued_widgets();

    // Remote addresses (qel_widget_address.cpp).
    void register_widget_address(const std::string& address, qel_widget* widget);
    qel_ptr<qel_widget> widget_by_address(const std::string& address);
    // Widgets read from documents, by saved id shifted by the load base.
    void register_loaded_widget(int64_t load_base, int64_t saved_id, qel_widget* widget);
    qel_ptr<qel_widget> lookup_loaded_widget(int64_t load_base, int64_t saved_id);
    // The load base of a new loading pass. Every loader of a document (sets, patches, tracks,
    // preloads, keystone files...) takes its base here, once per pass, and hands it to every
    // load_xml of that pass. The base is never below the current frame time and lies past every
    // key recorded so far, so that two passes (even of one document in one frame) never share
    // keys.
    int64_t new_load_base();
    // Runs the action with the widget recorded under (load base, saved id) as soon as there is
    // one: at once when it is recorded already, else when it is recorded later (a document whose
    // widgets refer to widgets read after them). An action waits at most until the registry goes.
    void when_widget_loaded(int64_t load_base, int64_t saved_id, std::function<void(qel_widget*)> action);

    // One frame on the main canvas: hover time-outs, tick and draw, the frames-per-second text,
    // drag feedback, the tooltip and the kiosk overlay. before_drawing, when given, runs once the widgets have
    // ticked and before anything is drawn; when it answers false the frame draws nothing (the
    // window keeps what it shows) and the pick records of the last drawn frame stay.
    void draw_widget_tree(const std::function<bool()>& before_drawing = {});
    // Deletes the queued widgets, ticks the tick set, runs before_drawing and, unless it answered
    // false, draws the roots, each 0.2 units nearer than the one before; the modelview is as
    // before afterwards. True when the roots were drawn.
    bool tick_and_draw_widgets(const std::function<bool()>& before_drawing = {});
    // Called while a root draws: the drawing runs once in this frame after every root has drawn
    // (an open list that must lie over what panels drawn later show). It sets up its own matrix
    // and scissor; its pick records count as the asking root's. Outside the roots' drawing it
    // runs at once.
    void draw_over_panels(std::function<void()> draw);
    // A hash of what every widget shows of itself in the base fields (value, box, label, enabled,
    // pressed, on) and of which widgets there are: equal fingerprints, nothing of that changed.
    uint64_t state_fingerprint();

    // Picking: the ids of the widgets whose recorded rectangle holds the point (window pixels, y
    // from the bottom), nearest first; equal depths keep their recording order.
    std::vector<uint32_t> pick_widgets_at(float x, float y) const;
    // The name the frame last drawn showed in its tooltip (empty for none): once the pointer has
    // rested tooltip_delay_ms with no button held, the frame draws the tooltip_at the pointer in a
    // small box beside it.
    const std::string& shown_tooltip() const { return shown_tooltip_text; }
    static constexpr int64_t tooltip_delay_ms = 500;
    // What a tooltip at the point (window pixels, y from the bottom) names: the label of the
    // nearest recorded widget there that has one or reports to a widget that has one (a part of
    // a control goes by the control's name), else of what lies under it; empty where nothing with
    // a label lies.
    std::string tooltip_at(float x, float y) const;
    // From the canvas's mouse handler: button (0 left, 1 middle, 2 right, -1 motion), code
    // (-2, -1, 0, 1, 2, 6 or 7) and the position in canvas pixels with y from the top.
    void dispatch_pointer_event(int button, int code, int x, int y);
    // Gives one event to every registered widget (the target gets the event's code, the others 3
    // once, or 5 for a press).
    void deliver_pointer_event(qel_widget* target, const qel_pointer_event& event);
    // The last code delivered to the widget (3 for one that has heard nothing yet); -100 when the
    // widget is not registered.
    int32_t last_code_of(const qel_widget* widget) const;

    // Frames per second over the last (at most 50) frame times; safe from any thread.
    float measured_fps() const;
    // Appends a frame time to the ring; true when the ring then holds exactly 50.
    bool record_frame_time(int64_t time);
    // A new CPU-load sample added to the running average since start.
    float average_cpu_load();

    // Picking frame support for qel_widget::draw.
    bool is_picking_frame() const { return picking; }
    void add_pick_record(const qel_pick_record& record)
    {
        pick_records.push_back(record);
        pick_records.back().root = drawing_root;
    }
    const std::vector<qel_pick_record>& get_pick_records() const { return pick_records; }
    // Empties the records: the next frame records the rectangles afresh.
    void clear_pick_records() { pick_records.clear(); }
    const int* get_saved_viewport() const { return saved_viewport; }
    const double* get_saved_projection() const { return saved_projection; }

    // Hover marks (qel_widget::mark_hovered), keyed by widget id.
    void mark_hovered(const qel_widget* widget, int64_t time);
    bool has_hover_mark(const qel_widget* widget) const;

    // The pointer in canvas pixels, x from the left, y from the bottom (get_mouse_position unless
    // replaced), and whether Shift or Ctrl is held. Tests replace them.
    wxPoint pointer_position() const;
    bool shift_down() const;
    bool control_down() const;
    std::function<wxPoint()> pointer_reader;
    std::function<bool()> shift_reader;
    std::function<bool()> control_reader;

    // Members.

    // The widget that received the last press or drag; it keeps receiving the pointer until a
    // release.
    qel_ptr<qel_widget> captured;
    // While a widget is captured, the other widget under the pointer (a drop or route target).
    qel_ptr<qel_widget> hovered;

    struct entry {
        std::unique_ptr<qel_strong_ptr<qel_widget>> strong;
        // Last event code delivered.
        int32_t last_code = 3;
        // Order of registration, so that a walk can tell the widgets that came during it.
        uint64_t serial = 0;
    };

private:
    // Runs one frame part, catching and logging what it throws with the given line.
    template <class F>
    static void guarded(int line, F&& work);
    void hover_timeouts();
    void draw_frame_rate(const wxPoint& pointer, bool due);
    void draw_drag_feedback(const wxPoint& pointer);
    // The mark of reports from outside that the operator has not seen in the log window yet.
    void draw_outside_reports_mark();
    void draw_tooltip(const wxPoint& pointer);
    void deliver_one(qel_widget* widget, int32_t code, const qel_pointer_event& event);

    std::map<uint32_t, entry> id_map;
    uint64_t last_serial = 0;
    // Counts registrations and unregistrations, so that a walk over id_map notices them.
    uint64_t id_map_changes = 0;
    // What state_fingerprint saw of a widget the last time (the floats by their bits).
    struct fingerprint_entry {
        const qel_widget* widget = nullptr;
        uint64_t value = 0;
        uint32_t box[4] = {};
        uint32_t id = 0;
        uint32_t flags = 0;
        std::string label;
    };
    // The widgets state_fingerprint walks, as they were at id_map_changes == fingerprinted_changes.
    std::vector<fingerprint_entry> fingerprinted;
    uint64_t fingerprinted_changes = ~uint64_t{0};
    size_t fingerprinted_roots = 0;
    uint64_t fingerprinted_outside_reports = 0;
    uint64_t fingerprint = 0;
    std::map<const qel_widget*, uint32_t> widget_map;
    std::vector<uint32_t> free_ids;
    // By id, so the walk has a fixed order.
    std::map<uint32_t, qel_ptr<qel_widget>> tick_set;
    std::vector<qel_ptr<qel_widget>> roots;
    // saved id + load base + 1000000 -> widget.
    std::map<int64_t, qel_ptr<qel_widget>> loaded_widgets;
    // Advanced past load base + saved id of every recorded widget.
    int64_t next_load_base = 0;
    // Actions waiting for a widget to be recorded, by the key it will be recorded under.
    std::multimap<int64_t, std::function<void(qel_widget*)>> loaded_widget_waiters;
    std::vector<qel_ptr<qel_widget>> deletion_queue;
    std::map<std::string, qel_ptr<qel_widget>> address_map;

    std::vector<qel_pick_record> pick_records;
    bool picking = false;
    // The id of the root widget being drawn (~0 outside the roots' drawing).
    uint32_t drawing_root = ~0u;
    struct overlay {
        uint32_t root = ~0u;
        std::function<void()> draw;
    };
    // Asked for by draw_over_panels in this frame.
    std::vector<overlay> overlays;
    // Where the pointer rests and since when (frame time), and the tooltip the last frame drew.
    wxPoint rest_point{-1, -1};
    int64_t rest_since = 0;
    std::string shown_tooltip_text;
    int saved_viewport[4] = {0, 0, 0, 0};
    double saved_projection[16] = {};
    // Widget id -> frame time of its last hover mark.
    std::map<uint32_t, int64_t> hover_marks;

    mutable std::mutex frame_time_lock;
    std::deque<int64_t> frame_times;

    double cpu_load_sum = 0.0;
    int64_t cpu_load_samples = 0;
};
