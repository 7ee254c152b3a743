/*
 * Turns the files of a folder into effect objects and renders textures through them by name. The
 * effects vector owns the objects, while effects_by_name holds bare pointers into it, so the two
 * are filled and emptied together. Name lookups go through effect_for, which puts the built-in
 * pass-through in place of a pack that cannot be used. The other public calls first ask
 * has_effect, which loads the effect and reports failures, and then fetch it. In renderWithFx the
 * effect itself only prepares textures, program and image sizes; the final quad is drawn here
 * through the one shared framebuffer.
 */
#include "compositing/qel_effectmanager.h"

#include "compositing/fx_archive.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_fxffgl.h"
#include "compositing/qel_fxpack.h"
#include "compositing/qel_fxpassthrough.h"
#include "media/qel_cached_media.h"
#include "media/qel_texturepool.h"
#include "platform/crash_handler.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/program_path.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>

// Compared as text with file names that have lost their extension, so a pack file
// "0-No-Effect.zip" takes the place of the built-in effect for as long as it loads and links.
const char* const qel_effectmanager::passthrough_name = "0-No-Effect";

namespace {

// p(n): n - 1 with every lower bit set, plus 1; 1 for n below 1.
int texcoord_power_of_two(int n)
{
    // Zero would wrap around below and come out as 0, and set_effect_texcoords divides by this
    // result.
    if (n < 1) {
        return 1;
    }
    // Taking one off first keeps exact powers as they are: 512 gives 511 and then 512 again, while
    // 640 gives 639, fills up to 1023 and ends at 1024.
    unsigned v = static_cast<unsigned>(n) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1);
}

}  // namespace

// The pack is not loaded here: load_effects calls load once the path is set and the pack is
// registered.
std::unique_ptr<qel_effectbase> qel_effectmanager::make_pack(const std::string& name, const std::string& path)
{
    auto pack = std::make_unique<qel_fxpack>(name);
    pack->pack_path = path;
    return pack;
}

// Constructing a qel_fxffgl already loads the library to read its parameters. The check against
// crashed plug-ins therefore has to come before this call.
std::unique_ptr<qel_effectbase> qel_effectmanager::make_plugin(const std::string& name, const std::string& path)
{
    auto plugin = std::make_unique<qel_fxffgl>(path);
    plugin->name = name;
    return plugin;
}

// The static inside the function exists from the first call on, whatever the order of start-up. An
// empty maker tests false and load_effects then uses make_pack; a maker set through the reference
// counts from the next scan.
qel_effectmanager::effect_maker& qel_effectmanager::pack_maker()
{
    static effect_maker maker;
    return maker;
}

qel_effectmanager::effect_maker& qel_effectmanager::plugin_maker()
{
    static effect_maker maker;
    return maker;
}

// The framebuffer object is made in the initializer, before the scan runs any plug-in code.
qel_effectmanager::qel_effectmanager(const wxString& folder) : fbo(std::make_unique<FramebufferObject>())
{
    load_effects(folder);
}

// The effects go first and the framebuffer last. Plug-in effects delete GL textures as they go, so
// the GL context must still be current here.
qel_effectmanager::~qel_effectmanager()
{
    clear_effects();
    builtin_passthrough.reset();
    fbo.reset();
}

// The built-in pass-through is not in these lists and survives a rescan. Pointers taken from the
// lists earlier are dead after this call, which is what generation lets their holders notice.
void qel_effectmanager::clear_effects()
{
    ++generation;
    // The map's bare pointers go before the objects they point to, so a lookup can't meet a
    // deleted effect.
    effects_by_name.clear();
    // Popping from the back fixes the order of destruction, which vector::clear does not promise.
    while (!effects.empty()) {
        effects.pop_back();
    }
    user_effect_names.clear();
}

void qel_effectmanager::load_effects(const wxString& folder_name)
{
    clear_effects();
    // The packs' private folder, made now: making it also clears away the folders that runs
    // killed or crashed before left behind.
    if (qel_effectbase::temp_folder.empty()) {
        qel_effectbase::temp_folder = fx_private_folder();
    }
    effects_folder = folder_name.IsEmpty() ? make_program_path("effects") : folder_name;
    wxDir folder;
    std::vector<std::string> files;
    // With no such folder the file list stays empty, and the name list ends up holding just the
    // pass-through.
    if (wxDir::Exists(effects_folder) && folder.Open(effects_folder)) {
        wxString file;
        for (bool more = folder.GetFirst(&file, "*.*", wxDIR_FILES); more; more = folder.GetNext(&file)) {
            files.push_back(std::string(file.utf8_str()));
        }
    }
    // The same order on every file system, so "0-No-Effect" leads the choices.
    std::sort(files.begin(), files.end());
    // Plug-ins that crashed the program while it loaded them (the crash report remembers them).
    const std::vector<std::string> crashed = platform::loads_that_crashed(platform::crash_report_folder());
    for (const std::string& file : files) {
        // A leading underscore keeps a file out of the scan altogether.
        if (file.empty() || file[0] == '_') {
            continue;
        }
        // Only the last extension is dropped: "Blur.fxpack" becomes "Blur" and "a.b.zip" becomes
        // "a.b". Files that differ only in their extension therefore share one effect name.
        const std::string name = std::string(wxFileName(wxString::FromUTF8(file)).GetName().utf8_str());
        const std::string path = std::string((effects_folder + wxFileName::GetPathSeparator()).utf8_str()) + file;
        // Plug-in libraries: names ending exactly in ".so", nothing else is ever loaded.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) {
            // The identity must match the text that open_instance set as crash context, so both
            // sides build it with crash_identity.
            if (std::find(crashed.begin(), crashed.end(), qel_fxffgl::crash_identity(path)) != crashed.end()) {
                report_error(wxString::FromUTF8("The effect plug-in " + path +
                                                " is left out: the program crashed while loading it. Replace the file "
                                                "(or remove its line from " + platform::crash_report_folder() + "/" +
                                                platform::loads_at_crash_file + ") to try it again."));
                continue;
            }
            if (std::unique_ptr<qel_effectbase> effect = plugin_maker() ? plugin_maker()(name, path) : make_plugin(name, path)) {
                // For a name met twice the later file wins the lookup, while the earlier effect
                // stays owned by the vector until clear_effects.
                effects_by_name[name] = effect.get();
                effects.push_back(std::move(effect));
            }
        }
        // The words count anywhere in the file name and in lower case only. Unlike plug-ins, packs
        // also enter the list of names offered to the operator.
        if (file.find("fxpack") != std::string::npos || file.find("zip") != std::string::npos) {
            std::unique_ptr<qel_effectbase> effect = pack_maker() ? pack_maker()(name, path) : make_pack(name, path);
            if (!effect) {
                continue;
            }
            qel_effectbase* pack = effect.get();
            effects_by_name[name] = pack;
            effects.push_back(std::move(effect));
            // A "sys_" pack can still be rendered by name; it is just not offered. The search
            // keeps a name shared by two packs from being listed twice.
            if (name.compare(0, 4, "sys_") != 0 &&
                std::find(user_effect_names.begin(), user_effect_names.end(), name) == user_effect_names.end()) {
                user_effect_names.push_back(name);
            }
            // The result is not needed here: a pack that fails stays registered, and has_effect
            // calls load again and reports the failure when the name is used.
            pack->load();
        }
    }
    // Without a pack of that name the pass-through goes to the front, where sorting would normally
    // have put it.
    if (std::find(user_effect_names.begin(), user_effect_names.end(), passthrough_name) == user_effect_names.end()) {
        user_effect_names.insert(user_effect_names.begin(), passthrough_name);
    }
}

// Made at the first need and kept until the manager goes. Callers must expect null, because even
// the built-in effect may fail to load.
qel_effectbase* qel_effectmanager::usable_passthrough()
{
    if (!builtin_passthrough) {
        builtin_passthrough = std::make_unique<qel_fxpassthrough>(passthrough_name);
    }
    return builtin_passthrough->load() ? builtin_passthrough.get() : nullptr;
}

qel_effectbase* qel_effectmanager::effect_for(const std::string& name)
{
    auto found = effects_by_name.find(name);
    qel_effectbase* effect = found == effects_by_name.end() ? nullptr : found->second;
    // The order matters: is_linked is asked only of an effect that exists and has loaded. For
    // other names the map's effect is returned without loading it, which is why callers go through
    // has_effect first.
    if (name == passthrough_name && (!effect || !effect->load() || !effect->is_linked())) {
        return usable_passthrough();
    }
    return effect;
}

bool qel_effectmanager::has_effect(const std::string& name)
{
    // A broken pack of this name is passed over without a report when the built-in effect can
    // stand in. If that fails too, the usual reports below apply.
    if (name == passthrough_name && effect_for(name)) {
        return true;
    }
    auto found = effects_by_name.find(name);
    if (found == effects_by_name.end()) {
        report_error(wxString::FromUTF8("effect " + name + " does not exist"));
        return false;
    }
    if (!found->second->load()) {
        report_error(wxString::FromUTF8("effect " + name + " could not be loaded"));
        return false;
    }
    return true;
}

void qel_effectmanager::effect_render_size(const qel_ptr<qel_widget>& user, double width, double height, int& out_width,
                                           int& out_height)
{
    bool render_size_used = false;
    // One zero side is enough to replace both, so a width of 640 with a height of 0 does not keep
    // the 640.
    if (width == 0.0 || height == 0.0) {
        int w = 1;
        int h = 1;
        get_render_size(w, h);
        width = w;
        height = h;
        render_size_used = true;
    }
    qel_widget* widget = user.operator->();
    const int type = widget->type_id();
    double d = 1.0;
    if (type == preload_clip_type) {
        const auto* clip = dynamic_cast<const qel_clip*>(widget);
        if (clip && !clip->is_full_size()) {
            // Halves until the width fits, and the height shrinks by the same factor: 1920 x 1080
            // goes through 960 to 480, so d is 4 and the result is 480 x 270. A width of exactly
            // 512 is left alone.
            while (width / d > 512.0) {
                d *= 2.0;
            }
        }
    }
    switch (type) {
    case 7:
        get_render_size(out_width, out_height);
        return;
    case 14:
        out_width = static_cast<int>(width / d);
        out_height = static_cast<int>(height / d);
        return;
    case 55:
        out_width = static_cast<int>(width);
        out_height = static_cast<int>(height);
        return;
    default:
        // Any other kind of user gets the render size if it passed a zero side, and otherwise 0 x
        // 0, for which renderWithFx still asks the pool for a 1 x 1 texture.
        if (render_size_used) {
            get_render_size(out_width, out_height);
        } else {
            out_width = 0;
            out_height = 0;
        }
        return;
    }
}

void qel_effectmanager::set_effect_texcoords(const std::vector<int>& image_sizes, float s, float t)
{
    // A width without its height at the end of the list is ignored, and an empty list sets
    // nothing.
    for (size_t k = 0; k + 1 < image_sizes.size(); k += 2) {
        const int w = image_sizes[k];
        const int h = image_sizes[k + 1];
        // The image fills only the corner of its texture at the origin. For 640 x 480 in a 1024 x
        // 512 texture, s = 1 becomes 0.625 and t = 1 becomes 0.9375.
        glMultiTexCoord2f(GL_TEXTURE0 + static_cast<GLenum>(k / 2), s * static_cast<float>(w) / texcoord_power_of_two(w),
                          t * static_cast<float>(h) / texcoord_power_of_two(h));
    }
}

const qel_effectbase* qel_effectmanager::input_only_effect(const std::string& name)
{
    auto found = effects_by_name.find(name);
    // The pass-through name skips this test because effect_for does its own loading and fallback.
    if (name != passthrough_name && (found == effects_by_name.end() || !found->second->load())) {
        return nullptr;
    }
    const qel_effectbase* effect = effect_for(name);
    return effect && effect->is_linked() && effect->renders_input_only() ? effect : nullptr;
}

GLuint qel_effectmanager::renderWithFx(qel_cached_media* media, GLuint input, const std::string& name,
                                       const qel_ptr<qel_widget>& user, double width, double height, int target_kind)
{
    if (!has_effect(name)) {
        return pool_black_texture();
    }
    qel_effectbase* effect = effect_for(name);
    if (!effect) {
        return pool_black_texture();
    }
    int w = 0;
    int h = 0;
    effect_render_size(user, width, height, w, h);
    GLuint target = get_texture(std::max(w, 1), std::max(h, 1), target_kind, texture_type_plain, GL_RGBA8);

    // Covers the enable flags, blending, the clear colour and the draw buffer. The viewport and
    // the matrices are not part of it and stay changed.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    fbo->bind();
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
    // All calls share this framebuffer, so whatever an earlier render left on the higher
    // attachments is taken off before drawing.
    const int attachments = std::min(qel_effectbase::get_max_draw_buffers(), FramebufferObject::get_max_color_attachments());
    for (int k = 1; k < attachments; ++k) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + k, GL_TEXTURE_2D, 0, 0);
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);

    // The target has to be bound by now: a plug-in effect draws into a framebuffer of its own and
    // then returns to the one it found bound. Afterwards image_sizes describes the textures the
    // quad reads.
    const bool ok = effect->render(media, input, user, width, height);
    if (ok) {
        // Movie frames of the FFmpeg media lie upside down in their textures.
        const bool flipped = media && media->get_type_id() == media_type_ffmpeg;
        // For a flipped 480-line frame in a 512-line texture, the bottom edge of the quad reads at
        // 0.9375 and the top edge at 0.
        const float t0 = flipped ? 1.0f : 0.0f;
        const float t1 = flipped ? 0.0f : 1.0f;
        // White leaves the texture's colours unchanged where the fixed pipeline multiplies the
        // two, as after a plug-in effect.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        // Coordinates come before their vertex, because glVertex2f takes the ones current at that
        // moment.
        set_effect_texcoords(effect->image_sizes, 0.0f, t0);
        glVertex2f(-1.0f, -1.0f);
        set_effect_texcoords(effect->image_sizes, 0.0f, t1);
        glVertex2f(-1.0f, 1.0f);
        set_effect_texcoords(effect->image_sizes, 1.0f, t1);
        glVertex2f(1.0f, 1.0f);
        set_effect_texcoords(effect->image_sizes, 1.0f, t0);
        glVertex2f(1.0f, -1.0f);
        glEnd();
    }
    reset_texture_units();
    glUseProgram(0);
    glPopAttrib();
    if (!ok) {
        wxLogDebug("Quality warning: qel_effectmanager::renderWithFx aborted with blacktex");
        // The caller gets the black texture and never learns of this target, so one meant to be
        // kept must go back here. A texture of the current frame is not given back by hand.
        if (target_kind != texture_kind_frame) {
            release_texture(target);
        }
        return pool_black_texture();
    }
    return target;
}

bool qel_effectmanager::needs_several_frames(const std::string& name)
{
    if (!has_effect(name)) {
        return false;
    }
    qel_effectbase* effect = effect_for(name);
    return effect && effect->frame_samplers.size() > 1;
}

int qel_effectmanager::get_param_count(const std::string& name)
{
    if (!has_effect(name)) {
        return 0;
    }
    qel_effectbase* effect = effect_for(name);
    return effect ? static_cast<int>(effect->param_decls.size()) : 0;
}

qel_ptr<qel_widget> qel_effectmanager::get_param_widget(const std::string& name, int j, const qel_ptr<qel_widget>& user)
{
    if (!has_effect(name)) {
        return qel_ptr<qel_widget>();
    }
    qel_effectbase* effect = effect_for(name);
    return effect ? effect->get_widget(user, j) : qel_ptr<qel_widget>();
}

qel_ptr<qel_widget> qel_effectmanager::get_color_widget(const std::string& name, int j, const qel_ptr<qel_widget>& user)
{
    if (!has_effect(name)) {
        return qel_ptr<qel_widget>();
    }
    qel_effectbase* effect = effect_for(name);
    return effect ? effect->get_color_widget(user, j) : qel_ptr<qel_widget>();
}

void qel_effectmanager::load_param_widget(const std::string& name, int j, const TiXmlElement* element,
                                          int64_t load_base, const qel_ptr<qel_widget>& user)
{
    if (!has_effect(name)) {
        return;
    }
    if (qel_widget* widget = get_param_widget(name, j, user).get()) {
        widget->load_xml(element, load_base);
    }
}

void qel_effectmanager::save_param_widgets(const std::string& name, TiXmlElement* parent, const qel_ptr<qel_widget>& user)
{
    if (!has_effect(name)) {
        return;
    }
    // The count comes from the declarations, and a parameter without a widget is skipped when
    // saving.
    const int count = get_param_count(name);
    for (int j = 0; j < count; ++j) {
        if (qel_widget* widget = get_param_widget(name, j, user).get()) {
            widget->save_xml(parent);
        }
    }
}

void qel_effectmanager::capture_param_values(const std::string& name, const std::string& prefix,
                                             std::map<std::string, float>& values, const qel_ptr<qel_widget>& user)
{
    if (!has_effect(name)) {
        return;
    }
    const int count = get_param_count(name);
    std::string key = prefix;
    for (int i = 0; i < count; ++i) {
        // The key keeps growing instead of starting again from the prefix, and from the eleventh
        // parameter on two digits are added at once. Code that reads the map must build its keys
        // the same way.
        key += std::to_string(i);
        values[key] = get_param_widget(name, i, user)->get_value();
    }
}

void qel_effectmanager::release_user(const qel_ptr<qel_widget>& user)
{
    for (const std::unique_ptr<qel_effectbase>& effect : effects) {
        effect->release_user(user);
    }
    // The built-in effect is not in the effects vector, so it has to be told separately, and only
    // if it was ever made.
    if (builtin_passthrough) {
        builtin_passthrough->release_user(user);
    }
}
