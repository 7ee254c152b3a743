/*
 * Runs one GLSL effect on behalf of many users: it turns the declared samplers, parameters and
 * built-ins into bound textures and uniform values just before the caller draws. A render call
 * first binds the samplers, one texture unit each in declaration order, then sends the user's
 * widget values, then the built-in values. Widgets and accumulation textures are made on first use
 * and kept in maps keyed by the user's address, with a smart pointer beside each key to expose a
 * reused address. The program must be linked and the declarations complete before the first
 * render, because existing widgets are not rebuilt.
 */
#include "compositing/qel_effectbase.h"

#include "compositing/fx_archive.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_render.h"
#include "compositing/shader_check.h"
#include "media/qel_cached_media.h"
#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widgetregistry.h"

#include <algorithm>

std::string qel_effectbase::temp_folder;

namespace {

bool starts_with(const std::string& text, const char* prefix)
{
    // compare() cuts the count to the text's length, so a text shorter than the prefix simply
    // compares unequal.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool is_clip_user(const qel_widget* user)
{
    const int type = user->type_id();
    return type == clip_type || type == preload_clip_type;
}

// Gives null for an empty pointer and for users that are not clips, such as the renderer; callers
// use that to tell whether a current frame exists.
qel_clip* clip_of(const qel_ptr<qel_widget>& user)
{
    qel_widget* widget = user.get();
    return widget && is_clip_user(widget) ? dynamic_cast<qel_clip*>(widget) : nullptr;
}

// Leaves the texture bound on the active unit. The accumulation branch of bind_sampler relies on
// this, as it makes no bind call of its own.
void texture_size(GLuint texture, int& width, int& height)
{
    GLint w = 0;
    GLint h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    width = w;
    height = h;
}

}  // namespace

// The fraction is dropped first, so 1024.9 gives 1024, while 1920 gives 2048. The result is at
// least 1, which makes it usable as a divisor, and growth stops at 2^30 so that it fits an int.
int effect_power_of_two(double n)
{
    const long long whole = static_cast<long long>(n);
    long long p = 1;
    while (p < whole && p < (1LL << 30)) {
        p <<= 1;
    }
    return static_cast<int>(p);
}

qel_effectbase::qel_effectbase()
{
    // The folder is shared by all effects. If it could not be made it stays empty, and the next
    // effect constructed tries again.
    if (temp_folder.empty()) {
        temp_folder = fx_private_folder();
    }
    program = glCreateProgram();
    fragment_shader = glCreateShader(GL_FRAGMENT_SHADER);
}

qel_effectbase::~qel_effectbase()
{
    // The widgets go before the map entry, since erasing the entry alone would only drop the
    // pointers and not run the explicit deletes.
    while (!widgets_by_user.empty()) {
        delete_user_widgets(widgets_by_user.begin()->second);
        widgets_by_user.erase(widgets_by_user.begin());
    }
    for (qel_sampler_decl& sampler : sampler_decls) {
        for (auto& entry : sampler.textures_by_user) {
            for (GLuint& texture : entry.second.textures) {
                if (texture != 0) {
                    release_texture(texture);
                }
            }
        }
    }
    // Deleting the program first detaches the shader, so the shader is not kept alive by the
    // attachment.
    glDeleteProgram(program);
    glDeleteShader(fragment_shader);
}

int qel_effectbase::get_max_draw_buffers()
{
    static int count = 0;
    // Zero means not asked yet. Clamping the answer to at least 1 ensures that a stored result is
    // never mistaken for that state.
    if (count == 0) {
        GLint n = 0;
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &n);
        count = std::max(1, static_cast<int>(n));
    }
    return count;
}

bool qel_effectbase::is_linked() const
{
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}

// Needs source and name to be filled in first. GL copies the text during glShaderSource, so the
// pointer into source need not outlive that call.
bool qel_effectbase::compile_and_link()
{
    const char* text = source.c_str();
    glShaderSource(fragment_shader, 1, &text, nullptr);
    glCompileShader(fragment_shader);
    glAttachShader(program, fragment_shader);
    glLinkProgram(program);
    return check_shader_program(program, fragment_shader, name);
}

qel_effectbase::user_widgets* qel_effectbase::find_user(const qel_ptr<qel_widget>& user)
{
    auto found = widgets_by_user.find(user.get());
    if (found == widgets_by_user.end()) {
        return nullptr;
    }
    // The key matches by address alone, so the stored pointer decides whether this is still the
    // same user. Once its widget has died it no longer equals the new one, and the old values must
    // not pass to the newcomer.
    if (found->second.user.get() != user.get()) {
        // A user of the same address that died without releasing its widgets.
        delete_user_widgets(found->second);
        widgets_by_user.erase(found);
        return nullptr;
    }
    return &found->second;
}

void qel_effectbase::delete_user_widgets(user_widgets& entry)
{
    // Colour pickers stand in both lists. This one is only emptied, and each object is deleted
    // once through widgets.
    entry.color_widgets.clear();
    for (qel_ptr<qel_widget>& widget : entry.widgets) {
        // The raw pointer is saved before release() empties the smart pointer, so that the smart
        // pointer no longer refers to the widget when it is deleted.
        qel_widget* doomed = widget.get();
        widget.release();
        delete doomed;
    }
    entry.widgets.clear();
}

void qel_effectbase::ensure_widgets(const qel_ptr<qel_widget>& user)
{
    // find_user also removes a dead user's entry at this address, so the lookup below starts from
    // a fresh one. An existing live entry is left alone, which preserves the values the operator
    // has set.
    if (!user.get() || find_user(user)) {
        return;
    }
    user_widgets& entry = widgets_by_user[user.get()];
    entry.user = user;
    // Exactly one widget is appended per declaration, in order. render depends on this when it
    // uses a declaration's index as the widget's index.
    for (const qel_param_decl& decl : param_decls) {
        if (decl.widget_type == param_widget_color) {
            auto* picker = new qel_colorpicker;
            picker->set_color(static_cast<float>(decl.a), static_cast<float>(decl.b), static_cast<float>(decl.c),
                              static_cast<float>(decl.d));
            picker->set_label(decl.label);
            picker->set_parent(user);
            entry.widgets.emplace_back(picker);
            // The second list numbers the pickers alone: with slider, colour, slider, colour
            // declared, colour 1 is widget 3.
            entry.color_widgets.emplace_back(picker);
            continue;
        }
        auto* slider = new qel_slider_ext;
        slider->set_text(decl.label);
        slider->set_label(decl.label);
        slider->set_x2(13.0f);
        const float lo = static_cast<float>(decl.a);
        const float hi = static_cast<float>(decl.b);
        // Raise the maximum first when the new minimum lies above the current one, so that the
        // range becomes exactly lo..hi.
        if (lo > slider->get_maximum()) {
            slider->set_maximum(hi);
            slider->set_minimum(lo);
        } else {
            slider->set_minimum(lo);
            slider->set_maximum(hi);
        }
        slider->set_range(decl.a, decl.b);
        // The value is set after the range, so it is applied against the declared limits and not
        // the slider's initial ones.
        slider->set_value(static_cast<float>(decl.c));
        slider->set_default_value(static_cast<float>(decl.c));
        slider->set_parent(user);
        entry.widgets.emplace_back(slider);
    }
}

// Creates the user's widgets when needed, so a render before any panel was opened already works
// with the defaults. An empty user gets no entry and thus an empty pointer.
qel_ptr<qel_widget> qel_effectbase::get_widget(const qel_ptr<qel_widget>& user, int j)
{
    ensure_widgets(user);
    user_widgets* entry = find_user(user);
    if (!entry || j < 0 || static_cast<size_t>(j) >= entry->widgets.size()) {
        return qel_ptr<qel_widget>();
    }
    return entry->widgets[static_cast<size_t>(j)];
}

qel_ptr<qel_widget> qel_effectbase::get_color_widget(const qel_ptr<qel_widget>& user, int j)
{
    ensure_widgets(user);
    user_widgets* entry = find_user(user);
    if (!entry || j < 0 || static_cast<size_t>(j) >= entry->color_widgets.size()) {
        return qel_ptr<qel_widget>();
    }
    return entry->color_widgets[static_cast<size_t>(j)];
}

// Works on the address key alone and does nothing where the user has no entry. A later render for
// the same user starts again with default widgets and new accumulation textures.
void qel_effectbase::release_user(const qel_ptr<qel_widget>& user)
{
    const qel_widget* key = user.get();
    for (qel_sampler_decl& sampler : sampler_decls) {
        auto found = sampler.textures_by_user.find(key);
        if (found == sampler.textures_by_user.end()) {
            continue;
        }
        for (GLuint& texture : found->second.textures) {
            if (texture != 0) {
                release_texture(texture);
            }
        }
        sampler.textures_by_user.erase(found);
    }
    auto found = widgets_by_user.find(key);
    if (found != widgets_by_user.end()) {
        delete_user_widgets(found->second);
        widgets_by_user.erase(found);
    }
}

// Answers from the declarations alone, without touching GL or any user. A single doubtful
// declaration is enough for false.
bool qel_effectbase::renders_input_only() const
{
    if (!param_decls.empty() || draw_buffers.size() > 1) {
        return false;
    }
    for (const qel_sampler_decl& sampler : sampler_decls) {
        // A nonzero offset means another frame of the media, and the two prefixes mean earlier
        // output or accumulated state, so each rules out a result that follows from the current
        // input.
        if (sampler.media || sampler.offset != 0 || starts_with(sampler.uniform, "qel_tex_render_") ||
            starts_with(sampler.uniform, "qel_accum_buffer_")) {
            return false;
        }
    }
    for (const qel_builtin_decl& decl : builtin_decls) {
        // The accepted codes depend only on the media or input and the target size. Everything
        // else, including builtin_none and any code added later, falls to false until it is listed
        // here.
        switch (decl.code) {
        case builtin_max_u:
        case builtin_max_v:
        case builtin_reciprocal_u:
        case builtin_reciprocal_v:
        case builtin_footage_size_x:
        case builtin_footage_size_y:
        case builtin_footage_frame_length:
        case builtin_viewport_size_x:
        case builtin_viewport_size_y:
            break;
        default:
            return false;
        }
    }
    return true;
}

// Common exit for a failed render: the program is off and black is bound on whichever unit was
// active at that point. Returns false so that callers can return its result directly.
bool qel_effectbase::fail()
{
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, pool_black_texture());
    return false;
}

// Picks the texture source in a fixed order: the sampler's own picture, then the renderer's
// output, then an accumulation buffer, and last the input texture or a media frame. False makes
// the whole render fail.
bool qel_effectbase::bind_sampler(qel_sampler_decl& sampler, int unit, qel_cached_media* media, GLuint input,
                                  const qel_ptr<qel_widget>& user, double width, double height)
{
    const GLint location = glGetUniformLocation(program, sampler.uniform.c_str());
    // A sampler the linker dropped ends the render, unlike a missing parameter or built-in, which
    // is only logged.
    if (location == -1) {
        return false;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glEnable(GL_TEXTURE_2D);
    // The uniform takes the unit number, not the texture name; the texture is bound to that unit
    // further down.
    glUniform1i(location, unit);

    if (sampler.media) {
        // upload_frame takes the frame index in this variable and leaves the texture name in it,
        // so 0 asks for the first frame.
        int texture = 0;
        sampler.media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        image_sizes.push_back(sampler.media->width);
        image_sizes.push_back(sampler.media->height);
        return true;
    }
    if (starts_with(sampler.uniform, "qel_tex_render_")) {
        qel_render* render = qel_render::instance();
        // A negative offset reads the output of that many frames ago; asking keeps the history
        // long enough from the next frame on.
        const GLuint texture = !render                ? 0
                               : sampler.offset < 0 ? render->get_history_texture(sampler.offset)
                                                    : render->output_texture;
        if (texture == 0) {
            return false;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        int w = 0;
        int h = 0;
        texture_size(texture, w, h);
        image_sizes.push_back(w);
        image_sizes.push_back(h);
        return true;
    }
    if (starts_with(sampler.uniform, "qel_accum_buffer_")) {
        auto& entry = sampler.textures_by_user[user.get()];
        // A new entry has an empty user and a dead one no longer matches, so both come through
        // here. Textures left by a dead user are released before the vector is cleared, since
        // their names would otherwise be lost.
        if (entry.user.get() != user.get()) {
            for (GLuint& texture : entry.textures) {
                if (texture != 0) {
                    release_texture(texture);
                }
            }
            entry.user = user;
            entry.textures.clear();
        }
        if (entry.textures.empty()) {
            entry.textures.assign(static_cast<size_t>(get_max_draw_buffers()), 0);
        }
        const int n = sampler.offset;
        // Buffer n is attached at colour attachment n + 1, because attachment 0 is the caller's
        // target. With 8 draw buffers, n may therefore run from 0 to 6, and 7 is refused.
        if (n < 0 || static_cast<size_t>(n) >= entry.textures.size() || n + 1 >= get_max_draw_buffers()) {
            return false;
        }
        // Held by reference so that the new name is stored in the user's entry and the same
        // texture returns on the next render. Its size is fixed by the first render and does not
        // follow later changes of width or height.
        GLuint& texture = entry.textures[static_cast<size_t>(n)];
        if (texture == 0) {
            texture = get_texture(static_cast<int>(width), static_cast<int>(height), texture_kind_long_lived,
                                  texture_type_plain, GL_BGRA);
        }
        int w = 0;
        int h = 0;
        // Measures the texture and also binds it to this sampler's unit. The size reported is the
        // texture's own, which may differ from the current target.
        texture_size(texture, w, h);
        image_sizes.push_back(w);
        image_sizes.push_back(h);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + 1 + n, GL_TEXTURE_2D, texture, 0);
        return true;
    }
    // Without media the caller's texture is the image, whatever the sampler's offset; its size is
    // taken from the width and height passed in.
    if (!media) {
        glBindTexture(GL_TEXTURE_2D, input);
        image_sizes.push_back(static_cast<int>(width));
        image_sizes.push_back(static_cast<int>(height));
        return true;
    }
    qel_clip* clip = clip_of(user);
    if (!clip) {
        return true;
    }
    // At frame 10 an offset of -2 asks for frame 8, and the media wraps indexes that leave its
    // range. The variable holds the frame index until upload_frame replaces it with the texture
    // name.
    int texture = media->wrap_frame_index(clip->get_current_frame() + static_cast<float>(sampler.offset));
    media->upload_frame(texture, qel_ptr<qel_media_clip>(clip), 0);
    // Zero or the shared black texture means there is no picture for this frame, so the effect
    // gives up instead of drawing with black.
    if (texture == 0 || static_cast<GLuint>(texture) == pool_black_texture()) {
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    image_sizes.push_back(media->width);
    image_sizes.push_back(media->height);
    return true;
}

float qel_effectbase::builtin_value(int code, qel_cached_media* media, const qel_ptr<qel_widget>& user, double width,
                                    double height, float max_u, float max_v)
{
    switch (code) {
    case builtin_millis:
        return static_cast<float>(frame_time.load());
    case builtin_max_u:
        return max_u;
    case builtin_max_v:
        return max_v;
    case builtin_reciprocal_u:
        // An extent of 0 gives 0 instead of a division by zero; 0.9375 gives about 1.0667.
        return max_u != 0.0f ? 1.0f / max_u : 0.0f;
    case builtin_reciprocal_v:
        return max_v != 0.0f ? 1.0f / max_v : 0.0f;
    case builtin_framenumber: {
        qel_clip* clip = clip_of(user);
        // The frame number needs both media and a clip as user, so it is 0 when the renderer is
        // the user or when a plain texture is drawn.
        return media && clip ? clip->get_current_frame() : 0.0f;
    }
    case builtin_footage_size_x:
    case builtin_footage_size_y: {
        if (media) {
            // These are the pow2 dimensions, not the plain width and height that bind_sampler
            // records in image_sizes.
            return static_cast<float>(code == builtin_footage_size_x ? media->pow2_width : media->pow2_height);
        }
        GLint size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, code == builtin_footage_size_x ? GL_TEXTURE_WIDTH : GL_TEXTURE_HEIGHT,
                                 &size);
        return static_cast<float>(size);
    }
    case builtin_footage_frame_length:
        return media ? static_cast<float>(media->frame_count) : 0.0f;
    case builtin_viewport_size_x:
    case builtin_viewport_size_y: {
        int w = 1;
        int h = 1;
        get_render_size(w, h);
        return static_cast<float>(code == builtin_viewport_size_x ? w : h);
    }
    case builtin_output_luminance: {
        qel_render* render = qel_render::instance();
        return render ? render->get_output_luminance() : 0.0f;
    }
    default:
        return 0.0f;
    }
}

bool qel_effectbase::render(qel_cached_media* media, GLuint input, const qel_ptr<qel_widget>& user, double width,
                            double height)
{
    // Cleared before the checks, so a refused call leaves no sizes from the previous render
    // behind.
    image_sizes.clear();
    // Without media the input must name an existing texture; 0 never does. The user is required
    // because widgets and accumulation textures are looked up by it.
    if ((!media && !glIsTexture(input)) || !user.get()) {
        return fail();
    }
    if (!draw_buffers.empty()) {
        glDrawBuffers(static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    }
    // glUniform calls act on the program in use, so this must come before any sampler or value is
    // set.
    glUseProgram(program);
    int unit = 0;
    for (qel_sampler_decl& sampler : sampler_decls) {
        if (!bind_sampler(sampler, unit, media, input, user, width, height)) {
            return fail();
        }
        ++unit;
    }
    for (size_t j = 0; j < param_decls.size(); ++j) {
        const qel_param_decl& decl = param_decls[j];
        const GLint location = glGetUniformLocation(program, decl.uniform.c_str());
        // Logged but not fatal: GL silently ignores a uniform set at location -1, so the remaining
        // parameters still take effect.
        if (location == -1) {
            log_printf("shader corrupt: (param not found in compiled shader) %s, %s", name.c_str(), decl.uniform.c_str());
        }
        qel_widget* widget = get_widget(user, static_cast<int>(j)).get();
        if (!widget) {
            continue;
        }
        if (widget->type_id() == param_widget_color) {
            const auto* picker = dynamic_cast<const qel_colorpicker*>(widget);
            const rgba_color color = picker ? picker->get_color() : rgba_color(0.0);
            // The shader receives alpha as 1, whatever alpha the picker holds.
            glUniform4f(location, color.r, color.g, color.b, 1.0f);
        } else {
            glUniform1f(location, widget->get_value());
        }
    }
    // The extent is the share of a power-of-two texture that the image fills: 1920 by 1080 gives
    // 1920/2048 = 0.9375 and 1080/2048, about 0.527. Media supplies its own extents instead.
    const float max_u = media ? media->u_extent : static_cast<float>(width / effect_power_of_two(width));
    const float max_v = media ? media->v_extent : static_cast<float>(height / effect_power_of_two(height));
    for (const qel_builtin_decl& decl : builtin_decls) {
        const GLint location = glGetUniformLocation(program, decl.uniform.c_str());
        if (location == -1) {
            log_printf("shader corrupt: (uniform not found in compiled shader / possibly unused) %s, %s", name.c_str(),
                       decl.uniform.c_str());
        }
        // A declaration without a known code is still looked up and logged when missing, but its
        // uniform keeps the value it has in the program.
        if (decl.code != builtin_none) {
            glUniform1f(location, builtin_value(decl.code, media, user, width, height, max_u, max_v));
        }
    }
    return true;
}
