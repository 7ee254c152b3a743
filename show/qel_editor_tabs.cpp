// The editor's tabs, its delayed preload commands, the live editor and the kiosk overlay.

#include "compositing/qel_clip.h"
#include "media/qel_compressthread.h"
#include "media/qel_mediamanager.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "show/qel_editor.h"
#include "show/qel_keystone_editor_interface.h"
#include "show/show_seams.h"
#include "compositing/qel_trackmanager.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glew.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs the tabbed editor window: the tab buttons, the content of the open tab, the commands that
// arrive from buttons and remote control, and the kiosk overlay. The open tab is kept as an index
// into the list of tab kinds, so kind and index must not be mixed up. Setup gives each child a
// listener number, which the command handler turns back into an action. Drawing goes from back to
// front: the face, the content clipped above the tab row, a dragged card, the tab row and last the
// overlay.
const char* const editor_settings = "/windows/misc/editor";

const rgba_color editor_face_colour(0.16, 0.17, 0.2, 1.0);
const rgba_color tab_face_colour(0.3, 0.31, 0.35, 1.0);
const rgba_color tab_line_colour(0.6, 0.6, 0.62, 1.0);
const rgba_color tab_text_colour(0.95, 0.95, 0.95, 1.0);

std::string editor_text(const char* text)
{
    return std::string(wxGetTranslation(text).utf8_str());
}

// This text becomes the editor's own label while the tab is open. An unknown kind gives an empty
// text, not null.
const char* tab_label(int kind)
{
    switch (kind) {
    case qel_editor::live_tab:
        return "editor - doubleclick to open file dialog";
    case qel_editor::capture_tab:
        return "capture - lock capturing at the capture progress bars";
    case qel_editor::preload_tab:
        return "preloads - click to open";
    case qel_editor::keystone_tab:
        return "keystone - drag the pivots, keys move the selected ones";
    case qel_editor::playlist_tab:
        return "playlist - arrange and play preloads sequentially";
    default:
        return "";
    }
}

// An empty text means that the button gets no label of its own; setup tests the first character
// for that.
const char* tab_button_label(int kind)
{
    switch (kind) {
    case qel_editor::capture_tab:
        return "compression progress";
    case qel_editor::preload_tab:
        return "preload tab";
    case qel_editor::playlist_tab:
        return "playlist";
    default:
        return "";
    }
}

// Lives as long as the program and is not set back, so the warning comes once a run, however often
// the tab is opened.
bool timesync_warned = false;

}  // namespace

// Gives the untranslated title. The callers pass it through the translation, so new titles have to
// be in the catalogue in this English form.
const char* qel_editor::tab_title(int kind)
{
    switch (kind) {
    case live_tab:
        return "Live Editor";
    case capture_tab:
        return "Capture";
    case preload_tab:
        return "Preload";
    case keystone_tab:
        return "Keystone 2";
    case playlist_tab:
        return "Playlist";
    default:
        return "";
    }
}

// Has to run before the first drawing, which expects one button for each tab in the same order.
// The listener numbers given here are 0 for a new clip, 1 for the kiosk overlay, 2 to 4 for the
// preload commands and 100 upwards for the tabs; on_command relies on them.
void qel_editor::set_up_tabs()
{
    const qel_ptr<qel_widget> self(this);
    set_label("editor - doubleclick to open file dialog");
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto button = std::make_unique<qel_textbutton>();
        button->set_text(editor_text(tab_title(tabs[i])));
        if (*tab_button_label(tabs[i])) {
            button->set_label(tab_button_label(tabs[i]));
        }
        // The offset keeps tabs clear of the small command numbers: the third tab sends 102, and
        // on_command takes 100 off again to get index 2.
        button->set_listener(self, 100 + static_cast<int>(i));
        tab_buttons.push_back(std::move(button));
    }
    new_clip_button.set_x2(1.5f);
    new_clip_button.set_text(editor_text("New Clip .."));
    new_clip_button.set_listener(self, 0);
    add_named_child("add", qel_ptr<qel_widget>(&add_command));
    add_named_child("swap", qel_ptr<qel_widget>(&swap_command));
    add_named_child("flipflop", qel_ptr<qel_widget>(&flipflop_command));
    add_command.set_listener(self, 2);
    swap_command.set_listener(self, 3);
    flipflop_command.set_listener(self, 4);
    int last = 0;
    bool kiosk_mode = false;
    {
        // The reference to the settings ends with this block, before select_tab takes one of its
        // own.
        singleton_ref<qel_config> config;
        last = config->get_int(editor_settings, "last_active_tab", 0);
        kiosk_mode = config->get_bool("/windows/misc/", "kiosk_mode", false);
    }
    // The stored index may come from a run with more tabs. select_tab ignores one out of range,
    // and the active tab then stays as it was.
    select_tab(last);
    kiosk = kiosk_mode ? 1 : 0;
    kiosk_widget.set_listener(self, 1);
    if (kiosk) {
        // Kiosk mode opens the last tab whatever was stored. Without tabs the index is -1, which
        // select_tab ignores.
        select_tab(static_cast<int>(tabs.size()) - 1);
    }
    bool branding = false;
    {
        singleton_ref<qel_config> config;
        branding = config->get_bool("/windows/branding", "tarvel_branding", false);
    }
    if (branding) {
        branding_picture = std::make_unique<qel_mousesensitive_texture_button>(
            std::string(make_program_path("skin/branding/tarvel/tarvel_runtime.png").utf8_str()));
    }
}

void qel_editor::store_active_tab()
{
    singleton_ref<qel_config> config;
    config->set_int(editor_settings, "last_active_tab", active_tab);
}

// Opens a tab together with what hangs on it: the label, the routing of the keys and the warning
// about OSC. An index outside the list changes nothing.
void qel_editor::select_tab(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= tabs.size()) {
        return;
    }
    qel_keystone_editing* keys = keystone_editing_seam.get();
    // Keys are taken from the keystone on each change of tab and given back below if the keystone
    // tab opens. The answer also decides whether that tab may open at all; if not, the first tab
    // opens in its place. Without the seam it may.
    const bool keyboard = keys ? keys->route_keys_to_keystone(false) : true;
    if (tabs[static_cast<size_t>(i)] == keystone_tab && !keyboard) {
        i = 0;
    }
    active_tab = i;
    // The kind is read after the possible fall back to the first tab, so label and routing fit the
    // tab that really opens.
    const int kind = tabs[static_cast<size_t>(i)];
    set_label(tab_label(kind));
    if (kind != keystone_tab) {
        return;
    }
    if (keys) {
        keys->route_keys_to_keystone(true);
    }
    bool timesync = false;
    {
        singleton_ref<qel_config> config;
        timesync = config->get_bool("/osc/broadcast/", "timesync", false);
    }
    if (timesync && !timesync_warned) {
        timesync_warned = true;
        report_error("\nWarning: OSC timesync activated and Keystone Tab active,\nother computers may move our pivots "
                     "with their keystrokes.\nPlease *disable* OSC receiving during Keystone operations.");
    }
}

// Looks from the back, so the last live tab wins if there are several. It sets just the index;
// label and key routing are the business of select_tab.
void qel_editor::select_live_editor_tab()
{
    // The test comes before the decrement, so the unsigned counter goes down to 0 without wrapping
    // round.
    for (size_t i = tabs.size(); i-- > 0;) {
        if (tabs[i] == live_tab) {
            active_tab = static_cast<int>(i);
            return;
        }
    }
}

// Takes the first playlist tab. Without one the open tab stays.
void qel_editor::show_playlist_tab()
{
    const auto found = std::find(tabs.begin(), tabs.end(), static_cast<int>(playlist_tab));
    if (found != tabs.end()) {
        active_tab = static_cast<int>(found - tabs.begin());
    }
}

void qel_editor::set_value(float v)
{
    // NaN would pass through the clamp, and turning it into an integer is undefined, so it counts
    // as 0. The fraction is cut off: with five tabs 0.3 gives 1.2 and opens index 1, 0.5 opens
    // index 2, and the last tab needs the full 1.0.
    const float x = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    // A tab chosen by value (remote control, a mapping) is opened as a clicked one: the keys
    // follow the keystone tab.
    select_tab(static_cast<int>(static_cast<float>(tabs.size() - 1) * x));
    // The base class gets the value as it came, not the clamped one.
    qel_widget::set_value(v);
}

void qel_editor::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    // A double click opens the media dialog in the live tab alone; in the other tabs it is left to
    // the base class.
    if (event.code == qel_code_double_click && get_active_kind() == live_tab) {
        if (qel_mediamanager* manager = qel_mediamanager::instance()) {
            manager->open_media_dialog(true);
            select_live_editor_tab();
        }
    }
}

// The clip number counts from 1, so 1 means the clip at index 0. A missing clip is passed over
// silently, while a clip without a child of that name is reported.
void qel_editor::trigger_preload_action(const char* action, float n)
{
    qel_ptr<qel_clip> clip = get_preload_clip(static_cast<int>(n) - 1);
    if (!clip.get()) {
        return;
    }
    qel_ptr<qel_widget> child = clip->find_named_child(action);
    if (!child.get()) {
        report_error("Could not resolve command");
        return;
    }
    // Setting the child's value is what sets the action off.
    child->set_value(0.0f);
}

// Numbers and codes arrive as floats and are cut to integers. For a remote command the value
// carries the number of the preload clip; for a button it is not used.
void qel_editor::on_command(float index, float value, float, float code)
{
    const int i = static_cast<int>(index);
    const int c = static_cast<int>(code);
    if (c == qel_code_remote) {
        const char* actions[] = {"add", "swap", "flipflop"};
        if (i >= 2 && i <= 4) {
            // The table follows the listener numbers of the setup: 2 is add, 3 is swap and 4 is
            // flipflop, so 3 picks the entry at index 1.
            trigger_preload_action(actions[i - 2], value);
        }
        // Remote commands end here whatever their number, so they do not reach the tab, dialog and
        // kiosk branches below.
        return;
    }
    if (c != qel_code_release) {
        return;
    }
    if (i == 0) {
        if (qel_mediamanager* manager = qel_mediamanager::instance()) {
            manager->open_media_dialog(true);
        }
    } else if (i == 1) {
        // The overlay goes when the dialog answers yes; otherwise kiosk mode goes on.
        if (modal_dialogs::current().leave_kiosk_mode(wxGetTranslation("Kiosk Mode"))) {
            kiosk = 0;
        }
    } else if (i >= 100) {
        select_tab(i - 100);
    }
}

bool qel_editor::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    try {
        auto argument = message.ArgumentsBegin();
        // The type is tested before the text is read, since AsString throws on an argument of
        // another type. A message that cannot be parsed counts as not handled.
        if (argument != message.ArgumentsEnd() && argument->IsString() &&
            std::string(argument->AsString()) == "loadkeystone") {
            // A file named from outside is loaded only by the OSC hub, once the sender and the
            // file have passed its guard; here it is declined.
            return false;
        }
    } catch (const osc::Exception&) {
        return false;
    }
    return qel_widget::receive_remote_value(message, text);
}

bool qel_editor::load_keystone_file(const std::string& file_name)
{
    qel_filesaveable* document = keystone_document();
    // Without a keystone that can be loaded from a file this is false, just as when the loading
    // fails.
    return document && document->load_file(file_name);
}

qel_filesaveable* qel_editor::keystone_document() const
{
    // The cast gives null both for a missing keystone and for one that is no file document.
    // Callers have to test for it.
    return dynamic_cast<qel_filesaveable*>(keystone.get());
}

qel_keystone_editor_interface* qel_editor::keystone_editor() const
{
    return dynamic_cast<qel_keystone_editor_interface*>(keystone.get());
}

void qel_editor::remove_keystone_element(const qel_ptr<qel_widget>& element)
{
    if (qel_keystone_editor_interface* editor = keystone_editor()) {
        editor->remove_element(element.get());
    }
}

void qel_editor::duplicate_keystone_element()
{
    if (qel_keystone_editor_interface* editor = keystone_editor()) {
        editor->duplicate_selected_element();
    }
}

void qel_editor::reorder_keystone_elements(unsigned mode)
{
    if (qel_keystone_editor_interface* editor = keystone_editor()) {
        editor->reorder_selected_elements(mode);
    }
}

// Gives the position for a new clip. With a slot, a track and a track manager that has tracks it
// stands on that track; otherwise it takes the next place of a cascade at the top of the editor.
std::pair<float, float> qel_editor::place_new_clip(qel_clip* clip, int slot, int track_index)
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (clip && slot >= 0 && track_index >= 0 && tracks && tracks->get_track_count() > 0) {
        const float x = (x2 - x1) * (0.1f + 0.1f * static_cast<float>(slot));
        // The tracks share the height evenly: with four tracks from 0 to 8, index 1 starts at 2.
        // Clips in even slots are raised by 0.2 of their height and those in odd slots by 0.4, so
        // neighbours are staggered.
        const float y = tracks->y1 + (tracks->y2 - tracks->y1) / static_cast<float>(tracks->get_track_count()) *
                                         static_cast<float>(track_index) +
                        (clip->y2 - clip->y1) * (slot % 2 == 0 ? 0.2f : 0.4f);
        return {x, y};
    }
    // The cascade has 15 places, three rows of five, and then starts over. The eighth clip has k =
    // 7, so row 1 and column 2: x is x1 + 1 + 2.6 + 0.75 and y is y2 - 3 - 0.6. The middle row is
    // shifted so that its clips do not stand straight under the first.
    const int k = cascade_counter++ % 15;
    const int row = k / 5;
    const int column = k % 5;
    const float x = x1 + 1.0f + 1.3f * static_cast<float>(column) + (row % 2 == 1 ? 0.75f : 0.0f);
    const float y = y2 - 3.0f - 0.6f * static_cast<float>(row);
    return {x, y};
}

// Drawing.

float qel_editor::tab_row_height() const
{
    // The tab row is as high as the lower-left panel beside which the editor stands; one unit
    // without it.
    if (const qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        // The first root widget of that type decides, and its height is asked for at each drawing,
        // so the tab row follows a change of the panel.
        for (const qel_widget* root : registry->root_widgets()) {
            if (root->type_id() == lower_left_panel_type) {
                return root->height();
            }
        }
    }
    return 1.0f;
}

void qel_editor::tick()
{
    tick_clip_pool();
    preload_bank.load_waiting_places();
    qel_widget::tick();
}

// The order and the small steps in depth belong together: face at 0, content from 0.01, tab row at
// 0.02 and titles at 0.03. Each matrix that is pushed is popped before the overlay is drawn.
void qel_editor::draw()
{
    glcolor::set_color(editor_face_colour);
    qel_widget::draw();
    const float w = x2 - x1;
    const float top = y1 + tab_row_height();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    // The content stays above the tab row, whatever it holds (cards dragged low, lists opened
    // downwards), so the tabs can always be reached.
    const qel_rect area = window_rect_of_box(x1, top, x2, y2);
    scissor_state kept;
    // The corners are sorted because a scissor box needs the smaller one first. The box is cut
    // with the one already in force, which is kept and put back after the content.
    intersect_scissor(std::min(area.x1, area.x2), std::min(area.y1, area.y2), std::max(area.x1, area.x2),
                      std::max(area.y1, area.y2), kept);
    draw_tab_content(get_active_kind(), top);
    apply_scissor(kept);
    if (get_active_kind() == live_tab) {
        // A card the pointer drags goes wherever it is taken, over the other panels too.
        draw_held_card();
    }
    glPopMatrix();

    // The tab buttons just above the content: nearer would put them over the root widgets that
    // lie in front of the editor. Every tab but the active one shows its face with a line along
    // its top; the active one stays open towards its content.
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.02f);
    const float n = static_cast<float>(tab_buttons.size());
    for (size_t i = 0; i < tab_buttons.size(); ++i) {
        qel_textbutton& button = *tab_buttons[i];
        const float left = x1 + static_cast<float>(i) * w / n;
        // The boxes are set anew in each drawing, so the buttons follow a change in the editor's
        // size. The width is shared equally: four tabs on 20 units get 5 each.
        button.set_box(left, y1, left + w / n, top);
        const bool active = static_cast<int>(i) == active_tab;
        if (!active) {
            glcolor::set_color(tab_face_colour);
            // The qualified call draws the plain widget face and passes by the button's own
            // drawing; the titles are drawn separately below.
            button.qel_widget::draw();
        }
        glcolor::set_color(tab_line_colour);
        glBegin(GL_LINES);
        if (!active) {
            glVertex2f(left, top);
            glVertex2f(left + w / n, top);
        }
        // Dividers stand between tabs; the first tab has none at its left edge.
        if (i > 0) {
            glVertex2f(left, y1);
            glVertex2f(left, top);
        }
        glEnd();
    }
    // The titles; "Capture" pulses in red while the compress thread has work.
    const qel_mediamanager* media = qel_mediamanager::instance();
    const bool compressing = media && media->compress_thread() && media->compress_thread()->has_pending_jobs();
    glTranslatef(0.0f, 0.0f, 0.01f);
    for (size_t i = 0; i < tab_buttons.size(); ++i) {
        if (compressing && tabs[i] == capture_tab) {
            // Red climbs from 0 to almost 1 and starts again each time frame_time passes a
            // multiple of 1000. A time of 2250 gives 0.25.
            glcolor::set_color(rgba_color(static_cast<double>(frame_time.load() % 1000) / 1000.0, 0.0, 0.0, 1.0));
        } else {
            glcolor::set_color(tab_text_colour);
        }
        // OpenGL takes the colour of raster text when the raster position is set, so the colour
        // has to be chosen before this line.
        glRasterPos2f(x1 + static_cast<float>(i) * w / n + 0.1f, y1 + 0.1f);
        print_gl_text(editor_text(tab_title(tabs[i])), 8);
    }
    // Lines along the bottom and the right edge.
    glcolor::set_color(tab_line_colour);
    glBegin(GL_LINES);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glEnd();
    glPopMatrix();
    draw_kiosk_overlay();
}

// Draws the content of one tab in the room above the tab row. The live editor works in the
// editor's own coordinates; the others draw in their own units and are scaled to fit. Content that
// does not exist leaves the room empty.
void qel_editor::draw_tab_content(int kind, float top)
{
    qel_widget* content = nullptr;
    // The number of content units that fill the room in both directions. An editor 15 wide scales
    // content of 30 units by 0.5, while the preload bank with its single unit is scaled by 15.
    float units = 30.0f;
    switch (kind) {
    case live_tab:
        draw_live_editor(top);
        return;
    case preload_tab:
        content = &preload_bank;
        units = 1.0f;
        break;
    case keystone_tab:
        content = keystone.get();
        break;
    case playlist_tab:
        content = playlist.get();
        break;
    case capture_tab:
        content = &compression_progress;
        break;
    default:
        return;
    }
    if (!content) {
        return;
    }
    glPushMatrix();
    glTranslatef(x1, top, 0.0f);
    glScalef((x2 - x1) / units, (y2 - top) / units, 1.0f);
    content->draw();
    glPopMatrix();
}

void qel_editor::draw_live_editor(float top)
{
    glPushMatrix();
    glTranslatef(x1 + 0.1f, top + 0.08f, 0.2f);
    // Flattens the button to 0.35 of its height so that it fits its row; the push and pop around
    // it keep this from the cards.
    glScalef(1.0f, 0.35f, 1.0f);
    draw_widget_face(new_clip_button);
    glPopMatrix();
    // Every card lies, with its views and its open settings panel, in the live editor above the
    // row of the "New Clip .." button; one the pointer holds follows the pointer until released.
    const qel_widget* held = held_card();
    const float cards_bottom = top + new_clip_row_height;
    for (qel_ptr<qel_clip>& clip : live_clips) {
        qel_clip* shown = clip.get();
        // Empty references are skipped, and so is the held card, which is drawn later without the
        // clipping.
        if (!shown || shown == held) {
            continue;
        }
        shown->keep_card_inside(x1, cards_bottom, x2, y2);
        // The step is not taken back in the loop, so each card lies 0.2 in front of the one
        // before. The caller's pop undoes the sum.
        glTranslatef(0.0f, 0.0f, 0.2f);
        shown->draw();
    }
    if (branding_picture) {
        // Half the editor wide, in the picture's aspect, at its upper left corner.
        const float bw = (x2 - x1 - 0.2f) / 2.0f;
        const float bh = bw * 152.0f / 512.0f;
        glTranslatef(0.0f, 0.0f, 0.2f);
        branding_picture->set_box(x1 + 0.1f, y2 - 0.1f - bh, x1 + 0.1f + bw, y2 - 0.1f);
        glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
        branding_picture->draw();
    }
}

qel_clip* qel_editor::held_card() const
{
    const qel_widgetregistry* registry = qel_widgetregistry::instance();
    const qel_widget* held = registry ? registry->captured.get() : nullptr;
    for (const qel_ptr<qel_clip>& clip : live_clips) {
        // With nothing captured the held pointer is null, and without the first test an empty clip
        // reference would count as a match.
        if (clip.get() && clip.get() == held) {
            return clip.get();
        }
    }
    return nullptr;
}

void qel_editor::draw_held_card()
{
    if (qel_clip* held = held_card()) {
        glPushMatrix();
        // In front of every other card.
        glTranslatef(0.0f, 0.0f, 0.2f * static_cast<float>(live_clips.size() + 2));
        held->draw();
        glPopMatrix();
    }
}

void qel_editor::draw_kiosk_overlay()
{
    if (!kiosk) {
        return;
    }
    // The depth test is put back as it was found. It is off meanwhile so that the overlay covers
    // what was drawn before it, whatever its depth.
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 100.0f);
    kiosk_widget.set_box(0.0f, 0.0f, 17.0f, y2);
    glcolor::set_color(rgba_color(1.0, 0.0, 0.0, 0.3));
    // The widget's face fills its box in the current colour (and records it for picking).
    kiosk_widget.qel_widget::draw();
    glPopMatrix();
    if (depth) {
        glEnable(GL_DEPTH_TEST);
    }
}
