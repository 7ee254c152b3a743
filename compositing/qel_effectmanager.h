#pragma once
// The effect manager: the single owner of the program's video effects. At start it scans the
// effects folder beside the program and makes one effect per effect pack and per plug-in found
// there; everything else refers to effects by name. renderWithFx renders one input texture (or
// the frames of one media around a clip's position) through one named effect into a texture of
// the current frame; callers chain effects by feeding each result into the next call.
//
// "0-No-Effect" always exists: when the folder offers no usable effect of that name, a built-in
// pass-through stands in for it, so that every clip renders.
//
// Which classes read which files: effect packs (names holding "fxpack", or else "zip") become
// qel_fxpack, FreeFrameGL plug-ins (names ending exactly in ".so") qel_fxffgl. Tests may make
// other effects of those files through pack_maker and plugin_maker.
//
// One object, created during start-up with the GL context current and deleted at shutdown
// (instance()). GUI thread only.

#include "compositing/qel_effectbase.h"
#include "shell/process_wide.h"
#include "shell/qel_ptr.h"

#include <GL/glew.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FramebufferObject;
class TiXmlElement;
class qel_cached_media;
class qel_widget;

class qel_effectmanager : public process_wide<qel_effectmanager> {
public:
    static const char* const passthrough_name;

    // Makes the framebuffer object, then load_effects (of the given folder: tests). GL context
    // current.
    explicit qel_effectmanager(const wxString& folder = wxString());
    ~qel_effectmanager();
    qel_effectmanager(const qel_effectmanager&) = delete;
    qel_effectmanager& operator=(const qel_effectmanager&) = delete;

    // Scans the effects folder ("effects" beside the program, or the given folder) afresh, its
    // files in the order of their names.
    void load_effects(const wxString& folder = wxString());
    // Deletes every effect (last first) and empties the lists.
    void clear_effects();

    // The name names an effect whose load succeeds; otherwise reported ("effect <name> does not
    // exist" or "... could not be loaded") and false.
    bool has_effect(const std::string& name);
    // Renders through the effect into a pool texture of the effect size for the user and returns
    // it: a texture of the current frame (kind 1), or one the caller keeps and gives back itself
    // (texture_kind_long_lived); the shared black texture when the effect is unknown or cannot
    // render. The manager's framebuffer stays bound and no program is in use afterwards. The
    // projection is multiplied by the effect's orthographic projection: callers set identity
    // matrices before and restore theirs after.
    GLuint renderWithFx(qel_cached_media* media, GLuint input, const std::string& name, const qel_ptr<qel_widget>& user,
                        double width, double height, int target_kind = 1);
    // The effect the name renders with when its output depends on its input alone
    // (qel_effectbase::renders_input_only); null for any other, and for an unknown name (which is
    // not reported: renderWithFx does that).
    const qel_effectbase* input_only_effect(const std::string& name);
    // The size an effect renders at for the user: the clip's (width, height); a preload clip's
    // shrunk to at most 512 pixels wide while it is not shown at full size; the renderer's output
    // render size. Zero sizes stand for the render size. Throws "Null pointer" for no user.
    static void effect_render_size(const qel_ptr<qel_widget>& user, double width, double height, int& out_width,
                                   int& out_height);
    // Sets the texture coordinate (s, t) on every unit of the image sizes (pairs of width and
    // height, unit 0 first), scaled to each image's part of its power-of-two texture.
    static void set_effect_texcoords(const std::vector<int>& image_sizes, float s, float t);

    // The effect declares more than one frame sampler.
    bool needs_several_frames(const std::string& name);
    int get_param_count(const std::string& name);
    qel_ptr<qel_widget> get_param_widget(const std::string& name, int j, const qel_ptr<qel_widget>& user);
    qel_ptr<qel_widget> get_color_widget(const std::string& name, int j, const qel_ptr<qel_widget>& user);
    void load_param_widget(const std::string& name, int j, const TiXmlElement* element, int64_t load_base,
                           const qel_ptr<qel_widget>& user);
    void save_param_widgets(const std::string& name, TiXmlElement* parent, const qel_ptr<qel_widget>& user);
    // map[prefix + "0"], map[prefix + "01"], map[prefix + "012"], ... = the user's parameter values.
    void capture_param_values(const std::string& name, const std::string& prefix, std::map<std::string, float>& values,
                              const qel_ptr<qel_widget>& user);
    // Every effect forgets the user.
    void release_user(const qel_ptr<qel_widget>& user);
    wxString get_effects_folder() const { return effects_folder; }

    // Makers of effects read from files: (effect name, full path) -> the effect, or null.
    using effect_maker = std::function<std::unique_ptr<qel_effectbase>(const std::string& name, const std::string& path)>;
    // Set (by tests): what the scan makes of packs or plug-ins in place of the classes above.
    static effect_maker& pack_maker();
    static effect_maker& plugin_maker();
    // The effects the scan makes of a pack or a plug-in file when no maker is set.
    static std::unique_ptr<qel_effectbase> make_pack(const std::string& name, const std::string& path);
    static std::unique_ptr<qel_effectbase> make_plugin(const std::string& name, const std::string& path);

    // Fields.

    // Packs offered to the operator (not "sys_..."), in scan order, "0-No-Effect" among them.
    std::vector<std::string> user_effect_names;
    std::vector<std::unique_ptr<qel_effectbase>> effects;
    std::map<std::string, qel_effectbase*> effects_by_name;
    wxString effects_folder;
    std::unique_ptr<FramebufferObject> fbo;
    // Stands in for a missing or broken "0-No-Effect".
    std::unique_ptr<qel_effectbase> builtin_passthrough;
    // Counts clear_effects: an effect made later at the address of one that went is told apart.
    uint64_t generation = 0;

private:
    // The effect a name renders with: the map's, or for the pass-through name the built-in one
    // when the map's is missing, does not load or did not link. Null when none.
    qel_effectbase* effect_for(const std::string& name);
    qel_effectbase* usable_passthrough();
};
