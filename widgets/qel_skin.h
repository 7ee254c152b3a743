#pragma once
// The skin: the small pictures the user interface draws (icons and bar backgrounds).
//
// The atlas is one picture, "./skin/default.bmp" in the program's folder, loaded once into one
// texture. A widget draws a pixel rectangle of it (a region) stretched over the unit square of its
// current transformation. Region coordinates are pixel numbers, u along a row and v from row to
// row counted from the picture's bottom row; both are divided by the atlas width, so the atlas is
// a square whose side is a power of two.
//
// Beside the atlas, load_skin_picture gives single pictures of the folder tree "./skin" through
// the media manager (keystone elements take theirs from "./skin/keystone").
//
// One qel_skin for the program, made by the GL initialisation once the main context is current and
// deleted at shutdown; skin_atlas() reaches it. Everything runs on the GUI thread with the main
// GL context current.
//
// This header holds no GL or toolkit declarations, so the skin generator shares the regions.

#include "shell/process_wide.h"

#include <cstdint>
#include <string>

// A pixel rectangle of the atlas: u_from .. u_to along a row, v_from .. v_to from the bottom row up.
struct qel_skin_region {
    uint32_t u_from;
    uint32_t u_to;
    uint32_t v_from;
    uint32_t v_to;
};

// The regions the program draws.
namespace skin_regions {
// The drag area of the zoom and pan control: the lower half zooms, the upper half pans.
constexpr qel_skin_region zoom_pan_area{0, 15, 351, 381};
// The bar of a clip's editor view while its play mode stands at either end (stopped): play symbol.
constexpr qel_skin_region clip_bar_stopped{0, 240, 437, 452};
// The same bar at any other play mode (playing).
constexpr qel_skin_region clip_bar_playing{0, 240, 452, 467};
}  // namespace skin_regions

// Texture coordinates of a region on an atlas of the given width; all 0 while the width is not
// known (no atlas), so nothing divides by 0.
struct skin_texcoords {
    float u_from = 0.0f;
    float u_to = 0.0f;
    float v_from = 0.0f;
    float v_to = 0.0f;
};
skin_texcoords skin_region_texcoords(const qel_skin_region& region, float atlas_width);

// Where the atlas takes its texture from: the texture pool of the media folder above the toolkit,
// a long-lived, uncompressed texture. The media manager puts the pool in place when it is made;
// until then a skin makes a plain texture of its own.
struct skin_texture_source {
    // A texture of at least width x height texels for the given internal format.
    uint32_t (*get)(int width, int height, uint32_t format);
    // Gives the texture back and sets the caller's name to 0.
    void (*give_back)(uint32_t& texture);
};
void set_skin_texture_source(const skin_texture_source& source);

class qel_skin : public process_wide<qel_skin> {
public:
    // Loads the atlas at once (the main GL context must be current).
    qel_skin();
    // Gives the atlas texture back where it came from.
    ~qel_skin();
    qel_skin(const qel_skin&) = delete;
    qel_skin& operator=(const qel_skin&) = delete;

    // Loads "./skin/default.bmp" into a texture of the skin texture source. A missing or unreadable
    // file is reported ("cannot load skin texture") and leaves the skin unloaded.
    void load();

    // Draws the region over the unit square of the current transformation, in white, with the
    // fixed-function pipeline. Every GL attribute, the shader program and the colour record of
    // glcolor are as they were afterwards. Without a loaded atlas the quad is plain white.
    void draw_region(uint32_t u_from, uint32_t u_to, uint32_t v_from, uint32_t v_to);
    void draw_region(const qel_skin_region& region)
    {
        draw_region(region.u_from, region.u_to, region.v_from, region.v_to);
    }

    // GL texture of the atlas; 0 until loaded.
    uint32_t texture = 0;
    // Where the texture came from.
    skin_texture_source texture_source{};
    // Width of the atlas picture in pixels: the divisor of every texture coordinate.
    float atlas_width = 0.0f;
    // The texture holds the picture.
    bool loaded = false;
};

// The program's skin, or null before the GL initialisation made it and after the shutdown.
inline qel_skin* skin_atlas()
{
    return qel_skin::instance();
}

// Draws a region of the program's skin; nothing when there is no skin (widgets drawn without the
// program's start-up, as in tests).
void draw_skin_region(const qel_skin_region& region);

// A picture of the skin folder as load_skin_picture found it.
struct skin_picture {
    // GL texture to bind: the picture's, the texture pool's black texture while the picture is not
    // uploaded yet, or 0 when it could not be opened.
    uint32_t texture = 0;
    // Picture size in pixels: 1 x 1 while its loader is still reading it, 0 when not opened.
    double width = 0.0;
    double height = 0.0;
    // The picture's part of its power-of-two texture: width / (width rounded up to a power of
    // two), the same for the height; 0 for a size of 0.
    double u_extent = 0.0;
    double v_extent = 0.0;
};

// "./skin" followed by "/" and each part that is not null, in order, then ".png": ("a", null,
// "c") gives "./skin/a/c.png", no part at all "./skin.png".
std::string skin_picture_path(const char* a, const char* b, const char* c);

// The extents of a picture of that size inside its power-of-two texture.
void skin_picture_extents(double width, double height, double& u_extent, double& v_extent);

// Opens the picture "./skin/a/b/c.png" of the program's folder as an internal media of the media
// manager (a picture opened before is shared) and uploads it. It never waits for the picture's
// loader: until the picture has been read and uploaded the record carries the black texture, so a
// caller that calls it at every draw shows black, then the picture. A file that cannot be opened
// gives the zero record (the media manager reports why); so does a program without media manager.
skin_picture load_skin_picture(const char* a, const char* b = nullptr, const char* c = nullptr);
