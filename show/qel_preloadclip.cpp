#include "show/qel_preloadclip.h"

#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "show/qel_editor.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdlib>

namespace {

int placement_attribute(const TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? std::atoi(text) : 0;
}

void draw_at(qel_widget& widget, float x, float y)
{
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    draw_widget_face(widget);
    glPopMatrix();
}

// The picture unshaded and a step in front of the place, which the bank draws at the depth of its
// own box: at equal depth the box would hide it.
template <typename Draw>
void draw_picture(Draw draw)
{
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.005f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    draw();
    glPopMatrix();
}

}  // namespace

const wxArrayString& qel_preloadclip::track_entries()
{
    static const wxArrayString entries = [] {
        wxArrayString list;
        list.Add(_("Active Track"));
        const qel_trackmanager* tracks = qel_trackmanager::instance();
        const int count = tracks ? tracks->get_track_count() : 0;
        for (int i = 1; i <= count; ++i) {
            list.Add(_("Track ") + wxString::Format("%d", i));
        }
        return list;
    }();
    return entries;
}

const wxArrayString& qel_preloadclip::layer_entries()
{
    static const wxArrayString entries = [] {
        wxArrayString list;
        list.Add(_("First Free"));
        for (int i = 1; i <= qel_track::slot_count; ++i) {
            list.Add(_("Layer ") + wxString::Format("%d", i));
        }
        return list;
    }();
    return entries;
}

qel_preloadclip::qel_preloadclip(int number)
{
    number_text = std::to_string(number);
    title_text = "Preload " + number_text;
    title_button.set_text(title_text);
    track_placement_choice.set_label(_("Place this Preload on Track ..").utf8_string());
    track_placement_choice.set_elements(&track_entries());
    track_placement_choice.set_visible_rows(3);
    track_placement_choice.set_width(6.0f);
    track_placement_choice.select(0);
    layer_placement_choice.set_label(_("Place this Preload on Layer ..").utf8_string());
    layer_placement_choice.set_elements(&layer_entries());
    layer_placement_choice.set_visible_rows(3);
    layer_placement_choice.set_width(7.0f);
    layer_placement_choice.select(0);
    if (get_strong_count() > 0) {
        const qel_ptr<qel_widget> self(this);
        struct named_trigger {
            qel_button* button;
            const char* name;
            int index;
        };
        const named_trigger triggers[] = {{&add_trigger_button, "Add", add_command},
                                          {&once_button, "Once", once_command},
                                          {&trigger_button, "Trigger", trigger_command},
                                          {&flipflop_button, "Flipflop", flipflop_command}};
        for (const named_trigger& t : triggers) {
            add_named_child(t.name, qel_ptr<qel_widget>(t.button));
            t.button->set_listener(self, t.index);
            t.button->set_address("/qel/preload/" + number_text + "/" + t.name);
        }
        clear_button.set_listener(self, clear_command);
        template_layer.set_clip(qel_ptr<qel_clip>(this));
    }
    update_help_label();
}

qel_preloadclip::~qel_preloadclip() = default;

bool qel_preloadclip::ask(const wxString& text, const wxString& title)
{
    message_box_request request;
    request.text = text;
    request.title = title;
    request.style = wxYES_NO;
    return modal_dialogs::current().show_message_box(request) == wxID_YES;
}

void qel_preloadclip::on_command(float index, float value, float parameter, float code)
{
    const int i = static_cast<int>(index);
    const int c = static_cast<int>(code);
    switch (i) {
    case add_command:
        if (c == qel_code_release) {
            trigger(side_none);
        }
        return;
    case once_command:
        if (c == qel_code_release) {
            // A second Once while the first copy still shows replaces it.
            remove_side(side_b);
            if (qel_layer* layer = trigger(side_b).get()) {
                if (qel_clip* copy = layer->get_clip().get()) {
                    copy->add_time_condition("(progress_as_ms)>=(end_as_ms)", qel_ptr<qel_widget>(this),
                                             once_done_command);
                }
            }
        }
        return;
    case trigger_command:
        if (c == qel_code_press && !side_shown(side_a)) {
            trigger(side_a);
        } else if (c == qel_code_release) {
            remove_side(side_a);
        }
        return;
    case flipflop_command:
        if (c == qel_code_release && !remove_side(side_b)) {
            trigger(side_b);
        }
        return;
    case clear_command:
        if (c == qel_code_release && ask(_("Clear preload?"), _("Clear preload?"))) {
            set_media(nullptr);
        }
        return;
    case once_done_command: {
        // Only the copy now on side B ends it: an earlier copy's condition finds a new one there.
        qel_layer* layer = side_b_layer.get();
        qel_clip* copy = layer ? layer->get_clip().get() : nullptr;
        if (copy && copy->progress_as_ms >= copy->end_as_ms) {
            remove_side(side_b);
        }
        return;
    }
    default:
        qel_clip::on_command(index, value, parameter, code);
    }
}

bool qel_preloadclip::side_shown(int side) const
{
    const qel_ptr<qel_layer>& layer = side == side_a ? side_a_layer : side_b_layer;
    const qel_ptr<qel_track>& track = side == side_a ? side_a_track : side_b_track;
    return layer.get() && track.get() && track->index_of_layer(layer) != qel_track::no_slot;
}

qel_ptr<qel_layer> qel_preloadclip::trigger(int side)
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    qel_editor* editor = qel_editor::instance();
    if (!media || !tracks || !editor || tracks->count_active_track_layers() >= qel_track::slot_count) {
        return qel_ptr<qel_layer>();
    }
    const qel_ptr<qel_clip> copy = editor->clone_clip(qel_ptr<qel_clip>(this));
    const int track = track_placement_choice.selected > 0 ? track_placement_choice.selected - 1
                                                          : qel_trackmanager::active_track;
    const int slot = layer_placement_choice.selected > 0 ? layer_placement_choice.selected - 1 : qel_track::no_slot;
    qel_ptr<qel_layer> layer = tracks->add_clip_as_layer(track, slot, copy);
    if (!layer.get()) {
        editor->release_clip(copy);
    }
    if (side != side_none) {
        side_layer(side) = layer;
        side_track(side) = layer.get() ? tracks->get_active_track() : qel_ptr<qel_track>();
    }
    if (layer.get()) {
        template_layer.copy_settings_to(*layer);
        layer->set_source_preload(qel_ptr<qel_clip>(this));
        if (layer->slot_index >= 1) {
            layer->fade_in(qel_layer::configured_fade);
        }
    }
    return layer;
}

bool qel_preloadclip::remove_side(int side)
{
    if (!side_shown(side)) {
        return false;
    }
    qel_trackmanager* tracks = qel_trackmanager::instance();
    return tracks && tracks->remove_layer_from_track(side_track(side), side_layer(side));
}

qel_ptr<qel_layer> qel_preloadclip::trigger_side_a()
{
    on_command(trigger_command, 0.0f, 0.0f, qel_code_press);
    return side_a_layer;
}

void qel_preloadclip::set_placement(int track_index, int layer_index)
{
    if (track_index >= 0 && track_index < track_placement_choice.element_count()) {
        track_placement_choice.select(track_index);
    }
    if (layer_index >= 0 && layer_index < layer_placement_choice.element_count()) {
        layer_placement_choice.select(layer_index);
    }
}

void qel_preloadclip::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    qel_widget* over = registry ? registry->hovered.get() : nullptr;
    if (event.code == qel_code_release && over && over != this) {
        qel_preloadclip* target = nullptr;
        switch (over->type_id()) {
        case 4:
            set_media(nullptr);
            break;
        case 5:
            trigger_side_a();
            break;
        case 14:
            target = dynamic_cast<qel_preloadclip*>(over);
            break;
        case 15:
            target = dynamic_cast<qel_preloadclip*>(over->get_parent().get());
            break;
        default:
            break;
        }
        if (target && target != this) {
            target->copy_settings_from(*this);
            if (!registry->shift_down()) {
                template_layer.copy_settings_to(target->template_layer);
                target->set_placement(get_track_placement(), get_layer_placement());
            }
        }
    }
    if (qel_widget* owner = listener.get()) {
        owner->on_command(static_cast<float>(listener_index), 0.0f, 0.0f, static_cast<float>(event.code));
    }
    // Interactive media (text, Flash, live settings) hear the pointer in picture coordinates.
    const qel_rect& r = event.target_rect;
    if (media && r.x2 != r.x1 && r.y2 != r.y1) {
        media->handle_pointer((event.x - r.x1) / (r.x2 - r.x1), ((event.y - r.y1) / (r.y2 - r.y1) - 0.1) * 1.25,
                              event.code);
    }
}

bool qel_preloadclip::drop_file(const std::string& file_name)
{
    open_media_by_name(file_name, media != nullptr);
    return true;
}

void qel_preloadclip::set_media(qel_cached_media* new_media)
{
    // The place takes other media (or none): a description kept from its file is over.
    unopened_description.reset();
    qel_clip::set_media(new_media);
    take_media_facts();
}

void qel_preloadclip::take_media_facts()
{
    preview_pending = true;
    decoder_held = false;
    if (media) {
        media_name_button.set_text(media->get_display_name());
        if (media->get_type_id() == media_type_livecapture) {
            set_mode_by_name("loop");
        }
    } else {
        media_name_button.set_text("");
    }
}

void qel_preloadclip::open_media_by_name(const std::string& name, bool ask_first)
{
    const bool reset = ask_first ? ask(_("Reset clip?"), _("Reset clip?")) : media != nullptr;
    if (reset) {
        clear();
        template_layer.reset();
        set_placement(0, 0);
    }
    qel_mediamanager* manager = qel_mediamanager::instance();
    // A media that does not open leaves the place empty; the media manager reported why.
    set_media(manager ? manager->open_media(name) : nullptr);
}

bool qel_preloadclip::list_chunks_to_preload(std::vector<int32_t>& first_frames, int)
{
    return qel_clip::list_chunks_to_preload(first_frames, 1);
}

void qel_preloadclip::update_help_label()
{
    set_label(_("Preload Clip: Click to Open Settings").utf8_string());
}

void qel_preloadclip::render_preview()
{
    if (!media) {
        return;
    }
    const bool waiting = !full_size;
    if (waiting && !decoder_held) {
        hold_at_in_point();
    }
    // Asked before the frame is prepared: the texture it gives is then the ready picture, not
    // one that came before it.
    const bool ready = is_media_frame_ready();
    prepare_frame();
    update_preview(output_texture);
    // A movie whose decoder has no frame yet is asked again in the next frame.
    preview_pending = output_texture == 0 || output_texture == pool_black_texture() || !ready;
    if (waiting) {
        // The clip's clock may have moved while the still was taken; the decoder did not.
        position.set_value(keyin.get_value());
        if (!preview_pending) {
            release_media_decoder();
        }
    }
}

void qel_preloadclip::hold_at_in_point()
{
    position.set_value(keyin.get_value());
    align_to_position_slider();
    // The decoder (made again when it was let go) decodes the picture at the in point and stands
    // still there; the clip's own speed is untouched, so copies play at it.
    media->place_clip_at(qel_ptr<qel_media_clip>(this), static_cast<int>(current_frame), true);
    decoder_held = true;
}

void qel_preloadclip::release_media_decoder()
{
    if (media && get_strong_count() > 0) {
        media->release_clip_decoder(qel_ptr<qel_media_clip>(this));
    }
    decoder_held = false;
}

void qel_preloadclip::open_settings()
{
    position.set_value(keyin.get_value());
    align_to_position_slider();
    // The settings view plays the clip from its in point, with a decoder of its own again.
    if (media) {
        media->place_clip_at(qel_ptr<qel_media_clip>(this), static_cast<int>(current_frame), false);
    }
    decoder_held = false;
    full_size = true;
}

void qel_preloadclip::close_settings()
{
    full_size = false;
    preview_pending = true;
    // Waiting again: the decoder goes; the next still is taken from the in point by a held one.
    release_media_decoder();
    if (media && get_mode_name() == "oneshot" && media->get_frame_count() <= 124 && get_speed() == 0.0f &&
        ask(_("This clip is stopped (oneshot mode?). It will not play. Do you want to reset the speed?"),
            _("Reset Speed"))) {
        set_speed(static_cast<float>(speed_before_oneshot_stop));
    }
}

void qel_preloadclip::write_placement(TiXmlElement* element)
{
    element->SetAttribute("track_placement_index", std::to_string(get_track_placement()));
    element->SetAttribute("layer_placement_index", std::to_string(get_layer_placement()));
    template_layer.save_xml(element);
}

void qel_preloadclip::load_xml(const TiXmlElement* element, int64_t load_base)
{
    if (!element) {
        return;
    }
    const TiXmlElement* clip_element = element->FirstChildElement("Clip");
    if (clip_element) {
        // The clip's own load sets the media (as this clip); what the loaded settings changed of
        // the preload's rules (a live input loops) is set again, without setting the media anew,
        // which would let its decoder go and make another.
        qel_clip::load_xml(clip_element, load_base);
        take_media_facts();
    }
    if (const TiXmlElement* layer_element = element->FirstChildElement("Layer")) {
        template_layer.load_xml(layer_element, load_base);
        template_layer.set_clip(qel_ptr<qel_clip>(this));
    }
    set_placement(placement_attribute(element, "track_placement_index"),
                  placement_attribute(element, "layer_placement_index"));
    const char* movie = clip_element ? clip_element->Attribute("movie") : nullptr;
    if (!media && movie && *movie) {
        // The movie did not open: its place keeps what the file said, so saving the bank does not
        // lose it.
        unopened_description = std::make_unique<TiXmlElement>(*element);
    }
}

void qel_preloadclip::draw_in_place()
{
    // The place shows the still at the in point; the decoder stands there (or was let go), so the
    // position is only set, not sought.
    position.set_value(keyin.get_value());
    if (preview_pending) {
        render_preview();
    }
    draw_picture([this] { draw_preview_thumbnail(); });
    draw_face(true);
}

void qel_preloadclip::draw_box()
{
    // The clip's own box, in front of the bank's box and behind its picture: where the pointer
    // finds the clip (and its media).
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.003f);
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 1.0));
    qel_widget::draw();
    glPopMatrix();
}

void qel_preloadclip::draw_face(bool with_buttons)
{
    const float w = width();
    const float b = w / 5.25f;
    if (!with_buttons) {
        draw_at(close_preview_button, w + 0.05f, 0.0f);
        return;
    }
    qel_widget* row[] = {&add_trigger_button, &once_button, &trigger_button, &flipflop_button, &clear_button};
    const float step = b + (w - 5.0f * b) / 5.0f;
    for (size_t i = 0; i < std::size(row); ++i) {
        row[i]->set_box(0.0f, 0.0f, b, 0.66f * b);
        draw_at(*row[i], 0.02f + step * static_cast<float>(i), 0.02f);
    }
    media_name_button.set_box(0.0f, 0.0f, w, b);
    draw_at(media_name_button, 0.0f, height() - b);
    title_button.set_box(0.0f, 0.0f, w, b);
    draw_at(title_button, 0.0f, 0.66f * b + 0.04f);
}

void qel_preloadclip::draw_settings()
{
    draw_box();
    if (media) {
        prepare_frame();
        draw_picture([this] { draw_preview(); });
    }
    draw_face(false);
    // Under the picture at a third of the size: the clip's information lines, below them the
    // track placement list and beside it the layer placement list.
    glPushMatrix();
    glTranslatef(x1, y1 - 0.1f, 0.01f);
    glScalef(0.3f, 0.3f, 1.0f);
    glTranslatef(0.0f, -1.0f, 0.0f);
    draw_info();
    const float info_rows = static_cast<float>(std::max<size_t>(info_lines.size(), 1));
    glTranslatef(0.0f, -1.1f * info_rows - 0.2f, 0.0f);
    draw_widget_face(track_placement_choice);
    glTranslatef(track_placement_choice.width() + 0.5f, 0.0f, 0.0f);
    draw_widget_face(layer_placement_choice);
    glPopMatrix();
    // The clip's own editor view: in and out points, speed, mode, the play button, the speed
    // field and, when opened, its settings panel with effects and sound.
    draw_editor_view();
    if (media && panel_choice.get_value() <= 0.5f) {
        glPushMatrix();
        glTranslatef(width() + 0.05f, 0.0f, 0.0f);
        template_layer.draw();
        glPopMatrix();
    }
}
