/*
 * Places a clip on a track and draws the panel that controls it. Slider positions, scale mode and
 * position fields go through compute_texture_matrix() into a matrix, which setup_texture_matrix()
 * loads into GL for draw() and render_preview(). Code that moves the sliders calls
 * update_handles() afterwards, because that places the two handles and passes the settings on to
 * the source preload's template layer. Clips and the track manager are told when the layer's clip
 * changes. The mode lists are shared between layers, and texture setup and drawing need a current
 * GL context.
 */
#include "compositing/qel_layer.h"

#include "compositing/compositing_seams.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_layermanager.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_valueanimator.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glew.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <sstream>

namespace {

// The choice widgets receive a pointer to these lists, so each list has to stay one object at one
// address. Changing it changes what the choices of every layer show.
wxArrayString& shared_repeat_modes()
{
    static wxArrayString names;
    return names;
}

wxArrayString& shared_scale_modes()
{
    static wxArrayString names;
    return names;
}

wxArrayString& shared_layer_modes()
{
    static wxArrayString names;
    return names;
}

// The lists every layer shows, built at the first layer of the run; the layer-mode names follow
// the track manager's.
void build_shared_lists()
{
    wxArrayString& repeat = shared_repeat_modes();
    // Filled once and translated at that moment. The order is fixed by use: setup_texture_matrix()
    // takes the selected index as the row of its wrap table.
    if (repeat.IsEmpty()) {
        for (const char* name : {"No rep", "X  rep", "Y  rep", "XY rep"}) {
            repeat.Add(wxGetTranslation(name));
        }
    }
    // The four built-in modes come first and the configured presets follow, one per line of the
    // setting. compute_texture_matrix() tells the two groups apart by index alone, so nothing may
    // be inserted between them.
    wxArrayString& scale = shared_scale_modes();
    if (scale.IsEmpty()) {
        for (const char* name : {"fill", "aspect", "1:1", "pixelwise"}) {
            scale.Add(wxGetTranslation(name));
        }
        std::string presets;
        {
            singleton_ref<qel_config> config;
            presets = std::string(config->get_string("/windows/misc/", "layer_default_layerpos",
                                                     "0,0,1024,768/XGA 1\n1024,0,1024,768/XGA 2\n2048,0,1024,768/XGA 3")
                                      .utf8_str());
        }
        std::istringstream lines(presets);
        std::string line;
        while (std::getline(lines, line)) {
            scale.Add(wxString::FromUTF8(line));
        }
    }
    wxArrayString& modes = shared_layer_modes();
    if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
        const std::vector<std::string>& names = tracks->layer_mode_names;
        // The list is rewritten only when its length or one of its names differs from the track
        // manager's. Without a track manager it stays as it is, which can mean empty.
        bool same = modes.GetCount() == names.size();
        for (size_t i = 0; same && i < names.size(); ++i) {
            same = modes[i] == wxString::FromUTF8(names[i]);
        }
        if (!same) {
            modes.Clear();
            for (const std::string& name : names) {
                modes.Add(wxString::FromUTF8(name));
            }
        }
    }
}

// Every "/" + one digit + "/" of an address, left to right, becomes "/active/": the form motor
// faders are mapped under. Numbers of two digits stay.
std::string active_address(const std::string& path)
{
    std::string result;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/' && i + 2 < path.size() && std::isdigit(static_cast<unsigned char>(path[i + 1])) &&
            path[i + 2] == '/') {
            result += "/active/";
            // A match uses up both slashes, and the scan goes on behind them. "/layer/3/Scale"
            // becomes "/layer/active/Scale", "/layer/12/Scale" stays unchanged, and "/1/2/x"
            // becomes "/active/2/x".
            i += 3;
        } else {
            result += path[i++];
        }
    }
    return result;
}

int config_int(const char* path, const char* key, int fallback)
{
    singleton_ref<qel_config> config;
    return config->get_int(path, key, fallback);
}

}  // namespace

const wxArrayString& qel_layer::repeat_mode_names()
{
    return shared_repeat_modes();
}

const wxArrayString& qel_layer::scale_mode_names()
{
    return shared_scale_modes();
}

const wxArrayString& qel_layer::layer_mode_names()
{
    return shared_layer_modes();
}

qel_layer::qel_layer()
{
    set_box(0.0f, 0.0f, 4.0f, 3.0f);
    set_label(std::string(wxGetTranslation("layer - to remove, drag to deletion area").utf8_str()));
    const qel_ptr<qel_widget> self(this);

    struct slider_spec {
        qel_slider_ext* slider;
        const char* name;
        int index;
        double lo;
        double hi;
    };
    const slider_spec sliders[] = {
        {&scale, "Scale", scale_index, 0.0, 500.0},
        {&scale_xy, "ScaleXY", scale_xy_index, 0.0, 1.0},
        {&opacity, "Opacity", opacity_index, 0.0, 1.0},
        {&rotation, "Rotation", rotation_index, 0.0, 360.0},
        {&translation_x, "TranslationX", translation_x_index, -1.0, 1.0},
        {&translation_y, "TranslationY", translation_y_index, -1.0, 1.0},
    };
    for (const slider_spec& spec : sliders) {
        add_named_child(spec.name, qel_ptr<qel_widget>(spec.slider));
        spec.slider->set_listener(self, spec.index);
        spec.slider->set_range(spec.lo, spec.hi);
    }
    // Has to run before the choices below are set up: the blend mode is selected by its text and
    // the scale choice takes its row count from the list.
    build_shared_lists();
    // This order is also the order from top to bottom in draw(), which derives its row count and
    // scale from the number of entries.
    transform_sliders = {&opacity, &translation_x, &translation_y, &scale, &scale_xy, &rotation};
    for (qel_slider_ext* slider : transform_sliders) {
        slider->set_x2(16.0f);
        slider->set_text(slider->get_label());
    }

    add_named_child("Reset", qel_ptr<qel_widget>(&reset_button));
    reset_button.set_listener(self, reset_index);
    reset_button.set_x2(6.0f);
    reset_button.set_text(std::string(wxGetTranslation("Reset").utf8_str()));

    add_named_child("Mode", qel_ptr<qel_widget>(&mode_choice));
    mode_choice.set_elements(&shared_layer_modes());
    mode_choice.set_visible_rows(4);
    mode_choice.set_x2(9.5f);
    mode_choice.set_listener(self, mode_index);
    {
        singleton_ref<qel_config> config;
        // The first mode of the track manager's list is the default blend mode; "Normal" stands in
        // when that list is empty.
        const wxString first = shared_layer_modes().IsEmpty() ? wxString() : shared_layer_modes()[0];
        const wxString blend = config->get_string("/windows/misc/", "layer_blitmode", first.IsEmpty() ? "Normal" : first);
        mode_choice.select_text(std::string(blend.utf8_str()));
    }
    // Starts out equal to the selection, so the first draw() does not take the initial mode for a
    // change and mark the track.
    last_mode_index = mode_choice.selected;

    add_named_child("RepeatMode", qel_ptr<qel_widget>(&repeat_mode_choice));
    repeat_mode_choice.set_x2(6.0f);
    repeat_mode_choice.set_elements(&shared_repeat_modes());
    repeat_mode_choice.set_visible_rows(4);
    add_named_child("ScaleMode", qel_ptr<qel_widget>(&scale_mode_choice));
    scale_mode_choice.set_x2(5.0f);
    scale_mode_choice.set_elements(&shared_scale_modes());
    scale_mode_choice.set_visible_rows(static_cast<int>(shared_scale_modes().GetCount()));
    add_named_child("Chain", qel_ptr<qel_widget>(&chain_choice));
    chain_choice.set_listener(self, chain_index);
    delete_button.set_box(0.0f, 0.0f, 0.25f, 0.25f);
    delete_button.set_listener(self, delete_index);

    // The right handle's box ends at its position and the left handle's box begins there, so both
    // lie inside the preview when they stand at its left and right edges.
    handle_right.set_box(-0.125f, -0.125f, 0.0f, 0.0f);
    handle_right.set_listener(self, handle_right_index);
    handle_left.set_box(0.0f, -0.125f, 0.125f, 0.0f);
    handle_left.set_listener(self, handle_left_index);

    // The order PX, PY, SX, SY matters: reset_position_fields() and the presets write their four
    // values by index into this list.
    position_fields = {&pos_x, &pos_y, &size_x, &size_y};
    const char* field_names[] = {"PX", "PY", "SX", "SY"};
    for (size_t i = 0; i < position_fields.size(); ++i) {
        position_fields[i]->set_x2(5.25f);
        position_fields[i]->set_caption(field_names[i]);
        add_named_child(field_names[i], qel_ptr<qel_widget>(position_fields[i]));
    }
    // Comes last because it writes to the sliders, choices and position fields prepared above. It
    // also puts the first entry into the history.
    reset();
    reset_position_fields();
}

qel_layer::~qel_layer()
{
    // Passes the final settings to the source preload while the clip is still set, before the
    // links to clip and track are undone.
    affect_source_preload();
    if (qel_clip* shown = clip.get()) {
        // A qel_ptr to this layer is made only while strong references exist; with a count of zero
        // the clip and the track are not notified from here.
        if (get_strong_count() > 0) {
            shown->set_on_layer(false, qel_ptr<qel_layer>(this));
        }
    }
    if (qel_track* owner = track.get()) {
        if (get_strong_count() > 0) {
            owner->set_chained(false, qel_ptr<qel_layer>(this));
        }
    }
    for (qel_slider_ext* slider : transform_sliders) {
        slider->set_owning_track(qel_ptr<qel_track>());
    }
}

void qel_layer::mark_track_changed()
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (tracks && track.get()) {
        tracks->mark_track_changed(track);
    }
}

void qel_layer::leave_track()
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (!tracks || get_strong_count() == 0) {
        return;
    }
    const qel_ptr<qel_layer> self(this);
    // The layer's own track is used only if it really lists the layer. With no track, or one that
    // does not hold it, the removal goes to the active track instead.
    if (track.get() && track->index_of_layer(self) != qel_track::no_slot) {
        tracks->remove_layer_from_track(track, self);
    } else {
        tracks->remove_layer_from_active_track(self);
    }
}

void qel_layer::reset()
{
    double opacity_default = 1.0;
    int scale_mode = 0;
    int repeat_mode = 0;
    {
        singleton_ref<qel_config> config;
        opacity_default = config->get_double("/windows/misc/", "layer_default_fadein_value", 1.0);
        scale_mode = config->get_int("/windows/misc/", "scalemode", 0);
        repeat_mode = config->get_int("/windows/misc/", "repeatmode", 0);
    }
    // These are slider positions, not values from the ranges set in the constructor. Translation
    // 0.5 means no shift, since 2 * 0.5 - 1 = 0. Scale 0.2 puts the handles at the preview's
    // edges, as 5 * 0.2 / 2 = 0.5 of the width to each side of the centre.
    const std::pair<qel_slider_ext*, float> defaults[] = {
        {&rotation, 0.5f}, {&translation_y, 0.5f}, {&translation_x, 0.5f},
        {&opacity, static_cast<float>(opacity_default)}, {&scale, 0.2f}, {&scale_xy, 0.5f},
    };
    for (const auto& [slider, v] : defaults) {
        slider->set_value(v);
        slider->set_default_value(v);
    }
    chain_choice.set_value(0.0f);
    chain_choice.set_default_value(0.0f);
    reset_position_fields();
    scale_mode_choice.select(scale_mode);
    repeat_mode_choice.select(repeat_mode);
    // Reads the sliders, so it follows their reset; the history entry comes after both and
    // therefore records the reset position and scale.
    update_handles(true, true);
    push_state(this);
}

void qel_layer::reset_position_fields()
{
    double mw = 0.0;
    double mh = 0.0;
    if (qel_clip* shown = clip.get()) {
        if (qel_cached_media* media = shown->get_media()) {
            mw = media->width;
            mh = media->height;
        }
    }
    int rw = 1;
    int rh = 1;
    get_render_size(rw, rh);
    // The limits follow the larger of output and media. Output 1024x768 with media 1920x1080 gives
    // w = 1920 and h = 1080, so PX runs from -1920 to 1920 and SX from 0 to 7680. Without media
    // the output size alone decides and the size fields become 0.
    const int w = static_cast<int>(std::max<double>(rw, mw));
    const int h = static_cast<int>(std::max<double>(rh, mh));
    const int values[4] = {0, 0, static_cast<int>(mw), static_cast<int>(mh)};
    for (size_t i = 0; i < position_fields.size(); ++i) {
        position_fields[i]->set_int(values[i]);
        position_fields[i]->update();
    }
    pos_x.set_bounds(-w, w, 1);
    pos_y.set_bounds(-h, h, 1);
    size_x.set_bounds(0, 4 * w, 1);
    size_y.set_bounds(0, 4 * h, 1);
    // Written once more now that the new bounds are in place, so the values the fields end up with
    // were set under the limits of the current clip.
    for (size_t i = 0; i < position_fields.size(); ++i) {
        position_fields[i]->set_int(values[i]);
        position_fields[i]->update();
    }
}

// Collects media size, output size, texture size and control positions into one geometry record
// and leaves the calculation to layer_texture_matrix(). Without a clip or its media it returns
// false and does not touch the matrix.
bool qel_layer::compute_texture_matrix(qel_matrix4& matrix, double texture_width, double texture_height)
{
    qel_clip* shown = clip.get();
    qel_cached_media* media = shown ? shown->get_media() : nullptr;
    if (!media) {
        return false;
    }
    int rw = 1;
    int rh = 1;
    get_render_size(rw, rh);
    qel_layer_geometry g;
    g.media_width = media->width;
    g.media_height = media->height;
    g.render_width = rw;
    g.render_height = rh;
    g.fit_width = rw;
    g.fit_height = rh;
    // A preload not at full size is fitted to the output size divided by the smallest power of two
    // that brings the width to 512 or less. 1920x1080 gives k = 4 and 480x270; a width of 1024
    // gives k = 2. One divisor for both sides keeps the proportions.
    if (shown->type_id() == preload_clip_type && !shown->is_full_size()) {
        double k = 1.0;
        if (rw > 512) {
            k = 2.0;
            while (rw / k > 512.0) {
                k *= 2.0;
            }
        }
        g.fit_width = rw / k;
        g.fit_height = rh / k;
    }
    g.texture_width = texture_width;
    g.texture_height = texture_height;
    g.scale = scale.value;
    g.scale_xy = scale_xy.value;
    g.rotation = rotation.value;
    g.translation_x = translation_x.value;
    g.translation_y = translation_y.value;
    int m = scale_mode_choice.selected;
    // A preset acts by filling the position fields and then working as the pixelwise mode. This
    // runs for each matrix, so while a preset is selected its numbers replace whatever was typed
    // into the fields. A preset that cannot be parsed, or an index past the list, falls back to
    // 1:1.
    if (m >= scale_mode_first_preset) {
        int values[4] = {0, 0, 0, 0};
        const wxArrayString& presets = shared_scale_modes();
        const std::string preset = static_cast<size_t>(m) < presets.GetCount() ? std::string(presets[m].utf8_str()) : "";
        if (parse_layer_preset(preset, values)) {
            for (size_t i = 0; i < position_fields.size(); ++i) {
                position_fields[i]->set_int(values[i]);
            }
            m = scale_mode_pixelwise;
        } else {
            m = scale_mode_one_to_one;
        }
    }
    g.scale_mode = m;
    g.pos_x = pos_x.get_int();
    g.pos_y = pos_y.get_int();
    g.size_x = size_x.get_int();
    g.size_y = size_y.get_int();
    matrix = layer_texture_matrix(g);
    return true;
}

// On success the clip's texture is left bound and its matrix loaded, which the drawing that
// follows relies on. On failure the caller gets false, possibly with the texture already bound.
// With a fingerprint given, the values that decided the result are added to it.
bool qel_layer::setup_texture_matrix(qel_fingerprint* inputs)
{
    qel_clip* shown = clip.get();
    if (!shown || !shown->get_media() || !glIsTexture(shown->output_texture)) {
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, shown->output_texture);
    GLint tw = 0;
    GLint th = 0;
    // The size comes from the texture itself and is passed on beside the media's size, as the two
    // can differ.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    qel_matrix4 matrix{};
    if (!compute_texture_matrix(matrix, tw, th)) {
        return false;
    }
    // "No rep", "X  rep", "Y  rep", "XY rep": the wrap of S and T.
    static const GLint wraps[4][2] = {{GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER}, {GL_REPEAT, GL_CLAMP_TO_BORDER},
                                      {GL_CLAMP_TO_BORDER, GL_REPEAT}, {GL_REPEAT, GL_REPEAT}};
    const int repeat = repeat_mode_choice.selected;
    // Any other index, such as one from an odd setting, leaves the texture's wrap as it was and
    // keeps the table access in range.
    if (repeat >= 0 && repeat < 4) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wraps[repeat][0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wraps[repeat][1]);
    }
    glMatrixMode(GL_TEXTURE);
    // Replaces the texture matrix without saving the old one, so the caller has to restore it, as
    // draw() does through reset_gl_defaults(). The modelview matrix is current again afterwards.
    glLoadMatrixd(matrix.data());
    glMatrixMode(GL_MODELVIEW);
    if (inputs) {
        // Width and height share one 64-bit number, the width in the upper half: 640x480 is added
        // as 640 * 2^32 + 480. With the texture name, the repeat mode and the matrix entries, a
        // change to one of them changes the input of the fingerprint.
        inputs->add(uint64_t{shown->output_texture}).add(uint64_t(tw) << 32 | uint32_t(th)).add(uint64_t(repeat));
        for (double x : matrix) {
            inputs->add(x);
        }
    }
    return true;
}

void qel_layer::set_clip(const qel_ptr<qel_clip>& shown)
{
    // The old clip is told it left before the new one is told it arrived. Setting the same clip
    // again sends neither notice, but the track is still marked as changed below. While nothing
    // holds the layer, the clips get an empty pointer.
    if (shown.get() != clip.get()) {
        const qel_ptr<qel_layer> self = get_strong_count() > 0 ? qel_ptr<qel_layer>(this) : qel_ptr<qel_layer>();
        if (qel_clip* old = clip.get()) {
            old->set_on_layer(false, self);
        }
        if (qel_clip* added = shown.get()) {
            added->set_on_layer(true, self);
        }
    }
    clip = shown;
    clip_is_preload = shown.get() && shown->type_id() == preload_clip_type;
    if (clip_is_preload) {
        // A preload's panel has wider controls, measured in units of a quarter of the panel. At
        // the initial width of 4 this gives w = 16: fields of 4, the repeat choice 8 and the scale
        // choice 16.
        const float w = 4.0f * width();
        for (qel_intcontrol* field : position_fields) {
            field->set_x2(w / 4.0f);
        }
        repeat_mode_choice.set_x2(w / 2.0f);
        scale_mode_choice.set_x2(w);
    }
    mark_track_changed();
}

void qel_layer::set_track(const qel_ptr<qel_track>& owner)
{
    track = owner;
    for (qel_slider_ext* slider : transform_sliders) {
        slider->set_owning_track(owner);
    }
}

void qel_layer::touch_clip()
{
    qel_clip_pool* pool = clip_pool_seam.get();
    if (pool && clip.get()) {
        pool->touch_clip(clip);
    }
}

void qel_layer::fade_in(int ms)
{
    if (ms == configured_fade) {
        ms = config_int("/windows/misc/", "layer_default_fadein", 500);
    }
    // Durations up to 100 ms count as no fade, and the opacity keeps its value. The configured
    // duration passes the same test.
    if (ms < 101) {
        return;
    }
    // Read before the slider is set to zero, since this is the opacity the fade has to end at.
    const float target = static_cast<float>(opacity.value);
    opacity.set_value(0.0f);
    opacity.get_animator().start(static_cast<double>(frame_time.load()), 0.0, 0.0, ms, target, 3);
}

void qel_layer::fade_out_and_remove()
{
    const int t = config_int("/windows/misc/", "layer_default_fadein", 500);
    // The fade-in setting also governs removal. At 100 ms or less the layer leaves its track at
    // once, without animation or callback.
    if (t < 101) {
        leave_track();
        return;
    }
    const int64_t now = frame_time.load();
    opacity.get_animator().start(static_cast<double>(now), opacity.value, 0.0, t, 0.0, 3);
    // Removal waits for the end of the fade: the callback returns as the fade_out_done command,
    // and on_command() then calls leave_track(). At frame time 12000 with 500 ms the condition
    // reads "millis > 12500".
    add_conditional_callback("millis > " + std::to_string(now + t), qel_ptr<qel_widget>(this), fade_out_done, true);
}

void qel_layer::update_handles(bool x, bool y)
{
    // Half the distance between the handles, as a fraction of the panel. Scale 0.2 gives 0.5; with
    // no shift and a width of 4 the handles stand at 0 and 4. Scale 0.1 gives 0.25 and places them
    // at 1 and 3. The lower bound keeps the distance above zero.
    const float h = std::max(5.0f * static_cast<float>(scale.value), 1e-7f) / 2.0f;
    const float w = width();
    const float hgt = height();
    if (x) {
        const float c = 0.5f - (2.0f * static_cast<float>(translation_x.value) - 1.0f);
        handle_left.x = (c - h) * w;
        handle_right.x = (c + h) * w;
    }
    if (y) {
        const float c = 0.5f - (2.0f * static_cast<float>(translation_y.value) - 1.0f);
        const float lo = y1 + 0.5f;
        const float hi = y2 - 0.5f;
        // Keeps the handles half a unit away from the upper and lower edges. In a panel lower than
        // one unit the two limits change places, and std::clamp requires them in order, hence the
        // min and max.
        const float v = std::clamp((c + h) * hgt, std::min(lo, hi), std::max(lo, hi));
        handle_left.y = v;
        handle_right.y = v;
    }
    // Every refresh of the handles therefore also carries the layer's settings to its source
    // preload.
    affect_source_preload();
}

void qel_layer::set_source_preload(const qel_ptr<qel_clip>& preload)
{
    source_preload = preload;
    activate();
}

void qel_layer::affect_source_preload()
{
    qel_clip* preload = source_preload.get();
    qel_layer* target = preload ? preload->get_template_layer() : nullptr;
    // Copying settings calls update_handles() on the target, which leads back to this method
    // there. The test for this stops a template layer whose source preload is its own clip from
    // copying to itself without end.
    if (!target || target == this) {
        return;
    }
    bool affect_layer = true;
    bool keep_opacity = true;
    bool affect_clip = true;
    {
        singleton_ref<qel_config> config;
        affect_layer = config->get_bool("/windows/misc/", "layer_affect_preload", true);
        keep_opacity = config->get_bool("/windows/misc/", "layer_affect_preload_no_opacity", true);
        affect_clip = config->get_bool("/windows/misc/", "clip_affect_preload", true);
    }
    if (affect_layer) {
        // Remembered first because copy_settings_to() overwrites it. With keep_opacity set, the
        // template gets its own opacity back and takes over only the other settings.
        const float template_opacity = static_cast<float>(target->opacity.value);
        copy_settings_to(*target);
        if (keep_opacity) {
            target->opacity.set_value(template_opacity);
        }
    }
    if (qel_clip* shown = clip.get(); affect_clip && shown && shown != preload) {
        preload->copy_settings_from(*shown);
    }
}

// A history entry holds shift and scale only. Returning to one leaves opacity, rotation, modes and
// position fields as they are.
layerstate qel_layer::get_state()
{
    return layerstate{static_cast<float>(translation_x.value), static_cast<float>(translation_y.value),
                      static_cast<float>(scale.value)};
}

void qel_layer::set_state(layerstate state)
{
    scale.set_value(state.scale);
    translation_x.set_value(state.translation_x);
    translation_y.set_value(state.translation_y);
    update_handles(true, true);
}

void qel_layer::on_press()
{
    // Records the state before the first change, so there is something to return to; after that,
    // each release adds its result.
    if (history_empty()) {
        push_state(this);
    }
}

void qel_layer::on_release()
{
    push_state(this);
}

// Clip, track and chain setting are not copied. The target's handles are refreshed only after all
// values are in, and its new shift and scale then enter its own history.
void qel_layer::copy_settings_to(qel_layer& target)
{
    target.rotation.set_value(static_cast<float>(rotation.value));
    target.translation_y.set_value(static_cast<float>(translation_y.value));
    target.translation_x.set_value(static_cast<float>(translation_x.value));
    target.opacity.set_value(static_cast<float>(opacity.value));
    target.scale.set_value(static_cast<float>(scale.value));
    target.scale_xy.set_value(static_cast<float>(scale_xy.value));
    target.mode_choice.select(mode_choice.selected);
    target.scale_mode_choice.select(scale_mode_choice.selected);
    target.repeat_mode_choice.select(repeat_mode_choice.selected);
    for (size_t i = 0; i < position_fields.size(); ++i) {
        target.position_fields[i]->set_int(position_fields[i]->get_int());
        target.position_fields[i]->update();
    }
    target.update_handles(true, true);
    target.push_state(&target);
}

void qel_layer::collect_values(std::map<std::string, float>& values, const std::string& prefix)
{
    values[prefix + "opacity"] = opacity.get_value();
    values[prefix + "scale"] = scale.get_value();
    values[prefix + "scalexy"] = scale_xy.get_value();
    values[prefix + "translationx"] = translation_x.get_value();
    values[prefix + "translationy"] = translation_y.get_value();
    values[prefix + "rotation"] = rotation.get_value();
    values[prefix + "reset"] = reset_button.get_value();
    // The clip adds its values to the same map under a longer prefix: with "a/" the layer writes
    // "a/opacity" and the clip receives "a/clip/".
    if (qel_clip* shown = clip.get()) {
        shown->capture_values(values, prefix + "clip/");
    }
}

void qel_layer::activate()
{
    if (qel_clip* shown = clip.get()) {
        shown->reset_placement();
    }
    bool feedback = false;
    {
        singleton_ref<qel_config> config;
        feedback = config->get_bool("/io/midi/", "send_to_motorfader", false);
    }
    qel_midi_feedback* send = midi_feedback_seam.get();
    if (!feedback || !send) {
        return;
    }
    // Sends the current slider positions so that motor faders match this layer. The layer's
    // one-digit number in the path gives way to "active", so the same faders serve whichever layer
    // was activated last.
    for (qel_slider_ext* slider : transform_sliders) {
        const std::string receiver = active_address(build_widget_path(slider));
        send->send_midi_feedback(receiver, slider->get_value());
    }
}

void qel_layer::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (!clip.get()) {
        return;
    }
    switch (event.code) {
    case qel_code_press:
        // A drag is measured from this point and these shifts, not from the previous event, so
        // rounding does not add up while the pointer moves.
        press_x = static_cast<float>(event.x);
        press_y = static_cast<float>(event.y);
        press_translation_x = static_cast<float>(translation_x.value);
        press_translation_y = static_cast<float>(translation_y.value);
        break;
    case qel_code_drag: {
        const float pw = screen_rect.x2 - screen_rect.x1;
        const float ph = screen_rect.y2 - screen_rect.y1;
        if (pw > 0.0f && ph > 0.0f) {
            // Halved because the shift slider's full travel covers two panel widths. Dragging 50
            // to the right on a panel 200 wide lowers the slider by 50 / 200 / 2 = 0.125, which
            // moves the centre in update_handles() by 0.25 of the width, exactly the distance
            // dragged.
            translation_x.set_value(press_translation_x - (static_cast<float>(event.x) - press_x) / pw / 2.0f);
            translation_y.set_value(press_translation_y - (static_cast<float>(event.y) - press_y) / ph / 2.0f);
            update_handles(true, true);
        }
        break;
    }
    case qel_code_release: {
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        qel_widget* under = registry ? registry->hovered.get() : nullptr;
        // Dropping the layer on the lower left panel removes it at once, without the fade the
        // delete button uses.
        if (under && under != this && under->type_id() == lower_left_panel_type) {
            leave_track();
        }
        break;
    }
    case qel_code_double_click:
        reset();
        break;
    default:
        break;
    }
}

void qel_layer::on_command(float index_value, float value, float parameter, float code_value)
{
    if (!clip.get()) {
        return;
    }
    const int index = static_cast<int>(index_value);
    const int code = static_cast<int>(code_value);
    switch (index) {
    case reset_index:
        if (code == qel_code_release) {
            reset();
        }
        break;
    case handle_right_index:
    case handle_left_index:
        if (code == qel_code_drag || code == qel_code_release) {
            const float w = width();
            const float tx = 2.0f * static_cast<float>(translation_x.value) - 1.0f;
            const float c = (0.5f - tx) * w;
            const float handle = index == handle_right_index ? handle_right.x : handle_left.x;
            if (w > 0.0f) {
                // The inverse of update_handles(). With a width of 4 and no shift the centre is at
                // 2; a handle dragged to 3 gives 0.2 * 1 / 2 = 0.1, for which update_handles()
                // computes 1 and 3. The other handle thus follows symmetrically. The width test
                // avoids dividing by zero.
                scale.set_value(0.2f * std::fabs(handle - c) / (w / 2.0f));
            }
            update_handles(true, true);
        }
        break;
    case mode_index:
        if (code == qel_code_release) {
            mark_track_changed();
        }
        break;
    case delete_index:
        if (code == qel_code_release) {
            fade_out_and_remove();
        }
        break;
    case fade_out_done:
        leave_track();
        // Leaves the method here, because the layer has just been taken off its track and must not
        // be entered in the chain again below.
        return;
    default:
        break;
    }
    // Reached after the other commands, including chain_index, which has no case of its own. The
    // track is given the toggle's current position each time, with anything above 0.5 counting as
    // chained.
    if (qel_track* owner = track.get()) {
        owner->set_chained(chain_choice.get_value() > 0.5f, qel_ptr<qel_layer>(this));
    }
}

bool qel_layer::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    auto argument = message.ArgumentsBegin();
    // A non-empty text stands for the first argument, so the command is then looked for in the
    // second.
    if (!text.empty() && argument != message.ArgumentsEnd()) {
        ++argument;
    }
    if (message.ArgumentCount() == 0) {
        qel_widget::set_value(0.0f);
        return true;
    }
    if (argument == message.ArgumentsEnd() || !argument->IsString()) {
        return qel_widget::receive_remote_value(message, text);
    }
    const std::string command = argument->AsStringUnchecked();
    if (command == "preview") {
        // Without media the reply reports the full texture, 1.0 in both directions.
        double u = 1.0;
        double v = 1.0;
        qel_clip* shown = clip.get();
        if (shown && shown->get_media()) {
            u = shown->get_media()->u_extent;
            v = shown->get_media()->v_extent;
        }
        send_preview_reply(message, text, u, v);
        return true;
    }
    if (command != "load") {
        return false;
    }
    mark_track_changed();
    const qel_ptr<qel_layer> self(this);
    if (qel_clip* old = clip.get()) {
        clip.release();
        old->set_on_layer(false, self);
    }
    // Loading puts only the repeat mode back to its configured default; sliders, scale mode and
    // position fields keep their settings for the new clip.
    repeat_mode_choice.select(config_int("/windows/misc/", "repeatmode", 0));
    ++argument;
    qel_clip_pool* pool = clip_pool_seam.get();
    if (argument != message.ArgumentsEnd() && pool) {
        if (argument->IsFloat() || argument->IsInt32()) {
            const int n = argument->IsFloat() ? static_cast<int>(argument->AsFloatUnchecked()) : argument->AsInt32Unchecked();
            // Senders count preloads from one and the pool from zero, so "load" with 1, or 1.0,
            // asks for preload 0. The layer gets a clone and the preload stays where it is. If
            // there is none, the layer remains empty.
            qel_ptr<qel_clip> preload = pool->get_preload_clip(n - 1);
            if (preload.get()) {
                clip = pool->clone_clip(preload);
            }
        } else if (argument->IsString()) {
            qel_mediamanager* media = qel_mediamanager::instance();
            // A string argument is opened as media and wrapped in a new clip; without a media
            // manager the clip is created from a null pointer.
            clip = pool->create_clip(media ? media->open_media(argument->AsStringUnchecked()) : nullptr);
        }
    }
    if (qel_clip* loaded = clip.get()) {
        loaded->set_on_layer(true, self);
    }
    return true;
}

void qel_layer::render_preview()
{
    if (!setup_texture_matrix()) {
        return;
    }
    // The clip can be used unchecked here, since setup_texture_matrix() succeeds only with a clip,
    // its media and a valid texture.
    update_preview(clip->output_texture);
}

void qel_layer::draw()
{
    qel_clip* shown = clip.get();
    if (!shown) {
        return;
    }
    // Catches mode changes that bypass on_command(), such as those made by copy_settings_to(), so
    // the track is still marked.
    if (mode_choice.selected != last_mode_index) {
        last_mode_index = mode_choice.selected;
        mark_track_changed();
    }
    // Fitted to the host: the panel stands as a column of the preview box and n rows of controls
    // drawn at a quarter of the panel's scale (a row 1.25 of their units), and that column fills
    // the layer manager panel's height, or part of the editor for a preload.
    const float n = static_cast<float>(transform_sliders.size() + 2);
    float host = 0.65f * 17.0f;
    if (!clip_is_preload) {
        qel_layermanager* panel = qel_layermanager::instance();
        host = panel ? panel->height() : height();
    }
    // Six sliders and two more rows make n = 8. At a width of 4 the column is 8 * 0.3125 + 4 + 0.5
    // = 7 units, so a preload with host = 11.05 is drawn at a scale of about 1.58.
    const float k = host / (n * 0.3125f + width() + 0.5f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glScalef(k, k, 1.0f);
    // The host places the panel by its upper left corner.
    glTranslatef(-x1, -y2, 0.0f);

    // The preview, through the layer transform, in white (black without a picture) at the
    // layer's opacity; the GL defaults come back afterwards.
    push_all_attribs();
    // The call comes first in the condition because it also binds the texture and loads its matrix
    // for the preview drawn below. The pool's black texture counts as no picture.
    const bool has_picture = setup_texture_matrix() && shown->output_texture != pool_black_texture();
    glColor4f(has_picture ? 1.0f : 0.0f, has_picture ? 1.0f : 0.0f, has_picture ? 1.0f : 0.0f, opacity.get_value());
    double u = 1.0;
    double v = 1.0;
    get_render_maxuv(u, v);
    draw_render_preview(x1, y1, x2, y2, shown->output_texture, 0.0, u, v);
    reset_gl_defaults();
    // The box behind the picture, black where the picture leaves it free.
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 1.0));
    qel_widget::draw();

    glTranslatef(0.0f, 0.0f, 0.01f);
    // Only a layer on a track can be deleted from here. The button stands just outside the right
    // edge, its top level with the top of the panel.
    if (track.get()) {
        glPushMatrix();
        glTranslatef(x2 + 0.1f, y2 - 0.25f, 0.0f);
        draw_widget_face(delete_button);
        glPopMatrix();
    }
    handle_left.draw_handle(12.0f, 12.0f);
    handle_right.draw_handle(12.0f, 12.0f);

    // Below the preview at a quarter of the scale: the column of transform sliders with the
    // position fields beside it, then the Reset button, the Chain toggle and the repeat and scale
    // modes in one row, and the blend mode in the last.
    constexpr float row = 1.25f;
    glPushMatrix();
    glTranslatef(x1, y1 - 0.25f, 0.02f);
    glScalef(0.25f, 0.25f, 1.0f);
    // Saved so the position fields can start again at the top after the slider column has moved
    // the origin down.
    glPushMatrix();
    for (qel_slider_ext* slider : transform_sliders) {
        glTranslatef(0.0f, -row, 0.0f);
        draw_widget_face(*slider);
    }
    glPopMatrix();
    glPushMatrix();
    // All sliders have the same width, so the first one gives the left edge of the second column,
    // half a unit further on.
    glTranslatef(transform_sliders.front()->width() + 0.5f, 0.0f, 0.0f);
    for (qel_intcontrol* field : position_fields) {
        glTranslatef(0.0f, -row, 0.0f);
        draw_widget_face(*field);
    }
    glPopMatrix();
    // Six slider rows and one more: 1.25 * 7 = 8.75 units down from the top of the columns.
    glTranslatef(0.0f, -row * static_cast<float>(transform_sliders.size() + 1), 0.0f);
    draw_widget_face(reset_button);
    glTranslatef(reset_button.width() + 0.3f, 0.0f, 0.0f);
    draw_widget_face(chain_choice);
    glTranslatef(chain_choice.width() + 0.3f, 0.0f, 0.0f);
    draw_widget_face(repeat_mode_choice);
    glTranslatef(repeat_mode_choice.width() + 0.3f, 0.0f, 0.0f);
    draw_widget_face(scale_mode_choice);
    // Goes back by the three widths and three gaps of 0.3 stepped over in this row, then one row
    // down. The scale choice does not count, as the origin never moved past it.
    glTranslatef(-(reset_button.width() + chain_choice.width() + repeat_mode_choice.width() + 0.9f), -row, 0.0f);
    draw_widget_face(mode_choice);
    glPopMatrix();
    glPopMatrix();
}
