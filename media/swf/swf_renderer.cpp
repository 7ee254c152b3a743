/*
 * Draws the current state of a SWF movie instance with fixed-function matrices, one GLSL 1.20
 * program and the stencil buffer. display() saves the caller's GL state, paints the background and
 * walks the display list: draw_list() combines transforms and opens and closes masks,
 * draw_object() descends into sprites, and draw_shape() draws triangle meshes after a paint has
 * been set for each part. Meshes, gradient textures and bitmap textures are cached by the address
 * of the movie data they came from, so they are released when another movie is shown. A running
 * display count tells which entries are still in use. A current GL context is needed for drawing,
 * for release and for destruction.
 */
#include "media/swf/swf_renderer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The fixed-function matrices place the vertex on the screen, while paint_matrix takes the same
// untransformed point into gradient or bitmap coordinates, so a fill moves and stretches with its
// shape. Solid paint does not read the result, which is why set_solid_paint() can leave
// paint_matrix as it was.
const char* vertex_source = R"(#version 120
uniform mat3 paint_matrix;
varying vec2 paint;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    paint = (paint_matrix * vec3(gl_Vertex.xy, 1.0)).xy;
}
)";

// kind: 0 solid, 1 linear, 2 radial, 3 focal gradient, 4 bitmap. Gradient space is the unit
// square (-1..1); the gradient's spread is worked out here so every kind shares one 1-D texture.
const char* fragment_source = R"(#version 120
uniform int kind;
uniform vec4 colour;
uniform vec4 mult;
uniform vec4 add;
uniform int spread;
uniform float focal;
uniform sampler1D gradient;
uniform sampler2D bitmap;
varying vec2 paint;

float spread_ratio(float t)
{
    if (spread == 1) {
        float r = mod(t, 2.0);
        return r > 1.0 ? 2.0 - r : r;
    }
    if (spread == 2) {
        return fract(t);
    }
    return clamp(t, 0.0, 1.0);
}

void main()
{
    vec4 c;
    if (kind == 0) {
        c = colour;
    } else if (kind == 4) {
        c = texture2D(bitmap, paint);
    } else {
        float t;
        if (kind == 1) {
            t = (paint.x + 1.0) * 0.5;
        } else if (kind == 2) {
            t = length(paint);
        } else {
            // Distance from the focal point relative to the way from it to the circle.
            vec2 f = vec2(focal, 0.0);
            vec2 d = paint - f;
            float len = length(d);
            if (len < 1e-6) {
                t = 0.0;
            } else {
                vec2 dir = d / len;
                float b = dot(f, dir);
                float s = -b + sqrt(max(b * b - dot(f, f) + 1.0, 0.0));
                t = s > 1e-6 ? len / s : 1.0;
            }
        }
        c = texture1D(gradient, (spread_ratio(t) * 255.0 + 0.5) / 256.0);
    }
    gl_FragColor = clamp(c * mult + add, 0.0, 1.0);
}
)";

// Returns 0 on failure, with the driver's message in log and the shader object already deleted, so
// the caller has to delete just the shaders it did get.
GLuint compile(GLenum type, const char* source, std::string& log)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[1024] = {0};
        glGetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
        log = text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void load_matrix(const swf_matrix& m)
{
    // OpenGL takes the values column by column, so the translation sits in the last four. This
    // replaces the current matrix and relies on display() having selected GL_MODELVIEW.
    const GLdouble values[16] = {m.a, m.b, 0, 0, m.c, m.d, 0, 0, 0, 0, 1, 0, m.tx, m.ty, 0, 1};
    glLoadMatrixd(values);
}

void set_paint_matrix(GLint location, const swf_matrix& m)
{
    const GLfloat values[9] = {float(m.a), float(m.b), 0.0f,  float(m.c), float(m.d),
                               0.0f,       float(m.tx), float(m.ty), 1.0f};
    glUniformMatrix3fv(location, 1, GL_FALSE, values);
}

// The gradient square of SWF is 32768 twips wide, centred on the origin.
swf_matrix unit_gradient_space(const swf_matrix& gradient)
{
    // The inverse takes a point of the shape back into the gradient's square, and the scale then
    // brings 16384 to 1. A singular gradient matrix sends every point to 0, which gives a linear
    // gradient its middle colour and a radial one its first.
    swf_matrix scale;
    scale.a = scale.d = 1.0 / 16384.0;
    return scale * gradient.inverse();
}

std::vector<uint8_t> gradient_ramp(const swf_fill_style& fill)
{
    // The stops must not be empty, since front() and back() are read below; set_fill_paint()
    // checks this. The sort works on a copy and is stable, so stops with equal ratios keep their
    // order and form a sharp edge: at that ratio the later one's colour is used.
    std::vector<swf_gradient_stop> stops = fill.stops;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const swf_gradient_stop& a, const swf_gradient_stop& b) { return a.ratio < b.ratio; });
    std::vector<uint8_t> ramp(256 * 4);
    for (int i = 0; i < 256; ++i) {
        swf_rgba colour = stops.front().colour;
        if (i >= stops.back().ratio) {
            colour = stops.back().colour;
        } else {
            for (size_t k = 0; k + 1 < stops.size(); ++k) {
                const int r0 = stops[k].ratio;
                const int r1 = stops[k + 1].ratio;
                // Entries before the first stop match no pair and keep its colour. A match implies
                // r1 > r0, so the division cannot be by zero. With red 0 at ratio 0 and red 100 at
                // ratio 200, entry 50 gets t = 0.25 and red 25.
                if (i >= r0 && i < r1) {
                    const double t = double(i - r0) / double(r1 - r0);
                    const swf_rgba& a = stops[k].colour;
                    const swf_rgba& b = stops[k + 1].colour;
                    colour.r = static_cast<uint8_t>(std::lround(a.r + (b.r - a.r) * t));
                    colour.g = static_cast<uint8_t>(std::lround(a.g + (b.g - a.g) * t));
                    colour.b = static_cast<uint8_t>(std::lround(a.b + (b.b - a.b) * t));
                    colour.a = static_cast<uint8_t>(std::lround(a.a + (b.a - a.a) * t));
                    break;
                }
            }
        }
        ramp[i * 4 + 0] = colour.r;
        ramp[i * 4 + 1] = colour.g;
        ramp[i * 4 + 2] = colour.b;
        ramp[i * 4 + 3] = colour.a;
    }
    return ramp;
}

// Uploads pixels with the default unpacking, whatever pixel buffer the caller has bound.
class plain_unpacking {
public:
    // While an unpack buffer is bound, glTexImage takes its data argument as an offset into that
    // buffer and not as a pointer, so the binding is noted and cleared. The caller's row length,
    // skips and alignment would likewise shift the rows read; they are pushed here and restored by
    // the destructor, so an object of this class should enclose just the upload.
    plain_unpacking()
    {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    }
    ~plain_unpacking()
    {
        glPopClientAttrib();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer));
    }

private:
    GLint buffer = 0;
};

}  // namespace

swf_renderer::~swf_renderer()
{
    release_all();
    if (program) {
        glDeleteProgram(program);
    }
}

// Empties the caches but keeps the shader program, which does not depend on the movie. Clearing
// reported_bitmaps lets the next movie report its own bitmaps under the same ids.
void swf_renderer::release_all()
{
    for (auto& entry : bitmaps) {
        if (entry.second.texture) {
            glDeleteTextures(1, &entry.second.texture);
        }
    }
    for (auto& entry : gradients) {
        glDeleteTextures(1, &entry.second);
    }
    bitmaps.clear();
    gradients.clear();
    meshes.clear();
    reported_bitmaps.clear();
    bitmap_bytes = 0;
}

size_t swf_renderer::bitmap_texture_count() const
{
    size_t count = 0;
    for (const auto& entry : bitmaps) {
        // An entry whose decoding failed stays in the map without a texture and is not counted.
        count += entry.second.texture != 0;
    }
    return count;
}

void swf_renderer::set_viewport(int x, int y, int width, int height)
{
    view_x = x;
    view_y = y;
    // A size of at least 1 keeps the scale in pixels_per_twip() above zero for an empty window.
    // The values are just stored and take effect at the next display().
    view_width = std::max(width, 1);
    view_height = std::max(height, 1);
}

bool swf_renderer::ensure_program()
{
    // A failure is remembered, so the shaders are tried once and the message is logged once
    // instead of at each display.
    if (program || program_failed) {
        return program != 0;
    }
    std::string log;
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertex_source, log);
    const GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, fragment_source, log) : 0;
    if (!vertex || !fragment) {
        if (vertex) {
            glDeleteShader(vertex);
        }
        program_failed = true;
        swf_log("cannot compile the drawing shader: " + log);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Attached shaders are just marked for deletion here; OpenGL frees them together with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        program = 0;
        program_failed = true;
        swf_log("cannot link the drawing shader");
        return false;
    }
    u_paint_matrix = glGetUniformLocation(program, "paint_matrix");
    u_kind = glGetUniformLocation(program, "kind");
    u_colour = glGetUniformLocation(program, "colour");
    u_mult = glGetUniformLocation(program, "mult");
    u_add = glGetUniformLocation(program, "add");
    u_spread = glGetUniformLocation(program, "spread");
    u_focal = glGetUniformLocation(program, "focal");
    u_gradient = glGetUniformLocation(program, "gradient");
    u_bitmap = glGetUniformLocation(program, "bitmap");
    return true;
}

// Takes the larger of the two axis scales, so that meshes are fine enough in both directions. A
// stage 11000 twips wide in a view 1100 pixels wide gives 0.1, and a matrix that doubles lengths
// makes it 0.2. The lower bound keeps the logarithm in draw_shape() finite when a matrix shrinks a
// shape to nothing.
double swf_renderer::pixels_per_twip(const swf_matrix& matrix) const
{
    const double stage_width = std::max<int64_t>(movie->stage.width(), 1);
    const double stage_height = std::max<int64_t>(movie->stage.height(), 1);
    const double view = std::max(view_width / stage_width, view_height / stage_height);
    return std::max(matrix.max_scale() * view, 1e-6);
}

void swf_renderer::display(const swf_instance& instance)
{
    // The caches use addresses inside the movie as keys. Entries kept from a previous movie could
    // be taken for objects of the new one that happen to lie at the same address.
    if (movie != instance.movie_pointer()) {
        release_all();
        movie = instance.movie_pointer();
    }
    // Raised before any drawing, so a cache entry used in this pass is stamped with at least 1,
    // and 0 can mean a newly made one.
    ++display_count;
    root_frame = instance.current_frame();

    // The current program and the matrices are not part of what glPushAttrib saves, so they are
    // kept separately. Each push here has its counterpart at the end of the function, which also
    // runs when the program could not be built.
    GLint old_program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &old_program);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // y_max is passed as the bottom edge, so y grows downwards as in SWF. The stage rectangle
    // fills the whole viewport, which leaves vertices in twips.
    glOrtho(movie->stage.x_min, movie->stage.x_max, movie->stage.y_max, movie->stage.y_min, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    if (ensure_program()) {
        glViewport(view_x, view_y, view_width, view_height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GLint stencil_bits = 0;
        glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
        stencil = stencil_bits > 0;
        mask_level = 0;
        // glClear ignores the viewport but obeys the scissor box, so this keeps the stencil clear
        // below, and the drawing, inside the movie's area of the window.
        glEnable(GL_SCISSOR_TEST);
        glScissor(view_x, view_y, view_width, view_height);
        if (stencil) {
            glStencilMask(0xFF);
            glClearStencil(0);
            glClear(GL_STENCIL_BUFFER_BIT);
            glEnable(GL_STENCIL_TEST);
            // Level 0 means outside any mask, so everything passes until change_mask() raises the
            // level. Without stencil bits, masks are skipped and the content they would cut is
            // drawn whole.
            glStencilFunc(GL_EQUAL, 0, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        glUseProgram(program);
        // The two samplers have different types, and OpenGL does not allow those to share a
        // texture unit within one program: gradients use unit 0 and bitmaps unit 1.
        glUniform1i(u_gradient, 0);
        glUniform1i(u_bitmap, 1);
        glEnableClientState(GL_VERTEX_ARRAY);

        // The background fills the stage.
        set_solid_paint(movie->background);
        // Two triangles cover the stage. glVertexPointer keeps just the address, so the array has
        // to live until glDrawArrays has read it.
        const float stage[12] = {float(movie->stage.x_min), float(movie->stage.y_min), float(movie->stage.x_max),
                                 float(movie->stage.y_min), float(movie->stage.x_max), float(movie->stage.y_max),
                                 float(movie->stage.x_min), float(movie->stage.y_min), float(movie->stage.x_max),
                                 float(movie->stage.y_max), float(movie->stage.x_min), float(movie->stage.y_max)};
        glVertexPointer(2, GL_FLOAT, 0, stage);
        glDrawArrays(GL_TRIANGLES, 0, 6);

        draw_list(instance.root(), swf_matrix(), swf_cxform(), false);

        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_1D, 0);
    }

    glUseProgram(static_cast<GLuint>(old_program));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    // Comes after the drawing, so whatever this pass used carries the current count and is kept.
    drop_unused_bitmaps();
}

void swf_renderer::draw_list(const swf_timeline_player& player, const swf_matrix& parent,
                             const swf_cxform& parent_cxform, bool mask)
{
    // The masks open in this list, innermost last. The closing test below needs objects to arrive
    // in ascending depth. A mask with clip depth 5 still cuts an object at depth 5 and is taken
    // off before one at depth 6.
    std::vector<clip_layer> layers;
    for (const auto& entry : player.objects()) {
        const swf_display_object& object = entry.second;
        while (!layers.empty() && object.depth > layers.back().until) {
            change_mask(layers.back(), false);
            layers.pop_back();
        }
        // The object's own transform acts first and the parent's after it; the colour transforms
        // below are combined in the same order.
        const swf_matrix matrix = parent * object.matrix;
        if (object.clip_depth > 0) {
            // Clip layers only mask; nested inside a mask they add nothing more.
            if (stencil && !mask) {
                clip_layer layer;
                layer.until = object.clip_depth;
                layer.object = &object;
                layer.matrix = matrix;
                change_mask(layer, true);
                layers.push_back(layer);
            }
            continue;
        }
        draw_object(object, matrix, parent_cxform * object.cxform, mask);
    }
    // Masks that reach past the last object are removed here, so mask_level returns to its value
    // on entry and a sprite's masks do not cut what its parent draws next.
    while (!layers.empty()) {
        change_mask(layers.back(), false);
        layers.pop_back();
    }
}

void swf_renderer::change_mask(const clip_layer& layer, bool add)
{
    // Pixels inside every enclosing mask hold the nesting level; a new mask raises its own pixels
    // by one, and removing it lowers them again.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Overlapping triangles cannot count twice, because the first one moves the pixel off the
    // tested level. At level 1, adding turns 1 into 2 where the mask covers; removing tests for 2
    // and turns it back into 1. Removal must cover the same pixels, which is why the layer keeps
    // its object and matrix. Passing true for mask stops masks inside the mask from changing these
    // stencil settings halfway.
    glStencilFunc(GL_EQUAL, mask_level + (add ? 0 : 1), 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, add ? GL_INCR : GL_DECR);
    draw_object(*layer.object, layer.matrix, swf_cxform(), true);
    // Changes after the drawing, since the stencil test above was set up from the old level. The
    // test that follows then admits just the pixels inside all open masks.
    mask_level += add ? 1 : -1;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, mask_level, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void swf_renderer::draw_object(const swf_display_object& object, const swf_matrix& matrix, const swf_cxform& cxform,
                               bool mask)
{
    if (!object.character) {
        return;
    }
    switch (object.character->kind) {
    case swf_character::shape:
        draw_shape(*object.character->shape_data, matrix, cxform, mask);
        break;
    case swf_character::sprite:
        // The sprite's player holds its own display list, which is drawn with the combined
        // transforms; a sprite object without a player shows nothing.
        if (object.sprite) {
            draw_list(*object.sprite, matrix, cxform, mask);
        }
        break;
    default:
        break;  // bitmaps are shown through shapes
    }
}

void swf_renderer::draw_shape(const swf_shape& shape, const swf_matrix& matrix, const swf_cxform& cxform, bool mask)
{
    // One mesh serves a whole octave of scales: made for the octave's top, its curves stay within
    // a quarter pixel and its hairlines at least half a pixel wide anywhere in the octave, and a
    // shape shown at several sizes keeps one mesh for each.
    const int octave = static_cast<int>(std::floor(std::log2(pixels_per_twip(matrix))));
    mesh_entry& entry = meshes[{&shape, octave}];
    // The lookup above creates a missing entry with last_used at 0, which marks a mesh still to be
    // built.
    if (entry.last_used == 0) {
        const double scale = std::ldexp(1.0, octave + 1);
        entry.mesh = build_swf_shape_mesh(shape, 0.25 / scale, 1.0 / scale);
        if (entry.mesh.truncated) {
            swf_log("a shape is too complex; parts of it are left out");
        }
    }
    entry.last_used = display_count;

    load_matrix(matrix);
    for (const swf_mesh_part& part : entry.mesh.parts) {
        if (part.group >= shape.groups.size()) {
            continue;
        }
        const swf_style_group& group = shape.groups[part.group];
        bool painted = true;
        // A mask counts by its covered area, so each part is drawn in plain white, whatever its
        // fill, and no gradient or bitmap is looked up.
        if (mask) {
            set_solid_paint(swf_rgba{255, 255, 255, 255});
        } else if (part.line) {
            // Styles are numbered from 1 in a part, so the index is one less. The part's group
            // selects which set of fills and lines that number refers to.
            const swf_line_style& line = group.lines[part.style - 1];
            if (line.has_fill) {
                painted = set_fill_paint(line.fill, cxform);
            } else {
                set_solid_paint(cxform.apply(line.colour));
            }
        } else {
            painted = set_fill_paint(group.fills[part.style - 1], cxform);
        }
        // A part whose paint is not available is left out while the rest of the shape is still
        // drawn.
        if (!painted) {
            continue;
        }
        glVertexPointer(2, GL_FLOAT, 0, part.triangles.data());
        // The array holds x and y pairs, so the number of vertices is half its length.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(part.triangles.size() / 2));
    }
    glLoadIdentity();
}

void swf_renderer::set_solid_paint(const swf_rgba& colour)
{
    // The caller has already applied any colour transform to this colour. The factors and offsets
    // are reset to neutral because those of an earlier gradient or bitmap fill would otherwise
    // still act on it.
    glUniform1i(u_kind, 0);
    glUniform4f(u_colour, colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glUniform4f(u_mult, 1.0f, 1.0f, 1.0f, 1.0f);
    glUniform4f(u_add, 0.0f, 0.0f, 0.0f, 0.0f);
}

// Sets up the program for one fill and returns false when there is nothing to paint with: an id
// that does not lead to a bitmap, a bitmap that cannot be decoded, or a gradient without stops.
bool swf_renderer::set_fill_paint(const swf_fill_style& fill, const swf_cxform& cxform)
{
    if (fill.kind == swf_fill_kind::solid) {
        set_solid_paint(cxform.apply(fill.colour));
        return true;
    }
    if (fill.kind == swf_fill_kind::bitmap) {
        const swf_character* character = movie->find(fill.bitmap_id, root_frame);
        if (!character || character->kind != swf_character::bitmap) {
            return false;
        }
        const swf_bitmap& bitmap = *character->bitmap_data;
        bitmap_entry* entry = bitmap_texture(bitmap, fill.bitmap_id);
        if (!entry) {
            return false;
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, entry->texture);
        // Wrapping and filtering belong to the texture, which fills with different settings may
        // share, so they are set again for each use.
        const GLint wrap = fill.bitmap_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        const GLint filter = fill.bitmap_smooth ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glActiveTexture(GL_TEXTURE0);
        swf_matrix to_uv;
        // The inverse fill matrix leads from the shape to bitmap pixels, and this scale leads on
        // to texture coordinates: in a bitmap 100 pixels wide, x = 50 becomes 0.5.
        to_uv.a = 1.0 / bitmap.width;
        to_uv.d = 1.0 / bitmap.height;
        glUniform1i(u_kind, 4);
        set_paint_matrix(u_paint_matrix, to_uv * fill.matrix.inverse());
    } else {
        if (fill.stops.empty()) {
            return false;
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_1D, gradient_texture(fill));
        glUniform1i(u_kind, fill.kind == swf_fill_kind::linear_gradient   ? 1
                            : fill.kind == swf_fill_kind::radial_gradient ? 2
                                                                          : 3);
        // The number goes straight to the shader, where 1 mirrors the gradient, 2 repeats it and
        // other values hold the end colours.
        glUniform1i(u_spread, static_cast<int>(fill.spread));
        glUniform1f(u_focal, static_cast<float>(fill.focal));
        set_paint_matrix(u_paint_matrix, unit_gradient_space(fill.matrix));
    }
    glUniform4f(u_mult, float(cxform.mult[0]), float(cxform.mult[1]), float(cxform.mult[2]), float(cxform.mult[3]));
    // Colours run from 0 to 1 in the shader, so offsets are divided by 255: an offset of 51
    // becomes 0.2. The factors have no unit and pass unchanged.
    glUniform4f(u_add, float(cxform.add[0] / 255.0), float(cxform.add[1] / 255.0), float(cxform.add[2] / 255.0),
                float(cxform.add[3] / 255.0));
    return true;
}

// Makes the ramp texture on first use and keeps it until release_all(). It binds to the active
// unit, so the caller must have selected unit 0.
GLuint swf_renderer::gradient_texture(const swf_fill_style& fill)
{
    auto it = gradients.find(&fill);
    if (it != gradients.end()) {
        return it->second;
    }
    const std::vector<uint8_t> ramp = gradient_ramp(fill);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_1D, texture);
    {
        plain_unpacking unpacking;
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data());
    }
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete, so a filter has to be set. Clamping keeps the last entry from blending with the
    // first.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gradients[&fill] = texture;
    return texture;
}

// Decodes and uploads on first use. The returned pointer leads into the cache and holds until
// drop_unused_bitmaps() or release_all() removes the entry. Unit 0 is active again after an
// upload.
swf_renderer::bitmap_entry* swf_renderer::bitmap_texture(const swf_bitmap& bitmap, uint16_t id)
{
    bitmap_entry& entry = bitmaps[&bitmap];
    entry.last_used = display_count;
    if (entry.failed) {
        return nullptr;
    }
    if (entry.texture) {
        return &entry;
    }
    swf_image image;
    try {
        image = decode_swf_bitmap(bitmap);
    } catch (const swf_format_error& error) {
        // The entry stays behind as a marker, so a damaged bitmap is not decoded again at each
        // display.
        entry.failed = true;
        if (reported_bitmaps.insert(id).second) {
            swf_log("bitmap " + std::to_string(id) + " is not shown: " + error.what());
        }
        return nullptr;
    } catch (const std::bad_alloc&) {
        entry.failed = true;
        swf_log("bitmap " + std::to_string(id) + " is not shown: not enough memory");
        return nullptr;
    }
    glActiveTexture(GL_TEXTURE1);
    glGenTextures(1, &entry.texture);
    glBindTexture(GL_TEXTURE_2D, entry.texture);
    {
        plain_unpacking unpacking;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.rgba.data());
    }
    glActiveTexture(GL_TEXTURE0);
    // Four bytes for each pixel, worked out in 64 bits so that large sides cannot overflow: 512 by
    // 256 pixels count as 524288 bytes.
    entry.bytes = int64_t{image.width} * image.height * 4;
    bitmap_bytes += entry.bytes;
    return &entry;
}

void swf_renderer::drop_unused_bitmaps()
{
    if (bitmap_bytes > bitmap_texture_budget) {
        for (auto it = bitmaps.begin(); it != bitmaps.end();) {
            // Over budget, textures used in this display or the one before are still kept, so the
            // total may stay above the limit. At display 10, an entry last used at 9 stays and one
            // last used at 8 goes. Failed entries hold no texture and remain, to prevent another
            // attempt.
            if (it->second.last_used + 1 < display_count && !it->second.failed) {
                if (it->second.texture) {
                    glDeleteTextures(1, &it->second.texture);
                }
                bitmap_bytes -= it->second.bytes;
                it = bitmaps.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Meshes of shapes not drawn for a while go too.
    for (auto it = meshes.begin(); it != meshes.end();) {
        // A mesh last drawn at display 100 is dropped at display 701 and is built again if its
        // shape returns. This does not depend on the bitmap budget.
        it = it->second.last_used + 600 < display_count ? meshes.erase(it) : std::next(it);
    }
}
