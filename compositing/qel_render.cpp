/*
 * Holds the settings of the final output picture, sends finished frames to the outputs and draws
 * the panel that controls them. compose_frame renders and sends a frame and sets frame_composed;
 * draw composes only when that flag is clear and then clears it, so a frame prepared ahead is not
 * rendered twice. The transforms live in the sliders, while the chosen effect is held in
 * final_effect and mirrored by the selection of effect_list. The effect's parameter widgets come
 * from the effect manager, by effect name, index and this widget. An open section of the panel
 * takes the place of the preview.
 */
#include <GL/glew.h>

#include "compositing/qel_render.h"

#include "compositing/compositing_addresses.h"
#include "compositing/qel_effectmanager.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/translated_text.h"
#include "media/qel_livecapture.h"
#include "media/qel_texturepool.h"
#include "shell/draw_helpers.h"
#include "shell/frame_split.h"
#include "shell/frame_values.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "shell/virtual_camera_block.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glu.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/timer.h>

#include <algorithm>

namespace {

// Describes one slider for the setup loop in the constructor, which reaches it through the member
// pointer; lo and hi go to set_range.
struct slider_spec {
    qel_slider_ext qel_render::*slider;
    const char* name;
    const char* address;
    int index;
    double lo;
    double hi;
};

// A further transform slider needs a row here, one in slider_elements to be saved, an entry in
// transform_sliders to be shown and a default in reset_transforms.
const slider_spec slider_specs[] = {
    {&qel_render::scale, "Scale", "/qel/render/scale", qel_render::scale_index, 0.0, 500.0},
    {&qel_render::scale_xy, "ScaleXY", "/qel/render/scalexy", qel_render::scale_xy_index, 0.0, 1.0},
    {&qel_render::opacity, "Opacity", "/qel/render/opacity", qel_render::opacity_index, 0.0, 1.0},
    {&qel_render::rotation, "Rotation", "/qel/render/rotation", qel_render::rotation_index, 0.0, 360.0},
    {&qel_render::translation_x, "TranslationX", "/qel/render/translationx", qel_render::translation_x_index, -1.0, 1.0},
    {&qel_render::translation_y, "TranslationY", "/qel/render/translationy", qel_render::translation_y_index, -1.0, 1.0},
};

// The children of "RenderOutput" that hold the sliders, in the order they are written.
struct slider_element {
    // Names the wrapper around the slider's own element. load_xml looks it up, so with a changed
    // name the value in an existing document is passed over.
    const char* element;
    qel_slider_ext qel_render::*slider;
};

const slider_element slider_elements[] = {
    {"slider_opacity", &qel_render::opacity},         {"slider_scale", &qel_render::scale},
    {"slider_scaleratio", &qel_render::scale_xy},     {"slider_rotation", &qel_render::rotation},
    {"slider_translationX", &qel_render::translation_x}, {"slider_translationY", &qel_render::translation_y},
};

}  // namespace

qel_render::qel_render()
{
    // The wipe mode data are taken over once, here, so the track manager has to exist before the
    // renderer.
    if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
        wipemode_source = tracks->wipemode_source;
        wipemode_names = tracks->get_wipemode_names();
    }
    output_color = {static_cast<float>(glcolor::current().r), static_cast<float>(glcolor::current().g),
                    static_cast<float>(glcolor::current().b), static_cast<float>(glcolor::current().a)};
    set_label(translated_text("render: output preview window"));
    const qel_ptr<qel_widget> self(this);
    for (const slider_spec& spec : slider_specs) {
        qel_slider_ext& slider = this->*spec.slider;
        add_named_child(spec.name, qel_ptr<qel_widget>(&slider));
        slider.set_address(spec.address);
        slider.set_range(spec.lo, spec.hi);
        slider.set_listener(self, spec.index);
        slider.set_text(slider.get_label());
    }
    // This is also the order of the rows in the open transform section.
    transform_sliders = {&scale_xy, &scale, &opacity, &translation_x, &translation_y, &rotation};
    final_effect = qel_effectmanager::passthrough_name;

    add_named_child("Reset", qel_ptr<qel_widget>(&reset_button));
    reset_button.set_address("/qel/render/reset");
    reset_button.set_listener(self, reset_index);
    reset_button.set_text(translated_text("Reset"));
    reset_button.set_x2(6.0f);
    preview_mode.set_text(translated_text("Normal"));
    preview_mode.set_x2(7.0f);
    preview_mode.set_listener(self, preview_mode_index);
    reset_transforms();

    add_named_child("effect", qel_ptr<qel_widget>(&effect_list));
    effect_list.set_address("/qel/render/effect");
    effect_list.set_listener(self, effect_list_index);
    effect_list.set_width(20.0f);
    preview_final_fx.set_value(1.0f);
    preview_final_fx.set_label(translated_text("Preview FinalFX"));
    preview_mode.set_label(translated_text("Preview: Normal or Keystone"));
    preview_zoom.set_label(translated_text("Preview zoom: drag the lower half to zoom, the upper half to pan"));
    clock_text.set_label(translated_text("Local time"));
    uptime_text.set_label(translated_text("Running time"));
    preview_final_fx_label.set_x2(7.0f);
    preview_final_fx_label.set_text("Preview FinalFX");
    // The names have to be in the list before the selection below can be made by text.
    list_effects();
    effect_list.set_visible_rows(12);
    effect_list.select_text(final_effect);

    effect_toggle.set_label(translated_text("Final Effects"));
    transform_toggle.set_label(translated_text("Final Transforms"));
    for (qel_textbutton* field : {&clock_text, &uptime_text}) {
        field->set_x2(4.0f);
    }
    // Room for the longer section title between the toggles and the clocks.
    section_title.set_x2(10.0f);

    outputs.open(virtual_camera_block_name);
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        // From here on tick can be called, which keeps the two clocks running.
        registry->register_widget_tick(this);
    }
}

qel_render::~qel_render()
{
    if (qel_effectmanager* effects = qel_effectmanager::instance()) {
        if (get_strong_count() > 0) {
            effects->release_user(qel_ptr<qel_widget>(this));
        }
    }
    for (GLuint& texture : history) {
        release_texture(texture);
    }
    history.clear();
    release_texture(steady_output);
    release_texture(steady_keystone);
    if (color_texture != 0) {
        release_texture(color_texture);
    }
}

// Looks the current effect up again by name after the set of effects may have changed; if it is
// gone, the pass-through takes its place. The selection is made again in either case because the
// list has new elements.
void qel_render::refresh_effect_list()
{
    list_effects();
    qel_effectmanager* effects = qel_effectmanager::instance();
    if (!effects || std::find(effects->user_effect_names.begin(), effects->user_effect_names.end(), final_effect) ==
                        effects->user_effect_names.end()) {
        final_effect = qel_effectmanager::passthrough_name;
    }
    effect_list.select_text(final_effect);
}

void qel_render::list_effects()
{
    effect_names.Clear();
    if (qel_effectmanager* effects = qel_effectmanager::instance()) {
        for (const std::string& name : effects->user_effect_names) {
            // The names stay untranslated because on_command takes the selected text back as the
            // effect's name.
            effect_names.Add(wxString::FromUTF8(name));
        }
    }
    // The list is given the address of a member, not of a local array. Without an effect manager
    // that array is empty.
    effect_list.set_elements(&effect_names);
}

void qel_render::reset_transforms()
{
    // Read as shares of the ranges in slider_specs, scale 0.2 of 0 to 500 is 100, and a
    // translation of 0.5 between -1 and 1 is 0, the centre.
    const std::pair<qel_slider_ext*, float> defaults[] = {
        {&rotation, 0.0f}, {&translation_y, 0.5f}, {&translation_x, 0.5f},
        {&opacity, 1.0f},  {&scale, 0.2f},         {&scale_xy, 0.5f},
    };
    for (const auto& [slider, v] : defaults) {
        slider->set_value(v);
        slider->set_default_value(v);
    }
}

// A value sent to the renderer as a whole moves the opacity slider; the base class's own value is
// not set here.
void qel_render::set_value(float x)
{
    opacity.set_value(x);
}

// A counted pointer to this widget is made only while a strong reference exists; otherwise the
// result is null, as it is without an effect manager. draw_panel takes null as the end of the
// parameter rows.
qel_ptr<qel_widget> qel_render::get_final_effect_param_widget(int i)
{
    qel_effectmanager* effects = qel_effectmanager::instance();
    if (!effects || get_strong_count() == 0) {
        return qel_ptr<qel_widget>();
    }
    return effects->get_param_widget(final_effect, i, qel_ptr<qel_widget>(this));
}

qel_ptr<qel_widget> qel_render::get_final_effect_color_widget(int i)
{
    qel_effectmanager* effects = qel_effectmanager::instance();
    if (!effects || get_strong_count() == 0) {
        return qel_ptr<qel_widget>();
    }
    return effects->get_color_widget(final_effect, i, qel_ptr<qel_widget>(this));
}

// Children and remote control.

void qel_render::on_command(float index_value, float, float, float code_value)
{
    // Other codes, such as a press, are ignored, so that one click acts once.
    if (static_cast<int>(code_value) != qel_code_release) {
        return;
    }
    switch (static_cast<int>(index_value)) {
    case preview_mode_index:
        // Only the caption changes here; draw_preview reads the toggle's state itself.
        preview_mode.set_text(translated_text(preview_mode.is_on() ? "Keystone" : "Normal"));
        break;
    case reset_index:
        reset_transforms();
        break;
    case effect_list_index:
        final_effect = effect_list.get_text();
        break;
    // The sliders hold their own values, so their releases need no action here.
    default:
        break;
    }
}

bool qel_render::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    auto argument = message.ArgumentsBegin();
    // A non-empty text is the request's id and takes up the first argument. With the arguments "7"
    // and "preview" and the text "7", the iterator moves on to "preview"; without an id the first
    // argument is examined.
    if (!text.empty() && argument != message.ArgumentsEnd()) {
        ++argument;
    }
    if (argument != message.ArgumentsEnd() && argument->IsString() &&
        std::string(argument->AsStringUnchecked()) == "preview") {
        double u = 1.0;
        double v = 1.0;
        get_render_maxuv(u, v);
        send_preview_reply(message, text, u, v);
        return true;
    }
    return qel_widget::receive_remote_value(message, text);
}

void qel_render::render_preview()
{
    // While output_texture is 0, update_preview leaves the preview as it was, and a remote request
    // gets no reply if nothing was drawn earlier.
    update_preview(output_texture);
}

// Documents.

void qel_render::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("RenderOutput");
    for (const slider_element& entry : slider_elements) {
        TiXmlElement child(entry.element);
        (this->*entry.slider).save_xml(&child);
        // TinyXML stores a copy, so the child has to be filled before it is inserted. The same
        // holds for the effect and for the whole element below.
        element.InsertEndChild(child);
    }
    TiXmlElement effect("FinalFX");
    effect.SetAttribute("name", effect_list.get_text());
    if (qel_effectmanager* effects = qel_effectmanager::instance(); effects && get_strong_count() > 0) {
        effects->save_param_widgets(final_effect, &effect, qel_ptr<qel_widget>(this));
    }
    element.InsertEndChild(effect);
    qel_widget::save_xml(&element);
    parent->InsertEndChild(element);
}

void qel_render::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        return;
    }
    for (const slider_element& entry : slider_elements) {
        const TiXmlElement* child = element->FirstChildElement(entry.element);
        // The first element inside the wrapper is taken, whatever its name. A slider without a
        // wrapper, or with an empty one, keeps its present value.
        if (const TiXmlElement* first = child ? child->FirstChildElement() : nullptr) {
            (this->*entry.slider).load_xml(first, base);
        }
    }
    const TiXmlElement* effect = element->FirstChildElement("FinalFX");
    qel_effectmanager* effects = qel_effectmanager::instance();
    if (!effect || !effects || get_strong_count() == 0) {
        return;
    }
    const char* name = effect->Attribute("name");
    const std::vector<std::string>& known = effects->user_effect_names;
    // An effect that is unknown here is passed over together with its parameters, and the current
    // effect stays chosen.
    if (!name || std::find(known.begin(), known.end(), name) == known.end()) {
        return;
    }
    final_effect = name;
    effect_list.select_text(final_effect);
    int j = 0;
    // Parameters are matched by position, not by name: the third child goes to parameter 2.
    // Another kind of element among them would shift those that follow.
    for (const TiXmlElement* child = effect->FirstChildElement(); child; child = child->NextSiblingElement(), ++j) {
        effects->load_param_widget(final_effect, j, child, base, qel_ptr<qel_widget>(this));
    }
}

// The panel.

void qel_render::tick()
{
    // The clock and the uptime, once a second: in the refresh frame, which draws the panel.
    if (kept_picture_refresh_due()) {
        clock_text.set_text(std::string(wxDateTime::Now().FormatISOTime().utf8_str()));
        // frame_time counts milliseconds, so 3725000 shows as 01:02:05. With no days in the
        // format, the hours run on past 24.
        uptime_text.set_text(std::string(wxTimeSpan::Milliseconds(frame_time.load()).Format("%H:%M:%S").utf8_str()));
    }
    qel_widget::tick();
}

void qel_render::compose_frame()
{
    // The frame has to be rendered before send_outputs passes output_texture and keystone_texture
    // on. The returned texture is kept for draw_preview, which may run later.
    frame_preview = render_output();
    send_outputs();
    frame_composed = true;
}

void qel_render::draw()
{
    draw_panel();
    if (!frame_composed) {
        compose_frame();
    }
    // Cleared so that the next draw composes again, unless compose_frame has run in between.
    frame_composed = false;
    draw_preview(frame_preview);
}

void qel_render::send_outputs()
{
    bool open = true;
    {
        // The inner block lets go of the configuration before the outputs start their work. A
        // missing setting counts as open.
        singleton_ref<qel_config> config;
        open = config->get_bool("/media/virtual/", "open", true);
    }
    qel_output_frame frame;
    frame.output_texture = output_texture;
    frame.keystone_texture = keystone_texture;
    get_output_maxuv(frame.max_u, frame.max_v);
    get_render_size(frame.render_width, frame.render_height);
    frame.frame_counter = drawn_frame_count.load();
    // Never 0: the renderer always knows.
    frame.picture_changes = get_shown_changes() + 1;
    // Both outputs are timed as one part of the frame; the lookups above are left out of it.
    const frame_split_scope timed(frame_part_virtual_outputs);
    if (open) {
        outputs.render_virtual_output(frame);
    }
    // The "open" setting governs the virtual output alone; the SDI frame goes out either way.
    outputs.send_sdi_frame(frame);
}

void qel_render::draw_panel()
{
    glcolor::set_color(rgba_color(0.12, 0.12, 0.12, 1.0));
    qel_widget::draw();
    glcolor::set_color(rgba_color(0.5, 0.5, 0.5, 1.0));
    draw_box_outline();

    // The panel's controls are drawn at 0.3 of their own size. Offsets after the scale are in the
    // controls' units, so the 1.2 between the toggles is 0.36 on the panel.
    const float k = 0.3f;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(x1 + 0.1f, y2 - 0.1f - k, 0.01f);
    glScalef(k, k, 1.0f);
    draw_widget_face(transform_toggle);
    glTranslatef(1.2f, 0.0f, 0.0f);
    draw_widget_face(effect_toggle);
    glTranslatef(1.2f, 0.0f, 0.0f);
    // Emptied at each draw, so the title shows a toggle's label only while the pointer is over
    // that toggle.
    section_title.set_text("");
    for (qel_openpanelchoice* toggle : {&transform_toggle, &effect_toggle}) {
        if (toggle->is_pointer_over()) {
            section_title.set_text(toggle->get_label());
        }
    }
    if (!section_title.get_text().empty()) {
        draw_widget_face(section_title);
    }
    glPopMatrix();

    glPushMatrix();
    // Two fields of 4 at scale 0.3 take 2.4, so with the margin the clocks start 2.5 from the
    // right edge. The 4 has to match the right edge that the constructor gives both fields.
    glTranslatef(x2 - 0.1f - 2.0f * 4.0f * k, y2 - 0.1f - k, 0.01f);
    glScalef(k, k, 1.0f);
    draw_widget_face(clock_text);
    glTranslatef(4.0f, 0.0f, 0.0f);
    draw_widget_face(uptime_text);
    glPopMatrix();

    if (!section_open()) {
        // The zoom field and its drag area at the lower right, inside the panel.
        glPushMatrix();
        glTranslatef(x2 - 0.1f - (preview_zoom.zoom_field.width() + preview_zoom.width()) * k, y1 + 0.1f, 0.01f);
        glScalef(k, k, 1.0f);
        draw_widget_face(preview_zoom);
        glPopMatrix();
        return;
    }
    // The open section takes the panel below the toggles (the preview gives way to it), its rows
    // scrolling when the panel is too low for all of them.
    qel_panel& section = transform_toggle.is_on() ? transform_panel : effect_panel;
    section.width_locked = 1;
    section.height_locked = 1;
    // With k at 0.3 this is y2 - 0.8, below the toggle row, which is drawn from y2 - 0.4.
    const float top = y2 - 0.2f - 2.0f * k;
    const float bottom = y1 + 0.1f;
    // The scroll bar straddles the section's right edge: half of it stays inside the panel.
    const float right = x2 - 0.1f - section.scrollbar_width() / 2.0f;
    section.set_box(x1 + 0.1f, bottom, right, top);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.02f);
    std::vector<qel_widget*> rows;
    if (transform_toggle.is_on()) {
        rows.assign(transform_sliders.begin(), transform_sliders.end());
        rows.push_back(&reset_button);
    } else {
        rows = {&effect_list, &preview_mode, &preview_final_fx};
        // The number of parameters is not known beforehand, so they are asked for by index until
        // none comes back; a gap in the indices would hide those after it.
        for (int i = 0;; ++i) {
            qel_widget* parameter = get_final_effect_param_widget(i).get();
            if (!parameter) {
                break;
            }
            parameter->set_x2(20.0f);
            rows.push_back(parameter);
        }
    }
    // A row is 1.3 units at scale 0.3, so 0.39 on the panel. The seven transform rows thus need 7
    // x 0.39 + 0.1 = 2.83. The step has to match the translation at the end of the row loop, or
    // the scroll range would not fit the rows.
    const float step = 1.3f * k;
    const float offset = section.scroll_offset(static_cast<float>(rows.size()) * step + 0.1f, top - bottom - 0.1f);
    draw_widget_face(section);
    // Clipping starts after the section itself is drawn, so it cuts the rows and not the section's
    // frame or scroll bar.
    section.begin_clip();
    // In front of the section's own layers (shadow, face, outline, scroll bar).
    glTranslatef(x1 + 0.2f, top - 0.1f - k + offset, 0.05f);
    glScalef(k, k, 1.0f);
    for (qel_widget* row : rows) {
        draw_widget_face(*row);
        // The label shares the toggle's row; the move to the right is taken back so that later
        // rows stay in line.
        if (row == &preview_final_fx) {
            glTranslatef(1.2f, 0.0f, 0.0f);
            draw_widget_face(preview_final_fx_label);
            glTranslatef(-1.2f, 0.0f, 0.0f);
        }
        glTranslatef(0.0f, -1.3f, 0.0f);
    }
    section.restore_clip();
    glPopMatrix();
}

bool qel_render::section_open()
{
    return transform_toggle.is_on() || effect_toggle.is_on();
}

void qel_render::draw_preview(GLuint texture)
{
    if (section_open()) {
        // An open section lies where the preview would be; the output window still shows it.
        return;
    }
    // The margin follows the width on all four sides: a panel 10 wide gets 0.5 at the top and
    // bottom too, whatever its height.
    const float m = 0.05f * width();
    const float px1 = x1 + m;
    const float py1 = y1 + m;
    const float px2 = x2 - m;
    const float py2 = y2 - m;
    const float cx = (px1 + px2) / 2.0f;
    const float cy = (py1 + py2) / 2.0f;
    push_all_attribs();
    // The panel's rectangle on screen now (the recorded one is only kept in picking frames).
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0, z = 0.0;
    gluProject(x1, y1, 0.0, modelview, projection, viewport, &ax, &ay, &z);
    gluProject(x2, y2, 0.0, modelview, projection, viewport, &bx, &by, &z);
    // The smaller and larger values are sorted out here, so the rectangle stays in order even when
    // the current matrices flip the panel.
    const qel_rect box{static_cast<float>(std::min(ax, bx)), static_cast<float>(std::min(ay, by)),
                       static_cast<float>(std::max(ax, bx)), static_cast<float>(std::max(ay, by))};
    scissor_state saved;
    const float inset = 15.0f;
    // Fifteen pixels go from each side, so a panel 31 pixels wide keeps a strip of 1 and one of 30
    // or less keeps nothing. The earlier scissor state goes into saved and is applied again after
    // the picture.
    if (box.x2 - box.x1 > 2.0f * inset && box.y2 - box.y1 > 2.0f * inset) {
        intersect_scissor(box.x1 + inset, box.y1 + inset, box.x2 - inset, box.y2 - inset, saved);
    } else {
        // Nothing of the panel is left to draw in.
        intersect_scissor(0.0f, 0.0f, 0.0f, 0.0f, saved);
    }
    double u = 1.0;
    double v = 1.0;
    get_output_maxuv(u, v);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The origin moves to the centre first, so that the zoom works about the middle of the
    // preview; the corners passed on below are relative to it. The depth of 0.005 lies between the
    // panel's face and the controls at 0.01.
    glTranslatef(cx, cy, 0.005f);
    preview_zoom.apply_transform();
    const GLuint shown = preview_mode.is_on() ? keystone_texture : texture;
    // A texture name that has been deleted in the meantime is caught here, and the preview area
    // then stays empty.
    if (shown != 0 && glIsTexture(shown)) {
        draw_render_preview(px1 - cx, py1 - cy, px2 - cx, py2 - cy, shown, 0.0, u, v);
    }
    glPopMatrix();
    apply_scissor(saved);
    reset_gl_defaults();
}

uint32_t render_output_texture::output_texture()
{
    qel_render* render = qel_render::instance();
    // A result of 0 tells the caller that there is no renderer at present.
    return render ? render->get_virtual_camera_texture() : 0;
}
