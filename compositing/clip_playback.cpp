// Playback of a clip: the step from elapsed time, speed and play mode to the next position, the
// once-per-frame preparation of the clip's picture through the display effect and the clip's
// effect chain, the time values of end conditions, and the frame-cache read-ahead.

#include "compositing/qel_clip.h"

#include "compositing/qel_effectmanager.h"
#include "compositing/viewport_keeper.h"
#include "media/qel_cached_media.h"
#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "widgets/qel_muparser.h"
#include "widgets/qel_random.h"
#include "widgets/qel_widgetregistry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The remainder of x / m in 0 .. m (m above 0), also for negative x.
double true_modulo(double x, double m)
{
    const double r = std::fmod(x, m);
    return r < 0.0 ? r + m : r;
}

long long true_modulo(long long x, long long m)
{
    const long long r = x % m;
    return r < 0 ? r + m : r;
}

int round_half_away(double x)
{
    return static_cast<int>(std::lround(x));
}

}  // namespace

// Takes the position slider's value as start, adds the time since the anchor and leaves the result
// in last_position; advance_playback writes it to the slider afterwards. Without a clip, a media
// or frames it returns early and last_position keeps its old value.
void t_playmode::step()
{
    qel_clip* clip = owner.get();
    if (!clip || !clip->media || clip->media->frame_count == 0) {
        return;
    }
    qel_cached_media& media = *clip->media;
    const double n = static_cast<double>(media.frame_count);
    const double frame_ms = static_cast<double>(media.ms_per_frame);
    const double pos_value = clip->position.value;
    double pos = pos_value;
    const float s = clip->get_speed();
    const double kin = clip->keyin.value;
    const double kout = clip->keyout.value;
    const double inv = 1.0 / n;
    // A thousandth of a frame before keyout, so that a one-shot stop still shows the last frame:
    // with 100 frames and keyout 1 this is 0.99999, and advance_playback makes frame 99.998 of it.
    const double end = std::max(0.0, kout - 0.001 * inv);
    if (pos > kout) {
        pos = kout;
    } else if (pos < kin) {
        pos = kin;
    }
    // The mode slider runs over sixths: 0.34 gives 2.04 and so mode 2, and the slider is set to
    // exactly 2/6 further down.
    const int r = round_half_away(clip->mode.value * 6.0);
    // From 6 the new mode is adopted together with the speed as it stands. The two modes are equal
    // afterwards, so the block below leaves the speed slider alone.
    if (last_mode == 6) {
        last_mode = r;
        saved_speed_value = static_cast<float>(clip->speed.value);
    }
    // Entering mode 0 stores the speed and halts at 0.5, the slider's standstill; a change to
    // another mode brings the stored speed back. s was read before, so this step still moves at
    // the old speed.
    if (r != last_mode) {
        if (r == 0) {
            saved_speed_value = static_cast<float>(clip->speed.value);
            clip->speed.set_value(0.5f);
        } else {
            clip->speed.set_value(saved_speed_value);
        }
        last_mode = r;
    }
    const int64_t dt = clip->elapsed_since_start() - clip->time_anchor_ms;
    double d = static_cast<double>(dt) * s;
    // FFmpeg media are not stepped backwards here: with a negative speed the position stays where
    // it is.
    if (d < 0.0 && media.get_type_id() == media_type_ffmpeg) {
        d = 0.0;
    }
    const double range = kout - kin;
    // A media without a frame time never advances.
    const double dpos = frame_ms > 0.0 && std::isfinite(frame_ms) ? d / frame_ms * inv : 0.0;
    // The step is wrapped relative to keyin. With keys 0.2 and 0.8, position 0.79 and a step of
    // 0.03, advanced is 0.62, the remainder by 0.6 is 0.02 and p becomes 0.22. Without a range p
    // is keyin.
    const double advanced = pos + dpos - kin;
    const double e = range > 0.0 ? true_modulo(advanced + range, range) : 0.0;
    double p = kin + e;
    // Set before the mode is looked at, so passing a key counts as a wrap also where the mode then
    // stops or turns the clip. The tolerance keeps rounding errors from counting.
    clip->wrapped = std::fabs(e - advanced) > 1e-9 ? 1 : 0;
    if (std::isnan(p)) {
        p = kin;
    }
    // The target without the wrap, which modes 2 and 3 need to see that a key was reached.
    const double x = pos + dpos;
    switch (r) {
    case 0:
    case 1:
        break;
    // One pass, then stop: the speed goes to 0.5 at the key that was reached, and the speed until
    // then is kept in speed_before_oneshot_stop. At rest p is taken from pos, as the wrap would
    // throw a position on keyout back to keyin.
    case 2:
        if (clip->speed.value == 0.5) {
            p = pos;
        } else if (clip->speed.value > 0.5 && x >= end) {
            clip->speed_before_oneshot_stop = clip->get_speed();
            p = end;
            clip->speed.set_value(0.5f);
        } else if (clip->speed.value < 0.5 && x <= kin) {
            clip->speed_before_oneshot_stop = clip->get_speed();
            p = kin;
            clip->speed.set_value(0.5f);
        }
        break;
    // Back and forth: past a key the position is held on it and the speed slider is mirrored
    // around 0.5, so that 0.75 becomes 0.25 and the clip runs the other way.
    case 3:
        if (x > kout) {
            p = kout;
            clip->speed.set_value(static_cast<float>(1.0 - clip->speed.value));
        } else if (x < kin) {
            p = kin;
            clip->speed.set_value(static_cast<float>(1.0 - clip->speed.value));
        }
        break;
    // Normal playing with a jitter of up to five frames either way: with 200 frames and qel_rand
    // at nine tenths of its maximum, 0.4 * 10 / 200 adds 0.02, which is four frames.
    case 4:
        p += (static_cast<double>(qel_rand()) / qel_rand_max - 0.5) * 10.0 * inv;
        break;
    // A new random place between the keys at each step, whatever time has passed.
    case 5:
        p = kin + static_cast<double>(qel_rand()) / qel_rand_max * range;
        break;
    default:
        p = 0.0;
        break;
    }
    const float snapped = static_cast<float>(r) / 6.0f;
    // Compared as float because set_value is given a float; a slider already resting on its sixth
    // is not written again in each frame.
    if (static_cast<float>(clip->mode.value) != snapped) {
        clip->mode.set_value(snapped);
    }
    // At standstill the anchor follows the clock, so the time spent standing is not made up when
    // the clip starts again.
    if (s == 0.0f) {
        clip->time_anchor_ms = clip->elapsed_since_start();
    }
    last_position = p;
    // Comes last, so that the media gets the speed as a stop, a turn or a mode change above has
    // left it.
    clip->push_speed_to_media();
}

// Not a plain getter: until the media's frame is ready and the clip has been prepared three times,
// each call also moves the anchor to now, so that loading time is not played. The result is never
// negative, though the anchor takes the raw difference.
int64_t qel_clip::elapsed_since_start()
{
    const int64_t e = frame_time.load() - start_stamp_ms;
    if (!(is_media_frame_ready() && prepared_count > 2)) {
        time_anchor_ms = e;
    }
    return std::max<int64_t>(0, e);
}

// Before the first prepare_frame has finished the answer is false without asking the media.
bool qel_clip::is_media_frame_ready()
{
    return prepared_count >= 1 && media && media->is_frame_ready(qel_ptr<qel_media_clip>(this));
}

// Playing time at the current speed. Other media than pictures count the steps between frames: 101
// frames of 40 ms last 4000 ms, or 2000 ms at speed 2. A negative speed gives a negative span;
// speed 0 leaves it unscaled.
float qel_clip::get_span_ms()
{
    if (!media) {
        return 0.0f;
    }
    const float n = static_cast<float>(media->frame_count);
    float span = media->ms_per_frame * (media->get_type_id() == media_type_picture ? n : n - 1.0f);
    const float s = get_speed();
    if (s != 0.0f) {
        span /= s;
    }
    return span;
}

void qel_clip::update_time_variables()
{
    if (!media) {
        return;
    }
    const double span = get_span_ms();
    // Progress is real time, not scaled by the speed. It adds up what has passed since the anchor,
    // so advance_playback calls this before it moves the anchor.
    progress_as_ms += static_cast<double>(elapsed_since_start() - time_anchor_ms);
    position_as_ms = playmode.last_position * span;
    begin_as_ms = keyin.value * span;
    end_as_ms = keyout.value * span;
    one_frame_in_ms = media->ms_per_frame;
}

// The order matters: playmode.step and the time variables both measure from the old anchor, and
// only after them is it moved to now for the next frame.
void qel_clip::advance_playback()
{
    if (!media) {
        return;
    }
    playmode.step();
    update_time_variables();
    float p = static_cast<float>(playmode.last_position);
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        // A slider held by the user wins over playback: the position slider sets the place
        // directly, and a dragged key shows the frame it is being moved to.
        const qel_widget* held = registry->captured.get();
        if (held == &position) {
            p = static_cast<float>(position.value);
        }
        if (held == &keyout) {
            p = static_cast<float>(keyout.value);
        }
        if (held == &keyin && keyin.is_highlighted()) {
            p = static_cast<float>(keyin.value);
        }
    }
    // Keeps the keys in order and within 0 to 1. When they cross, keyin gives way to keyout.
    if (keyin.value > keyout.value) {
        keyin.set_value(static_cast<float>(keyout.value));
    } else if (keyin.value < 0.0) {
        keyin.set_value(0.0f);
    }
    if (keyout.value > 1.0) {
        keyout.set_value(1.0f);
    } else if (keyout.value < keyin.value) {
        keyout.set_value(static_cast<float>(keyin.value));
    }
    position.set_value(p);
    if (!scrub.is_highlighted()) {
        // The mirror must not come back as a seek.
        scrub.listener_index = 0;
        scrub.set_value(static_cast<float>(position.value));
        scrub.listener_index = scrub_index;
    }
    time_anchor_ms = elapsed_since_start();
    // The small deduction keeps position 1 inside the media: 100 frames give 99.999, which
    // truncates to frame 99 and not to 100.
    current_frame = (static_cast<float>(media->frame_count) - 0.001f) * p;
}

// Makes the position slider's value the place to play from: progress is recomputed from it, the
// wrap flag is cleared and the media is sent there.
void qel_clip::align_to_position_slider()
{
    time_anchor_ms = elapsed_since_start();
    current_frame = 0.0f;
    wrapped = 0;
    if (!media) {
        return;
    }
    progress_as_ms = position.value * get_span_ms();
    current_frame = static_cast<float>(position.value * media->frame_count);
    media->seek(qel_ptr<qel_media_clip>(this), static_cast<int>(current_frame));
    // Anchored again after the seek, so that the time the seek took is not played as a jump.
    time_anchor_ms = elapsed_since_start();
}

void qel_clip::rewind_to_keyin()
{
    // The slider has to be set first, since align_to_position_slider reads the place from it.
    position.set_value(static_cast<float>(keyin.value));
    align_to_position_slider();
}

void qel_clip::push_speed_to_media()
{
    if (media) {
        media->set_speed(qel_ptr<qel_media_clip>(this), static_cast<double>(get_speed()));
    }
}

void qel_clip::add_time_condition(const std::string& expression, const qel_ptr<qel_widget>& target, int code)
{
    add_conditional_callback(expression, target, code, true);
    // The parser keeps the addresses of these members, so a condition sees each later
    // update_time_variables without a new definition, and the members must live as long as the
    // parser uses them.
    if (callback_parser) {
        callback_parser->DefineVar("progress_as_ms", &progress_as_ms);
        callback_parser->DefineVar("position_as_ms", &position_as_ms);
        callback_parser->DefineVar("begin_as_ms", &begin_as_ms);
        callback_parser->DefineVar("end_as_ms", &end_as_ms);
        callback_parser->DefineVar("one_frame_in_ms", &one_frame_in_ms);
    }
    update_time_variables();
}

bool qel_clip::read_ahead(std::vector<int32_t>& first_frames, int count)
{
    return list_chunks_to_preload(first_frames, count);
}

// Appends the first frames of the 50-frame chunks that playback will reach, looking one second
// further with each step. The list is not cleared and can hold a chunk twice. False means there is
// no media or one of a type that is not read ahead.
bool qel_clip::list_chunks_to_preload(std::vector<int32_t>& first_frames, int steps)
{
    qel_cached_media* shown = media;
    if (!shown || shown->get_type_id() > 3) {
        return false;
    }
    const long long n = shown->frame_count;
    const long long cur = static_cast<long long>(current_frame);
    const long long in = static_cast<long long>(get_keyin_frame());
    const long long out = static_cast<long long>(get_keyout_frame());
    const long long span = out - in;
    // Equal keys leave no range to take a remainder by, so the current chunk alone is listed.
    if (span == 0) {
        first_frames.push_back(static_cast<int32_t>(cur / 50 * 50));
        return true;
    }
    const double frame_ms = shown->ms_per_frame;
    // Frames played in one second: 25 at speed 1 and 40 ms a frame, negative when playing
    // backwards.
    const long long jump = frame_ms > 0.0 ? static_cast<long long>(get_speed() * 1000.0 / frame_ms) : 0;
    if (steps <= 0) {
        return true;
    }
    long long x = cur - in;
    for (int i = 0; i < steps; ++i) {
        // Wraps like playback does. With keys at 100 and 300, frame 280 and a jump of 25, the
        // first step gives 280 and chunk 250; the second has x = 205, wraps to 105 and gives chunk
        // 100.
        const long long f = std::clamp(in + true_modulo(x, std::llabs(span)), 0LL, n);
        first_frames.push_back(static_cast<int32_t>(f / 50 * 50));
        x += jump;
    }
    return true;
}

void qel_clip::prepare_frame()
{
    const int64_t frame = drawn_frame_count.load();
    // Several views may ask for the same clip within a frame; a second run would advance it twice.
    if (last_prepared_frame == frame) {
        return;
    }
    last_prepared_frame = frame;
    const viewport_keeper viewport;
    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
    glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT);
    // The caller's scissor box would cut the effects' rendering; glPopAttrib brings it back.
    glDisable(GL_SCISSOR_TEST);
    advance_playback();
    publish_sync_state();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();

    qel_effectmanager* effects = qel_effectmanager::instance();
    const float a = std::fabs(get_speed());
    // An effect that needs several frames has to be the first of the chain. It reads the media
    // itself, so the display pass is left out. effect_names must hold at least one entry here.
    const bool multi = effects && effects->needs_several_frames(effect_names.front());
    // Speeds between 0 and 1 in either direction show a frame sequence through its slow-motion
    // effect.
    const bool slow = media && media->is_frame_sequence() && a > 0.0f && a < 1.0f && !multi;
    std::string name;
    if (media && !multi) {
        name = slow ? media->get_slowmotion_effect() : media->get_display_effect();
    }
    const qel_ptr<qel_widget> self(this);
    if (!media || !effects) {
        drop_kept_output();
        output_texture = pool_black_texture();
    } else {
        const double w = media->width;
        const double h = media->height;
        // A still picture through an effect that depends on it alone, with no effect after it:
        // what the last frame made of it shows again while nothing of that changed.
        const bool chain_empty = std::all_of(effect_names.begin(), effect_names.end(), [](const std::string& effect) {
            return effect == qel_effectmanager::passthrough_name;
        });
        const qel_effectbase* input_only = chain_empty && !name.empty() ? effects->input_only_effect(name) : nullptr;
        const uint64_t version = chain_empty && (name.empty() || input_only) ? media->still_picture_version() : 0;
        note_if_moving(version);
        kept_output key;
        key.media = media;
        // Version 0 means that nothing may be kept; the key then has no effect and the picture is
        // rendered anew.
        key.version = input_only ? version : 0;
        key.effect = key.version != 0 ? input_only : nullptr;
        if (key.effect) {
            key.effects_generation = effects->generation;
            qel_effectmanager::effect_render_size(self, w, h, key.width, key.height);
        }
        // Everything the picture depends on has to match, and the texture must still exist in
        // OpenGL.
        if (key.effect && kept.texture != 0 && kept.media == key.media && kept.version == key.version &&
            kept.effect == key.effect && kept.effects_generation == key.effects_generation &&
            kept.width == key.width && kept.height == key.height && glIsTexture(kept.texture)) {
            output_texture = kept.texture;
        } else {
            drop_kept_output();
            if (!name.empty()) {
                output_texture = effects->renderWithFx(media, 0, name, self, w, h,
                                                       key.effect ? texture_kind_long_lived : texture_kind_frame);
            }
            // The shared black texture is not kept, because drop_kept_output would release it.
            if (key.effect && output_texture != pool_black_texture()) {
                key.texture = output_texture;
                kept = key;
            }
        }
        for (size_t i = 0; i < effect_names.size(); ++i) {
            if (effect_names[i] == qel_effectmanager::passthrough_name) {
                continue;
            }
            // Each effect draws on the output of the one before. After a reused picture the chain
            // holds only passthrough entries, so nothing is drawn over the kept texture.
            output_texture = effects->renderWithFx(i == 0 && multi ? media : nullptr, output_texture, effect_names[i], self, w, h);
        }
    }

    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_framebuffer));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    // Counted at the end; elapsed_since_start waits for the third preparation before it lets time
    // run.
    ++prepared_count;
}

void qel_clip::drop_kept_output()
{
    if (kept.texture != 0) {
        // Nothing may go on drawing a released texture, so the output is cleared when it is the
        // same one.
        if (output_texture == kept.texture) {
            output_texture = 0;
        }
        release_texture(kept.texture);
    }
    kept = kept_output();
}

void qel_clip::note_if_moving(uint64_t version)
{
    // A still picture shows the same while its version stays. It counts as moving for a few
    // frames after it came, so that every view of it (some are drawn before the clip is prepared)
    // shows it.
    if (version == 0 || version != still_version) {
        still_version = version;
        still_frames = 0;
    }
    if (still_frames < settled_frames) {
        ++still_frames;
        note_moving_picture();
    }
}

void qel_clip::draw_preview()
{
    if (!glIsTexture(output_texture)) {
        prepare_frame();
    }
    draw_texture_in_box(width(), 0.75f * width(), output_texture);
}

void qel_clip::draw_preview_thumbnail()
{
    // Black stands for a picture that could not be made yet, so it is tried again at each drawing.
    if (!glIsTexture(get_preview_texture()) || get_preview_texture() == pool_black_texture()) {
        render_preview();
    }
    draw_texture_in_box(width(), 0.35f * width(), get_preview_texture());
}

// Fits the picture by its aspect ratio. A 1600 x 900 media in a widget and area of 200 x 150 has r
// = 0.5625, so the half width is 100 and the half height 56.25. A media without a width is drawn
// as a square ratio.
void qel_clip::draw_texture_in_box(float area_width, float area_height, GLuint texture)
{
    if (!media || !glIsTexture(texture)) {
        return;
    }
    const float bw = width() / 2.0f;
    const float bh = height() / 2.0f;
    const float r = media->width > 0 ? static_cast<float>(media->height) / static_cast<float>(media->width) : 1.0f;
    float half_width = 0.0f;
    float half_height = 0.0f;
    if (r > 1.0f) {
        half_height = std::min(area_height / 2.0f, bh);
        half_width = std::min(area_width / 2.0f, bh / r);
    } else {
        half_width = std::min(area_width / 2.0f, bw);
        half_height = std::min(area_height / 2.0f, bw * r);
    }
    const float cx = (x1 + x2) / 2.0f;
    const float cy = (y1 + y2) / 2.0f;
    const float u = media->u_extent;
    const float v = media->v_extent;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(trans_x, trans_y, 0.0f);
    glScalef(scale, scale, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(cx - half_width, cy - half_height);
    glTexCoord2f(0.0f, v);
    glVertex2f(cx - half_width, cy + half_height);
    glTexCoord2f(u, v);
    glVertex2f(cx + half_width, cy + half_height);
    glTexCoord2f(u, 0.0f);
    glVertex2f(cx + half_width, cy - half_height);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}
