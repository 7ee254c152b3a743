/*
 * Carries out the action of one playlist cel, follows what it started and stores the cel as XML.
 * run() branches on the action; a trigger puts a clip on a layer of its own, registers that layer
 * with the container, starts the fade-in and hangs end conditions on the clip. Those conditions
 * return later through on_command(), which fades the layer, deletes it or advances the container.
 * The layer pointer links these steps: release(), stop(), drawing and the time display look
 * through it and must cope with it being empty. The pools supply fresh numbers before the next
 * run, not during it.
 */
#include "show/qel_playlistitem.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/translated_text.h"
#include "media/qel_cached_media.h"
#include "media/qel_cachedtext.h"
#include "media/qel_mediamanager.h"
#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/xml_numbers.h"
#include "show/playlist_io.h"
#include "show/qel_editor.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_preloadclip.h"
#include "widgets/qel_numberpool.h"
#include "widgets/qel_valueanimator.h"

#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/datetime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>

// The IO side is optional: the users of this seam here check get() for null and go on without it.
qel_seam<qel_playlist_io> playlist_io_seam("playlist IO");

// The clock the time and date conditions test against. An installed IO interface supplies the
// time, so it can differ from the system clock; reset() takes the system clock through
// cel_now_ms() instead.
int64_t playlist_clock_ms()
{
    if (qel_playlist_io* io = playlist_io_seam.get()) {
        return io->current_time_ms();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// 23:59:59 as milliseconds since midnight: 86,399 seconds give 86,399,000. The LL suffix makes the
// result 64 bits wide, like the field it fills.
constexpr int64_t cel_default_time_ms = (23 * 3600 + 59 * 60 + 59) * 1000LL;

// Indexed by action_type, so the order must follow the enum; a new action needs its name at the
// matching place.
const char* const cel_action_names[] = {"",           "Trigger Clip", "Fade Clip",      "Auto advance",  "Clear Clip",
                                    "IO Command", "Load Keystone", "Time Condition", "Date Condition"};

int64_t cel_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A whole decimal number (blanks and a sign before it allowed), as TinyXML reads integers, held
// within the int range; 0 when the text does not begin with one.
int cel_read_int(const char* text)
{
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text) {
        return 0;
    }
    // Numbers too large for an int are held at the limit instead of wrapping: "3000000000" becomes
    // 2147483647. Text after the digits is ignored, so "12abc" reads as 12.
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

// A text that is a decimal number as a whole and fits a signed 32-bit number.
bool cel_read_int32(const char* text, long long& value)
{
    if (!text || !*text) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    // Stricter than cel_read_int: trailing characters or a number outside 32 bits refuse the whole
    // text, so "3000000000" and "12abc" both fail. The value is left untouched on failure, which
    // lets the caller keep what it had.
    if (end == text || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
        return false;
    }
    value = n;
    return true;
}

// Calls read only when the attribute exists. This is how a file without some attribute leaves the
// matching field at its present value.
template <class Read>
void cel_attribute(const TiXmlElement& element, const char* name, Read read)
{
    if (const char* text = element.Attribute(name)) {
        read(text);
    }
}

// The milliseconds since the local midnight of the moment.
int64_t cel_time_of_day_ms(int64_t moment_ms)
{
    // wxDateTime takes the moment as milliseconds since 1970 in UTC, while GetDateOnly() cuts it
    // at midnight of the local time zone. The difference is therefore comparable with time_ms,
    // which counts from local midnight.
    const wxDateTime moment{wxLongLong(moment_ms)};
    const wxDateTime midnight = moment.GetDateOnly();
    return moment_ms - midnight.GetValue().GetValue();
}

}  // namespace

// Compares with each token both as written and in the current translation, and returns the
// untranslated one. The rest of the cel can then compare with fixed English words. Unknown text
// passes through; as a when token it makes test_condition() do nothing, as a direction it counts
// as going back.
std::string playlist_token_of(const std::string& text)
{
    for (const char* token : {"Before", "After", "Go back", "Go forward"}) {
        if (text == token || text == translated_text(token)) {
            return token;
        }
    }
    return text;
}

// Also run by the constructor, by the context menu's clear entry, by a drop on the deletion area
// and at the end of a move, so the defaults of a fresh cel and of an emptied one are the same.
void qel_playlistitem::reset()
{
    set_text("");
    action = action_none;
    fade_in_ms = 1000;
    fade_out_ms = 1000;
    repeat_count = 0;
    clear_on_end = true;
    play_mode = "oneshot";
    trigger_mode = "manual";
    text_or_media = "media";
    io_command.clear();
    keystone_file.clear();
    preload_index = no_preload;
    title_text.clear();
    jump_amount = 0;
    auto_start_ms = 0;
    fade_time_ms = 1000;
    fade_value = 0.0;
    when_token = "Before";
    direction_token = "Go back";
    date_ms = cel_now_ms();
    time_ms = cel_default_time_ms;
    flash = false;
    waiting = false;
}

// The cel counts preloads from 1 and the bank from 0, hence the minus one: index 1 asks for place
// 0. The unset value -33 asks for place -34. Callers must check for null, which also comes back
// when there is no editor.
qel_preloadclip* qel_playlistitem::preload_clip(bool for_use) const
{
    qel_editor* editor = qel_editor::instance();
    if (!editor) {
        return nullptr;
    }
    return for_use ? editor->preload_bank.place_for_use(preload_index - 1)
                   : editor->preload_bank.get_place(preload_index - 1);
}

// Empty when the cel has no layer, be it never triggered or since removed, so callers need not
// test the layer first.
qel_ptr<qel_clip> qel_playlistitem::get_running_clip() const
{
    qel_layer* shown = layer.get();
    return shown ? shown->get_clip() : qel_ptr<qel_clip>();
}

// Drawn on load and on release, ahead of the next trigger. The label, prepare_decoders() and
// trigger() thus work with the same number; drawing inside trigger() would ready the decoders of
// one preload and play another.
void qel_playlistitem::pick_preload_index()
{
    if (!preload_index_pool.empty()) {
        preload_index = pick_from_number_pool(preload_index_pool);
    }
}

void qel_playlistitem::pick_jump_amount()
{
    if (!jump_amount_pool.empty()) {
        jump_amount = pick_from_number_pool(jump_amount_pool);
    }
}

// Running.

void qel_playlistitem::run()
{
    // A cue runs for the show, not for a person at the screen: nothing it sets off waits for one.
    outside_cause cue("cue");
    switch (action) {
    case action_trigger:
        trigger();
        break;
    case action_fade:
        // Acts on what the column has running, not on a layer of this cel. A listed cel can have
        // lost its layer, so both pointers are checked before the fade.
        for (const qel_ptr<qel_playlistitem>& cel : container->running_in_column(column)) {
            if (qel_playlistitem* running = cel.get()) {
                if (qel_layer* faded = running->layer.get()) {
                    fade_layer(*faded, fade_value, fade_time_ms);
                }
            }
        }
        break;
    case action_auto_advance: {
        const int64_t now = frame_time.load();
        // With a frame time of 10000 and a wait of 1000 the condition reads "millis > 11000" and
        // reports back as advance_due. The callback belongs to the cel itself, which is why stop()
        // and drop_end_condition() can cancel it by clearing the cel's callbacks.
        add_conditional_callback("millis > " + std::to_string(now + fade_time_ms), qel_ptr<qel_widget>(this),
                                 advance_due, true);
        // A start time above 0 marks a running wait: remaining_time() and the progress bar count
        // from it.
        auto_start_ms = now;
        waiting = true;
        break;
    }
    case action_clear:
        container->stop_column(column);
        break;
    case action_io_command:
        if (!io_command.empty()) {
            if (qel_playlist_io* io = playlist_io_seam.get()) {
                io->run_io_commands(io_command);
            } else {
                log_printf("qel_playlistitem::run - no IO system; the command is dropped: %s", io_command.c_str());
            }
        }
        break;
    case action_keystone:
        load_keystone();
        break;
    case action_time_condition: {
        const int64_t now = playlist_clock_ms();
        // Both sides are milliseconds since local midnight, so the test repeats every day. The
        // date condition below compares full moments since 1970 instead.
        test_condition(cel_time_of_day_ms(now), time_ms);
        break;
    }
    case action_date_condition:
        test_condition(playlist_clock_ms(), date_ms);
        break;
    default:
        break;
    }
}

// Both comparisons are strict, so the exact moment itself does not jump. For a limit of 20:00:00,
// or 72,000,000, a time of 19:59:00 is 71,940,000: "Before" jumps and "After" lets the cue carry
// on.
void qel_playlistitem::test_condition(int64_t now, int64_t moment)
{
    if (when_token == "After" && now > moment) {
        jump();
    }
    if (when_token == "Before" && now < moment) {
        jump();
    }
}

void qel_playlistitem::jump()
{
    const int d = direction_token == "Go forward" ? 1 : -1;
    // Hands over the row just before the destination, because an advance is requested below. From
    // row 5, forward by 3 gives 3 + 5 - 1 = 7 and back by 3 gives 1. The number can be negative:
    // row 1 back by 3 passes -3 on.
    container->go_to_row(d * jump_amount + row - 1, true);
    // Draws the amount for the next jump only after this one has used the current amount.
    pick_jump_amount();
    // Makes draw_cel() paint the cel in a lighter grey for one drawing.
    flash = true;
    if (qel_playlist* owner = container->playlist) {
        owner->request_advance();
    }
}

void qel_playlistitem::load_keystone()
{
    // Only names containing this text are passed on, which also filters out a cel whose file was
    // never chosen.
    if (keystone_file.find("qelkeystone") == std::string::npos) {
        return;
    }
    // A cue never asks: a file that is not there is logged and nothing is loaded.
    if (qel_editor* editor = qel_editor::instance()) {
        editor->load_keystone_cached(keystone_file);
    }
}

// Builds the layer by one of two routes, text or preload, then treats both alike: register, fade
// in from 0, watch the end. Missing text media, clip or preload media ends the call quietly and
// leaves the column's other layers alone; a layer that cannot be made stops the whole column.
void qel_playlistitem::trigger()
{
    qel_editor* editor = qel_editor::instance();
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (!editor || !tracks) {
        return;
    }
    qel_ptr<qel_layer> made;
    double target_opacity = 1.0;
    if (text_or_media != "media") {
        qel_mediamanager* manager = qel_mediamanager::instance();
        qel_cached_media* text_media = manager ? manager->open_media("(qel_text)") : nullptr;
        if (!text_media) {
            return;
        }
        if (auto* shown_text_media = dynamic_cast<qel_cachedtext*>(text_media)) {
            // The title has to be in the media before the clip is created from it.
            shown_text_media->set_text(title_text);
        }
        const qel_ptr<qel_clip> clip = editor->create_clip(text_media);
        if (!clip.get()) {
            return;
        }
        made = tracks->add_clip_as_layer(qel_trackmanager::active_track, qel_track::no_slot, clip);
        if (!made.get()) {
            // No layer took the clip, so it is still this method's to give back.
            editor->release_clip(clip);
        }
    } else {
        qel_preloadclip* preload = preload_clip(true);
        if (!preload || !preload->get_media()) {
            return;
        }
        // A layer of its own for this cel: a cel never takes over the layer the preload's Trigger
        // button (or another cel of the same preload) shows.
        made = preload->trigger(qel_preloadclip::side_none);
        // The fade-in ends at the opacity set up in the preload, for example 0.6, not at full
        // opacity. A text has no such template and goes to 1.
        target_opacity = preload->template_layer.opacity.value;
    }
    if (!made.get()) {
        // Logged, not shown: a cue never stops the show with a message box.
        log_printf("Playlist warning: cannot create layer, layer place probably already taken");
        container->stop_column(column);
        return;
    }
    layer = made;
    // Registered before the clip is looked at, so the container knows the layer even if the return
    // below is taken.
    container->register_running(*this, layer);
    const qel_ptr<qel_clip> running = get_running_clip();
    qel_clip* clip = running.get();
    if (!clip) {
        return;
    }
    clip->set_mode_by_name(play_mode);
    qel_layer& shown = *layer.get();
    // Set to 0 at once, so that the layer cannot appear at full opacity before the animator's
    // first step.
    shown.opacity.set_value(0.0f);
    shown.opacity.get_animator().start(static_cast<double>(frame_time.load()), 0.0, 0.0, fade_in_ms, target_opacity,
                                       3);
    place_end_conditions(*clip);
}

// Decides whether the clip ends by itself. In the modes "auto" and "default" it does. In the
// manual modes it does so only when no cel lies below; otherwise it runs until the cue moves on
// and release() fades it.
void qel_playlistitem::place_end_conditions(qel_clip& clip)
{
    const bool crossfading = trigger_mode == "auto" || trigger_mode == "default";
    if (container->cel_at(column, row + 1) && !crossfading) {
        return;
    }
    std::string end = "end_as_ms";
    if (crossfading) {
        // One playing plus the repeats: a repeat count of 2 gives "end_as_ms*3".
        end += "*" + std::to_string(repeat_count + 1);
    }
    const qel_cached_media* media = clip.get_media();
    const std::string frames = media && media->type_id == media_type_picture ? "" : "- one_frame_in_ms*2";
    const qel_ptr<qel_widget> self(this);
    // The fade starts early enough to finish when the removal below comes due. A 10000 ms video
    // with 40 ms frames, 2 repeats and a 1000 ms fade starts fading at 30000 - 80 - 1000 = 28920
    // ms and is removed at 29920 ms. A picture skips the two-frame allowance.
    clip.add_time_condition("(progress_as_ms)>=(" + end + frames + ")-" + std::to_string(fade_out_ms), self,
                            fade_out_due);
    if (clear_on_end) {
        clip.add_time_condition("(progress_as_ms)>=(" + end + frames + ")", self, clip_ended);
    }
}

// Starts from the opacity of the moment, so a fade-out that interrupts a fade-in at 0.4 goes on
// from 0.4 without a jump.
void qel_playlistitem::fade_layer(qel_layer& faded, double to, int ms)
{
    faded.opacity.get_animator().start(static_cast<double>(frame_time.load()), faded.opacity.value, 0.0, ms, to, 3);
}

// Decides between letting the clip run on and fading it out. With triggers in rows 2 and 6 of a
// column, moving to an empty row 3 leaves the clip of row 2 playing; when row 6 runs, the cel
// there is a trigger, the search is skipped and the clip fades.
void qel_playlistitem::release()
{
    if (action != action_trigger) {
        pick_preload_index();
        return;
    }
    const qel_ptr<qel_clip> running = get_running_clip();
    qel_clip* clip = running.get();
    if (!clip) {
        return;
    }
    // While the container is working through a row, that row counts; a negative value means none
    // is, and the cue stands in for it.
    const int being_run = container->row_being_run >= 0 ? container->row_being_run : container->get_cue();
    const qel_playlistitem* now_running = container->cel_at(column, being_run);
    if (!now_running || now_running->action != action_trigger) {
        for (int later = row + 1; later < container->row_count(); ++later) {
            const qel_playlistitem* cel = container->cel_at(column, later);
            if (cel && cel->action == action_trigger) {
                // The clip plays on until that later trigger releases it.
                return;
            }
        }
    }
    if (qel_layer* shown = layer.get(); shown && fade_out_ms > 0) {
        fade_layer(*shown, 0.0, fade_out_ms);
    }
    if (clear_on_end) {
        // Removal is timed to the end of the fade: released at 50000 with a 1000 ms fade, the clip
        // goes once millis passes 51000. With a fade time of 0 the fade is skipped and only this
        // condition takes the layer away.
        clip->add_time_condition("millis > " + std::to_string(frame_time.load() + fade_out_ms),
                                 qel_ptr<qel_widget>(this), clip_ended);
    }
    pick_preload_index();
}

void qel_playlistitem::play_to_end()
{
    const qel_ptr<qel_clip> running = get_running_clip();
    if (qel_clip* clip = running.get()) {
        // The grid advances when the fade-out time is left to play, so a 10000 ms clip with a 1000
        // ms fade reports at 9000. Without a fade, two frames before the end take that place.
        const std::string before_end = fade_out_ms >= 1 ? std::to_string(fade_out_ms) : "one_frame_in_ms*2";
        clip->add_time_condition("(position_as_ms)>=(end_as_ms - " + before_end + ")", qel_ptr<qel_widget>(this),
                                 end_clip_reached);
        waiting = true;
    }
}

void qel_playlistitem::stop()
{
    if (layer.get()) {
        if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
            tracks->delete_layer(layer);
        }
        layer.release();
    }
    // A pending automatic advance would otherwise still fire and move the cue after the stop.
    clear_conditional_callbacks();
    auto_start_ms = 0;
}

void qel_playlistitem::drop_end_condition()
{
    clear_conditional_callbacks();
    waiting = false;
}

void qel_playlistitem::stop_or_resume(bool stop_clip)
{
    const qel_ptr<qel_clip> running = get_running_clip();
    if (qel_clip* clip = running.get()) {
        clip->stop_or_resume(stop_clip);
    }
}

void qel_playlistitem::prepare_decoders()
{
    if (action != action_trigger) {
        return;
    }
    // Asks for use, so a place still waiting in a loading bank is loaded now and not at the moment
    // of the trigger.
    qel_preloadclip* preload = preload_clip(true);
    if (preload && preload->get_media()) {
        preload->get_media()->preload_decoders();
    }
}

int qel_playlistitem::remaining_time()
{
    switch (action) {
    case action_trigger: {
        const qel_ptr<qel_clip> running = get_running_clip();
        if (qel_clip* clip = running.get()) {
            return static_cast<int>(clip->get_time_to_keyout_ms());
        }
        // Not asked for use: showing a length must not force a waiting preload to load.
        qel_preloadclip* preload = preload_clip();
        return preload ? static_cast<int>(preload->get_length_ms()) : 0;
    }
    case action_fade:
        return std::max(fade_in_ms, fade_out_ms);
    case action_auto_advance:
        // A wait of 5000 that began 2000 ago leaves 3000. Before the wait starts the full time is
        // shown.
        return auto_start_ms > 0 ? static_cast<int>(fade_time_ms - (frame_time.load() - auto_start_ms)) : fade_time_ms;
    default:
        return 0;
    }
}

// One listener entry serves two sources. Indices 19 to 22 are the end notifications and are
// handled here; the others come from the shared controls and go to on_editor_change().
void qel_playlistitem::on_command(float index, float value, float parameter, float code)
{
    const int i = static_cast<int>(index);
    if (i < fade_out_due || i > end_clip_reached) {
        on_editor_change(i, static_cast<int>(code));
        return;
    }
    switch (i) {
    case fade_out_due:
        if (qel_layer* shown = layer.get()) {
            fade_layer(*shown, 0.0, fade_out_ms);
        }
        // Only "auto" moves the cue, and it does so as the fade-out begins, so the next cel can
        // fade in over it. "default" gets the same fade without an advance.
        if (trigger_mode == "auto") {
            container->advance_from_cel(*this);
        }
        break;
    case clip_ended:
        // The layer may already be gone, for instance through stop(), before this notification
        // arrives.
        if (layer.get()) {
            if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
                tracks->delete_layer(layer);
            }
        }
        break;
    case advance_due:
        auto_start_ms = 0;
        container->advance_from_cel(*this);
        waiting = false;
        break;
    case end_clip_reached:
        container->advance(false);
        waiting = false;
        break;
    default:
        break;
    }
    (void)value;
    (void)parameter;
}

// Drawing.

std::string qel_playlistitem::shown_text()
{
    if (action == action_trigger) {
        if (text_or_media != "media") {
            return title_text;
        }
        qel_preloadclip* preload = preload_clip();
        if (preload && preload->get_media()) {
            return preload->get_media()->get_full_name();
        }
        return translated_text("Trigger Clip");
    }
    // The action can be any integer read from a file, so the range is checked before it indexes
    // the name table. Other values fall through to the stored text.
    if (action >= action_fade && action <= action_date_condition) {
        return translated_text(cel_action_names[action]);
    }
    return text;
}

// Refreshes the label on each drawing for a cel with an action, so a changed preload shows at
// once. Waiting wins over the flash, which then stays set until a drawing without waiting uses it
// up.
void qel_playlistitem::draw_cel()
{
    if (action != action_none) {
        set_text(shown_text());
    }
    if (waiting) {
        set_pulsing_color(rgba_color(0.35, 0.35, 0.35, 1.0));
    } else if (flash) {
        glcolor::set_color(rgba_color(0.75, 0.75, 0.75, 1.0));
        flash = false;
    }
    draw_widget_face(*this);

    float progress = 0.0f;
    const qel_ptr<qel_clip> running = get_running_clip();
    if (action == action_trigger && running.get()) {
        progress = running->position.get_value();
    } else if (action == action_auto_advance && auto_start_ms > 0 && fade_time_ms > 0) {
        progress = static_cast<float>(frame_time.load() - auto_start_ms) / static_cast<float>(fade_time_ms);
    }
    // Keeps the bar inside the cel when the wait runs slightly over its time. A bar at 1500 of
    // 5000 ms covers 0.3 of the width.
    progress = std::clamp(progress, 0.0f, 1.0f);
    if (progress > 0.0f) {
        // Lifts the bar a little off the face so the two do not share a depth, and the opposite
        // move afterwards restores the caller's position.
        glTranslatef(0.0f, 0.0f, 0.01f);
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        glBegin(GL_QUADS);
        glVertex2f(x1, y1);
        glVertex2f(x1 + width() * progress, y1);
        glVertex2f(x1 + width() * progress, y1 + height() / 10.0f);
        glVertex2f(x1, y1 + height() / 10.0f);
        glEnd();
        glTranslatef(0.0f, 0.0f, -0.01f);
    }
}

// The "PlaylistItem" element.

void qel_playlistitem::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("PlaylistItem");
    // The position is written, but load_xml() does not read it. That is what lets
    // copy_or_move_to() load these settings into a cel elsewhere in the grid.
    element.SetAttribute("PosCol", column);
    element.SetAttribute("PosRow", row);
    element.SetAttribute("Type", action);
    element.SetAttribute("FadeInTime", fade_in_ms);
    element.SetAttribute("FadeOutTime", fade_out_ms);
    element.SetAttribute("PreloadIndex", preload_index);
    element.SetAttribute("PreloadTriggerTextOrMedia", text_or_media);
    element.SetAttribute("PreloadTitleTextString", title_text);
    element.SetAttribute("ClearOnEnd", clear_on_end ? 1 : 0);
    element.SetAttribute("FadeTargetTime", fade_time_ms);
    element.SetAttribute("RepeatPlayback", repeat_count);
    xml_set_double_attribute(&element, "FadeTargetValue", fade_value);
    element.SetAttribute("Comment", text);
    element.SetAttribute("IOCommand", io_command);
    element.SetAttribute("ClipPlayMode", play_mode);
    element.SetAttribute("ClipTriggerMode", trigger_mode);
    element.SetAttribute("KeystoneFilename", keystone_file);
    element.SetAttribute("PreloadIndexString", preload_index_pool);
    element.SetAttribute("CondBackforthToken", direction_token);
    element.SetAttribute("CondJumpAmount", jump_amount);
    element.SetAttribute("CondJumpAmountString", jump_amount_pool);
    element.SetAttribute("CondSwitchToken", when_token);
    element.SetAttribute("CondActionToken", action_token);
    // Whole seconds; a date before 1970 or past what 32 bits hold is written as -1.
    const int64_t date_seconds = date_ms >= 0 ? date_ms / 1000 : -1;
    // Milliseconds are cut off, so 1500 is written as 1. A -1 reads back as -1000 ms, which is
    // written as -1 again.
    element.SetAttribute("CondDateToken", date_seconds > INT32_MAX ? std::string("-1") : std::to_string(date_seconds));
    element.SetAttribute("CondTimeToken", std::to_string(time_ms / 1000));
    // TinyXML inserts a copy, so the local element may go out of scope.
    parent->InsertEndChild(element);
}

void qel_playlistitem::load_xml(const TiXmlElement* element, int64_t)
{
    if (!element) {
        return;
    }
    try {
        const TiXmlElement& e = *element;
        cel_attribute(e, "Type", [this](const char* t) { action = cel_read_int(t); });
        cel_attribute(e, "FadeInTime", [this](const char* t) { fade_in_ms = cel_read_int(t); });
        cel_attribute(e, "FadeOutTime", [this](const char* t) { fade_out_ms = cel_read_int(t); });
        cel_attribute(e, "PreloadIndex", [this](const char* t) {
            const int n = cel_read_int(t);
            // A negative number, such as the saved form of "no preload", leaves the index as it
            // was.
            if (n >= 0) {
                preload_index = n;
            }
        });
        cel_attribute(e, "PreloadTriggerTextOrMedia", [this](const char* t) { text_or_media = t; });
        cel_attribute(e, "PreloadTitleTextString", [this](const char* t) { title_text = t; });
        // Only the low byte decides: 1 and -1 switch it on, 256 switches it off.
        cel_attribute(e, "ClearOnEnd", [this](const char* t) { clear_on_end = (cel_read_int(t) & 0xFF) != 0; });
        cel_attribute(e, "FadeTargetTime", [this](const char* t) { fade_time_ms = cel_read_int(t); });
        cel_attribute(e, "RepeatPlayback", [this](const char* t) { repeat_count = cel_read_int(t); });
        cel_attribute(e, "FadeTargetValue", [this](const char* t) {
            double v = 0.0;
            xml_parse_double(t, &v);
            fade_value = v;
        });
        cel_attribute(e, "Comment", [this](const char* t) { set_text(t); });
        cel_attribute(e, "IOCommand", [this](const char* t) { io_command = t; });
        cel_attribute(e, "ClipPlayMode", [this](const char* t) { play_mode = t; });
        cel_attribute(e, "ClipTriggerMode", [this](const char* t) { trigger_mode = t; });
        cel_attribute(e, "KeystoneFilename", [this](const char* t) { keystone_file = t; });
        cel_attribute(e, "PreloadIndexString", [this](const char* t) { preload_index_pool = t; });
        cel_attribute(e, "CondBackforthToken", [this](const char* t) { direction_token = playlist_token_of(t); });
        cel_attribute(e, "CondJumpAmount", [this](const char* t) { jump_amount = cel_read_int(t); });
        cel_attribute(e, "CondJumpAmountString", [this](const char* t) { jump_amount_pool = t; });
        cel_attribute(e, "CondSwitchToken", [this](const char* t) { when_token = playlist_token_of(t); });
        cel_attribute(e, "CondActionToken", [this](const char* t) { action_token = t; });
        cel_attribute(e, "CondDateToken", [this](const char* t) {
            long long seconds = 0;
            // A text that is no 32-bit number keeps the former date. The product is formed in 64
            // bits, so even the largest accepted value, 2147483647 seconds, does not overflow.
            if (cel_read_int32(t, seconds)) {
                date_ms = seconds * 1000;
            }
        });
        cel_attribute(e, "CondTimeToken", [this](const char* t) {
            long long seconds = 0;
            if (cel_read_int32(t, seconds)) {
                time_ms = seconds * 1000;
            }
        });
        // Has to follow the reading of both pool texts: a non-empty pool replaces the single
        // number stored beside it.
        pick_preload_index();
        pick_jump_amount();
    } catch (...) {
        // Attributes read before the exception keep their new values; the load is not rolled back.
        report_error("qel_playlistitem::load : cannot load");
    }
}
