/*
 * Keeps a mask picture of four bytes per pixel in memory, lets the pointer paint on it, and shows
 * it through a keystone element that can be warped over the output. Edits change pixels first and
 * mark what changed; bind_texture() later sends the marked rectangle to the GL texture. draw()
 * must run before pointer input can paint, because it works out which mask point lies under the
 * pointer, and the painting methods use that stored point. New sizes, XML data and image files go
 * through set_size(), which checks the limits and rebuilds picture and element together.
 */
#include <GL/glew.h>

#include "keystone/qel_bitmask.h"

#include "compositing/qel_render.h"
#include "keystone/qel_framebuffer_grabber.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/base64.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glu.h>
#include <FreeImage.h>
// The image library poses as the system's window header; files batched after this one read the
// toolkit.
#undef _WINDOWS_
#include <liblzf/lzf.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

// Gives the text back untranslated while no wxTranslations object is installed, so a mask can be
// constructed before the language is set up.
std::string mask_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// Zero is allowed and stands for "no mask". The sides are checked before the product, and the
// product is taken in 64 bits, so large values cannot overflow it.
bool size_allowed(int w, int h)
{
    if (w < 0 || h < 0 || w > max_mask_side || h > max_mask_side) {
        return false;
    }
    return int64_t(w) * int64_t(h) <= max_mask_pixels;
}

// The fragment's texture coordinate (mask pixels) as a colour: u in red and the high half of green,
// v in the low half of green and blue, 12 bits each, so the window's alpha (often absent) is not
// needed.
const char* const pick_shader =
    "uniform float bitmapsize_x;\n"
    "uniform float bitmapsize_y;\n"
    "void main(void)\n"
    "{\n"
    "    float u = floor(clamp(gl_TexCoord[0].x / bitmapsize_x, 0.0, 1.0) * 4095.0 + 0.5);\n"
    "    float v = floor(clamp(gl_TexCoord[0].y / bitmapsize_y, 0.0, 1.0) * 4095.0 + 0.5);\n"
    "    float u_high = floor(u / 16.0);\n"
    "    float v_high = floor(v / 256.0);\n"
    "    gl_FragColor = vec4(u_high / 255.0, ((u - u_high * 16.0) * 16.0 + v_high) / 255.0,\n"
    "                        (v - v_high * 256.0) / 255.0, 1.0);\n"
    "}\n";

// Built on first use and shared by all masks. The glIsProgram() test rebuilds it when the current
// context does not know the stored name, for example after the context was replaced.
GLuint pick_program()
{
    static GLuint program = 0;
    if (program == 0 || !glIsProgram(program)) {
        program = qel_framebuffer_grabber::make_gl_program_with_fragment_shader(pick_shader);
    }
    return program;
}

// Three cross products, one per edge; a point on an edge counts as inside. The corners must run
// counter-clockwise, since for a clockwise triangle the inner points give negative values.
bool point_in_triangle(const mask_point& a, const mask_point& b, const mask_point& c, const mask_point& p)
{
    return (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x) >= 0.0f &&
           (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x) >= 0.0f &&
           (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) >= 0.0f;
}

// Tells whether corner v, between its neighbours u and w, can be cut off: it must turn left, and
// no other remaining point may lie in or on the triangle. u, v, w and p are positions in order,
// not in points, and n counts the entries still left.
bool snip_ear(const std::vector<mask_point>& points, const std::vector<int>& order, int u, int v, int w, int n)
{
    const mask_point& a = points[size_t(order[size_t(u)])];
    const mask_point& b = points[size_t(order[size_t(v)])];
    const mask_point& c = points[size_t(order[size_t(w)])];
    // Twice the signed area of the triangle. (0,0), (1,0), (0,1) gives 1 and passes; three points
    // on a line give 0 and are refused, as is an inward corner with its negative value.
    if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 1e-10f) {
        return false;
    }
    for (int p = 0; p < n; ++p) {
        if (p == u || p == v || p == w) {
            continue;
        }
        if (point_in_triangle(a, b, c, points[size_t(order[size_t(p)])])) {
            return false;
        }
    }
    return true;
}

// Sets blue, green and red of the pixels whose centres lie inside the triangle (mask pixels).
void fill_triangle(std::vector<uint8_t>& pixels, int width, int height, const mask_point* corner, uint8_t value)
{
    // Corners come as fractions of the mask and are scaled to pixels here: 0.25 on a mask 400 wide
    // is 100.
    float ax = corner[0].x * float(width), ay = corner[0].y * float(height);
    float bx = corner[1].x * float(width), by = corner[1].y * float(height);
    const float cx = corner[2].x * float(width), cy = corner[2].y * float(height);
    // The edge tests below expect counter-clockwise corners, so a clockwise triangle has two of
    // its corners exchanged.
    if ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax) < 0.0f) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // The bounding box is cut to the picture. This lets a corner lie outside it, such as the (-1,
    // -1) that add_polygon_point() stores for a point off the mask.
    const int x0 = std::max(0, int(std::floor(std::min({ax, bx, cx}))));
    const int x1 = std::min(width - 1, int(std::ceil(std::max({ax, bx, cx}))));
    const int y0 = std::max(0, int(std::floor(std::min({ay, by, cy}))));
    const int y1 = std::min(height - 1, int(std::ceil(std::max({ay, by, cy}))));
    auto edge = [](float px, float py, float qx, float qy, float x, float y) {
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            if (edge(ax, ay, bx, by, px, py) >= 0.0f && edge(bx, by, cx, cy, px, py) >= 0.0f &&
                edge(cx, cy, ax, ay, px, py) >= 0.0f) {
                // The fourth byte, alpha, is left alone. A centre exactly on an edge shared by two
                // triangles is written twice, with the same value.
                uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
                p[0] = value;
                p[1] = value;
                p[2] = value;
            }
        }
    }
}

}  // namespace

// Shoelace formula: positive for counter-clockwise points with y pointing up, negative for
// clockwise ones, and 1 for the unit square. triangulate_polygon() needs only the sign.
float polygon_area(const std::vector<mask_point>& points)
{
    const size_t n = points.size();
    float area = 0.0f;
    // p starts at the last point so that the closing edge is counted too. With no points n - 1
    // wraps around, but the loop body does not run and the area is 0.
    for (size_t p = n - 1, q = 0; q < n; p = q++) {
        area += points[p].x * points[q].y - points[q].x * points[p].y;
    }
    return area * 0.5f;
}

// Ear clipping: walks round the outline and cuts off one fitting corner at a time until two points
// remain, so n points give n - 2 triangles, three entries each. They are appended to the output.
// When it returns false, triangles cut before that stay there, and fill_polygon() paints them.
bool triangulate_polygon(const std::vector<mask_point>& points, std::vector<mask_point>& triangles)
{
    const int n = int(points.size());
    if (n < 3) {
        return false;
    }
    std::vector<int> order(size_t(n), 0);
    // Clockwise outlines are walked backwards, because snip_ear() accepts left turns only.
    const bool counter_clockwise = polygon_area(points) > 0.0f;
    for (int i = 0; i < n; ++i) {
        order[size_t(i)] = counter_clockwise ? i : n - 1 - i;
    }
    int nv = n;
    // Allows two rounds without a cut before giving up: 10 tries for 5 points. Each cut refills it
    // for the smaller outline. Without it, an outline that offers no ear, as a self-crossing one
    // may, would loop forever.
    int budget = 2 * nv;
    // Starting at the last position makes the first corner tried u = nv - 1, v = 0, w = 1.
    int v = nv - 1;
    while (nv > 2) {
        if (budget-- <= 0) {
            return false;
        }
        int u = v;
        if (u >= nv) {
            u = 0;
        }
        v = u + 1;
        if (v >= nv) {
            v = 0;
        }
        int w = v + 1;
        if (w >= nv) {
            w = 0;
        }
        if (snip_ear(points, order, u, v, w, nv)) {
            triangles.push_back(points[size_t(order[size_t(u)])]);
            triangles.push_back(points[size_t(order[size_t(v)])]);
            triangles.push_back(points[size_t(order[size_t(w)])]);
            // Erasing moves the later entries down, so position v now names the point after the
            // one cut. The next round takes it as u, wrapped to 0 if the last entry went.
            order.erase(order.begin() + v);
            --nv;
            budget = 2 * nv;
        }
    }
    return true;
}

// Maps 1..100 to 0..255, so the scale starts at 1 and not at 0: 1 gives 0, 50 gives 126 (126.7 cut
// off) and 100 gives 255.
int mask_brightness_from_percent(int percent)
{
    return int(float(percent - 1) * 1.010101f * 2.55f + 0.5f);
}

// Decodes into contents without touching any mask, so a caller can refuse bad data before changing
// anything. On false, problem holds the text to report.
bool read_bitmask_contents(const TiXmlElement& bitmask, bitmask_contents& contents, std::string& problem)
{
    int w = 0;
    int h = 0;
    bitmask.QueryIntAttribute("width", &w);
    bitmask.QueryIntAttribute("height", &h);
    // The size comes from the XML and decides how much memory is taken below, so it is checked
    // first. A missing attribute leaves its 0, which passes as an empty mask.
    if (!size_allowed(w, h)) {
        problem = "mask of " + std::to_string(w) + " x " + std::to_string(h) + " pixels (at most " +
                  std::to_string(max_mask_side) + " a side and " + std::to_string(max_mask_pixels) + " pixels)";
        return false;
    }
    contents.width = w;
    contents.height = h;
    contents.pixels.clear();
    const char* data = bitmask.Attribute("data");
    // Absent data is no error: pixels stays empty, and apply_contents() then keeps the white
    // picture that set_size() made.
    if (!data || !*data || w == 0 || h == 0) {
        return true;
    }
    std::string packed;
    if (!base64_decode(data, packed)) {
        problem = "the mask's data is no Base64";
        return false;
    }
    const size_t length = size_t(w) * size_t(h) * 4;
    contents.pixels.assign(length, 0);
    const unsigned int unpacked =
        lzf_decompress(packed.data(), unsigned(packed.size()), contents.pixels.data(), unsigned(length));
    // lzf_decompress() returns 0 on failure and otherwise the bytes written. Only an exact match
    // is a whole picture: 4 x 2 pixels must give 32 bytes.
    if (unpacked != length) {
        contents.pixels.clear();
        problem = "the mask's data does not unpack to " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    return true;
}

// The program multiplies the first texture, read at the window pixel, by the second, read at the
// texture coordinate: white in the second keeps the colour and black blots it out. Binding the
// textures and setting the samplers is left to the caller.
unsigned int mask_multiply_program()
{
    static GLuint program = 0;
    if (program == 0 || !glIsProgram(program)) {
        program = qel_framebuffer_grabber::make_gl_program_with_fragment_shader(
            "\t\t\t\tuniform sampler2DRect TSAMP0;\t\t\t\tuniform sampler2DRect TSAMP1;\t\t\t\tvoid main(void)"
            "\t\t\t\t{\t\t\t\t\tvec4 c0 = texture2DRect(TSAMP0,gl_FragCoord.xy);\t\t\t\t\tvec4 c1 = "
            "texture2DRect(TSAMP1,gl_TexCoord[0].xy);\t\t\t\t\t\t\t\t\t\tgl_FragColor = c0 * c1;\t\t\t\t}\t\t\t");
    }
    return program;
}

qel_bitmask::qel_bitmask() : qel_filesaveable("keystone2bitmap", "*.png", mask_text("Please Select a PNG File"))
{
    set_box(0.0f, 0.0f, 1.0f, 1.0f);
}

// The GL context that owns the texture must be current here, since the texture is deleted by name.
qel_bitmask::~qel_bitmask()
{
    clear_history();
    delete_element();
    if (texture != 0) {
        glDeleteTextures(1, &texture);
    }
}

void qel_bitmask::make_element()
{
    delete_element();
    auto* made = new qel_keystone2element(2, 32, keystone_kind_mask, 0.0f, keystone_box{-0.5f, -0.5f, 0.5f, 0.5f},
                                          keystone_box{0.0f, 0.0f, float(width), float(height)});
    // A strong count of zero straight after construction is taken as failure; the mask is then
    // left without an element, which the other methods test for.
    if (made->get_strong_count() == 0) {
        delete made;
        return;
    }
    made->x = 0.5f;
    made->y = 0.5f;
    made->show_construction = true;
    made->opacity = 1.0f;
    made->deletable = false;
    made->set_element_name("Bitmask");
    element = qel_ptr<qel_keystone2element>(made);
}

// The raw pointer is read before release() because the delete still needs it afterwards. With no
// element the delete gets null and does nothing.
void qel_bitmask::delete_element()
{
    qel_keystone2element* gone = element.get();
    element.release();
    delete gone;
}

// A refused size changes nothing. If either side is 0, picture and element are removed and that
// counts as success; otherwise the mask ends up white with a new element.
bool qel_bitmask::set_size(int new_width, int new_height)
{
    if (!size_allowed(new_width, new_height)) {
        report_error(wxString::Format("The mask cannot be %d x %d pixels; it stays as it was", new_width, new_height));
        return false;
    }
    // Giving the old picture back first avoids holding two large buffers at once.
    pixels.clear();
    pixels.shrink_to_fit();
    width = 0;
    height = 0;
    // Counted here as well because the zero-size path returns without any upload, and
    // leaves_output_unchanged() relies on this number to notice the change.
    ++changes;
    if (new_width == 0 || new_height == 0) {
        delete_element();
        return true;
    }
    width = new_width;
    height = new_height;
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    reset();
    return true;
}

// Makes the mask white and also puts the element back over the full output, so a warp made by
// moving its corners is lost. Without pixels it does nothing.
void qel_bitmask::reset()
{
    if (pixels.empty()) {
        return;
    }
    if (element.get()) {
        store_state(this);
    }
    std::fill(pixels.begin(), pixels.end(), uint8_t(255));
    make_element();
    upload();
}

// The state is stored after the resize, so the history gets the new white picture; a refused size
// stores nothing.
void qel_bitmask::resize_to_output()
{
    int w = 0;
    int h = 0;
    get_render_size(w, h);
    if (set_size(w, h)) {
        store_state(this);
    }
}

// A state is bare bytes without a width or height, so one whose length differs from the current
// picture is ignored. A state of 100 x 50 pixels has 20000 bytes and cannot go into a mask of 200
// x 100 with 80000.
void qel_bitmask::set_state(std::vector<uint8_t> state)
{
    if (state.size() != pixels.size()) {
        return;
    }
    pixels = std::move(state);
    upload();
}

// Keeps one rectangle around all changes since the last upload; x1 and y1 lie one past the last
// pixel. Two far spots cost the space between them: 0..10 and 90..100 on both axes become 0..100.
void qel_bitmask::mark_dirty(const mask_rect& rect)
{
    if (rect.empty()) {
        return;
    }
    ++changes;
    // An empty rectangle is replaced and not merged, or its own coordinates would stretch the
    // result.
    if (dirty.empty()) {
        dirty = rect;
        return;
    }
    dirty.x0 = std::min(dirty.x0, rect.x0);
    dirty.y0 = std::min(dirty.y0, rect.y0);
    dirty.x1 = std::max(dirty.x1, rect.x1);
    dirty.y1 = std::max(dirty.y1, rect.y1);
}

// True only when multiplying by the mask would change nothing: the element's corners lie exactly
// on the four output corners and all bytes are 255. Mirrored or turned placements pass too,
// because a white picture looks the same either way round.
bool qel_bitmask::leaves_output_unchanged() const
{
    const qel_keystone2element* placed = element.get();
    if (!placed || placed->grid_size != 2 || placed->pivots.size() != 4) {
        return false;
    }
    // Corners in pivot order: column 1 row 1, column 1 row 2, column 2 row 1, column 2 row 2; the
    // first and last lie across the output from each other, as do the two others.
    float corner_x[4];
    float corner_y[4];
    for (size_t i = 0; i < 4; ++i) {
        const qel_keystone2pivot* pivot = placed->pivots[i].get();
        if (!pivot || pivot->z != 0.0f) {
            return false;
        }
        corner_x[i] = placed->x + pivot->x;
        corner_y[i] = placed->y + pivot->y;
        // Exact comparison is meant: a corner moved even slightly, say to 0.999, leaves part of
        // the output uncovered.
        if ((corner_x[i] != 0.0f && corner_x[i] != 1.0f) || (corner_y[i] != 0.0f && corner_y[i] != 1.0f)) {
            return false;
        }
    }
    // Pivots 0 and 3 must be opposite corners, and so must 1 and 2. Pivot 0 must also differ from
    // 1 and 2, which rules out a quad folded onto one diagonal. Together this means four different
    // corners.
    const auto across = [&](size_t a, size_t b) { return corner_x[a] != corner_x[b] && corner_y[a] != corner_y[b]; };
    const auto apart = [&](size_t a, size_t b) { return corner_x[a] != corner_x[b] || corner_y[a] != corner_y[b]; };
    if (!across(0, 3) || !across(1, 2) || !apart(0, 1) || !apart(0, 2)) {
        return false;
    }
    // Scanning the whole picture is slow, so the answer is kept until changes moves on. Code that
    // alters pixels must therefore raise changes, as mark_dirty() does, or an old answer is
    // returned.
    if (white_checked_at != changes) {
        white_checked_at = changes;
        white = !pixels.empty() &&
                std::all_of(pixels.begin(), pixels.end(), [](uint8_t value) { return value == 255; });
    }
    return white;
}

// Makes the texture match the picture and leaves it bound. It is created again when the size
// differs or the current context does not know its name. Without pixels, whatever name is stored
// is bound, possibly 0.
unsigned int qel_bitmask::bind_texture()
{
    if (pixels.empty()) {
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        return texture;
    }
    if (texture == 0 || !glIsTexture(texture) || texture_width != width || texture_height != height) {
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        texture_width = width;
        texture_height = height;
        // The new texture has storage but no defined content, so the whole picture must be sent.
        dirty = mask_rect{0, 0, width, height};
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    if (!dirty.empty()) {
        // Only the rectangle painted since the last upload, read from the whole picture's rows.
        GLint unpack_buffer = 0;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
        // While an unpack buffer is bound, GL reads the pointer passed below as an offset into
        // that buffer, so it is unbound and put back afterwards.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Makes GL step a full mask row from one line to the next, although the rectangle may be
        // narrower.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // First byte of the rectangle: with width 100, x0 = 10 and y0 = 2 it is (200 + 10) * 4 =
        // 840.
        const uint8_t* first = &pixels[(size_t(dirty.y0) * size_t(width) + size_t(dirty.x0)) * 4];
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, dirty.x0, dirty.y0, dirty.x1 - dirty.x0, dirty.y1 - dirty.y0, GL_BGRA,
                        GL_UNSIGNED_BYTE, first);
        glPopClientAttrib();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));
        dirty = mask_rect{};
    }
    return texture;
}

// Stamps a square of pen_size pixels centred on u, v (fractions of the mask) and returns the part
// that lies inside the picture, which is empty if none does.
mask_rect qel_bitmask::paint_brush_at(double u, double v)
{
    if (pixels.empty() || pen_size < 1) {
        return mask_rect{};
    }
    const int s = pen_size;
    // Left edge of the stamp: width 100, u = 0.5 and size 10 give 45, so columns 45 to 54 are
    // covered.
    const int x0 = int(float(width) * float(u) - float(s) / 2.0f);
    const int y0 = int(float(height) * float(v) - float(s) / 2.0f);
    const float r = float(s - 1) * 0.5f;
    const int r_int = int(r);
    // The least share of the old value a pixel keeps per stamp. pen_weight 100 gives 0, so the
    // centre takes the full brightness; 30 gives 0.7.
    const float floor_weight = 1.0f - float(pen_weight) * 0.01f;
    const float exponent = float(sharpness) * 0.1f;
    const float pi = 3.1415927f;
    const float half_pi = 1.5707964f;
    const bool brush = tool == tool_brush;
    for (int j = 0; j < s; ++j) {
        const int y = y0 + j;
        if (y < 0 || y >= height) {
            continue;
        }
        for (int i = 0; i < s; ++i) {
            const int x = x0 + i;
            if (x < 0 || x >= width) {
                continue;
            }
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Only the first byte is read and the result goes to all three colour bytes, so pixels
            // under the stamp become grey. Alpha stays as it is.
            const uint8_t old = p[0];
            uint8_t value = old;
            if (brush) {
                // The distance is capped at the radius, so the square's corners count as rim and
                // keep their old value.
                const float d = std::clamp(std::sqrt((r - float(i)) * (r - float(i)) + (r - float(j)) * (r - float(j))),
                                           0.0f, r);
                const float t = r > 0.0f ? d / r : 0.0f;
                // Share of the old value: 0 at the centre, 1 at the rim, along a sine curve.
                // Halfway out it is 0.5 with sharpness 10 (exponent 1) and 0.25 with sharpness 20,
                // so a higher sharpness paints more of the stamp.
                float w = std::pow(std::sin(t * pi - half_pi) * 0.5f + 0.5f, exponent);
                w = w > 1.0f ? 1.0f : std::max(w, floor_weight);
                // Old 255, brightness 0 and weight 0.7 give 178, and the next stamp on the same
                // spot gives 124, so a slow drag builds up.
                value = uint8_t(w * float(old) + (1.0f - w) * float(brightness));
            } else if (i == r_int || j == r_int) {
                // Tools other than the brush change only the middle row and column, a plus sign
                // one pixel thick; with pen_size 10 both are at index 4.
                value = uint8_t(brightness);
            }
            p[0] = value;
            p[1] = value;
            p[2] = value;
        }
    }
    // Clamping both ends makes a stamp wholly outside collapse to an empty rectangle, which
    // mark_dirty() ignores.
    const mask_rect changed{std::clamp(x0, 0, width), std::clamp(y0, 0, height), std::clamp(x0 + s, 0, width),
                            std::clamp(y0 + s, 0, height)};
    mark_dirty(changed);
    return changed;
}

// A picked point of -1, -1 means the pointer is not over the mask, so nothing is painted.
void qel_bitmask::paint_brush()
{
    if (picked_u == -1.0 && picked_v == -1.0) {
        return;
    }
    // The call stands left of || on purpose: the other way round, no stamp after the first of a
    // stroke would be painted.
    stroke_painted = !paint_brush_at(picked_u, picked_v).empty() || stroke_painted;
}

// Each click goes into two lists. fill_points holds the place on the mask picture, which follows
// the element's warp, and outline_points the place in the widget's box, used for drawing the
// outline and for the closing test.
void qel_bitmask::add_polygon_point()
{
    const bool off = picked_u == -1.0 && picked_v == -1.0;
    fill_points.push_back(off ? mask_point{-1.0f, -1.0f} : mask_point{float(picked_u), float(picked_v)});
    outline_points.push_back(mask_point{float(pointer_u), float(pointer_v)});
}

// True when the pointer is near the first point. The limit is 40 pixels as a fraction of the box's
// width on screen, 0.05 for a box 800 wide, and the same fraction applies vertically.
bool qel_bitmask::is_polygon_closable() const
{
    if (outline_points.empty()) {
        return false;
    }
    const qel_rect& screen = get_screen_rect();
    const float on_screen = std::abs(screen.x2 - screen.x1);
    if (on_screen <= 0.0f) {
        return false;
    }
    const double dx = outline_points.front().x - pointer_u;
    const double dy = outline_points.front().y - pointer_v;
    return std::sqrt(dx * dx + dy * dy) < 40.0 / on_screen;
}

void qel_bitmask::clear_polygon()
{
    fill_points.clear();
    outline_points.clear();
}

// Paints the collected points at the current brightness. Fewer than three points give no triangles
// and leave the picture as it is; clearing the points is the caller's task.
void qel_bitmask::fill_polygon()
{
    if (pixels.empty()) {
        return;
    }
    store_state(this);
    std::vector<mask_point> triangles;
    triangulate_polygon(fill_points, triangles);
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        fill_triangle(pixels, width, height, &triangles[i], uint8_t(brightness));
    }
    upload();
}

// Lets GL drawing, such as text, change the picture: copies the mask into an off-screen texture of
// the same size, runs paint() over it and reads the result back into pixels. Both axes run from 0
// to 1, so paint() can use picked_u and picked_v directly.
template <class F>
void qel_bitmask::render_into_mask(F&& paint)
{
    if (pixels.empty()) {
        return;
    }
    store_state(this);
    glcontextfence fence;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    GLint bound_framebuffer = 0;
    // glPushAttrib() does not save the framebuffer binding, so it is kept by hand.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound_framebuffer);
    GLuint framebuffer = 0;
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_RECTANGLE, target);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE, target, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With blending off, the quad below copies the picture unchanged, alpha included.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_RECTANGLE);
    // Also sends any edits still waiting, so the copy starts from the current picture.
    bind_texture();
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(float(width), 0.0f);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(float(width), float(height));
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, float(height));
    glVertex2f(0.0f, 1.0f);
    glEnd();
    // Texturing goes off so that paint() draws in its plain colour.
    glDisable(GL_TEXTURE_RECTANGLE);
    paint();
    GLint pack_buffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows are read without gaps, so the result fills exactly width * height * 4 bytes, the size
    // of pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
    // Must come before glPopAttrib(): the draw buffer setting it restores belongs to the
    // framebuffer bound at that moment.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(bound_framebuffer));
    glDeleteFramebuffersEXT(1, &framebuffer);
    glDeleteTextures(1, &target);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    upload();
}

void qel_bitmask::draw_comment()
{
    if (picked_u == -1.0 && picked_v == -1.0) {
        return;
    }
    std::string comment;
    {
        // The inner block ends the configuration reference before the GL work begins.
        singleton_ref<qel_config> config;
        comment = config->get_string("/keystone/", "crosshair_comment", "screen 1").utf8_string();
    }
    const double u = picked_u;
    const double v = picked_v;
    render_into_mask([&] {
        // The colour has to be set before the raster position, because GL records the colour for
        // bitmaps when glRasterPos is called.
        glcolor::set_color(rgba_color(0.6, 0.0, 0.0, 1.0));
        glRasterPos2d(u, v);
        print_gl_text(comment, 8);
    });
}

// Hover and drag update the pointer position; drag and release paint. The spot painted is the one
// found by the last draw(), not one worked out from this event.
void qel_bitmask::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    const int code = event.code;
    if (code == qel_code_hover || code == qel_code_drag) {
        const qel_rect& box = get_screen_rect();
        const double w = double(box.x2) - double(box.x1);
        const double h = double(box.y2) - double(box.y1);
        // A box without width or height would mean a division by zero, so the last position is
        // kept.
        if (w != 0.0 && h != 0.0) {
            pointer_u = std::clamp((double(event.x) - box.x1) / w, 0.0, 1.0);
            pointer_v = std::clamp((double(event.y) - box.y1) / h, 0.0, 1.0);
        }
    }
    if (code == qel_code_release) {
        if (tool == tool_polygon) {
            // Releasing near the first point closes and fills the polygon; anywhere else the
            // release adds a corner.
            if (is_polygon_closable()) {
                fill_polygon();
                clear_polygon();
            } else {
                add_polygon_point();
            }
        } else if (tool == tool_crosshair_comment) {
            draw_comment();
        }
    }
    // A double click drops the unfinished polygon and returns before anything is painted.
    if (code == qel_code_double_click) {
        clear_polygon();
        return;
    }
    if ((code == qel_code_drag || code == qel_code_release) && tool != tool_polygon) {
        paint_brush();
    }
    // The picture after the whole stroke, its last stamp included, is the stroke's undo entry.
    if (code == qel_code_release && (tool == tool_brush || tool == tool_crosshair) && stroke_painted) {
        stroke_painted = false;
        store_state(this);
    }
}

// Finds the mask point under the pointer by drawing: the element is drawn with a shader that
// writes mask coordinates as colours, and the one pixel under the pointer is read back. Any warp
// is thus taken into account without inverting it. The widget's own matrices must be current, so
// it is called from draw().
void qel_bitmask::pick_under_pointer()
{
    qel_keystone2element* mask_element = element.get();
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (!mask_element || !registry || width == 0 || height == 0) {
        picked_u = -1.0;
        picked_v = -1.0;
        return;
    }
    // Only a pointer over the widget's box can be over the mask.
    const wxPoint pointer = registry->pointer_position();
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble ax = 0.0, ay = 0.0, az = 0.0, bx = 0.0, by = 0.0, bz = 0.0;
    gluProject(x1, y1, 0.0, modelview, projection, viewport, &ax, &ay, &az);
    gluProject(x2, y2, 0.0, modelview, projection, viewport, &bx, &by, &bz);
    // Half a pixel is added to test the pixel's centre. Outside the box, the drawing and the slow
    // read-back are skipped.
    const double px = double(pointer.x) + 0.5;
    const double py = double(pointer.y) + 0.5;
    if (px < std::min(ax, bx) || px > std::max(ax, bx) || py < std::min(ay, by) || py > std::max(ay, by)) {
        picked_u = -1.0;
        picked_v = -1.0;
        return;
    }
    const GLuint program = pick_program();
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    // Blending or dithering would alter the colour bytes, and with them the coordinates they
    // carry.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE);
    // Black where the mask element does not reach: "not over the mask".
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glRectf(x1, y1, x2, y2);
    glUseProgram(program);
    glUniform1f(glGetUniformLocation(program, "bitmapsize_x"), float(width));
    glUniform1f(glGetUniformLocation(program, "bitmapsize_y"), float(height));
    const bool shown = mask_element->show_construction;
    // Construction marks would be drawn over the coded colours, so they are hidden for this pass
    // and the flag is put back.
    mask_element->show_construction = false;
    mask_element->draw_to_output();
    mask_element->show_construction = shown;
    glUseProgram(0);
    GLubyte rgba[4] = {0, 0, 0, 0};
    GLint pack_buffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(pointer.x, pointer.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
    glPopAttrib();
    if (int(rgba[0]) + int(rgba[1]) + int(rgba[2]) == 0) {
        picked_u = -1.0;
        picked_v = -1.0;
        return;
    }
    // Puts the two 12-bit numbers together again. Red 128, green 4, blue 0 give u = 128 * 16 + 0 =
    // 2048 and v = 4 * 256 + 0 = 1024, so picked_u is about 0.5 and picked_v about 0.25.
    const int u = int(rgba[0]) * 16 + int(rgba[1]) / 16;
    const int v = (int(rgba[1]) % 16) * 256 + int(rgba[2]);
    picked_u = double(u) / 4095.0;
    picked_v = double(v) / 4095.0;
}

// Draws in layers, each 0.01 further along z. Picking comes first because it leaves its coded
// colours in the same framebuffer, where the output picture drawn next can cover them.
void qel_bitmask::draw()
{
    float depth = 0.0f;
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    depth += 0.01f;
    pick_under_pointer();
    glTranslatef(0.0f, 0.0f, 0.01f);
    depth += 0.01f;

    // The output under the mask.
    const GLboolean texture_2d = glIsEnabled(GL_TEXTURE_2D);
    if (qel_render* render = qel_render::instance()) {
        double max_u = 1.0;
        double max_v = 1.0;
        get_output_maxuv(max_u, max_v);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, render->get_output_texture());
        glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
        glBegin(GL_QUADS);
        glTexCoord2d(0.0, 0.0);
        glVertex2f(x1, y1);
        glTexCoord2d(max_u, 0.0);
        glVertex2f(x2, y1);
        glTexCoord2d(max_u, max_v);
        glVertex2f(x2, y2);
        glTexCoord2d(0.0, max_v);
        glVertex2f(x1, y2);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    depth += 0.01f;

    if (qel_keystone2element* mask_element = element.get()) {
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_RECTANGLE);
        bind_texture();
        // Set on each draw, so the preview's opacity does not depend on what was loaded or set
        // before.
        mask_element->opacity = preview_opacity;
        // The element's view enables 2-D texturing; the rectangle target takes precedence.
        mask_element->draw();
        glDisable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    depth += 0.01f;

    if (!outline_points.empty()) {
        glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
        glEnable(GL_LINE_SMOOTH);
        glDisable(GL_DEPTH_TEST);
        // The outline is dashed while a release would add a corner and solid once it would close
        // the polygon.
        if (!is_polygon_closable()) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0xF0F0);
        }
        glcolor::set_color(rgba_color(0.6, 0.0, 0.0, 1.0));
        glBegin(GL_LINE_STRIP);
        for (const mask_point& p : outline_points) {
            glVertex2f(x1 + p.x * (x2 - x1), y1 + p.y * (y2 - y1));
        }
        // The last segment follows the pointer and shows the edge a click would add.
        glVertex2d(x1 + pointer_u * (x2 - x1), y1 + pointer_v * (y2 - y1));
        glEnd();
        glPopAttrib();
    }
    if (texture_2d) {
        glEnable(GL_TEXTURE_2D);
    }
    // Takes back the four steps of 0.01, so depth has to be raised along with each glTranslatef()
    // above.
    glTranslatef(0.0f, 0.0f, -depth);
}

// Packs the pixels with LZF and then Base64, the reverse of read_bitmask_contents(). An empty mask
// is written too, with an empty data attribute.
void qel_bitmask::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement bitmask("Bitmask");
    bitmask.SetAttribute("width", width);
    bitmask.SetAttribute("height", height);
    std::string data;
    if (!pixels.empty()) {
        // The extra 4096 bytes leave room for pictures that hardly compress and may come out
        // slightly larger.
        std::vector<uint8_t> packed(pixels.size() + 4096);
        const unsigned int n =
            lzf_compress(pixels.data(), unsigned(pixels.size()), packed.data(), unsigned(packed.size()));
        if (n > 0) {
            data = base64_encode(packed.data(), n);
        }
    }
    bitmask.SetAttribute("data", data.c_str());
    if (qel_keystone2element* mask_element = element.get()) {
        mask_element->save_xml(&bitmask);
    }
    // TinyXML inserts a copy, so the local element may go out of scope.
    parent->InsertEndChild(bitmask);
}

void qel_bitmask::apply_contents(const bitmask_contents& contents, const TiXmlElement* bitmask, int64_t base)
{
    // Gives a white picture of the right size and a new element, both of which the steps below
    // need. If the size is refused, the current mask stays.
    if (!set_size(contents.width, contents.height)) {
        return;
    }
    if (!contents.pixels.empty() && contents.pixels.size() == pixels.size()) {
        pixels = contents.pixels;
        upload();
    }
    const TiXmlElement* element_xml = bitmask ? bitmask->FirstChildElement("Keystone2Element") : nullptr;
    if (element_xml && element.get()) {
        element->load_xml(element_xml, base);
        // The saved element may carry other values, such as the preview opacity set by draw(), so
        // those a mask depends on are set again after loading.
        element->opacity = 1.0f;
        element->kind = keystone_kind_mask;
        element->deletable = false;
    }
}

// The data is decoded in full before the mask is touched, so unreadable data leaves the present
// mask in place. Exceptions, a failed allocation for instance, are reported and go no further.
void qel_bitmask::load_xml(const TiXmlElement* parent, int64_t base)
{
    const TiXmlElement* bitmask = parent ? parent->FirstChildElement("Bitmask") : nullptr;
    if (!bitmask) {
        return;
    }
    try {
        bitmask_contents contents;
        std::string problem;
        if (!read_bitmask_contents(*bitmask, contents, problem)) {
            report_error(wxString::FromUTF8("cannot load keystone2 bitmask: " + problem));
            return;
        }
        apply_contents(contents, bitmask, base);
    } catch (const std::exception& error) {
        report_error(wxString::FromUTF8(error.what()));
    } catch (...) {
        report_error("cannot load keystone2 bitmask");
    }
}

bool qel_bitmask::save(const std::string& file_name)
{
    // The file name's extension alone decides the format.
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(file_name.c_str());
    if (format == FIF_UNKNOWN) {
        report_error("unknown image format ");
        return false;
    }
    if (pixels.empty()) {
        return false;
    }
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!bitmap) {
        report_error("cannot save the mask picture");
        return false;
    }
    // FreeImage keeps the bottom row first, as GL does, so rows are copied without flipping;
    // load() does the same.
    for (int y = 0; y < height; ++y) {
        std::memcpy(FreeImage_GetScanLine(bitmap, y), &pixels[size_t(y) * size_t(width) * 4], size_t(width) * 4);
    }
    // Written beside the file and renamed into place, so a failed write leaves the old picture.
    const std::string temporary = file_name + ".saving";
    // The format is passed on explicitly, since the temporary name no longer ends in the picture's
    // extension.
    bool saved = FreeImage_Save(format, bitmap, temporary.c_str(), 0) != 0;
    FreeImage_Unload(bitmap);
    if (saved) {
        saved = std::rename(temporary.c_str(), file_name.c_str()) == 0;
    }
    if (!saved) {
        std::remove(temporary.c_str());
        report_error(wxString::Format("The mask picture %s could not be written", wxString::FromUTF8(file_name)));
    }
    return saved;
}

// The format is judged by the file's content first and by its name only if that tells nothing, so
// a picture with the wrong extension can still load.
bool qel_bitmask::load(const std::string& file_name)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file_name.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(file_name.c_str());
    }
    if (format == FIF_UNKNOWN) {
        report_error("unknown image format ");
        return false;
    }
    FIBITMAP* read = FreeImage_Load(format, file_name.c_str(), 0);
    if (!read) {
        report_error("cannot open image format ");
        return false;
    }
    // Whatever the file's depth, rows have four bytes per pixel after this, as the copy below
    // requires.
    FIBITMAP* bitmap = FreeImage_ConvertTo32Bits(read);
    FreeImage_Unload(read);
    if (!bitmap) {
        report_error("cannot open image format ");
        return false;
    }
    const int w = int(FreeImage_GetWidth(bitmap));
    const int h = int(FreeImage_GetHeight(bitmap));
    bool loaded = false;
    // set_size() makes pixels exactly w * h * 4 bytes, which the row copies rely on. A picture
    // over the limits is refused here and the old mask stays.
    if (w > 0 && h > 0 && set_size(w, h)) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(&pixels[size_t(y) * size_t(w) * 4], FreeImage_GetScanLine(bitmap, y), size_t(w) * 4);
        }
        upload();
        store_state(this);
        loaded = true;
    }
    FreeImage_Unload(bitmap);
    return loaded;
}
