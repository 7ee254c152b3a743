// The clip as a card in the editor: placement, pointer handling, drawing, and the settings panel
// with its media and effect pages.
#include <GL/glew.h>

#include "compositing/qel_clip.h"

#include "compositing/compositing_seams.h"
#include "compositing/qel_effectmanager.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/translated_text.h"
#include "compositing/qel_trackmanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/modal_dialogs.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace {

// The panel's titles: the heavy font of the text printer (it builds sizes 8, 16 and 20).
constexpr int title_font_size = 16;
const rgba_color card_colour(0.2, 0.2, 0.22, 1.0);
const rgba_color normal_colour(0.6, 0.6, 0.6, 1.0);
const rgba_color title_colour(0.9, 0.9, 0.9, 1.0);

// A title of the settings panel at (x, 0); the raster position takes the colour set before it.
void print_title(const std::string& text, float x)
{
    glcolor::set_color(title_colour);
    glRasterPos2f(x, 0.0f);
    print_gl_text(text, title_font_size);
}
const rgba_color highlight_colour(0.95, 0.6, 0.15, 1.0);

// Types of the widgets a card reacts to under the pointer.
constexpr int deletion_area_type = 4;
constexpr int layer_manager_type = 5;
constexpr int layer_type = 6;
constexpr int editor_type = 10;

// The titles above the media choices and the rows they show.
const char* const media_titles[] = {"Video Media", "Live Media", "Flash Media", "Pictures", "Text"};
// Indexed by kind, as are media_titles and the lists in media_names. The three orders have to stay
// in step, since build_settings_panel and draw_settings_panel pair them by position alone.
const int media_rows[] = {8, 3, 8, 8, 1};

// Gives null when there is no registry, when nothing is hovered, or when the hovered widget is the
// one passed in. Passing nullptr excludes nothing, which is how draw_editor_view asks about its
// own sliders.
qel_widget* widget_under_pointer(const qel_widget* besides)
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    qel_widget* over = registry ? registry->hovered.get() : nullptr;
    return over != besides ? over : nullptr;
}

void touch(qel_clip* clip)
{
    if (qel_clip_pool* pool = clip_pool_seam.get()) {
        pool->touch_clip(qel_ptr<qel_clip>(clip));
    }
}

// The kind has to lie in 0 to 4, because it indexes the array directly. The result points into the
// manager's own list, so it must not outlive the manager.
const std::vector<std::string>* media_names(const qel_mediamanager& manager, int kind)
{
    const std::vector<std::string>* lists[] = {&manager.movie_names, &manager.live_names, &manager.flash_names,
                                               &manager.picture_names, &manager.text_names};
    return lists[kind];
}

std::string full_path(const qel_cached_media& shown)
{
    return std::string(shown.get_filename().GetFullPath().utf8_str());
}

}  // namespace

// Hours, minutes, seconds and the frame within the second. With 40 ms per frame, frame 1530 lies
// at 61200 ms: 61 whole seconds and, at 25 frames per second, 1530 % 25 = 5, giving 00:01:01:05.
// Without a positive frame time the text is empty.
std::string format_timecode(int ms_per_frame, int frame)
{
    if (ms_per_frame <= 0) {
        return std::string();
    }
    // Widened before multiplying: at 40 ms per frame a 32-bit product would overflow after about
    // 53 million frames.
    const int64_t ms = static_cast<int64_t>(ms_per_frame) * frame;
    const int64_t seconds = ms / 1000;
    // The integer division gives 0 for frames longer than a second (1000 / 1500), and the modulo
    // below would then divide by zero, so the rate is held at 1 or more.
    const int per_second = std::max(1, 1000 / ms_per_frame);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60), frame % per_second);
    return text;
}

void qel_clip::set_info_float(float x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(x));
    set_info_text(text);
}

void qel_clip::set_info_int(int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04i", n);
    set_info_text(text);
}

// With snap set, the live position moves to a grid before the label is built: x down to a multiple
// of 2/3, y up to a multiple of 1/2. So x 1.5 becomes 1.33 and y 1.2 becomes 1.5. The committed
// position stays as it was.
void qel_clip::update_layer_label(bool snap)
{
    if (snap) {
        live_trans_x = std::floor(live_trans_x * 1.5f) / 1.5f;
        live_trans_y = std::ceil(live_trans_y * 2.0f) * 0.5f;
    }
    std::string text = media ? media->get_full_name() : std::string();
    text += " / layer: ";
    for (const auto& entry : layers) {
        // Entries whose layer pointer is empty are skipped. Slots count from zero inside and are
        // shown from one, so slot_index 0 reads as layer 1.
        if (const qel_layer* layer = entry.second.get()) {
            text += std::to_string(layer->slot_index + 1) + " ";
        }
    }
    set_label(text);
}

// Shrinks the card and settles it by the first layer it still has. Without a layer, or without a
// pool, the card shrinks where it stands. It is reached from a double click and from the minimize
// button.
void qel_clip::place_at_layer()
{
    const qel_layer* layer = nullptr;
    for (const auto& entry : layers) {
        if ((layer = entry.second.get())) {
            break;
        }
    }
    if (layer) {
        if (qel_clip_pool* pool = clip_pool_seam.get()) {
            pool->place_new_clip(*this, layer, live_trans_x, live_trans_y);
        }
    }
    live_scale = small_scale;
    scale = small_scale;
    // Passing false keeps the position from being snapped again. The committed position is copied
    // after this call, so that live and committed placement end up equal.
    update_layer_label(false);
    trans_x = live_trans_x;
    trans_y = live_trans_y;
}

void qel_clip::reset_placement()
{
    // The exact float comparison works because the small size is not computed: place_at_layer
    // assigns this same constant, and the clamp in the drag code returns it at its lower end. A
    // card of another size is left alone.
    if (live_scale != small_scale) {
        return;
    }
    live_scale = scale = 1.0f;
    live_trans_x = trans_x = 0.2f;
    live_trans_y = trans_y = 2.0f;
    touch(this);
}

// Text for the info line while the pointer is over a control. Without media the frame time is 0,
// so format_timecode adds nothing and just the frame number remains. Controls not tested here give
// an empty string, which clears the line.
std::string qel_clip::hover_info(const qel_widget* control)
{
    const int ms = media ? static_cast<int>(media->ms_per_frame) : 0;
    char text[64];
    if (control == &position || control == &scrub) {
        const int frame = static_cast<int>(current_frame);
        return format_timecode(ms, frame) + "     |     Frame " + std::to_string(frame);
    }
    if (control == &keyout || control == &keyin) {
        const int frame = static_cast<int>(control == &keyout ? get_keyout_frame() : get_keyin_frame());
        return format_timecode(ms, frame) + (control == &keyout ? "     |     KeyOut " : "     |     KeyIn ") +
               std::to_string(frame);
    }
    if (control == &mode) {
        return "Play " + mode.get_label();
    }
    if (control == &speed) {
        std::snprintf(text, sizeof text, "Speed %.2f", static_cast<double>(get_speed()));
        return text;
    }
    return std::string();
}

// A drag works on two placements. Press records the start, drag changes the live values alone, and
// release either copies live to committed or puts live back. Code that moves a card outside a drag
// has to set both, or the next release would overwrite the committed one.
void qel_clip::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (qel_widget* told = listener.get()) {
        told->on_command(static_cast<float>(listener_index), 0.0f, 0.0f, static_cast<float>(event.code));
    }
    const qel_rect& r = event.target_rect;
    const float rect_w = r.x2 - r.x1;
    const float rect_h = r.y2 - r.y1;
    const float px = static_cast<float>(event.x);
    const float py = static_cast<float>(event.y);
    switch (event.code) {
    case qel_code_press:
        press_x = px;
        press_y = py;
        press_scale = scale;
        press_trans_x = trans_x;
        press_trans_y = trans_y;
        // Where in the card it was grabbed, from 0 to 1 along each axis. The drag code needs it to
        // keep that point under the pointer while the card changes size. An empty rectangle gives
        // 0 instead of a division by zero.
        press_frac_x = rect_w != 0.0f ? std::clamp((px - r.x1) / rect_w, 0.0f, 1.0f) : 0.0f;
        press_frac_y = rect_h != 0.0f ? std::clamp((py - r.y1) / rect_h, 0.0f, 1.0f) : 0.0f;
        touch(this);
        break;
    case qel_code_drag: {
        const qel_widget* over = widget_under_pointer(this);
        // Dragging over the deletion area gives the clip back to the pool without waiting for
        // release, but a clip still used by a layer stays. Either way the handler returns here, so
        // the placement is not updated and the media does not receive this event.
        if (over && over->type_id() == deletion_area_type) {
            if (layers.empty()) {
                if (qel_clip_pool* pool = clip_pool_seam.get()) {
                    pool->release_clip(qel_ptr<qel_clip>(this));
                }
            }
            return;
        }
        const float w = static_cast<float>(std::max(1, event.canvas_width));
        const float h = static_cast<float>(std::max(1, event.canvas_height));
        // Pixels per card unit, counting 17 units across the canvas width: on a 1700 pixel canvas
        // a move of 50 pixels shifts the card by 0.5. The vertical shift uses the same factor, so
        // movement is equal in both directions.
        const float u = w / 17.0f;
        // The size follows the pointer's height on the canvas. With h = 1000, py up to about 641
        // gives full size, py = 700 gives (1000 - 910) / 1000 * 6 = 0.54, and from about 769 on
        // the raw value is zero or less, so the lower limit applies.
        live_scale = std::clamp((h - 1.3f * py) / h * 6.0f, small_scale, 1.0f);
        // The first term makes up for the change of size, so that the grabbed point stays put. A
        // card 4 wide, held at its middle and shrinking from 1 to 0.5, moves right by 0.5 * 0.5 *
        // 4 = 1. The last term adds the pointer's own travel.
        live_trans_x = press_frac_x * (press_scale - live_scale) * width() + press_trans_x + (px - press_x) / u;
        live_trans_y = press_frac_y * (press_scale - live_scale) * height() + press_trans_y + (py - press_y) / u;
        // 0.7 is the same limit at which the drawing code switches between the full card and the
        // thumbnail. Below it the card snaps to the grid and its label names the layers.
        if (live_scale < 0.7f) {
            update_layer_label(true);
        } else {
            update_help_label();
        }
        break;
    }
    case qel_code_release: {
        // The widget below decides what a drop means. On the layer manager or a layer, the clip
        // becomes a layer of the active track and the card returns to its old place. On the
        // editor, another clip or nothing, the move stands. On other widgets it is undone.
        if (const qel_widget* over = widget_under_pointer(this)) {
            const int type = over->type_id();
            if (type == layer_manager_type || type == layer_type) {
                if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
                    tracks->add_clip_as_layer(qel_trackmanager::active_track, qel_track::no_slot, qel_ptr<qel_clip>(this));
                }
                live_scale = scale;
                live_trans_x = trans_x;
                live_trans_y = trans_y;
            } else if (type != editor_type && type != clip_type) {
                live_scale = scale;
                live_trans_x = trans_x;
                live_trans_y = trans_y;
            }
        }
        // After an undone drop the live values already equal the committed ones, so this changes
        // nothing; otherwise it makes the move final.
        scale = live_scale;
        trans_x = live_trans_x;
        trans_y = live_trans_y;
        press_x = press_y = 0.0f;
        if (panel_choice.is_on() && settings_panel.get()) {
            settings_panel->store_clip_rect();
        }
        break;
    }
    case qel_code_double_click:
        // Cards of live capture media do not shrink on a double click; the event still reaches the
        // media below.
        if (media && media->get_type_id() != media_type_livecapture) {
            place_at_layer();
        }
        break;
    case qel_code_elsewhere:
        set_info_text(std::string());
        hover_alpha = 0.0f;
        break;
    case qel_code_hover:
        // The overlay shows while the pointer is in the quarter of the card next to y2 and is
        // hidden elsewhere. Leaving the card hides it through the case above.
        hover_alpha = py >= r.y2 - rect_h * 0.25f ? 0.8f : 0.0f;
        break;
    default:
        break;
    }
    if (media && rect_w != 0.0f && rect_h != 0.0f) {
        // The media gets the position as a fraction of its picture, taken to fill the card's
        // height from 0.1 to 0.9: 0.1 maps to 0 and 0.9 to (0.9 - 0.1) * 1.25 = 1. Positions
        // beyond that strip fall outside 0 to 1 and are passed on unclamped.
        media->handle_pointer((px - r.x1) / rect_w, ((py - r.y1) / rect_h - 0.1) * 1.25, event.code);
    }
}

// Builds the panel's widgets once; later calls return at once until delete_settings_panel has
// emptied the pointer, so callers may call it freely before using the panel. Each control reports
// back to this clip with an index that on_card_command decodes.
void qel_clip::build_settings_panel()
{
    if (settings_panel.get()) {
        return;
    }
    const qel_ptr<qel_widget> self(this);
    settings_panel = qel_ptr<qel_panel>(new qel_panel);
    settings_panel->set_box(0.0f, -6.0f, 8.0f, 0.0f);

    // Media page: the open media by kind, the open and reload buttons.
    media_choice_names.assign(5, wxArrayString());
    qel_mediamanager* manager = qel_mediamanager::instance();
    for (int kind = 0; kind < 5; ++kind) {
        // Without a media manager the lists stay empty, but the five choices are still made,
        // because select_media_in_choice and the titled rows count on five.
        if (manager) {
            for (const std::string& name : *media_names(*manager, kind)) {
                media_choice_names[static_cast<size_t>(kind)].Add(wxString::FromUTF8(name));
            }
        }
    }
    for (int kind = 0; kind < 5; ++kind) {
        auto* choice = new qel_choice2;
        media_choices.push_back(qel_ptr<qel_choice2>(choice));
        choice->set_x2(5.0f);
        // The choice is handed the address of the list, not a copy. The outer vector therefore got
        // its five entries before this loop and must not be resized while the choices exist.
        choice->set_elements(&media_choice_names[static_cast<size_t>(kind)]);
        choice->set_visible_rows(media_rows[kind]);
        // Kind 2 reports as first_media_choice_index + 2, and on_card_command subtracts the base
        // again to find the choice. The effect slots below use the same scheme with their own
        // base.
        choice->set_listener(self, first_media_choice_index + kind);
    }
    select_media_in_choice();
    open_button = qel_ptr<qel_textbutton>(new qel_textbutton);
    open_button->set_text(translated_text("Open ") + "...");
    open_button->set_x2(5.0f);
    open_button->set_listener(self, open_index);
    reload_button = qel_ptr<qel_textbutton>(new qel_textbutton);
    reload_button->set_text(translated_text("Reload media"));
    reload_button->set_x2(5.0f);
    reload_button->set_listener(self, reload_index);

    // Effects page: one choice per slot, each showing its entry of the chain.
    effect_choice_names.Clear();
    if (qel_effectmanager* effects = qel_effectmanager::instance()) {
        for (const std::string& name : effects->user_effect_names) {
            effect_choice_names.Add(wxString::FromUTF8(name));
        }
    }
    for (int slot = 0; slot < effect_slot_count; ++slot) {
        auto* choice = new qel_choice2;
        effect_choices.push_back(qel_ptr<qel_widget>(choice));
        choice->set_x2(5.0f);
        choice->set_elements(&effect_choice_names);
        choice->set_visible_rows(12);
        // Slots past the end of the chain show the passthrough entry. With a chain of two effects,
        // slots 0 and 1 show their names and the rest show passthrough.
        choice->select_text(static_cast<size_t>(slot) < effect_names.size() ? effect_names[static_cast<size_t>(slot)]
                                                                             : qel_effectmanager::passthrough_name);
        choice->set_listener(self, first_effect_index + slot);
    }

    media_page_button = qel_ptr<qel_textbutton>(new qel_textbutton);
    media_page_button->set_text(translated_text("Media"));
    media_page_button->set_listener(self, media_page_index);
    effects_page_button = qel_ptr<qel_textbutton>(new qel_textbutton);
    effects_page_button->set_text(translated_text("Effects"));
    effects_page_button->set_listener(self, effects_page_index);
    panel_page = media_page_index;

    auto* channel = new qel_intcontrol(false);
    channel->set_bounds(1, 64, 1);
    channel->set_listener(self, audio_channel_index);
    channel_control = qel_ptr<qel_intcontrol>(channel);
    auto* volume = new qel_slider;
    volume->set_listener(self, audio_volume_index);
    volume_slider = qel_ptr<qel_slider>(volume);
    sync_audio_controls();
}

// Draws nothing unless the media has sound and both controls exist. The caller tests the same
// conditions and reserves audio_panel_height for these rows, so a row added here has to be added
// to that height too.
void qel_clip::draw_audio_panel()
{
    if (!media || !media->has_audio() || !channel_control.get() || !volume_slider.get()) {
        return;
    }
    glPushMatrix();
    print_title(translated_text("ASIO Audio Support"), 0.0f);
    glTranslatef(0.0f, -1.3f, 0.0f);
    print_title(translated_text("Index Channel:"), 0.0f);
    glTranslatef(0.0f, -1.3f, 0.0f);
    draw_widget_face(*channel_control.get());
    glTranslatef(0.0f, -1.3f, 0.0f);
    print_title(translated_text("Clip Audio Volume:"), 0.0f);
    glTranslatef(0.0f, -1.3f, 0.0f);
    draw_widget_face(*volume_slider.get());
    glTranslatef(0.0f, -1.3f, 0.0f);
    draw_widget_face(cascading_fade);
    print_title(translated_text("Cascading Fade"), 1.2f);
    glPopMatrix();
}

// The rows of the current page from top to bottom. On the media page the five choices have to come
// first, since draw_settings_panel gives a title to rows 0 to 4 by number. The pointers are
// borrowed from the clip's members.
std::vector<qel_widget*> qel_clip::settings_page_widgets()
{
    std::vector<qel_widget*> shown;
    if (panel_page == media_page_index) {
        for (const auto& choice : media_choices) {
            shown.push_back(choice.get());
        }
        shown.push_back(open_button.get());
        shown.push_back(reload_button.get());
    } else {
        for (const auto& choice : effect_choices) {
            shown.push_back(choice.get());
        }
    }
    return shown;
}

// Commands of the card and the settings panel; the controls of the editor view are handled in
// qel_clip.cpp, which hands everything else here.
void qel_clip::on_card_command(int index, int code)
{
    // The panel is prepared on the press as well as on the release further down. The second build
    // call does nothing, while the card's rectangle is stored both times.
    if (code == qel_code_press && index == panel_index && panel_choice.is_on()) {
        build_settings_panel();
        settings_panel->store_clip_rect();
    }
    if (code != qel_code_release) {
        return;
    }
    // Before the panel is built there are no effect choices, so this range is empty and no index
    // falls into it.
    if (index >= first_effect_index && index < first_effect_index + static_cast<int>(effect_choices.size())) {
        last_effect_index = index - first_effect_index;
        std::vector<std::string> chain;
        for (size_t k = 0; k < effect_choices.size(); ++k) {
            const std::string name = dynamic_cast<qel_choice2*>(effect_choices[k].get())->get_text();
            // The chain is rebuilt from all the slots, dropping passthrough entries except in the
            // first, so it has at least one entry. Slots reading A, passthrough, B give the chain
            // A, B; the choices themselves are not moved up.
            if (k == 0 || name != qel_effectmanager::passthrough_name) {
                chain.push_back(name);
            }
        }
        effect_names = chain;
        return;
    }
    if (index >= first_media_choice_index && index < first_media_choice_index + 5) {
        qel_mediamanager* manager = qel_mediamanager::instance();
        const qel_choice2* choice = media_choices[static_cast<size_t>(index - first_media_choice_index)].get();
        if (manager && choice && !choice->get_text().empty()) {
            set_media(manager->open_media(choice->get_text()));
        }
        return;
    }
    switch (index) {
    case media_page_index:
    case effects_page_index:
        panel_page = index;
        break;
    case open_index: {
        const std::vector<std::string> files = choose_media_files();
        // An empty list means that no file was chosen, and the current media stays. Of several
        // files, the first is opened.
        if (!files.empty()) {
            open_media_by_name(files.front());
        }
        break;
    }
    case panel_index:
        if (panel_choice.is_on()) {
            build_settings_panel();
            settings_panel->store_clip_rect();
        }
        break;
    case minimize_index:
        place_at_layer();
        break;
    case reload_index:
        if (media) {
            if (qel_mediamanager* manager = qel_mediamanager::instance()) {
                // If the reload gives nothing back, the clip keeps the media it has.
                if (qel_cached_media* reloaded = manager->reload_media(full_path(*media).c_str())) {
                    media = reloaded;
                }
            }
        }
        break;
    default:
        break;
    }
}

void qel_clip::draw()
{
    // The card and its views at the live placement, the picture in front of the card at the
    // committed one.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(live_trans_x, live_trans_y, 0.0f);
    glScalef(live_scale, live_scale, 1.0f);
    glcolor::set_color(card_colour);
    qel_widget::draw();
    glPopMatrix();

    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.005f);
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    // The committed size decides here, not the live one, so a card being dragged keeps its form
    // until it is released.
    if (scale >= 0.7f) {
        draw_preview();
    } else {
        draw_preview_thumbnail();
    }
    glPopMatrix();

    glPushMatrix();
    // The small depth steps stack the parts: the card's face at 0, the picture at 0.005, and the
    // outline with the controls from 0.01 on.
    glTranslatef(live_trans_x, live_trans_y, 0.01f);
    glScalef(live_scale, live_scale, 1.0f);
    qel_trackmanager* tracks = qel_trackmanager::instance();
    const qel_layer* active = tracks ? tracks->get_active_layer().get() : nullptr;
    // The outline is highlighted while this clip is the one shown by the active layer. Without a
    // track manager or an active layer it stays grey.
    glcolor::set_color(active && active->get_clip().get() == this ? highlight_colour : normal_colour);
    draw_box_outline();

    if (scale >= 0.7f) {
        // Minimize, delete and add in a row at the upper right.
        glPushMatrix();
        glTranslatef(x2 - 0.3f, y2 - 0.3f, 0.01f);
        glScalef(0.225f, 0.225f, 1.0f);
        // Drawn from right to left, so the first in the list stands in the corner. The step of 1.2
        // is in scaled units and comes to 0.27 on the card.
        for (qel_widget* button : {static_cast<qel_widget*>(&minimize_button), static_cast<qel_widget*>(&delete_button),
                                   static_cast<qel_widget*>(&add_button)}) {
            glcolor::set_color(normal_colour);
            draw_widget_face(*button);
            glTranslatef(-1.2f, 0.0f, 0.0f);
        }
        glPopMatrix();
        // The reload button is made along with the settings panel, so it does not appear on the
        // card until the panel has been built.
        if (media && media->is_reloadable() && reload_button.get()) {
            glPushMatrix();
            // Under the row of buttons, its right edge with theirs.
            glTranslatef(x2 - 0.075f - 0.225f * reload_button->width(), y2 - 1.8f, 0.01f);
            glScalef(0.225f, 0.225f, 1.0f);
            draw_widget_face(*reload_button.get());
            glPopMatrix();
        }

        draw_editor_view();
        // The media's information lines under the row of the speed field and the info line.
        glPushMatrix();
        glTranslatef(x1, y1 - info_lines_top - 0.4f, 0.01f);
        glScalef(0.4f, 0.4f, 1.0f);
        draw_info();
        glPopMatrix();
    }
    glPopMatrix();
}

// The rectangle the card covers, with its views and its open settings panel. Lengths use the live
// size, but whether the views count depends on the committed size, as in draw. With x2 = 4, live
// size 0.5 and live position 2, the right edge without a panel is 4.
void qel_clip::card_extent(float& left, float& bottom, float& right, float& top)
{
    const float s = live_scale;
    left = live_trans_x + x1 * s;
    right = live_trans_x + x2 * s;
    bottom = live_trans_y + y1 * s;
    top = live_trans_y + y2 * s;
    if (scale >= 0.7f) {
        bottom -= view_depth * s;
        if (panel_choice.is_on() && settings_panel.get()) {
            right += (settings_gap + settings_width) * s;
        }
    }
}

void qel_clip::keep_card_inside(float left, float bottom, float right, float top)
{
    float l = 0.0f, b = 0.0f, r = 0.0f, t = 0.0f;
    card_extent(l, b, r, t);
    // The upper left corner wins where the area is too small for the whole card.
    float dx = r > right ? right - r : 0.0f;
    // In an area from 0 to 10, a card from 3 to 15 is first moved by -5 to fit on the right. That
    // would put its left edge at -2, so the shift becomes -3 and the card lies from 0 to 12.
    if (l + dx < left) {
        dx = left - l;
    }
    float dy = b < bottom ? bottom - b : 0.0f;
    if (t + dy > top) {
        dy = top - t;
    }
    // Live and committed position take the same shift, so the distance between them is kept.
    live_trans_x += dx;
    trans_x += dx;
    live_trans_y += dy;
    trans_y += dy;
}

void qel_clip::draw_editor_view()
{
    if (scale < 0.7f) {
        return;
    }
    // The editor view: the panel choice, the sliders and the play button one unit apart, the
    // speed field and the info line; the info text follows the control under the pointer.
    glPushMatrix();
    glTranslatef(x1, y1 - 0.55f, 0.01f);
    glScalef(0.5f, 0.5f, 1.0f);
    draw_widget_face(panel_choice);
    glTranslatef(1.0f, 0.0f, 0.0f);
    const qel_widget* over = widget_under_pointer(nullptr);
    std::string info;
    for (qel_slider* slider : {&keyin, &keyout, &speed, &mode, &scrub}) {
        draw_widget_face(*slider);
        if (over == slider) {
            info = hover_info(slider);
        }
        glTranslatef(1.0f, 0.0f, 0.0f);
    }
    // The play symbol while stopped.
    play_button.playing = mode.value == 0.0 || mode.value == 1.0 ? 0 : 1;
    draw_widget_face(play_button);
    glPopMatrix();
    // Written on each draw of the view, even when empty, so the text disappears as soon as the
    // pointer leaves the sliders.
    set_info_text(info);
    // The speed field and, beside it, the info line.
    glPushMatrix();
    glTranslatef(x1, y1 - 1.0f, 0.01f);
    glScalef(0.4f, 0.4f, 1.0f);
    draw_widget_face(speed_field);
    glTranslatef(speed_field.width() + 0.25f, 0.0f, 0.0f);
    draw_widget_face(info_button);
    glPopMatrix();

    if (panel_choice.is_on() && settings_panel.get()) {
        draw_settings_panel();
    }
}

void qel_clip::draw_settings_panel()
{
    // Beside the card, from its top to the bottom of its views, in half units: the page buttons
    // at the top, the page's rows below them, scrolling when they do not all fit.
    qel_panel& panel = *settings_panel.get();
    // The scroll bar straddles the panel's right edge: the panel leaves room for its outer half.
    const float panel_width = 2.0f * (settings_width - 0.1f);
    // Doubled because the panel is drawn at half size: 9 units beside the card are 18 units inside
    // the panel. The width above is doubled for the same reason.
    const float panel_height = 2.0f * (y2 - y1 + view_depth);
    panel.width_locked = 1;
    panel.height_locked = 1;
    panel.set_box(0.0f, -panel_height, panel_width, 0.0f);
    glPushMatrix();
    glTranslatef(x2 + settings_gap, y2, 0.02f);
    glScalef(0.5f, 0.5f, 1.0f);
    panel.draw();
    // In front of the panel's own layers (shadow, face, outline, scroll bar).
    constexpr float in_front = 0.05f;
    glPushMatrix();
    glTranslatef(0.2f, -1.0f, in_front);
    for (qel_textbutton* page : {media_page_button.get(), effects_page_button.get()}) {
        page->set_box(0.0f, 0.0f, 3.5f, 0.8f);
        glcolor::set_color(static_cast<int>(page == media_page_button.get() ? media_page_index : effects_page_index) ==
                                   panel_page
                               ? highlight_colour
                               : normal_colour);
        draw_widget_face(*page);
        glTranslatef(page->width() + 0.2f, 0.0f, 0.0f);
    }
    glPopMatrix();

    // Each row: a title line on the "Media" page, then the control, then a gap.
    const bool media_page = panel_page == media_page_index;
    const std::vector<qel_widget*> shown = settings_page_widgets();
    constexpr float title_line = 0.7f;
    constexpr float row_gap = 0.25f;
    float content = 0.0f;
    for (size_t row = 0; row < shown.size(); ++row) {
        // This sum has to match the steps of the drawing loop below, or scrolling would stop short
        // or run past the end. A titled row of height 1 takes 0.7 + 1 + 0.25 = 1.95.
        content += (media_page && row < 5 ? title_line : 0.0f) + shown[row]->height() + row_gap;
    }
    const bool audio = media_page && media && media->has_audio() && channel_control.get() && volume_slider.get();
    if (audio) {
        content += audio_panel_height;
    }
    const float rows_top = -1.2f;
    // The visible part is the panel's height less 1.2 for the page buttons and 0.2 at the bottom:
    // a panel of 18 shows 16.6 units of rows. The offset moves the rows up by the scrolled amount.
    const float offset = panel.scroll_offset(content, rows_top + panel_height - 0.2f);
    // Clipping starts after the page buttons are drawn, so it affects the scrolling rows alone. It
    // has to be undone by restore_clip before returning, or later drawing would be cut off as
    // well.
    panel.begin_clip();
    glPushMatrix();
    glTranslatef(0.2f, rows_top + offset, in_front);
    for (size_t row = 0; row < shown.size(); ++row) {
        qel_widget* widget = shown[row];
        if (media_page && row < 5) {
            glTranslatef(0.0f, -title_line, 0.0f);
            print_title(translated_text(media_titles[row]), 0.0f);
        }
        glTranslatef(0.0f, -widget->height(), 0.0f);
        glcolor::set_color(normal_colour);
        draw_widget_face(*widget);
        glTranslatef(0.0f, -row_gap, 0.0f);
    }
    if (audio) {
        glTranslatef(0.0f, -title_line, 0.0f);
        draw_audio_panel();
    }
    glPopMatrix();
    panel.restore_clip();
    glPopMatrix();
}

// Shows the current media in the choice of its kind and leaves the other choices as they are. It
// does nothing until the five choices exist, nor for a media type not listed below.
void qel_clip::select_media_in_choice()
{
    if (!media || media_choices.size() < 5) {
        return;
    }
    int kind = -1;
    switch (media->get_type_id()) {
    case media_type_avi:
    case media_type_quicktime:
    case media_type_picturefolder:
    case media_type_ffmpeg:
        kind = 0;
        break;
    case media_type_livecapture:
        kind = 1;
        break;
    case media_type_swf:
        kind = 2;
        break;
    case media_type_picture:
        kind = 3;
        break;
    case media_type_text:
        kind = 4;
        break;
    default:
        return;
    }
    media_choices[static_cast<size_t>(kind)]->select_text(full_path(*media));
}

// Frees the line widgets and leaves the list empty, which is also the signal for draw_info to
// build them again from the current media.
void qel_clip::delete_info_lines()
{
    while (!info_lines.empty()) {
        delete info_lines.back().get();
        info_lines.pop_back();
    }
}

void qel_clip::draw_info()
{
    if (!media) {
        return;
    }
    // The texts are made once and kept, so later changes to the media do not show until
    // delete_info_lines has run.
    if (info_lines.empty()) {
        std::vector<std::string> texts{full_path(*media),
                                       "Size: " + std::to_string(media->width) + " x " + std::to_string(media->height)};
        // Media without a frame time get no length line, which also avoids dividing by zero. The
        // rate is rounded to a whole number: 40 ms gives 25 fps, and 33.37 ms gives 30.
        if (media->ms_per_frame > 0.0f) {
            const int rate = static_cast<int>(std::lround(1000.0 / media->ms_per_frame));
            texts.push_back("Length: " + std::to_string(media->frame_count) + " / " + std::to_string(rate) + " fps");
        }
        for (const std::string& text : texts) {
            auto* line = new qel_textbutton;
            line->set_text(text);
            line->set_x2(8.0f);
            info_lines.push_back(qel_ptr<qel_textbutton>(line));
        }
    }
    glPushMatrix();
    for (const auto& line : info_lines) {
        draw_widget_face(*line.get());
        glTranslatef(0.0f, -1.1f, 0.0f);
    }
    glPopMatrix();
}

void qel_clip::delete_settings_panel()
{
    // Deletes the object and then empties the pointer. The emptying matters for the members:
    // build_settings_panel takes an empty settings_panel as leave to build again, and draw skips
    // an empty reload_button. The reference is stripped from the type because a reference cannot
    // be default-constructed.
    auto drop = [](auto& pointer) {
        delete pointer.get();
        pointer = std::remove_reference_t<decltype(pointer)>();
    };
    while (!effect_choices.empty()) {
        drop(effect_choices.back());
        effect_choices.pop_back();
    }
    while (!media_choices.empty()) {
        drop(media_choices.back());
        media_choices.pop_back();
    }
    delete_info_lines();
    drop(volume_slider);
    drop(channel_control);
    drop(effects_page_button);
    drop(media_page_button);
    drop(reload_button);
    drop(open_button);
    drop(settings_panel);
}
