/*
 * Mixes the layers in a track's slots into one texture and handles the track's controls. Slot
 * changes go through mark_changed; compile then builds one GLSL program from the blend templates
 * of the occupied slots. mixing_pass binds each layer's picture to the texture unit with its slot
 * number and draws a single quad, or skips the drawing when a fingerprint of all inputs is
 * unchanged. remove_layer parks layers in a retired list that tick empties one by one, while
 * another list holds layers built ahead. The controls report to on_command, told apart by their
 * listener index.
 */
#include "compositing/qel_track.h"

#include "compositing/mode_files.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_render.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/shader_check.h"
#include "compositing/viewport_keeper.h"
#include "media/qel_texturepool.h"
#include "shell/framebuffer_object.h"
#include "shell/frame_values.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/qel_fingerprint.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "shell/xml_numbers.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widgetregistry.h"

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

const char* const mixing_program_name = "qel_track::compile";

qel_trackmanager* manager()
{
    return qel_trackmanager::instance();
}

// Layer sliders reach their track's chaining through the toolkit's seam.
}  // namespace

qel_track::qel_track() : slots(slot_count)
{
    set_label(std::string(wxGetTranslation("track: click to activate, drag to fade").utf8_str()));
    set_box(0.0f, 0.0f, 1.0f, 1.0f);
    const qel_ptr<qel_widget> self(this);
    if (qel_trackmanager* tracks = manager()) {
        for (const std::string& name : tracks->get_wipemode_names()) {
            wipemode_names.Add(wxString::FromUTF8(name));
        }
    }
    // Without any mode names the box gets no listener and is not added as a child. The list shows
    // at least 4 rows: 2 names still give 4, while 9 names give 9.
    if (!wipemode_names.IsEmpty()) {
        mode.set_elements(&wipemode_names);
        mode.set_visible_rows(std::max(static_cast<int>(wipemode_names.GetCount()), 4));
        mode.set_listener(self, mode_index);
        add_named_child("Mode", qel_ptr<qel_widget>(&mode));
    }
    // set_box has to come before this, as the fader takes its size from the track's: 0.05 of the
    // width and 0.9 of the height.
    fader.set_x2(0.05f * width());
    fader.set_y2(0.9f * height());
    fader.set_value(1.0f);
    fader.set_listener(self, fader_index);
    add_named_child("Fader", qel_ptr<qel_widget>(&fader));
    crossfade.set_listener(self, crossfade_index);
    add_named_child("Crossfade", qel_ptr<qel_widget>(&crossfade));
    set_value(1.0f);
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
}

qel_track::~qel_track()
{
    // clear moves the layers from the slots to retired_layers, so the draining call has to follow
    // it; the other way round they would stay undeleted. The GL calls here and in clear need a
    // current context.
    clear();
    for (qel_ptr<qel_layer>& layer : ready_layers) {
        delete_layer_object(layer);
    }
    ready_layers.clear();
    maintain_layer_pool(true);
    framebuffer.reset();
    release_texture(mixed_texture);
}

void qel_track::delete_layer_object(qel_ptr<qel_layer>& layer)
{
    // The raw pointer is taken before release empties the reference. The chain entry goes before
    // the delete, so that apply_to_chained_layers cannot meet a dead layer.
    qel_layer* doomed = layer.get();
    layer.release();
    chained_layers.erase(doomed);
    delete doomed;
}

void qel_track::mark_changed()
{
    // With no strong reference left no new qel_ptr to this object is made; the flag alone is set.
    // The destructor comes through here too, by way of clear and remove_layer.
    if (qel_trackmanager* tracks = manager(); tracks && get_strong_count() > 0) {
        tracks->mark_track_changed(qel_ptr<qel_track>(this));
    } else {
        recompile = true;
    }
}

// Layer slots.

qel_ptr<qel_layer> qel_track::get_layer(int slot) const
{
    // Out-of-range numbers give an empty pointer, so callers test the result instead of the
    // number.
    if (slot < 0 || slot >= slot_count) {
        return qel_ptr<qel_layer>();
    }
    return slots[static_cast<size_t>(slot)];
}

qel_ptr<qel_layer> qel_track::get_active_layer() const
{
    return get_layer(active_slot);
}

void qel_track::draw_active_layer()
{
    if (qel_layer* layer = get_active_layer().get()) {
        layer->draw();
    }
}

int qel_track::index_of_layer(const qel_ptr<qel_layer>& layer) const
{
    // A null pointer is turned away first; in the loop it would match the first empty slot.
    const qel_layer* wanted = layer.get();
    if (!wanted) {
        return no_slot;
    }
    for (int i = 0; i < slot_count; ++i) {
        if (slots[static_cast<size_t>(i)].get() == wanted) {
            return i;
        }
    }
    return no_slot;
}

void qel_track::set_active_slot(int slot)
{
    // Choosing an empty or invalid slot clears the selection instead of keeping the old one.
    qel_layer* layer = get_layer(slot).get();
    if (!layer) {
        active_slot = no_slot;
        return;
    }
    active_slot = slot;
    layer->activate();
    layer->touch_clip();
}

qel_ptr<qel_layer> qel_track::take_pooled_layer()
{
    // Falls back to building a layer on the spot, so the caller gets one even when the pool has
    // run dry.
    if (ready_layers.empty()) {
        return qel_ptr<qel_layer>(new qel_layer);
    }
    qel_ptr<qel_layer> layer = ready_layers.back();
    ready_layers.pop_back();
    return layer;
}

void qel_track::maintain_layer_pool(bool drain)
{
    // Draining deletes all retired layers at once and is meant for the destructor. An ordinary
    // call deletes at most one and builds at most one, which spreads the cost over many ticks.
    if (drain) {
        while (!retired_layers.empty()) {
            delete_layer_object(retired_layers.back());
            retired_layers.pop_back();
        }
        return;
    }
    if (!retired_layers.empty()) {
        delete_layer_object(retired_layers.back());
        retired_layers.pop_back();
    }
    int pool_size = 10;
    {
        singleton_ref<qel_config> config;
        pool_size = config->get_int("/performance/layer/", "layer_pool_size", 10);
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    // True also when the pointer merely rests on a widget, so no layer is built while the user may
    // be about to act.
    const bool dragging = registry && (registry->captured.get() || registry->hovered.get());
    // One layer at most on every 25th drawn frame: with one tick per frame, an empty pool of 10
    // fills in about 250 frames.
    if (static_cast<int>(ready_layers.size()) < pool_size && drawn_frame_count.load() % 25 == 0 && !dragging) {
        ready_layers.emplace_back(new qel_layer);
    }
}

qel_ptr<qel_layer> qel_track::add_clip_as_layer(int slot, const qel_ptr<qel_clip>& clip)
{
    // no_slot means the first empty slot, and a full track gives back an empty pointer. An
    // explicit number is clamped, so one past the end lands in the last slot, and a layer already
    // there is deleted.
    int target = slot;
    if (slot == no_slot) {
        target = -1;
        for (int i = 0; i < slot_count; ++i) {
            if (!slots[static_cast<size_t>(i)].get()) {
                target = i;
                break;
            }
        }
        if (target < 0) {
            return qel_ptr<qel_layer>();
        }
    } else {
        target = std::clamp(slot, 0, slot_count - 1);
        if (slots[static_cast<size_t>(target)].get()) {
            delete_slot(target);
        }
    }
    qel_ptr<qel_layer> layer = take_pooled_layer();
    // The layer gets its slot, track and clip before set_active_slot, which looks it up by slot,
    // activates it and touches its clip.
    slots[static_cast<size_t>(target)] = layer;
    layer->set_track(qel_ptr<qel_track>(this));
    layer->set_clip(clip);
    layer->slot_index = target;
    mark_changed();
    set_active_slot(target);
    return layer;
}

bool qel_track::delete_slot(int slot)
{
    // Deletes the layer at once, unlike remove_layer. An empty slot in range also counts as
    // success and still marks the track changed.
    if (slot < 0 || slot >= slot_count) {
        return false;
    }
    qel_ptr<qel_layer>& layer = slots[static_cast<size_t>(slot)];
    if (layer.get()) {
        delete_layer_object(layer);
    }
    layer.release();
    if (active_slot == slot) {
        active_slot = no_slot;
    }
    mark_changed();
    return true;
}

bool qel_track::delete_layer(const qel_ptr<qel_layer>& layer)
{
    // A layer that is not in this track gives no_slot from the search, which is passed on as the
    // slot number.
    return delete_slot(index_of_layer(layer));
}

bool qel_track::remove_layer(const qel_ptr<qel_layer>& layer)
{
    const int slot = index_of_layer(layer);
    if (slot == no_slot) {
        return false;
    }
    // The copy has to be made before the slot is released: clear passes the slot's own pointer by
    // reference, so layer is empty after the next line.
    retired_layers.push_back(layer);
    slots[static_cast<size_t>(slot)].release();
    set_active_slot(slot);
    mark_changed();
    return true;
}

void qel_track::swap_slots(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= slot_count || b >= slot_count) {
        return;
    }
    // One of the two may be empty, which simply moves a layer. Each layer's slot_index is then
    // rewritten, and the track is marked changed because the program's templates are tied to slot
    // numbers.
    std::swap(slots[static_cast<size_t>(a)], slots[static_cast<size_t>(b)]);
    for (int i = 0; i < slot_count; ++i) {
        if (qel_layer* layer = slots[static_cast<size_t>(i)].get()) {
            layer->slot_index = i;
        }
    }
    mark_changed();
}

void qel_track::clear()
{
    // The layers are only retired here; deleting them is left to maintain_layer_pool.
    for (int i = 0; i < slot_count; ++i) {
        if (slots[static_cast<size_t>(i)].get()) {
            remove_layer(slots[static_cast<size_t>(i)]);
        }
    }
    active_slot = no_slot;
    if (program != 0) {
        glDeleteProgram(program);
    }
    if (fragment_shader != 0) {
        glDeleteShader(fragment_shader);
    }
    if (vertex_shader != 0) {
        glDeleteShader(vertex_shader);
    }
    // Zero marks the names as gone, so neither compile nor a second clear deletes them again.
    program = 0;
    fragment_shader = 0;
    vertex_shader = 0;
}

void qel_track::set_chained(bool on, const qel_ptr<qel_layer>& layer)
{
    qel_layer* member = layer.get();
    if (!member) {
        return;
    }
    if (on) {
        // Keyed by the raw pointer, so adding a layer twice keeps a single entry.
        chained_layers[member] = layer;
    } else {
        chained_layers.erase(member);
    }
}

bool qel_track::is_chained(const qel_layer* layer) const
{
    auto found = chained_layers.find(layer);
    // The stored reference is compared as well, so an entry whose pointer has become empty does
    // not count.
    return found != chained_layers.end() && found->second.get() == layer;
}

void qel_track::apply_to_chained_layers(qel_layerslider* slider, qel_widget* layer)
{
    auto* changed = dynamic_cast<qel_layer*>(layer);
    // A layer outside the chain changes nothing in the others; null arguments end here too, since
    // the cast of a null pointer is null.
    if (!slider || !changed || !is_chained(changed)) {
        return;
    }
    const int kind = slider->listener_index;
    // The changed layer is left out because its slider already holds the new value. Layers without
    // a slider of this kind stay as they are.
    for (auto& entry : chained_layers) {
        qel_layer* other = entry.second.get();
        if (!other || other == changed) {
            continue;
        }
        // The slider of the same kind: the same listener index among the transform sliders.
        for (qel_slider_ext* same : other->transform_sliders) {
            if (same->listener_index == kind) {
                same->set_value(static_cast<float>(slider->value));
            }
        }
    }
}

// Rendering.

std::vector<std::pair<int, std::string>> qel_track::slot_templates() const
{
    // The slot number travels with each template because empty slots are left out: layers in slots
    // 0 and 2 give entries 0 and 2, which fit the units and the uniforms L0 and L2 used in
    // mixing_pass.
    std::vector<std::pair<int, std::string>> templates;
    qel_trackmanager* tracks = manager();
    for (int i = 0; i < slot_count; ++i) {
        qel_layer* layer = slots[static_cast<size_t>(i)].get();
        if (!layer) {
            continue;
        }
        // A negative mode becomes 0 before the cast, which would turn -1 into a huge unsigned
        // number.
        const int blend = std::max(layer->get_blend_mode(), 0);
        templates.emplace_back(i, tracks ? tracks->get_layer_mode_template(static_cast<unsigned>(blend))
                                         : std::string(builtin_normal_template));
    }
    return templates;
}

GLuint qel_track::build_program(const std::string& fragment, GLuint& fragment_object, GLuint& vertex_object)
{
    // On success the caller owns the program and both shaders. On failure all three are deleted
    // here and both shader names are set to 0, so nothing is left to free.
    const GLuint built = glCreateProgram();
    vertex_object = glCreateShader(GL_VERTEX_SHADER);
    fragment_object = glCreateShader(GL_FRAGMENT_SHADER);
    const std::string vertex = mixing_vertex_source();
    const char* fragment_text = fragment.c_str();
    const char* vertex_text = vertex.c_str();
    glShaderSource(fragment_object, 1, &fragment_text, nullptr);
    glCompileShader(fragment_object);
    glShaderSource(vertex_object, 1, &vertex_text, nullptr);
    glCompileShader(vertex_object);
    glAttachShader(built, vertex_object);
    glAttachShader(built, fragment_object);
    glLinkProgram(built);
    const std::string failure = shader_program_failure(built, fragment_object, mixing_program_name);
    if (failure.empty()) {
        return built;
    }
    // Each slot change can bring the same broken source back, so it is reported once and then
    // stays quiet until a different source fails.
    if (fragment != failed_source) {
        failed_source = fragment;
        report_error(wxString::FromUTF8(failure));
    }
    glDeleteProgram(built);
    glDeleteShader(fragment_object);
    glDeleteShader(vertex_object);
    fragment_object = 0;
    vertex_object = 0;
    return 0;
}

void qel_track::compile()
{
    // Cleared before building, so a source that fails is not built again on every frame. Zeroing
    // mixed_inputs makes the next pass draw, even if the new program happens to get the old one's
    // number.
    recompile = false;
    mixed_inputs = 0;
    const std::vector<std::pair<int, std::string>> templates = slot_templates();
    const std::string fragment = mixing_fragment_source(templates);
    fragment_source = fragment;
    GLuint new_fragment = 0;
    GLuint new_vertex = 0;
    GLuint built = build_program(fragment, new_fragment, new_vertex);
    if (built == 0 && program != 0) {
        // The last program that linked goes on mixing.
        return;
    }
    // No earlier program exists to go on with, so every occupied slot is mixed with the built-in
    // template under its own slot number. If that fails as well, program stays 0.
    if (built == 0) {
        std::vector<std::pair<int, std::string>> normal = templates;
        for (auto& entry : normal) {
            entry.second = builtin_normal_template;
        }
        built = build_program(mixing_fragment_source(normal), new_fragment, new_vertex);
    }
    // The old objects are deleted only now, when their replacements have been built.
    if (program != 0) {
        glDeleteProgram(program);
    }
    if (fragment_shader != 0) {
        glDeleteShader(fragment_shader);
    }
    if (vertex_shader != 0) {
        glDeleteShader(vertex_shader);
    }
    program = built;
    fragment_shader = new_fragment;
    vertex_shader = new_vertex;
}

void qel_track::mixing_pass()
{
    if (recompile) {
        compile();
    }
    // The target first: making a new pool texture binds it on the active unit. The target is kept
    // from frame to frame, so that a pass with nothing new to draw can leave it as it is.
    int w = 1;
    int h = 1;
    get_render_size(w, h);
    // glIsTexture catches a name that was deleted elsewhere, in which case a new target is fetched
    // although the size is unchanged.
    if (mixed_texture == 0 || w != mixed_width || h != mixed_height || !glIsTexture(mixed_texture)) {
        release_texture(mixed_texture);
        mixed_texture = get_texture(w, h, texture_kind_long_lived, texture_type_plain, GL_RGBA8);
        mixed_width = w;
        mixed_height = h;
        // The new target does not hold the mix yet. Without this reset, a pool texture with the
        // old name could match the old fingerprint and be shown undrawn.
        mixed_inputs = 0;
    }
    double u = 1.0;
    double v = 1.0;
    get_output_maxuv(u, v);
    qel_fingerprint inputs;
    // Whatever affects the mixed picture has to be added to this fingerprint; a value left out
    // could change without the target being redrawn.
    inputs.add(uint64_t{mixed_texture}).add(uint64_t{program}).add(u).add(v);
    // A due refresh forces a draw even when no input has changed.
    bool settled = !kept_picture_refresh_due();
    const viewport_keeper viewport;
    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
    gl_buffer_state state;
    // From here on GL state is changed, so both ways out of this function pop it, reset the
    // texture units and drop the program.
    push_gl_state(state);
    glUseProgram(program);
    for (int i = 0; i < slot_count; ++i) {
        qel_layer* layer = slots[static_cast<size_t>(i)].get();
        if (!layer) {
            continue;
        }
        const std::string n = std::to_string(i);
        // Slot, unit and uniform names share one number: slot 2 uses GL_TEXTURE2, L2 and
        // opacityL2. Empty slots are skipped, so the units used need not be consecutive.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glEnable(GL_TEXTURE_2D);
        // The location is -1 when the linked program does not use the sampler, for example because
        // its template ignores it.
        const GLint sampler = glGetUniformLocation(program, ("L" + n).c_str());
        if (sampler != -1) {
            glUniform1i(sampler, i);
        }
        // A layer without a picture mixes as black at opacity 0, never with whatever the unit held.
        inputs.add(uint64_t(i)).add(uint64_t(layer->get_blend_mode()));
        // The layer gets the fingerprint as well, so that its own transform and picture can count
        // as inputs.
        const bool shown = layer->setup_texture_matrix(&inputs);
        if (!shown) {
            glBindTexture(GL_TEXTURE_2D, pool_black_texture());
            // The texture matrix belongs to the active unit and would otherwise keep the transform
            // of an earlier picture. The matrix mode then goes back to modelview.
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        } else if (qel_clip* clip = layer->get_clip().get(); clip && !clip->picture_settled()) {
            // A picture that is still changing can keep the same fingerprint, so a match alone is
            // not enough to skip the drawing.
            settled = false;
        }
        const GLint opacity = glGetUniformLocation(program, ("opacityL" + n).c_str());
        const float shown_opacity = shown ? layer->get_opacity() : 0.0f;
        // A layer that loses or regains its picture changes this value unless its opacity is 0.
        inputs.add(shown_opacity);
        if (opacity != -1) {
            glUniform1f(opacity, shown_opacity);
        }
    }
    if (settled && inputs.value() == mixed_inputs) {
        // The same pictures, settled, through the same program and transforms: the target shows
        // what this pass would draw.
        pop_gl_state(state);
        reset_texture_units();
        glUseProgram(0);
        return;
    }
    // Stored only when the pass goes on to draw. mix_generation therefore counts real redraws, not
    // calls.
    mixed_inputs = inputs.value();
    ++mix_generation;
    if (!framebuffer) {
        framebuffer = std::make_unique<FramebufferObject>();
    }
    framebuffer->bind();
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, mixed_texture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // The blending between layers happens in the fragment program, so the result is written as it
    // is. A scissor box left on by the caller would also cut the clear.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(0.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // One quad covers the whole target and carries texture coordinates for all slots, so every
    // layer is read in a single draw.
    draw_multitexture_quad(slot_count, u, v, -1.0, 1.0);
    // Goes back to the framebuffer that was bound before rather than to 0, since the caller may be
    // drawing off screen itself.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_framebuffer));
    pop_gl_state(state);
    reset_texture_units();
    glUseProgram(0);
}

void qel_track::render_preview()
{
    // The mix comes first, so the preview is taken from the current picture and from the target
    // texture this call may have replaced.
    mixing_pass();
    update_preview(mixed_texture);
}

// Controls and remote control.

void qel_track::set_value(float x)
{
    // Fader and track hold the same level, so both are set here, whether the change comes from a
    // drag, a document or remote control.
    fader.set_value(x);
    qel_widget::set_value(x);
    // The track's value is updated before this, so get_value passes on the new level. The strong
    // count is tested because a qel_ptr to this track is made.
    if (crossfade.get_value() > 0.5f) {
        if (qel_trackmanager* tracks = manager(); tracks && get_strong_count() > 0) {
            tracks->apply_crossfade(get_value(), qel_ptr<qel_track>(this));
        }
    }
}

void qel_track::set_crossfade_silently(bool on)
{
    // The listener is taken off during the change; otherwise the new value could come back through
    // on_command and toggle the crossfade again. It has to be put back with the same index.
    crossfade.set_listener(qel_ptr<qel_widget>(), no_listener_index);
    crossfade.set_value(on ? 1.0f : 0.0f);
    crossfade.set_listener(qel_ptr<qel_widget>(this), crossfade_index);
}

void qel_track::on_command(float index_value, float value, float parameter, float code_value)
{
    const int index = static_cast<int>(index_value);
    const int code = static_cast<int>(code_value);
    qel_trackmanager* tracks = manager();
    // Without a manager only dragging the fader works, since the other commands are carried out by
    // the manager.
    if (!tracks) {
        if (index == fader_index && code == qel_code_drag) {
            set_value(fader.value);
        }
        return;
    }
    const qel_ptr<qel_track> self(this);
    // Buttons, mode box and toggle act on release, while the fader acts during the drag, so the
    // level follows the pointer.
    if (code == qel_code_release) {
        switch (index) {
        case move_later_index:
            tracks->move_track(true, self);
            break;
        case move_earlier_index:
            tracks->move_track(false, self);
            break;
        case mode_index:
            // A new mode concerns the output's program as well as this track, so both are told.
            if (qel_render* render = qel_render::instance()) {
                render->request_recompile();
            }
            tracks->mark_track_changed(self);
            break;
        case crossfade_index:
            tracks->toggle_crossfade_track(self);
            break;
        default:
            break;
        }
    } else if (index == fader_index && code == qel_code_drag) {
        set_value(static_cast<float>(fader.value));
    }
}

void qel_track::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    qel_trackmanager* tracks = manager();
    // A press anywhere on the track makes it the active one, before any drag or release.
    if (event.code == qel_code_press && tracks) {
        tracks->set_active_track(this);
    } else if (event.code == qel_code_release) {
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        // A release counts as a drop when the pointer is over another widget and that widget is an
        // io map facet. The mapping then joins that facet with this track.
        qel_widget* under = registry ? registry->hovered.get() : nullptr;
        qel_io_mapping_drop* map = io_mapping_drop_seam.get();
        if (under && under != this && under->type_id() == io_map_facet_type && map) {
            map->create_mapping_from_drop(registry->hovered, qel_ptr<qel_widget>(this));
        }
    }
}

bool qel_track::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    // A message without arguments sets the level to 0 instead of being refused.
    if (message.ArgumentCount() == 0) {
        set_value(0.0f);
        return true;
    }
    auto argument = message.ArgumentsBegin();
    // When text is not empty the first argument is passed over, so for "name", 0.5 the value
    // looked at is 0.5. A message with nothing after the text is refused below.
    if (!text.empty()) {
        ++argument;
    }
    if (argument == message.ArgumentsEnd()) {
        return false;
    }
    // Numbers go to the base class with the whole message, which does its own reading of the
    // arguments.
    if (argument->IsFloat() || argument->IsInt32()) {
        return qel_widget::receive_remote_value(message, text);
    }
    if (argument->IsString() && std::string(argument->AsStringUnchecked()) == "preview") {
        double u = 1.0;
        double v = 1.0;
        get_render_maxuv(u, v);
        send_preview_reply(message, text, u, v);
        return true;
    }
    return false;
}

void qel_track::collect_values(std::map<std::string, float>& values, const std::string& prefix)
{
    values[prefix] = get_value();
    for (int i = 0; i < slot_count; ++i) {
        if (qel_layer* layer = slots[static_cast<size_t>(i)].get()) {
            // Layers are counted from 1 in these keys: slot 0 writes under prefix + "layer/1/".
            // Empty slots leave a gap, so the other numbers do not shift.
            layer->collect_values(values, prefix + "layer/" + std::to_string(i + 1) + "/");
        }
    }
}

// Documents.

void qel_track::save_xml(TiXmlElement* parent)
{
    // InsertEndChild stores a copy, so each element has to be complete before it is inserted;
    // later changes to the local one would be lost. Mode and crossfade get a wrapper each, from
    // which load_xml takes the first child.
    TiXmlElement element("Track");
    TiXmlElement modes("Layermodes");
    mode.save_xml(&modes);
    element.InsertEndChild(modes);
    TiXmlElement toggle("Crossfade");
    crossfade.save_xml(&toggle);
    element.InsertEndChild(toggle);
    xml_set_double_attribute(&element, "Value", get_value());
    qel_widget::save_xml(&element);
    parent->InsertEndChild(element);
}

void qel_track::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        return;
    }
    // A missing wrapper or an empty one leaves the control at its present value.
    if (const TiXmlElement* modes = element->FirstChildElement("Layermodes")) {
        if (const TiXmlElement* first = modes->FirstChildElement()) {
            mode.load_xml(first, base);
        }
    }
    if (const TiXmlElement* toggle = element->FirstChildElement("Crossfade")) {
        if (const TiXmlElement* first = toggle->FirstChildElement()) {
            crossfade.load_xml(first, base);
        }
    }
    double level = 0.0;
    // The level comes after the toggle because set_value looks at the toggle to decide about the
    // crossfade. While the program is starting up the stored level is ignored.
    if (!starting_up.load() && xml_double_attribute(element, "Value", &level)) {
        set_value(static_cast<float>(level));
    }
}

// Drawing.

void qel_track::tick()
{
    // This call is what deletes retired layers and refills the pool during normal running.
    maintain_layer_pool(false);
    qel_widget::tick();
}

void qel_track::draw()
{
    qel_trackmanager* tracks = manager();
    const bool active = tracks && tracks->is_active_track(this);
    glcolor::set_color(active ? rgba_color(0.35, 0.3, 0.25, 1.0) : rgba_color(0.2, 0.2, 0.2, 1.0));
    qel_widget::draw();

    // Twice the fader's width on each side keeps the preview clear of the fader, which is drawn at
    // the right edge.
    const float inset = 2.0f * fader.width();
    double u = 1.0;
    double v = 1.0;
    get_render_maxuv(u, v);
    // Each group of parts is moved a little forward in depth, so it lies in front of what was
    // drawn before.
    glTranslatef(0.0f, 0.0f, 0.01f);
    // A track that has not been mixed yet has no texture and shows just its background and
    // controls.
    if (mixed_texture != 0 && glIsTexture(mixed_texture)) {
        draw_render_preview(x1 + inset, y1 + inset + 0.11f, x2 - inset, y2 - inset, mixed_texture, 0.0, u, v);
        reset_gl_defaults();
    }

    glTranslatef(0.0f, 0.0f, 0.01f);
    // The scaling is meant for these two controls, so the matrix is restored after them. The mode
    // box is placed 1.1 toggle widths to the right, which leaves a small gap.
    glPushMatrix();
    glTranslatef(x1 + inset, y1 + inset + 0.11f, 0.0f);
    glScalef(0.085f, 0.1f, 1.0f);
    glTranslatef(0.0f, -1.5f * crossfade.height(), 0.0f);
    draw_widget_face(crossfade);
    glTranslatef(1.1f * crossfade.width(), 0.0f, 0.01f);
    draw_widget_face(mode);
    glPopMatrix();

    if (active && tracks) {
        glTranslatef(0.0f, 0.0f, 0.01f);
        glcolor::set_color(rgba_color(0.95, 0.95, 0.95, 1.0));
        glRasterPos3f(x1 + 0.15f * width(), y2 - 0.15f * height(), 0.0f);
        // Tracks are numbered from 1 for the user: index 0 is shown as "Track 1 active".
        print_gl_text("Track " + std::to_string(tracks->index_of_track(this) + 1) + " active", 8);
    }

    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    glTranslatef(x2 - 1.5f * fader.width(), y1 + 0.05f, 0.0f);
    draw_widget_face(fader);
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -0.04f);
}

void track_layer_chain::chain_layer_change(qel_track* track, qel_widget* layer, qel_layerslider* slider)
{
    // track has to be valid, as it is used without a test; slider and layer are checked by the
    // called method. Note that the two arguments change places.
    track->apply_to_chained_layers(slider, layer);
}
