// The keystone editor's render pass and its view on the keystone tab.

#include <GL/glew.h>

#include "keystone/qel_keystone2.h"

#include "compositing/qel_render.h"
#include "keystone/dome_correction.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "shell/qel_fingerprint.h"
#include "widgets/qel_gltext.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

// Every drawing step of the pass lies this much nearer the viewer than the one before, so later
// drawing wins the depth test where there is a depth buffer.
constexpr float depth_step = 0.01f;

std::string editing_word(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

void draw_unit_frame()
{
    glcolor::set_color(rgba_color(0.12, 0.12, 0.12, 1.0));
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glcolor::set_color(rgba_color(0.5, 0.5, 0.5, 1.0));
    glBegin(GL_LINE_LOOP);
    glVertex3f(0.0f, 0.0f, 0.001f);
    glVertex3f(1.0f, 0.0f, 0.001f);
    glVertex3f(1.0f, 1.0f, 0.001f);
    glVertex3f(0.0f, 1.0f, 0.001f);
    glEnd();
}

}  // namespace

void qel_keystone2::release_multisample_targets()
{
    if (multisample_color != 0) {
        glDeleteRenderbuffersEXT(1, &multisample_color);
    }
    if (multisample_depth != 0) {
        glDeleteRenderbuffersEXT(1, &multisample_depth);
    }
    if (multisample_framebuffer != 0) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDeleteFramebuffersEXT(1, &multisample_framebuffer);
    }
    multisample_color = 0;
    multisample_depth = 0;
    multisample_framebuffer = 0;
}

void qel_keystone2::ensure_output_targets(int width, int height)
{
    if (!multisample_limited) {
        multisample_limited = true;
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
        multisample_count = std::clamp(multisample_count, 0, std::max(0, int(most)));
        singleton_ref<qel_config> config;
        config->set_int("/performance/", "keystone_multisampling_size", multisample_count);
    }
    if (width == target_width && height == target_height) {
        return;
    }
    target_width = width;
    target_height = height;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    release_multisample_targets();
    if (multisample_count > 0) {
        glGenFramebuffersEXT(1, &multisample_framebuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, multisample_framebuffer);
        glGenRenderbuffersEXT(1, &multisample_color);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, multisample_color);
        glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, multisample_count, GL_RGBA8, width, height);
        glGenRenderbuffersEXT(1, &multisample_depth);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, multisample_depth);
        glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, multisample_count, GL_DEPTH_COMPONENT24, width,
                                            height);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                     multisample_color);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                     multisample_depth);
        const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            log_printf("qel_keystone2::ensure_output_targets - no %d-sample buffer of %d x %d (status 0x%x); the "
                       "keystone is drawn without multisampling",
                       multisample_count, width, height, unsigned(status));
            release_multisample_targets();
            multisample_count = 0;
        }
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(bound));
}

uint64_t qel_keystone2::output_inputs(unsigned int target, int width, int height, uint64_t source_changes)
{
    if (source_changes == 0) {
        return 0;
    }
    // The dome correction has inputs of its own (its maps): it draws every frame.
    {
        singleton_ref<qel_config> config;
        if (config->get_bool("/windows/domeprojection/", "open_on_start", false)) {
            return 0;
        }
    }
    GLint source = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &source);
    qel_fingerprint inputs(source_changes);
    inputs.add(uint64_t(uint32_t(source))).add(uint64_t{target}).add(uint64_t(uint32_t(width)) << 32 | uint32_t(height));
    inputs.add(uint64_t(multisample_count));
    inputs.add(mask.get_changes()).add(uint64_t(mask.get_width()) << 32 | uint32_t(mask.get_height()));
    if (qel_keystone2element* mask_element = mask.element.get(); mask_element && !mask_element->add_output_inputs(inputs)) {
        return 0;
    }
    for (const qel_ptr<qel_keystone2element>& element : elements) {
        if (!element->add_output_inputs(inputs)) {
            return 0;
        }
    }
    return inputs.value() != 0 ? inputs.value() : 1;
}

bool qel_keystone2::render_output(unsigned int target, uint64_t source_changes)
{
    int w = 1;
    int h = 1;
    get_render_size(w, h);
    ensure_output_targets(w, h);
    const uint64_t inputs = output_inputs(target, w, h, source_changes);
    // A refresh frame draws whatever happened and keeps its inputs for the next.
    if (inputs != 0 && inputs == drawn_inputs && !kept_picture_refresh_due()) {
        return false;
    }
    drawn_inputs = inputs;
    glMatrixMode(GL_MODELVIEW);
    float depth = depth_step;
    glTranslatef(0.0f, 0.0f, depth_step);

    // Without a mask, or with one that changes nothing (white over the whole output, as a new
    // layout makes it), the mask pass would copy the elements' picture unchanged: the elements
    // draw straight into the target. The dome correction reads their picture from the output
    // texture, so it keeps the way through it.
    singleton_ref<qel_config> config;
    const bool dome = config->get_bool("/windows/domeprojection/", "open_on_start", false);
    const bool target_valid = target != 0 && glIsTexture(target);
    const bool straight = target_valid && !dome && (!mask.element.get() || mask.leaves_output_unchanged());

    if (!straight) {
        ensure_output_texture(w, h);
    }
    if (!framebuffer) {
        framebuffer = std::make_unique<FramebufferObject>();
    }
    framebuffer->bind();
    if (straight) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
    } else {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE, output_texture,
                                  0);
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    const bool multisampled = multisample_framebuffer != 0;
    if (multisampled) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, multisample_framebuffer);
        glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    }
    glViewport(0, 0, w, h);

    // Opaque black under the elements.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(multisampled ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    glPopAttrib();

    glActiveTexture(GL_TEXTURE0);
    for (const qel_ptr<qel_keystone2element>& element : elements) {
        glEnable(GL_TEXTURE_2D);
        element->bind_source_texture();
        element->draw_to_output();
        glTranslatef(0.0f, 0.0f, depth_step);
        depth += depth_step;
        glDisable(GL_TEXTURE_2D);
    }

    if (multisampled) {
        glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, multisample_framebuffer);
        glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, framebuffer->get_id());
        glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        framebuffer->bind();
    }
    if (straight) {
        glTranslatef(0.0f, 0.0f, depth_step);
        depth += depth_step;
        draw_brush_marker(w, h);
        glTranslatef(0.0f, 0.0f, -depth);
        return true;
    }

    // The dome projection correction, while it is switched on: the corrected picture is the source
    // of the mask pass.
    GLuint source = output_texture;
    if (dome) {
        source = dome_correct_output(framebuffer->get_id(), output_texture, w, h);
        framebuffer->bind();
    }

    // The picture times the mask into the target.
    if (target_valid) {
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
    glViewport(0, 0, w, h);
    glTranslatef(0.0f, 0.0f, depth_step);
    depth += depth_step;
    mask_pass(source, w, h);
    glTranslatef(0.0f, 0.0f, -depth);
    return true;
}

void qel_keystone2::ensure_output_texture(int w, int h)
{
    if (output_texture == 0 || !glIsTexture(output_texture)) {
        glGenTextures(1, &output_texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, output_texture);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glBindTexture(GL_TEXTURE_RECTANGLE, output_texture);
        GLint tw = 0;
        GLint th = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &tw);
        glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &th);
        if (tw != w || th != h) {
            glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}

void qel_keystone2::mask_pass(unsigned int source, int width, int height)
{
    const GLuint program = mask_multiply_program();
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    // Every output pixel is exactly source x mask, whatever the caller's blending.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, source);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_RECTANGLE);
    mask.bind_texture();
    glUniform1i(glGetUniformLocation(program, "TSAMP0"), 0);
    glUniform1i(glGetUniformLocation(program, "TSAMP1"), 1);
    glActiveTexture(GL_TEXTURE0);
    if (qel_keystone2element* mask_element = mask.element.get()) {
        mask_element->draw_to_output();
    } else {
        // An empty mask lets the picture through: the source alone.
        glUseProgram(0);
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_RECTANGLE);
        glActiveTexture(GL_TEXTURE0);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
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
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    glUseProgram(0);
    glPopAttrib();

    draw_brush_marker(width, height);
}

void qel_keystone2::draw_brush_marker(int width, int height)
{
    // The brush's outline, so the projection shows where and how large the brush paints.
    if (bitmap_page && mask.tool != qel_bitmask::tool_polygon && mask.get_width() > 0) {
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, 2.0f * depth_step);
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE);
        glDisable(GL_DEPTH_TEST);
        glcolor::set_color(rgba_color(1.0, 0.0, 0.0, 1.0));
        glTranslated(mask.picked_u, mask.picked_v, 0.0);
        glScalef(1.0f, float(width) / float(std::max(height, 1)), 1.0f);
        draw_point_circle(double(mask.pen_size) * 0.5 / double(mask.get_width()), mask.pen_size * 4);
        glPopAttrib();
        glPopMatrix();
    }
}

void qel_keystone2::draw()
{
    qel_widget::draw();
    int rw = 1;
    int rh = 1;
    get_render_size(rw, rh);
    const float r = float(rh) / float(rw);
    const qel_rect& screen = get_screen_rect();
    const float screen_w = std::abs(screen.x2 - screen.x1);
    const float screen_h = std::abs(screen.y2 - screen.y1);

    // The view area: the editor less 5 pixels at the sides and the top, down to 5 pixels above the
    // navigator.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint saved_box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, saved_box);
    const qel_rect& nav = navigator.get_screen_rect();
    const float left = std::min(screen.x1, screen.x2) + 5.0f;
    const float right = std::max(screen.x1, screen.x2) - 5.0f;
    const float top = std::max(screen.y1, screen.y2) - 5.0f;
    const float nav_top = std::max(nav.y1, nav.y2);
    const float bottom = (nav_top > 0.0f ? nav_top : std::min(screen.y1, screen.y2)) + 5.0f;
    if (screen_w > 0.0f && screen_h > 0.0f) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(left), GLint(bottom), GLsizei(std::max(0.0f, right - left)), GLsizei(std::max(0.0f, top - bottom)));
    }

    // The output occupies the unit square of the view, in its own aspect.
    glPushMatrix();
    glTranslatef(15.0f, 18.5f, 0.01f);
    const float k = 20.0f / std::max(1.0f, r);
    glScalef(k, k * r, 1.0f);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    if (screen_w > 0.0f && screen_h > 0.0f) {
        glScalef(1.0f, screen_w / screen_h, 1.0f);
    }
    navigator.apply_view_transform();
    const GLboolean texture_2d = glIsEnabled(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_2D);
    if (!bitmap_page) {
        draw_unit_frame();
    }
    glcolor::set_color(rgba_color(0.75, 0.75, 0.75, 1.0));
    glRasterPos3f(0.0f, -0.045f, 0.01f);
    print_gl_text("0,0", 8);
    glRasterPos3f(0.9f, 1.025f, 0.01f);
    print_gl_text(std::to_string(rw) + "," + std::to_string(rh), 8);
    glActiveTexture(GL_TEXTURE0);
    if (bitmap_page) {
        draw_mask_view();
    } else {
        for (const qel_ptr<qel_keystone2element>& element : elements) {
            glTranslatef(0.0f, 0.0f, 0.05f);
            element->bind_source_texture();
            element->draw();
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (texture_2d) {
        glEnable(GL_TEXTURE_2D);
    }
    glPopMatrix();

    glScissor(saved_box[0], saved_box[1], saved_box[2], saved_box[3]);
    if (!scissor) {
        glDisable(GL_SCISSOR_TEST);
    }
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 20.0f);
    draw_drag_rect();
    glPopMatrix();
    draw_lower_strip();
}

void qel_keystone2::draw_mask_view()
{
    const std::string tool_name = tool_choice.get_text();
    if (tool_name == editing_word("Brush")) {
        mask.tool = qel_bitmask::tool_brush;
    } else if (tool_name == editing_word("Polygon")) {
        mask.tool = qel_bitmask::tool_polygon;
    } else if (tool_name == editing_word("Crosshair with comment")) {
        mask.tool = qel_bitmask::tool_crosshair_comment;
    } else {
        mask.tool = qel_bitmask::tool_crosshair;
    }
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.05f);
    mask.draw();
    glTranslatef(0.0f, 0.0f, 0.1f);
    if (mask.tool != qel_bitmask::tool_polygon && mask.get_width() > 0) {
        int rw = 1;
        int rh = 1;
        get_render_size(rw, rh);
        glPushMatrix();
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_DEPTH_TEST);
        glcolor::set_color(rgba_color(1.0, 0.0, 0.0, 1.0));
        glTranslated(mask.picked_u, mask.picked_v, 0.0);
        glScalef(1.0f, float(rw) / float(std::max(rh, 1)), 1.0f);
        draw_point_circle(double(mask.pen_size) * 0.5 / double(mask.get_width()), mask.pen_size * 4);
        glPopAttrib();
        glPopMatrix();
    }
    // The output's outline on top.
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(rgba_color(0.5, 0.5, 0.5, 1.0));
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glPopMatrix();
}

void qel_keystone2::draw_lower_strip()
{
    int rw = 1;
    int rh = 1;
    get_render_size(rw, rh);
    const float r = float(rh) / float(rw);
    glPushMatrix();
    glTranslatef(0.5f, 0.25f, 0.5f);
    // The navigator right of the notebook, as high as it, keeping the output's aspect.
    const float panel_w = notebook.width();
    const float panel_h = notebook.height();
    const float c = std::clamp(r, 0.3f, 1.0f);
    glPushMatrix();
    glTranslatef(panel_w + 0.25f, panel_h * (1.0f - c), 0.0f);
    glScalef(29.0f - panel_w, panel_h * c, 1.0f);
    draw_unit_frame();
    glTranslatef(0.0f, 0.0f, 0.01f);
    navigator.preview_texture = 0;
    if (r >= 0.15f && r <= 1.0f) {
        // The warped output, so the elements show where they lie on it.
        if (qel_render* render = qel_render::instance()) {
            navigator.preview_texture = render->get_keystone_texture();
        }
        get_output_maxuv(navigator.preview_max_u, navigator.preview_max_v);
    }
    navigator.draw();
    // The view rectangle's place on screen follows the navigator's.
    navigator.update_view_rects();
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, 0.1f);
    notebook.draw();
    if (notebook.current_page == io_page) {
        // The IO programming map puts its choices and its closed strip in the page frame below
        // the animation controller.
        const qel_rect frame = window_rect_of_box(notebook.x1 + 0.125f, notebook.y1 + 0.125f, notebook.x2 - 0.125f,
                                                  notebook.y2 - notebook.tab_height - 0.25f - 0.125f);
        const qel_rect& controller = animation_controller.get_screen_rect();
        io_page_free.x1 = std::min(frame.x1, frame.x2);
        io_page_free.x2 = std::max(frame.x1, frame.x2);
        io_page_free.y1 = std::min(frame.y1, frame.y2);
        io_page_free.y2 = std::max(frame.y1, frame.y2);
        if (controller.x1 != controller.x2) {
            io_page_free.y2 = std::min(io_page_free.y2, std::min(controller.y1, controller.y2));
        }
        io_page_frame = drawn_frame_count.load();
    }
    glPopMatrix();
}

bool qel_keystone2::io_page_free_area(float& left, float& bottom, float& right, float& top)
{
    if (io_page_frame != drawn_frame_count.load()) {
        return false;
    }
    left = io_page_free.x1;
    bottom = io_page_free.y1;
    right = io_page_free.x2;
    top = io_page_free.y2;
    return true;
}
