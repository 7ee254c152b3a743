// The renderer's per-frame road: clips prepare, tracks mix, the track-combining program combines
// them with the final transforms into the output texture, the output is measured when asked, the
// final effect and the keystone pass follow. Each pass keeps its picture from the frame before
// while nothing it draws with changed.

#include <GL/glew.h>

#include "compositing/compositing_seams.h"
#include "compositing/final_transform.h"
#include "compositing/qel_effectmanager.h"
#include "compositing/qel_render.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/shader_check.h"
#include "compositing/track_combining.h"
#include "media/qel_texturepool.h"
#include "shell/frame_split.h"
#include "shell/frame_values.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"
#include "shell/qel_fingerprint.h"

namespace {

const char* const combining_program_name = "qel_render::compile";

int track_count()
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    return tracks ? tracks->get_track_count() : 0;
}

bool is_linked(GLuint program)
{
    if (program == 0 || !glIsProgram(program)) {
        return false;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}

}  // namespace

void qel_render::prepare_tracks()
{
    if (recompile_requested) {
        compile();
    }
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (!tracks) {
        return;
    }
    tracks->prepare_layer_clips();
    for (int i = 0; i < tracks->get_track_count(); ++i) {
        tracks->get_track(i)->mixing_pass();
    }
    bind_tracks();
}

void qel_render::compile()
{
    recompile_requested = false;
    composed_inputs = 0;
    qel_trackmanager* tracks = qel_trackmanager::instance();
    std::vector<std::string> names;
    for (int i = 0; i < track_count(); ++i) {
        names.push_back(wipe_name_for_index(wipemode_names, tracks->get_track(i)->mode.selected));
    }
    const std::string vertex = combining_vertex_source(static_cast<int>(names.size()));
    const std::string fragment = combining_fragment_source(wipemode_source, names);

    // GL ignores ids of 0.
    glDeleteProgram(program);
    glDeleteShader(fragment_shader);
    glDeleteShader(vertex_shader);
    program = glCreateProgram();
    fragment_shader = glCreateShader(GL_FRAGMENT_SHADER);
    vertex_shader = glCreateShader(GL_VERTEX_SHADER);
    const char* fragment_text = fragment.c_str();
    const char* vertex_text = vertex.c_str();
    glShaderSource(fragment_shader, 1, &fragment_text, nullptr);
    glShaderSource(vertex_shader, 1, &vertex_text, nullptr);
    glCompileShader(vertex_shader);
    glCompileShader(fragment_shader);
    glAttachShader(program, fragment_shader);
    glAttachShader(program, vertex_shader);
    glLinkProgram(program);
    check_shader_program(program, fragment_shader, combining_program_name);
}

void qel_render::bind_tracks()
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (!tracks || !is_linked(program)) {
        return;
    }
    glUseProgram(program);
    for (int i = 0; i < tracks->get_track_count(); ++i) {
        qel_track& track = *tracks->get_track(i);
        const std::string n = std::to_string(i);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, track.mixed_texture);
        const GLint sampler = glGetUniformLocation(program, ("TSAMP" + n).c_str());
        if (sampler != -1) {
            glUniform1i(sampler, i);
        }
        const GLint level = glGetUniformLocation(program, ("TSTAT" + n).c_str());
        if (level != -1) {
            glUniform1f(level, track.get_value());
        }
    }
    // Wipe modes that work on the whole picture read its part of the texture.
    const GLint extent = glGetUniformLocation(program, "wipe_extent");
    if (extent != -1) {
        double u = 1.0;
        double v = 1.0;
        get_output_maxuv(u, v);
        glUniform2f(extent, static_cast<float>(u), static_cast<float>(v));
    }
    glActiveTexture(GL_TEXTURE0);
}

GLuint qel_render::render_output()
{
    render_extent extent;
    get_render_size(extent.width, extent.height);
    get_output_maxuv(extent.max_u, extent.max_v);
    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
    GLint previous_draw_buffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &previous_draw_buffer);

    // Everything the road changes goes back as the caller had it (texturing on the track units
    // included).
    // The colour is set directly inside and restored here: the colour cache's record stays true.
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_CURRENT_BIT);
    // The output texture first: a texture the pool makes is left bound on the active unit, which
    // would displace the first track's picture.
    acquire_output_texture();
    {
        const frame_split_scope timed(frame_part_tracks);
        prepare_tracks();
    }
    if (!framebuffer) {
        framebuffer = std::make_unique<FramebufferObject>();
    }
    const int tracks = track_count();
    const bool combining = tracks > 0 && is_linked(program);
    const uint64_t inputs = keepable_inputs(extent, tracks, combining);
    // A refresh frame composes whatever happened and keeps its inputs for the next.
    if (inputs == 0 || inputs != composed_inputs || kept_picture_refresh_due()) {
        const frame_split_scope timed(frame_part_combine);
        composed_preview = combine_tracks(extent, tracks, combining);
        composed_inputs = inputs;
        ++compose_count;
    } else {
        // Nothing the output is made of changed: the output texture shows what this frame would
        // draw into it.
        reset_texture_units();
        glUseProgram(0);
        framebuffer->bind();
    }
    {
        const frame_split_scope timed(frame_part_keystone);
        keystone_pass(extent.width, extent.height);
    }

    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_framebuffer));
    glDrawBuffer(static_cast<GLenum>(previous_draw_buffer));
    glPopAttrib();
    return composed_preview;
}

GLuint qel_render::combine_tracks(const render_extent& extent, int tracks, bool combining)
{
    const int rw = extent.width;
    const int rh = extent.height;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-0.5, 0.5, -0.5, 0.5, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    framebuffer->bind();
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, output_texture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    const float o = static_cast<float>(opacity.value);
    glColor4f(o, o, o, 1.0f);
    glViewport(0, 0, rw, rh);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // The final transforms, then the quad through the track-combining program. A program that
    // did not link draws nothing: the output stays cleared.
    qel_final_transform transform;
    transform.scale = scale.value;
    transform.scale_xy = scale_xy.value;
    transform.rotation = rotation.value;
    transform.translation_x = translation_x.value;
    transform.translation_y = translation_y.value;
    glPushMatrix();
    glMultMatrixd(final_transform_matrix(transform, rw, rh).data());
    if (combining) {
        draw_multitexture_quad(tracks, extent.max_u, extent.max_v, -0.5, 0.5);
    }
    glPopMatrix();
    reset_texture_units();
    glUseProgram(0);

    measure_output_color();
    GLuint preview = output_texture;

    if (final_effect != qel_effectmanager::passthrough_name) {
        note_moving_picture();
        if (qel_effectmanager* effects = qel_effectmanager::instance(); effects && get_strong_count() > 0) {
            gl_buffer_state state;
            push_gl_state(state);
            output_texture = effects->renderWithFx(nullptr, output_texture, final_effect, qel_ptr<qel_widget>(this), rw, rh);
            if (!history.empty()) {
                // The history keeps the frames as they are shown: after the final effect.
                glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
                glBindTexture(GL_TEXTURE_2D, history.back());
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, rw, rh);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            pop_gl_state(state);
            framebuffer->bind();
        }
    }
    if (preview_final_fx.get_value() > 0.5f) {
        preview = output_texture;
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return preview;
}

void qel_render::keystone_pass(int rw, int rh)
{
    // Without a keystone document the output is shown unwarped.
    keystone_texture = output_texture;
    qel_keystone_pass* keystone = keystone_pass_seam.get();
    if (!keystone) {
        return;
    }
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    {
        const ortho_projection_scope unit_square(0.0, 1.0, 0.0, 1.0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
        const float o = static_cast<float>(opacity.value);
        glColor4f(o, o, o, 1.0f);
        if (output_texture == steady_output) {
            if (steady_keystone == 0) {
                steady_keystone = get_texture(rw, rh, texture_kind_long_lived, texture_type_plain, GL_BGRA);
            }
            keystone_texture = steady_keystone;
        } else {
            keystone_texture = get_texture(rw, rh, texture_kind_frame, texture_type_plain, GL_BGRA);
        }
        glViewport(0, 0, rw, rh);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, output_texture);
        glEnable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const keystone_outcome outcome = keystone->keystone_pass(keystone_texture);
        if (outcome == keystone_outcome::no_document) {
            keystone_texture = output_texture;
        } else if (outcome == keystone_outcome::drawn) {
            ++keystone_draw_count;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glPopAttrib();
    glDisable(GL_TEXTURE_2D);
}

uint64_t qel_render::keepable_inputs(const render_extent& extent, int tracks, bool combining)
{
    // What the frame draws with besides these (a final effect, a history, a measurement) makes it
    // compose.
    if (output_texture != steady_output || final_effect != qel_effectmanager::passthrough_name || measure_requested) {
        return 0;
    }
    qel_fingerprint inputs;
    inputs.add(uint64_t{output_texture}).add(uint64_t{program}).add(uint64_t(combining));
    inputs.add(uint64_t(uint32_t(extent.width)) << 32 | uint32_t(extent.height)).add(extent.max_u).add(extent.max_v);
    inputs.add(opacity.value).add(scale.value).add(scale_xy.value).add(rotation.value);
    inputs.add(translation_x.value).add(translation_y.value);
    qel_trackmanager* manager = qel_trackmanager::instance();
    for (int i = 0; manager && i < tracks; ++i) {
        qel_track& track = *manager->get_track(i);
        inputs.add(uint64_t{track.mixed_texture}).add(track.mix_generation).add(track.get_value());
    }
    return inputs.value() != 0 ? inputs.value() : 1;
}
