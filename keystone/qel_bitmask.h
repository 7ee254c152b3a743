#pragma once
// The output mask: a picture that the keystone pass multiplies with the warped output, so that
// areas painted dark black out or dim parts of the projection. The keystone editor owns one and
// shows it on its "Bitmap" page, where the operator paints on it with the pointer (brush,
// crosshair, crosshair with the comment text, filled polygon). The mask is placed on the output by
// an element of its own (kind 4, never in the editor's list) which the element panel edits like
// any element. It is a widget (its box is the editor view's unit square), a document saved to and
// loaded from picture files, and undoable: every stroke, fill and clear can be taken back.
//
// Pixels are kept in main memory, 4 bytes each in the order blue, green, red, alpha, rows from the
// bottom up. The GL texture is made and brought up to date lazily by bind_texture (only the
// rectangle painted since the last upload is sent), so the mask's logic runs without a GL context.
// A mask of another size than the output is drawn scaled over it: the element's texture
// coordinates run over the mask's own pixels. Sizes read from files are checked against
// max_mask_pixels before anything is allocated.
//
// GUI thread only; GL work with the program's context current.

#include "keystone/qel_keystone2element.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

// The largest mask, in pixels (32 Mpixel, e.g. 8192 x 4096), and the largest side.
constexpr int64_t max_mask_pixels = 32LL * 1024 * 1024;
constexpr int max_mask_side = 16384;

// A mask picture read from a keystone file's "Bitmask" element, before it is applied.
struct bitmask_contents {
    int width = 0;
    int height = 0;
    // Empty when the file holds no pixel data (the mask is white).
    std::vector<uint8_t> pixels;
};

// Reads "width", "height" and "data" of a "Bitmask" element. False, with the reason, when the size
// is negative or beyond the budget, or the data is no Base64 or does not unpack to exactly
// width x height x 4 bytes.
bool read_bitmask_contents(const TiXmlElement& bitmask, bitmask_contents& contents, std::string& problem);

// A point of the mask's 0..1 space.
struct mask_point {
    float x = 0.0f;
    float y = 0.0f;
};

// Ear clipping of a simple polygon: appends the corners of its triangles (three points each) to
// the list. False for fewer than 3 points or when the polygon is not simple (the triangles found
// so far stay appended).
bool triangulate_polygon(const std::vector<mask_point>& points, std::vector<mask_point>& triangles);
// Twice the signed area's half: positive for counter-clockwise points.
float polygon_area(const std::vector<mask_point>& points);

// The brush grey for a percentage 1..100: 1 gives 0, 100 gives 255.
int mask_brightness_from_percent(int percent);

// A rectangle of mask pixels, x1 and y1 excluded; empty when x1 <= x0 or y1 <= y0.
struct mask_rect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

class qel_bitmask : public qel_widget,
                    public qel_filesaveable,
                    public qel_undoable<std::vector<uint8_t>> {
public:
    enum tool_kind { tool_brush = 0, tool_crosshair = 1, tool_crosshair_comment = 2, tool_polygon = 3 };

    qel_bitmask();
    // Frees the mask element and the texture.
    ~qel_bitmask() override;
    int type_id() const override { return 37; }

    // Replaces the picture by a white one of the size (buffer, element, texture on next use); a
    // zero side empties the mask. A size beyond the budget is refused (false) and nothing changes.
    bool set_size(int new_width, int new_height);
    // Opaque white over the whole mask and a fresh mask element; the state before is recorded for
    // undo when there was one.
    void reset();
    // The output's render size, then the white mask is recorded for undo.
    void resize_to_output();

    void set_pen_size(int value) { pen_size = value; }
    void set_pen_weight(int value) { pen_weight = value; }
    void set_sharpness(int value) { sharpness = value; }
    void set_brightness(int percent) { brightness = mask_brightness_from_percent(percent); }

    // Painting (codes of qel_pointer_code): a drag or a release paints at the picked position with
    // the brush or crosshair; a release ends a stroke (the picture after it recorded for undo, so
    // undo takes the whole stroke back and redo brings it whole) or, with the polygon
    // tool, adds a point or fills the polygon when released near its first point; a double click
    // drops the polygon.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The editor's view of the mask (the editor has set its view transform): the picking pass that
    // finds the mask position under the pointer, the output, the mask at the preview opacity and
    // the polygon being drawn.
    void draw() override;

    // "Bitmask": "width", "height", "data" (LZF then Base64) and the mask element.
    void save_xml(TiXmlElement* parent) override;
    // The child "Bitmask" of the element, when there is one.
    void load_xml(const TiXmlElement* element, int64_t base) override;
    // Applies checked contents (read_bitmask_contents) and the mask element of the "Bitmask".
    void apply_contents(const bitmask_contents& contents, const TiXmlElement* bitmask, int64_t base);

    void undo() override { qel_undoable<std::vector<uint8_t>>::undo(); }
    void redo() override { qel_undoable<std::vector<uint8_t>>::redo(); }
    std::vector<uint8_t> get_state() override { return pixels; }
    void set_state(std::vector<uint8_t> state) override;

    // Picture files through FreeImage, by the file name's extension. A file that cannot be read,
    // or is larger than the budget, is reported and leaves the mask as it was.
    using qel_filesaveable::save;
    bool save(const std::string& file_name) override;
    bool load(const std::string& file_name) override;

    // The brush or crosshair stamp at a mask position (0..1 each); the changed rectangle.
    mask_rect paint_brush_at(double u, double v);
    // Stamps at the picked position (nothing while the pointer is off the mask).
    void paint_brush();
    // The polygon tool.
    void add_polygon_point();
    bool is_polygon_closable() const;
    void clear_polygon();
    // Fills the polygon's triangles with the brush grey (recorded for undo first).
    void fill_polygon();
    // Prints the crosshair comment (setting "crosshair_comment" under "/keystone/") in dark red at
    // the picked position, through an offscreen GL pass (recorded for undo first).
    void draw_comment();

    // The mask texture (a rectangle texture) bound on the current texture unit, made or brought up
    // to date first. GL context current.
    unsigned int bind_texture();
    // Marks the whole picture to be uploaded at the next bind.
    void upload() { mark_dirty(mask_rect{0, 0, width, height}); }
    // Counts the changes of the picture (painted, loaded, sized).
    uint64_t get_changes() const { return changes; }
    // Whether multiplying by the mask leaves the output as it is: every pixel opaque white and
    // the mask element lying flat over exactly the whole output (its four corners those of the
    // output, none twisted over another). False without a mask element.
    bool leaves_output_unchanged() const;

    int get_width() const { return width; }
    int get_height() const { return height; }
    const std::vector<uint8_t>& get_pixels() const { return pixels; }
    // Blue byte of the pixel (x, y), rows from the bottom.
    uint8_t pixel_value(int x, int y) const { return pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }

    int tool = tool_brush;
    float preview_opacity = 1.0f;
    int pen_weight = 100;
    int pen_size = 150;
    int sharpness = 10;
    int brightness = 0;
    // Places the mask on the output; empty while the mask is empty.
    qel_ptr<qel_keystone2element> element;
    // Pointer relative to the widget box (0..1, y up) and the mask position under it (-1 when the
    // pointer is not over the mask).
    double pointer_u = 0.0;
    double pointer_v = 0.0;
    double picked_u = -1.0;
    double picked_v = -1.0;
    // The polygon being drawn: mask positions and widget-relative positions.
    std::vector<mask_point> fill_points;
    std::vector<mask_point> outline_points;

private:
    void mark_dirty(const mask_rect& rect);
    void make_element();
    void delete_element();
    void pick_under_pointer();
    // Renders the current mask and the callback into a temporary texture and reads it back.
    template <class F>
    void render_into_mask(F&& paint);

    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    unsigned int texture = 0;
    int texture_width = 0;
    int texture_height = 0;
    mask_rect dirty;
    uint64_t changes = 0;
    // Whether every byte of the picture is 255, as of the change count white_checked_at (the
    // picture is scanned again only after it changed).
    mutable bool white = false;
    mutable uint64_t white_checked_at = ~uint64_t{0};
    // Something was painted since the last stroke was recorded.
    bool stroke_painted = false;
};

// The program-wide pick and mask-multiply programs, built on first use.
unsigned int mask_multiply_program();
