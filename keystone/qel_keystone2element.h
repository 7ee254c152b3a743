#pragma once
// A keystone element: one warp surface of the keystone editor. Its pivots, a square grid of n x n
// (2 to 8 a side), are the control points of a Bezier surface that carries a texture, as a rule
// the renderer's output, so the output is bent onto a projection surface. Soft edges (kinds 5
// and 6) carry a black ramp whose alpha grows along u instead, and darken the elements below them
// towards an edge. The element is itself a pivot: its position is the element's translation in
// output coordinates (0..1, y up), to which its pivots' positions are relative.
//
// Kinds (keystone_geometry.h): 0 a keystone surface; 1, 2, 3 the same with the texture widened by
// the overlap on the right, left or both sides; 4 the output mask's element; 5 a soft edge, 6 a
// mirrored one; 7 to 10 grabbers, which derive from this class and replace the output operations.
//
// Where the operations live: qel_keystone2element.cpp (grid, XML, commands, pointer),
// qel_keystone2element_draw.cpp (the output pass and the editor view). GUI thread only; drawing
// with the program's GL context current.

#include "keystone/keystone_geometry.h"
#include "keystone/keystone_surface.h"
#include "keystone/qel_selectablepivot.h"
#include "shell/qel_fingerprint.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"

#include <wx/arrstr.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FramebufferObject;
class mesh3ds_scene;
struct Lib3dsNode;
class TiXmlElement;
class qel_address_tokens;
class qel_keystone2pivot;
class qel_splinecontrol;

class qel_keystone2element : public qel_selectablepivot<qel_keystone2element> {
public:
    enum member_index { delete_button_index = 10000, curve_index = 10001 };

    // A grid of grid_size x grid_size pivots over the position box (relative to the translation)
    // and the texture box. Soft edges get their curve, through (0, 0), (0.5, 0.5) and (1, 1).
    qel_keystone2element(int grid_size, int grade, int kind, float overlap = 0.0f,
                         const keystone_box& position = keystone_box{-0.5f, -0.5f, 0.5f, 0.5f},
                         const keystone_box& texture = keystone_box{0.0f, 0.0f, 1.0f, 1.0f});
    // Deletes the pivots and the curve and gives the ramp texture back to the pool.
    ~qel_keystone2element() override;
    int type_id() const override { return 33; }

    // The output pass (qel_keystone2::render_output), in this order per element: the texture,
    // then the surface, translated, with the colours of the pivots (soft edges white).
    virtual void bind_source_texture();
    virtual void draw_to_output();
    // What the output pass of this element draws with, added to inputs; false when that cannot be
    // told without drawing (a 3DS mesh renders its texture anew every frame, a grabber).
    virtual bool add_output_inputs(qel_fingerprint& inputs);
    // Once a frame before the render pass (the editor's tick): an element with a 3DS mesh renders
    // its mesh texture; nothing for a plain element.
    virtual void before_draw_and_render();
    virtual void copy_grabbed_pixels(uint8_t* /*destination*/) {}
    virtual void get_grab_size(int& width, int& height)
    {
        width = 0;
        height = 0;
    }
    // The texture-coordinate extents of the element's texture: the picture's or the render
    // target's for kinds 0 to 3, (1, 1) for the others.
    virtual void get_texture_extent(double& u, double& v);

    // A double click toggles the construction and deselects the element's pivots; a press or a
    // double click selects the element (Ctrl adds). The element is dragged by its handle only
    // while its construction shows.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The editor view: the surface at the editor opacity, with the construction (borders, pivots,
    // curve) when shown, the delete button, the handle and, for a while after the pointer was
    // over it, the name.
    void draw() override;
    // The delete button asks "Delete this element?"; a changed curve rebuilds the ramp.
    void on_command(float index, float value, float parameter, float code) override;
    // "Keystone2Element" (attributes, "Pivot", one "Keystone2Pivot" per pivot, "SplineCurve").
    void save_xml(TiXmlElement* parent) override;
    // Reads what is present; a failure is reported and the element keeps what was read so far.
    void load_xml(const TiXmlElement* element, int64_t base) override;
    void undo() override { qel_pivot::undo(); }
    void redo() override { qel_pivot::redo(); }

    // "element" (kinds 0 to 3), "softedge" (5, 6), "grabber_olma" (8), "grabber_dmx" (9),
    // "grabber_ip" (10), else "unknown".
    std::string kind_word() const;
    bool is_softedge() const { return kind == keystone_kind_softedge || kind == keystone_kind_softedge_mirrored; }
    const std::string& get_element_name() const { return element_name; }
    void set_element_name(const std::string& name);

    // Deletes the pivots and lays out grid_size x grid_size new ones from the boxes; rotation and
    // scale start again from 0 and 100.
    void rebuild_grid();
    void delete_pivots();
    // Scales the pivots' positions by scale_percent / the last applied scale.
    void apply_scale();
    // Turns the pivots by rotation - the last applied rotation (units of 10 degrees).
    void apply_rotation();
    // The ramp is drawn anew from the curve before its next use.
    void rebuild_blend_texture() { blend_texture_stale = true; }
    // Divides every pivot's texture coordinates by the render target's extents (old files).
    void normalise_texture_coordinates();
    // Ctrl + arrow: moves the pivot selection within the grid (keystone_step_selection).
    void move_pivot_selection(int key);

    // The pivots' control points: positions, texture coordinates times the extents (grid
    // coordinates for a picture), colours; in the editor view the alpha of kinds below 5 is the
    // editor opacity.
    std::vector<keystone_control_point> control_points(bool editor_view);
    // Appends the pivots, in grid order.
    void collect_pivots(std::vector<qel_ptr<qel_keystone2pivot>>& list) const;
    // Reads "pivot", "col", c, "row", r: the pivot of column c and row r (1 to n), else empty.
    qel_ptr<qel_keystone2pivot> resolve_pivot_path(qel_address_tokens& tokens);

    // A picture of the folder "skin/keystone" shown in place of the element's texture (not
    // saved; the element panel sets it).
    std::string picture_name;
    std::string picture_group;
    keystone_box position_box;
    keystone_box texture_box;
    int kind;
    // Mesh cells a side ("iprecision").
    int grade;
    // Pivots a side ("inumpivots").
    int grid_size;
    // Percent ("iscale").
    int scale_percent = 100;
    float overlap;
    // Alpha of the surface in the editor view ("fopacity").
    float opacity = 0.2f;
    // Units of 10 degrees ("frotation").
    double rotation = 0.0;
    bool show_construction = false;
    bool deletable = true;
    // Index grid_size * (c - 1) + (r - 1) for column c and row r.
    std::vector<qel_ptr<qel_keystone2pivot>> pivots;
    qel_deletebutton delete_button;
    // Soft edges only: the curve of the ramp.
    qel_ptr<qel_splinecontrol> curve;
    // The name shows while above 0; drops by 0.02 a draw.
    double label_countdown = 0.0;
    qel_editabletextbutton name_button;
    // The ramp's texture from the texture pool; 0 until first needed.
    uint32_t blend_texture = 0;
    bool blend_texture_stale = true;
    int applied_scale = 100;
    double applied_rotation = 0.0;
    // 3DS mesh (qel_keystone2element_mesh.cpp). While the element has one, it shows the scene's
    // surface "target" as seen from the current viewer, with the output projected onto it from the
    // current projector, rendered every frame into a square texture of its own.
    //
    // Loads the file as the element's mesh: first projector and viewer, both fields of view 60. A
    // file that cannot be used is reported and the element stays as it was.
    void load_mesh(const std::string& path);
    // The centre of the bounding box of the scene's mesh of that name; (0, 0, 0) without one.
    std::array<float, 3> mesh_center(const std::string& name) const;
    // The mesh texture's edge for the setting "keystone_3ds_fbo_edgesize": the smallest power of
    // two not below it, within 1..max_edge.
    static int mesh_texture_edge_for(int setting, int max_edge);
    // Draws the mesh texture from the output texture (before_draw_and_render passes the
    // renderer's).
    void render_mesh_texture(uint32_t output_texture);
    // Names of the scene's projectors and viewers in file order (the panel's lists show them).
    wxArrayString mesh_projector_names;
    wxArrayString mesh_viewer_names;
    int mesh_texture_edge = 1;
    uint32_t mesh_texture = 0;
    std::string mesh_file;
    std::string mesh_current_viewer;
    std::string mesh_current_projector;
    double projector_fov = 60.0;
    double viewer_fov = 60.0;
    bool has_mesh = false;

    // Buffer objects of the output surface's vertices and indices; 0 until first drawn.
    uint32_t mesh_buffers[2] = {0, 0};

protected:
    // The delete button, the handle and, while the label countdown runs, the name.
    void draw_handle_and_label();

private:
    void draw_surface(bool editor_view);
    void release_mesh_buffers();
    void draw_construction();
    void upload_blend_texture();
    void render_mesh_node(Lib3dsNode* node, bool use_mesh_matrix);
    // The mesh file (asked for when it is missing, and loaded), viewer, projector and fields of view.
    void read_mesh_attributes(const TiXmlElement& element);
    void release_mesh();
    // The mesh texture and its depth buffer (GL context current).
    void make_mesh_targets();
    std::string element_name;
    std::unique_ptr<mesh3ds_scene> mesh_scene;
    std::unique_ptr<FramebufferObject> mesh_framebuffer;
    uint32_t mesh_depth = 0;
    bool mesh_target_reported = false;
    keystone_surface output_surface;
    keystone_surface editor_surface;
};
