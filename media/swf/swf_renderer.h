#pragma once
// Draws a playing movie with OpenGL into whatever target is bound: the stage fills the viewport
// (top of the movie at the top), the background colour first, then the display list by depth,
// sprites recursively, clip layers as stencil masks when the target has a stencil buffer.
// Shapes are tessellated once per scale (curves flattened to a quarter pixel), gradients become
// 1-D textures and bitmaps 2-D textures; fills are painted by one small shader that also applies
// colour transforms. Bitmaps are decoded when first drawn; textures of bitmaps that were not
// drawn lately are dropped once they take more than a budget.
//
// GUI thread, GL context current (also for the destructor). The GL state the caller had is
// restored when display() returns.

#include "media/swf/swf_instance.h"
#include "media/swf/swf_mesh.h"

#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

class swf_renderer {
public:
    swf_renderer() = default;
    ~swf_renderer();
    swf_renderer(const swf_renderer&) = delete;
    swf_renderer& operator=(const swf_renderer&) = delete;

    // The target area in window (or framebuffer) pixels.
    void set_viewport(int x, int y, int width, int height);
    void display(const swf_instance& instance);

    // Bytes of bitmap textures kept before unused ones are dropped.
    static constexpr int64_t bitmap_texture_budget = int64_t{32} << 20;
    // Diagnostics.
    size_t bitmap_texture_count() const;
    bool has_stencil() const { return stencil; }

private:
    struct mesh_entry {
        swf_shape_mesh mesh;
        uint64_t last_used = 0;
    };
    struct bitmap_entry {
        GLuint texture = 0;
        bool failed = false;
        int64_t bytes = 0;
        uint64_t last_used = 0;
    };
    struct clip_layer {
        uint16_t until = 0;
        const swf_display_object* object = nullptr;
        swf_matrix matrix;
    };

    bool ensure_program();
    void release_all();
    void draw_list(const swf_timeline_player& player, const swf_matrix& parent, const swf_cxform& parent_cxform,
                   bool mask);
    void draw_object(const swf_display_object& object, const swf_matrix& matrix, const swf_cxform& cxform, bool mask);
    void draw_shape(const swf_shape& shape, const swf_matrix& matrix, const swf_cxform& cxform, bool mask);
    // Sets the shader for a fill; false when it cannot be painted (missing bitmap, no stops).
    bool set_fill_paint(const swf_fill_style& fill, const swf_cxform& cxform);
    void set_solid_paint(const swf_rgba& colour);
    void change_mask(const clip_layer& layer, bool add);
    GLuint gradient_texture(const swf_fill_style& fill);
    bitmap_entry* bitmap_texture(const swf_bitmap& bitmap, uint16_t id);
    void drop_unused_bitmaps();
    double pixels_per_twip(const swf_matrix& matrix) const;

    std::shared_ptr<const swf_movie_definition> movie;
    uint32_t root_frame = 0;
    // Meshes by shape and scale octave (pixels per twip between 2^n and 2^(n+1)).
    std::map<std::pair<const swf_shape*, int>, mesh_entry> meshes;
    std::map<const swf_bitmap*, bitmap_entry> bitmaps;
    std::map<const swf_fill_style*, GLuint> gradients;
    std::set<uint16_t> reported_bitmaps;
    uint64_t display_count = 0;
    int64_t bitmap_bytes = 0;

    GLuint program = 0;
    bool program_failed = false;
    GLint u_paint_matrix = -1, u_kind = -1, u_colour = -1, u_mult = -1, u_add = -1, u_spread = -1, u_focal = -1;
    GLint u_gradient = -1, u_bitmap = -1;

    int view_x = 0, view_y = 0, view_width = 1, view_height = 1;
    bool stencil = false;
    int mask_level = 0;
};
