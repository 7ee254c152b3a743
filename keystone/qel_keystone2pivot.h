#pragma once
// One control point of a keystone element's Bezier grid, created and deleted only by its element.
// Its position (relative to the element's translation) bends the surface, its texture coordinates
// say which part of the source lies there and its colour shades the surface around it. It keeps a
// list of animation states that an animation controller records and plays. As a pivot it carries
// the named children "xposition" and "yposition", which remote addresses such as
// "/qel/keystone/element/1/pivot/col/1/row/1/xposition" reach; a remote position is clamped to
// -0.5..1.5 and the element is not told. GUI thread only.

#include "keystone/keystone_geometry.h"
#include "keystone/qel_selectablepivot.h"
#include "shell/draw_helpers.h"
#include "widgets/qel_animateable.h"

#include <utility>

class qel_keystone2element;

class qel_keystone2pivot : public qel_animateable<keystone_pivot_animateable>,
                           public qel_selectablepivot<qel_keystone2pivot> {
public:
    explicit qel_keystone2pivot(qel_keystone2element* owner);
    ~qel_keystone2pivot() override;
    int type_id() const override { return 31; }

    // Animation: the state at t (see keystone_interpolate_states); the element is not told.
    void apply_state(float t) override;
    keystone_pivot_animateable capture_state() override;
    // "Animateable" with one "AnimateableState" (transX, transY, "color") per state.
    void save_states_xml(TiXmlElement* parent) override;
    // From the pivot's element: the first "AnimateableState" of its "Animateable" and every
    // element after it are appended as states.
    void load_states_xml(const TiXmlElement* element) override;
    using qel_animateable<keystone_pivot_animateable>::store_state;

    // A press selects the pivot (Ctrl adds); then the pivot's own handling drags the selection.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The handle, 9 x 9 pixels, and its outline.
    void draw() override;
    // "Keystone2Pivot": "u_coord", "v_coord", "color", the "Pivot" and the "Animateable".
    void save_xml(TiXmlElement* parent) override;
    // Present parts only; an absent "u_coord" keeps the grid's u.
    void load_xml(const TiXmlElement* element, int64_t base) override;
    void set_x_from_remote(float v) override;
    void set_y_from_remote(float v) override;

    // Setters publish the position (the element hears code 100, the forwarders follow).
    void set_color(const rgba_color& c);
    const rgba_color& get_color() const { return color; }
    void set_grid_coordinates(double s_value, double t_value);
    void set_texture_coordinates(double u, double v);
    void set_u_coord(double u);
    void set_v_coord(double v);
    // The owner's translation plus the pivot's position; the setter does not publish.
    std::pair<double, double> get_absolute_position() const;
    void set_absolute_position(double ax, double ay);
    bool owner_shows_construction() const;

    qel_keystone2element* owner;
    double u_coord = 0.0;
    double v_coord = 0.0;
    // Column and row fraction in the grid, (c - 1) / (n - 1) and (r - 1) / (n - 1).
    double s = 0.0;
    double t = 0.0;
    rgba_color color{1.0, 1.0, 1.0, 1.0};
};
