#pragma once
// An editable transfer curve: a Catmull-Rom spline through draggable control pivots inside the
// unit square, mapping a position 0..1 to a value 0..1. The control points always lie at equal x
// distances: every redraw after a change spreads them evenly between the first and the last one.
// A double click inserts a point; values are cached per mapped position until the next change;
// the curve is drawn from a display list rebuilt lazily. GUI thread only.

#include "shell/qel_ptr.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_widget.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class qel_splinecontrol : public qel_widget {
public:
    using point_list = std::vector<std::pair<double, double>>;

    // Points on the diagonal at 0, 0.25, 0.5, 0.75 and 1, mode 0 (clamp).
    qel_splinecontrol();
    explicit qel_splinecontrol(const point_list& points);
    // Deletes the control pivots.
    ~qel_splinecontrol() override;

    int type_id() const override { return 41; }

    // Replaces the control pivots by one per point; mode 0 clamps, 1 repeats, 2 repeats mirrored,
    // anything else passes positions through unchanged.
    void set_points(const point_list& points, int mode);
    // The curve's value 0..1 at the position. Needs at least one control point.
    double evaluate(double position);
    // The position brought into the span of the control points by the curve mode, as 0..1.
    double map_position(double position) const;
    // Drawn by the curve's owner; highlighted shows the control handles.
    void draw_curve(bool highlight);
    void show_vertical_guides();
    // "n/name": the named child ("xposition", "yposition") of control pivot n, counted from 1.
    qel_ptr<qel_widget> resolve_pivot_path(const std::string& rest);

    // Base handling and the listener told; a double click inserts a point at the pointer.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Notifications of the control pivots.
    void on_command(float index, float value, float parameter, float code) override;
    // Element "SplineCurve" with the "Pivot" of every control point.
    void save_xml(TiXmlElement* parent) override;
    // Reads the child "SplineCurve" of the element; on failure the points stay as they were.
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    // A curve has no value of its own.
    void set_value(float /*x*/) override {}

    // The drawing's preparation without GL: the end points' x clamped to 0..1 and, when a change
    // is pending, the cache emptied and the points spread evenly. Returns whether the display
    // list needs compiling.
    bool prepare_points();
    // Inserts a control point at the fractions px, py between the first adjacent pair whose x
    // values enclose px; false when no pair does.
    bool insert_point(double px, double py);
    size_t point_count() const { return pivots.size(); }
    qel_pivot* pivot_at(size_t i) const { return i < pivots.size() ? pivots[i].get() : nullptr; }
    size_t cache_size() const { return value_cache.size(); }
    // Line strip samples of the display list for control points from first_x to last_x.
    static int sample_count(double first_x, double last_x);

    // The value cache never holds more entries than this; it starts over when full.
    static constexpr size_t cache_limit = 8192;

    int32_t mode = 0;
    uint8_t rebuild = 0;
    uint32_t display_list = 0;
    std::vector<qel_ptr<qel_pivot>> pivots;
    std::map<double, double> value_cache;

private:
    qel_ptr<qel_pivot> make_pivot(double x, double y);
    void delete_pivots(std::vector<qel_ptr<qel_pivot>>& list);
    void compile_list();
};
