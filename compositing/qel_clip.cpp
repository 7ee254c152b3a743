/*
 * Holds a clip's control values and the rules that turn them into speed, mode, frames and times,
 * and ties the clip to its media, its layers and remote senders. The sliders are the state:
 * queries compute from their 0..1 values on each call, and commands from the pointer or from mode
 * changes by name pass through one handler. Replacing the media runs through one method that
 * unregisters the old one, registers the new one and rewinds. Changes to media, layers or sound
 * settings end by publishing a snapshot for the decoder thread, so a new path that alters them has
 * to publish too.
 */
#include "compositing/qel_clip.h"

#include "compositing/compositing_seams.h"
#include "compositing/qel_effectmanager.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/remote_reply.h"
#include "compositing/translated_text.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/qel_config.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>

namespace {

qel_ptr<qel_clip> pointer_to(qel_clip* clip)
{
    // A clip whose count is still zero yields an empty pointer, so no counted pointer is ever made
    // to it here.
    return clip->get_strong_count() > 0 ? qel_ptr<qel_clip>(clip) : qel_ptr<qel_clip>();
}

// The address component that follows the last "clip" of an address; empty when there is none.
std::string component_after_clip(const std::string& address)
{
    qel_address_tokens tokens(address);
    std::string after;
    bool seen = false;
    while (tokens.has_next()) {
        const std::string token = tokens.next();
        if (token == "clip") {
            seen = true;
            // A later "clip" restarts the search: the components "clip", "a", "clip", "media" give
            // "media", and an address ending in "clip" gives an empty result.
            after.clear();
        } else if (seen && after.empty()) {
            after = token;
        }
    }
    return after;
}

}  // namespace

const std::vector<std::string>& qel_clip::mode_names()
{
    // Position in the list is the slider value times 6, and "stop" stands at both ends so that 0
    // and 1 both stop. The divisor in set_mode_by_name depends on there being seven entries.
    static const std::vector<std::string> names = {"stop", "loop", "oneshot", "bounce", "jitter", "random", "stop"};
    return names;
}

qel_clip::qel_clip()
{
    // The range is for the speed as shown; the stored value stays 0..1, which is why get_speed
    // converts it.
    speed.set_range(-5.0, 5.0);
    speed_field.set_x2(5.0f);
    speed_field.set_label(translated_text("Value of the slider last used"));
    info_button.set_x2(4.0f);
    info_button.set_label(translated_text("Clip info"));
    panel_choice.set_x2(0.5f);
    panel_choice.set_y2(0.5f);
    set_x2(4.0f);
    set_y2(4.0f);
    // A clip made outside the widget registry (tests of the media's bookkeeping) has no wired
    // controls.
    if (get_strong_count() > 0) {
        const qel_ptr<qel_widget> self(this);
        add_named_child("Reset", qel_ptr<qel_widget>(&play_button));
        add_named_child("KeyIn", qel_ptr<qel_widget>(&keyin));
        add_named_child("KeyOut", qel_ptr<qel_widget>(&keyout));
        add_named_child("Speed", qel_ptr<qel_widget>(&speed));
        add_named_child("Position", qel_ptr<qel_widget>(&position));
        add_named_child("Mode", qel_ptr<qel_widget>(&mode));
        // The index given here comes back as the first argument of on_command, which picks the
        // action by it.
        add_button.set_listener(self, add_index);
        delete_button.set_listener(self, delete_index);
        minimize_button.set_listener(self, minimize_index);
        panel_choice.set_listener(self, panel_index);
        play_button.set_listener(self, play_index);
        keyin.set_listener(self, keyin_index);
        keyout.set_listener(self, keyout_index);
        speed.set_listener(self, speed_index);
        scrub.set_listener(self, scrub_index);
        mode.set_listener(self, mode_index);
        speed_field.set_target(qel_ptr<qel_widget>(&speed));
    }
    // Comes last because it sets sliders and labels that the lines above have just configured.
    clear();
}

qel_clip::~qel_clip()
{
    delete_settings_panel();
    set_media(nullptr);
    // The kept picture's texture is the clip's own: nothing else holds it.
    drop_kept_output();
    // The output texture is not the clip's to give back: it is a texture of the frame, handed
    // back with the frame's textures, or the black texture. Giving it back here, while a clip
    // that took it over this frame still draws into it, let the pool hand it out twice.
    qel_effectmanager* effects = qel_effectmanager::instance();
    // As in the constructor, only a clip with a count makes a pointer to itself; one without never
    // registered itself as a user that way.
    if (effects && get_strong_count() > 0) {
        effects->release_user(qel_ptr<qel_widget>(this));
    }
}

void qel_clip::reset_controls()
{
    // Same order as the sliders below. Speed 0.6 gives 0.6 x 10 - 5 = 1, and mode 0.2 gives 0.2 x
    // 7 = 1.4, cut to index 1, "loop".
    const float values[5] = {0.0f, 1.0f, 0.0f, 0.6f, 0.2f};
    qel_slider* sliders[5] = {&keyin, &keyout, &position, &speed, &mode};
    for (int i = 0; i < 5; ++i) {
        sliders[i]->set_value(values[i]);
        sliders[i]->set_default_value(values[i]);
    }
    one_frame_in_ms = 0.0;
    progress_as_ms = 0.0;
    position_as_ms = 0.0;
    begin_as_ms = 0.0;
    end_as_ms = 0.0;
    time_anchor_ms = 0;
    current_frame = 0.0f;
    start_stamp_ms = frame_time.load();
    // Read after the slider was set, so it holds the default speed 1 and not the speed from before
    // the reset.
    speed_before_oneshot_stop = get_speed();
}

void qel_clip::reset()
{
    reset_controls();
}

void qel_clip::clear()
{
    reset_controls();
    set_media(nullptr);
    playmode.owner = pointer_to(this);
    prepared_count = 0;
    last_effect_index = 0;
    // The chain keeps one entry even without effects, so entry 0 can be read without a check.
    effect_names.assign(1, qel_effectmanager::passthrough_name);
    for (qel_ptr<qel_widget>& choice : effect_choices) {
        // The cast skips slots that hold no choice list, including empty pointers.
        if (auto* list = dynamic_cast<qel_choice2*>(choice.get())) {
            list->select_text(qel_effectmanager::passthrough_name);
        }
    }
    update_help_label();
    mode.set_label("Mode:" + get_mode_name());
    push_speed_to_media();
    bool cascade = true;
    {
        singleton_ref<qel_config> config;
        cascade = config->get_bool("/audiomanager/clips/", "use_cascading_fade", true);
    }
    audio_volume = 1.0;
    audio_channel = 0;
    cascading_fade.set_value(cascade ? 1.0f : 0.0f);
    // set_media has already published once, but before volume and channel got their defaults; this
    // second call hands those over.
    publish_sync_state();
}

// Swaps the media in a fixed order: leave the old one, join the new one, store it, rewind, then
// adapt the sliders to it. The clip holds a plain pointer, and the paired register calls are what
// tell a media who uses it.
void qel_clip::set_media(qel_cached_media* new_media)
{
    const qel_ptr<qel_media_clip> self = get_strong_count() > 0 ? qel_ptr<qel_media_clip>(this) : qel_ptr<qel_media_clip>();
    // Has to be read before the media is replaced; the KeyOut correction further down depends on
    // it.
    const bool was_live = media && media->get_type_id() == media_type_livecapture;
    if (media) {
        media->register_clip(false, self);
        media->set_clip_user(false, self);
        // The info lines describe the old media; draw_info makes new ones when they are next
        // needed.
        delete_info_lines();
    }
    if (new_media) {
        new_media->register_clip(true, self);
        new_media->set_clip_user(true, self);
    }
    media = new_media;
    // Discards a jump that still waits to be reported, because its time belongs to the old media.
    sync_state.jump_ms = -1.0;
    if (!media) {
        publish_sync_state();
        return;
    }
    {
        glcontextfence fence;
        // Needs the new media in place already, and runs with the context fence held for just this
        // block.
        rewind_to_keyin();
    }
    int use_cache = 2;
    {
        singleton_ref<qel_config> config;
        use_cache = config->get_int("/filecache/", "usecache", 2);
    }
    const int type = media->get_type_id();
    if (use_cache > 0 && type_id() != preload_clip_type && type >= 0 && type <= 3 && !media->cached.load()) {
        // Converting the width to double first keeps the product from overflowing an int. With 640
        // x 480, 25 frames make exactly 7680000 and pass; 26 frames exceed the limit.
        const double bytes = static_cast<double>(media->width) * media->height * media->frame_count;
        if (bytes > 7680000.0) {
            // 0.5 is speed 0, so a large media that is not cached yet starts standing still.
            // Preload clips are exempt by the type test above.
            speed.set_value(0.5f);
        }
    }
    // The highest frame number, 249 for 250 frames; the lower bound keeps a media with no frames
    // from getting a range that ends at -1.
    const double last_frame = std::max(0.0, static_cast<double>(media->frame_count) - 1.0);
    keyin.set_range(0.0, last_frame);
    keyout.set_range(0.0, last_frame);
    position.set_range(0.0, last_frame);
    if (type == media_type_livecapture) {
        // Live capture has no span to play, so KeyOut goes to 0. The next branch undoes this when
        // an ordinary media directly follows a live one, since KeyOut 0 would leave it nothing to
        // play.
        keyout.set_value(0.0f);
    } else if (was_live && keyout.value == 0.0) {
        keyout.set_value(1.0f);
    }
    select_media_in_choice();
    update_help_label();
    publish_sync_state();
}

void qel_clip::open_media_by_name(const std::string& name)
{
    qel_mediamanager* manager = qel_mediamanager::instance();
    // A failed open also removes the media that was there, because the null result goes straight
    // to set_media.
    set_media(manager ? manager->open_media(name) : nullptr);
}

bool qel_clip::drop_file(const std::string& file_name)
{
    open_media_by_name(file_name);
    // Reports the drop as handled whether or not the file could be opened.
    return true;
}

void qel_clip::update_help_label()
{
    const int type = media ? media->get_type_id() : -1;
    const char* text = "Clip: '+' creates a Layer";
    if (type == media_type_swf) {
        text = "Flash media. Doubleclick media to open interaction window";
    } else if (type == media_type_livecapture) {
        text = "Live capture media. Doubleclick media to open settings";
    } else if (type == media_type_text) {
        text = "Text media. Doubleclick media to change text";
    }
    // The translation is looked up on every call, and wx returns the text itself when the catalog
    // has no entry for it.
    set_label(std::string(wxGetTranslation(text).utf8_str()));
}

void qel_clip::set_info_text(const std::string& text)
{
    info_button.set_text(text);
}

float qel_clip::get_speed()
{
    return static_cast<float>(speed.value) * 10.0f - 5.0f;
}

void qel_clip::set_speed(float s)
{
    // Inverse of get_speed: speed 2 is stored as 0.7, speed -5 as 0.
    speed.set_value((s + 5.0f) / 10.0f);
}

float qel_clip::get_position()
{
    return static_cast<float>(position.value);
}

// "bounce" is entry 3 and sets the slider to 0.5, which get_mode_name reads back as 0.5 x 7 = 3.5,
// cut to 3. "stop" finds its first entry, and an unknown name changes nothing.
void qel_clip::set_mode_by_name(const std::string& name)
{
    const std::vector<std::string>& names = mode_names();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            mode.set_value(static_cast<float>(i) / 6.0f);
            // Passes as a drag of the mode slider, so the label and the status text follow as they
            // do under the pointer.
            on_command(static_cast<float>(mode_index), 0.0f, 0.0f, static_cast<float>(qel_code_drag));
            return;
        }
    }
}

std::string qel_clip::get_mode_name()
{
    // Without this cap, 1.0 x 7 would give index 7, one past the last entry; 0.99 gives 6, the
    // second "stop".
    const float v = std::min(static_cast<float>(mode.value), 0.99f);
    const std::vector<std::string>& names = mode_names();
    const int index = std::clamp(static_cast<int>(v * static_cast<float>(names.size())), 0, static_cast<int>(names.size()) - 1);
    return names[static_cast<size_t>(index)];
}

void qel_clip::stop_or_resume(bool stop)
{
    if (stop) {
        // Kept apart from saved_mode_value, which belongs to the play button, so the two ways of
        // stopping do not overwrite each other's memory.
        saved_mode_name = get_mode_name();
        set_mode_by_name("stop");
    } else {
        set_mode_by_name(saved_mode_name);
    }
}

float qel_clip::get_keyin_frame()
{
    // KeyIn scales by the frame count and KeyOut by the last frame number: with 100 frames, KeyIn
    // 0.5 is frame 50 and KeyOut 1 is frame 99.
    return media ? static_cast<float>(keyin.value) * static_cast<float>(media->frame_count) : 0.0f;
}

float qel_clip::get_keyout_frame()
{
    return media ? static_cast<float>(keyout.value) * (static_cast<float>(media->frame_count) - 1.0f) : 0.0f;
}

// Playing time of the whole media at the current speed: 100 frames of 40 ms last 2000 ms at speed
// 2. A negative speed gives a negative length, which callers have to expect.
float qel_clip::get_length_ms()
{
    if (!media) {
        return 0.0f;
    }
    float s = get_speed();
    if (s == 0.0f) {
        // A clip standing still reports its length at normal speed, which also avoids dividing by
        // zero.
        s = 1.0f;
    }
    return static_cast<float>(media->frame_count) * media->ms_per_frame / s;
}

float qel_clip::get_time_to_keyout_ms()
{
    // With KeyOut 1, Position 0.25 and a length of 4000 ms this is 3000 ms. The result is negative
    // once the position has passed KeyOut at forward speed.
    return static_cast<float>(keyout.value - position.value) * get_length_ms();
}

float qel_clip::get_loop_length_ms()
{
    return static_cast<float>(keyout.value - keyin.value) * get_length_ms();
}

bool qel_clip::no_control_pressed()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const qel_widget* held = registry ? registry->captured.get() : nullptr;
    // Compares addresses of this clip's own sliders, so a slider held on another clip does not
    // count; without a registry nothing counts as held.
    return !held || (held != &keyin && held != &keyout && held != &speed && held != &position && held != &mode);
}

void qel_clip::set_translation(float x, float y)
{
    trans_x = x;
    trans_y = y;
    // Live and committed placement are set together, so no unfinished drag offset is left between
    // them.
    live_trans_x = x;
    live_trans_y = y;
}

void qel_clip::copy_settings_from(qel_clip& other)
{
    // Comes first because changing the media can itself alter speed and KeyOut; the values copied
    // below then win.
    set_media(other.media);
    keyin.set_value(static_cast<float>(other.keyin.value));
    keyout.set_value(static_cast<float>(other.keyout.value));
    const std::string other_mode = other.get_mode_name();
    // A one-shot that has finished stands at speed 0. The copy takes the speed from before that, 1
    // being stored as (1 + 5) / 10 = 0.6, so that it can play.
    if (other_mode == "oneshot" && other.get_speed() == 0.0f) {
        speed.set_value(static_cast<float>((other.speed_before_oneshot_stop + 5.0) / 10.0));
        mode.set_value(static_cast<float>(other.mode.value));
    } else if (other_mode != "stop") {
        speed.set_value(static_cast<float>(other.speed.value));
        mode.set_value(static_cast<float>(other.mode.value));
    }
    position.set_value(static_cast<float>(other.position.value));
    current_frame = other.current_frame;
    effect_names = other.effect_names;
    if (qel_effectmanager* effects = qel_effectmanager::instance()) {
        for (const std::string& name : effect_names) {
            // Parameters travel through a temporary element: the other clip's widgets are saved as
            // children, and child j is loaded into widget j here, so saving and loading have to
            // keep the same order.
            TiXmlElement saved("fx");
            effects->save_param_widgets(name, &saved, qel_ptr<qel_widget>(&other));
            int j = 0;
            for (const TiXmlElement* child = saved.FirstChildElement(); child; child = child->NextSiblingElement(), ++j) {
                effects->load_param_widget(name, j, child, frame_time.load(), qel_ptr<qel_widget>(this));
            }
        }
    }
    push_speed_to_media();
    // Overrides the position copied above, so the copy starts at its in-point; aligning afterwards
    // brings the playback times in line with the slider.
    position.set_value(static_cast<float>(keyin.value));
    align_to_position_slider();
    audio_volume = other.audio_volume;
    audio_channel = other.audio_channel;
    cascading_fade.set_value(other.cascading_fade.get_value());
    publish_sync_state();
}

int qel_clip::set_on_layer(bool on, const qel_ptr<qel_layer>& layer)
{
    for (auto it = layers.begin(); it != layers.end();) {
        // Entries whose layer pointer has become empty go first. They would falsify the count, and
        // a stale key equal to a new layer's address would make emplace below do nothing.
        it = it->second.get() ? std::next(it) : layers.erase(it);
    }
    if (qel_layer* shown_by = layer.get()) {
        if (on) {
            layers.emplace(shown_by, layer);
        } else {
            layers.erase(shown_by);
        }
    }
    publish_sync_state();
    qel_clip_pool* pool = clip_pool_seam.get();
    // Only a removal that leaves no layer can release the clip; calls that add a layer or find
    // others still showing it never do.
    if (layers.empty() && !on && pool && get_strong_count() > 0) {
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        if (!registry || !registry->shift_down()) {
            pool->release_clip(qel_ptr<qel_clip>(this));
        }
    }
    return static_cast<int>(layers.size());
}

bool qel_clip::is_on_layer(const qel_layer* layer) const
{
    auto found = layers.find(layer);
    // The stored pointer is compared as well as the key, so an entry whose layer is gone does not
    // match.
    return found != layers.end() && found->second.get() == layer;
}

void qel_clip::capture_values(std::map<std::string, float>& values, const std::string& prefix)
{
    values[prefix + "keyin"] = keyin.get_value();
    values[prefix + "keyin"] = keyin.get_value();
    values[prefix + "keyout"] = keyout.get_value();
    values[prefix + "position"] = position.get_value();
    values[prefix + "speed"] = speed.get_value();
    values[prefix + "mode"] = mode.get_value();
    // The play button is the child named "Reset", hence this key.
    values[prefix + "reset"] = play_button.get_value();
    if (qel_effectmanager* effects = qel_effectmanager::instance()) {
        for (const std::string& name : effect_names) {
            effects->capture_param_values(name, prefix + "/effect/" + name, values, qel_ptr<qel_widget>(this));
        }
    }
}

void qel_clip::on_command(float index_value, float value, float parameter, float code_value)
{
    const int index = static_cast<int>(index_value);
    const int code = static_cast<int>(code_value);
    // The card and settings panel see each command first; the clip's own handling follows for the
    // same index and code.
    on_card_command(index, code);
    if (index == mode_index && (code == qel_code_drag || code == qel_code_remote)) {
        mode.set_label("Mode:" + get_mode_name());
        show_status_text(mode.get_label());
    }
    if (index == play_index && code == qel_code_release) {
        // Play toggles: at either end of the slider the remembered mode returns, otherwise the
        // current mode is remembered and the slider goes to 0.
        if (mode.value == 0.0 || mode.value == 1.0) {
            mode.set_value(saved_mode_value);
        } else {
            saved_mode_value = static_cast<float>(mode.value);
            mode.set_value(0.0f);
        }
        return;
    }
    if ((code == qel_code_drag || code == qel_code_remote) && index == speed_index) {
        // Done while the slider moves, not just on release, so the media follows a drag or a
        // remote change at once.
        push_speed_to_media();
    }
    if (index == audio_channel_index && code == 2) {
        if (qel_intcontrol* channel = channel_control.get()) {
            // The control counts channels from 1 and the setting from 0, so 1 on the panel is
            // stored as 0.
            set_audio_channel(static_cast<int>(channel->get_int()) - 1);
        }
        return;
    }
    if (index == audio_volume_index && code == qel_code_drag) {
        if (qel_slider* volume = volume_slider.get()) {
            set_audio_volume(volume->get_value());
        }
        return;
    }
    // Everything below acts on release only; drags and remote values have been dealt with above.
    if (code != qel_code_release) {
        return;
    }
    switch (index) {
    case speed_index:
        speed_field.set_target(qel_ptr<qel_widget>(&speed));
        break;
    case keyin_index:
        speed_field.set_target(qel_ptr<qel_widget>(&keyin));
        break;
    case keyout_index:
        speed_field.set_target(qel_ptr<qel_widget>(&keyout));
        break;
    case scrub_index:
        // An unchanged scrub value leaves the position alone, so a mere click does not realign
        // playback.
        if (scrub.value != position.value) {
            position.set_value(static_cast<float>(scrub.value));
            align_to_position_slider();
        }
        speed_field.set_target(qel_ptr<qel_widget>(&position));
        break;
    case delete_index:
        // A clip that some layer still shows is not discarded; the button then does nothing.
        if (layers.empty()) {
            if (qel_clip_pool* pool = clip_pool_seam.get()) {
                pool->release_clip(qel_ptr<qel_clip>(this));
            }
        }
        break;
    case add_index:
        if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
            qel_ptr<qel_layer> layer = tracks->add_clip_as_layer(qel_trackmanager::active_track, qel_track::no_slot, qel_ptr<qel_clip>(this));
            if (qel_layer* shown = layer.get()) {
                shown->fade_in(qel_layer::configured_fade);
            }
        }
        break;
    default:
        break;
    }
}

void qel_clip::send_clip_info(const std::string& tag, const osc::ReceivedMessage& message)
{
    const std::string address = message.AddressPattern() ? message.AddressPattern() : "";
    // These values go out unchanged when there is no media, so a sender still gets a complete
    // reply.
    std::string cache_state = "empty";
    std::string name = "empty";
    int32_t frames = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t frame_ms = 0;
    if (media) {
        frames = static_cast<int32_t>(media->frame_count);
        w = media->width;
        h = media->height;
        frame_ms = static_cast<int32_t>(media->ms_per_frame);
        // Types above 3 report complete at once, whatever their cached flag says; types up to 3
        // report it only once the flag is set.
        cache_state = media->get_type_id() > 3 || media->cached.load() ? "cachecomplete" : "notcachecomplete";
        name = media->get_full_name();
    }
    send_reply_bundle(tag, address, name.size() + 64, [&](osc::OutboundPacketStream& stream) {
        stream << frames << w << h << frame_ms << cache_state.c_str() << name.c_str();
    });
}

// Decides by address first, then by the first argument after the tag: media commands, the named
// commands, and finally any other string as a media to open. Numbers fall through to the base
// widget.
bool qel_clip::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    const std::string address = message.AddressPattern() ? message.AddressPattern() : "";
    const std::string further = component_after_clip(address);
    // The media's own commands come in two forms: ".../clip/media" with the command as the first
    // argument, and ".../clip" with the first argument "media" and the command after it.
    auto media_command = [&](const std::string& command_text) {
        // A fresh stream starts at the first argument. When a tag came with the message it is read
        // off, leaving the stream at "media" or at the command itself, depending on the form.
        osc::ReceivedMessageArgumentStream arguments = message.ArgumentStream();
        if (!text.empty()) {
            const char* id = nullptr;
            arguments >> id;
        }
        return media->handle_command(arguments, command_text);
    };
    // Matches any component that begins with "media". Without media this is skipped, and the
    // arguments are handled as for the clip itself.
    if (further.compare(0, 5, "media") == 0 && media) {
        return media_command("");
    }
    auto argument = message.ArgumentsBegin();
    if (!text.empty() && argument != message.ArgumentsEnd()) {
        ++argument;
    }
    if (argument == message.ArgumentsEnd() || !argument->IsString()) {
        // A number or no argument: the clip's own value.
        return qel_widget::receive_remote_value(message, text);
    }
    // The unchecked read is allowed because the test above let only string arguments through.
    const std::string command = argument->AsStringUnchecked();
    if (command == "media") {
        // Never a file of that name: without media there is nobody to take the command.
        return media && media_command(command);
    }
    if (command == "clipinfo") {
        send_clip_info(text, message);
    } else if (command == "clear") {
        bool ignore = false;
        {
            singleton_ref<qel_config> config;
            ignore = config->get_bool("/osc/", "ignore_old_TR", false);
        }
        // The command counts as handled even when the setting suppresses it; it just gets no
        // reply.
        if (!ignore) {
            set_media(nullptr);
            send_clip_info(text, message);
        }
    } else if (command == "preview") {
        if (media) {
            send_preview_reply(message, text, media->u_extent, media->v_extent);
        }
    } else {
        // Reached by any string not matched above, so a media with the name of a command cannot be
        // opened this way. If opening fails, the reply that follows says "empty".
        open_media_by_name(command);
        send_clip_info(text, message);
    }
    return true;
}

void qel_clip::render_preview()
{
    // Has to run first, since it renders the texture that the next line shows; a second call for
    // the same frame counter value does not advance playback again.
    prepare_frame();
    update_preview(output_texture);
}
