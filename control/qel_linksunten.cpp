/*
 * Analyses the audio stream into band sliders and shows a running tempo. The audio callback
 * gathers samples into blocks of 1024; a block goes through a Fourier transform into band levels
 * and then to the BPM detector. tick copies fresh levels to the sliders and moves the beat slider
 * by a tempo taken from the detector, taps or MIDI clocks, while draw lays out the widgets and
 * renews the tempo text. Levels and damping pass between callback and widgets as atomics; the
 * detector and the clock times have locks.
 */
#include <GL/glew.h>

#include "control/qel_linksunten.h"

#include "media/qel_audiomanager.h"
#include "shell/color_helpers.h"
#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/qel_config.h"
#include "widgets/qel_widgetregistry.h"

#include <BPMDetect.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Tied to the ten bits of reversed_index and to the size of the magnitudes array; the transform
// needs a power of two.
constexpr int block_size = 1024;
// Band numbers start at 1 and the gain and width tables hold 512 entries.
constexpr int most_band_sliders = 511;

// The BPM detector guarded by its lock: made by the tempo status, fed by the analysis, read by
// the tempo, deleted with the panel.
std::mutex& bpm_lock()
{
    static std::mutex lock;
    return lock;
}

// Takes no lock itself: the caller must hold bpm_lock while it reads, uses or replaces the
// pointer.
std::unique_ptr<soundtouch::BPMDetect>& bpm_detector()
{
    static std::unique_ptr<soundtouch::BPMDetect> detector;
    return detector;
}

// The bit-reversed position of a 10-bit index.
int reversed_index(int i)
{
    int r = 0;
    for (int bit = 0; bit < 10; ++bit) {
        // The lowest bit moves to the top: 1 becomes 512 and 3 becomes 768.
        r = (r << 1) | ((i >> bit) & 1);
    }
    return r;
}

}  // namespace

// A radix-2 transform in place: samples are stored in bit-reversed order, then runs of 2, 4 and so
// on up to 1024 are merged, which leaves the results in natural order. The magnitudes are not
// scaled by the length: a constant input of 100 gives 102400 at index 0. As the input is real,
// entries k and 1024 - k are equal apart from rounding.
void spectrum_1024(const int16_t* samples, float magnitudes[1024])
{
    double re[block_size];
    double im[block_size];
    for (int i = 0; i < block_size; ++i) {
        re[reversed_index(i)] = samples[i];
        im[i] = 0.0;
    }
    const double pi = 3.14159265358979323846;
    for (int size = 2; size <= block_size; size *= 2) {
        const int half = size / 2;
        const double delta = 2.0 * pi / size;
        // Twiddles e^(-i delta n) by the recurrence w(n) = 2 cos(delta) w(n-1) - w(n-2).
        const double sm2 = std::sin(-2.0 * delta);
        const double sm1 = std::sin(-delta);
        const double cm2 = std::cos(-2.0 * delta);
        const double cm1 = std::cos(-delta);
        const double w = 2.0 * cm1;
        for (int start = 0; start < block_size; start += size) {
            // Each run starts again from the seeds, which lie before n = 0. The first step then
            // gives cosine 2 cos(delta) cos(delta) - cos(2 delta) = 1 and sine 0, so a run's first
            // pair is merged unrotated.
            double ar2 = cm2;
            double ar1 = cm1;
            double ai2 = sm2;
            double ai1 = sm1;
            for (int j = start; j < start + half; ++j) {
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const int k = j + half;
                const double tr = ar0 * re[k] - ai0 * im[k];
                const double ti = ar0 * im[k] + ai0 * re[k];
                // The upper half is written first, because it needs re[j] and im[j] before they
                // are added to.
                re[k] = re[j] - tr;
                im[k] = im[j] - ti;
                re[j] += tr;
                im[j] += ti;
            }
        }
    }
    for (int k = 0; k < block_size; ++k) {
        const float r = static_cast<float>(re[k]);
        const float i = static_cast<float>(im[k]);
        magnitudes[k] = std::sqrt(r * r + i * i);
    }
}

// Shares the 1024 magnitudes among the bands by the square of the band number, so low bands are
// narrow. Entry 0 stays 0, as slider 0 is the damp controller. With 4 sliders the squares add up
// to 14, and 1024 / 14, times 1, 4 and 9, rounds up to 74, 293 and 659. That makes 1026: rounding
// up and the minimum of 1 can exceed 1024, which analyse_block allows for.
std::vector<int> band_widths(int sliders)
{
    std::vector<int> widths(static_cast<size_t>(std::max(sliders, 1)), 0);
    double squares = 0.0;
    for (int i = 1; i < sliders; ++i) {
        squares += static_cast<double>(i) * i;
    }
    // No bands: returns before the division by zero.
    if (squares <= 0.0) {
        return widths;
    }
    const float scale = static_cast<float>(block_size / squares);
    for (int i = 1; i < sliders; ++i) {
        widths[static_cast<size_t>(i)] = std::max(1, static_cast<int>(std::ceil(static_cast<float>(i * i) * scale)));
    }
    return widths;
}

qel_linksunten::qel_linksunten()
{
    set_label("deletion area - drop items here to delete");
    bool analyser = true;
    int bands = 16;
    double damp = 0.5;
    {
        singleton_ref<qel_config> config;
        analyser = config->get_bool("/generators/", "openaudioanalyzer", true);
        if (analyser) {
            bands = config->get_int("/generators/", "audiocontrols", 16);
            damp = config->get_double("/generators/", "dampvalue", 0.5);
        }
    }
    status.font_size = 8;
    status.set_parent(qel_ptr<qel_widget>(this));
    beat_slider.set_address("/qel/beatslider");
    beat_slider.set_label("bpm 60.00");
    beat_slider.set_value(0.0f);
    tap_button.set_address("/qel/beatbutton");
    tap_button.set_label("beat tap button.(counts mouseup AND mousedown)");
    tap_button.set_listener(qel_ptr<qel_widget>(this), 1);
    if (analyser) {
        auto damp_slider = std::make_unique<qel_slider>();
        damp_slider->set_label("audiodampcontroller");
        damp_slider->set_address("/qel/audiochannel/dampcontroller");
        damp_slider->set_value(static_cast<float>(damp));
        // Read back from the slider, so the analysis starts with the value the slider holds.
        damp_value = damp_slider->get_value();
        sliders.push_back(std::move(damp_slider));
        bands = std::clamp(bands, 0, most_band_sliders);
        for (int k = 0; k < bands; ++k) {
            auto band = std::make_unique<qel_slider>();
            // Labels and addresses count from 0, but the damp controller holds index 0: "audio
            // channel 0" is sliders[1].
            band->set_label("audio channel " + std::to_string(k) + " / shift-drag to create link");
            band->set_address("/qel/audiochannel" + std::to_string(k));
            band->set_value(0.0f);
            sliders.push_back(std::move(band));
        }
    }
    for (std::atomic<float>& level : band_levels) {
        level = 0.0f;
    }
    band_gains.fill(1.0f);
    // The size includes the damp controller: 16 bands make 17 sliders and use widths 1 to 16.
    widths = band_widths(static_cast<int>(sliders.size()));
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
    // Set last, because blocks may arrive from here on and their analysis needs the sliders,
    // levels, gains and widths.
    qel_audiomanager::set_analyser([this](const int16_t* samples, unsigned long frames) {
        // Whole blocks of 1024, however the stream cuts them.
        while (frames > 0) {
            // With nothing left over, a whole block is analysed where it lies, without a copy.
            if (block_fill == 0 && frames >= block_size) {
                analyse_audio(samples);
                samples += block_size;
                frames -= block_size;
                continue;
            }
            // Tops up the partial block. Of 1500 frames, 1024 are analysed and 476 kept; the next
            // 1500 give 548 to complete that block and leave 952.
            const size_t taken = std::min<size_t>(frames, block_size - block_fill);
            std::copy(samples, samples + taken, block.begin() + static_cast<std::ptrdiff_t>(block_fill));
            block_fill += taken;
            samples += taken;
            frames -= taken;
            if (block_fill == block_size) {
                analyse_audio(block.data());
                block_fill = 0;
            }
        }
    });
}

qel_linksunten::~qel_linksunten()
{
    // No block is analysed from here on.
    qel_audiomanager::set_analyser(nullptr);
    {
        // The detector is static and would outlive the panel, so it is dropped here; a later panel
        // makes its own.
        std::lock_guard<std::mutex> guard(bpm_lock());
        bpm_detector().reset();
    }
    if (!sliders.empty()) {
        singleton_ref<qel_config> config;
        config->set_double("/generators/", "dampvalue", sliders[0]->get_value());
    }
    sliders.clear();
}

// Index 0 is the damp controller, bands start at 1; an index out of range gives null.
qel_slider* qel_linksunten::band_slider(int i) const
{
    return i >= 0 && i < static_cast<int>(sliders.size()) ? sliders[static_cast<size_t>(i)].get() : nullptr;
}

// Returns false when nothing was analysed, at shutdown or with the analyser switched off. The lock
// is held while the detector is fed, so it cannot be deleted or queried in the middle of a block.
bool qel_linksunten::analyse_audio(const int16_t* samples)
{
    if (shutting_down.load() || sliders.empty()) {
        return false;
    }
    analyse_block(samples);
    std::lock_guard<std::mutex> guard(bpm_lock());
    if (soundtouch::BPMDetect* detector = bpm_detector().get()) {
        soundtouch::SAMPLETYPE converted[block_size];
        for (int i = 0; i < block_size; ++i) {
            converted[i] = static_cast<soundtouch::SAMPLETYPE>(samples[i] / 32768.0f);
        }
        // An exception must not reach the audio callback; the block is then lost to the tempo,
        // while the band levels already have it.
        try {
            detector->inputSamples(converted, block_size);
        } catch (...) {
        }
    }
    return true;
}

void qel_linksunten::analyse_block(const int16_t* samples)
{
    float magnitudes[block_size];
    spectrum_1024(samples, magnitudes);
    const int count = static_cast<int>(sliders.size());
    // A damp value of 0.5 gives m = 0.05 for the limits below: up by at most 0.25 per block, down
    // by at most 0.05.
    const float damping = 0.1f * damp_value.load();
    int cursor = 0;
    for (int i = 1; i < count; ++i) {
        float sum = 0.0f;
        for (int n = 0; n < widths[static_cast<size_t>(i)]; ++n) {
            sum += magnitudes[cursor];
            // The cursor stays on the last magnitude when the widths add up to more than 1024.
            if (cursor < block_size - 1) {
                ++cursor;
            }
        }
        float level = band_gains[static_cast<size_t>(i)] * sum / 100000.0f;
        // Logarithmic scale: at gain 1 a sum of 100000 gives 0 and 1000000 gives 1. The test keeps
        // a silent band at 0 instead of minus infinity.
        if (level > 0.0f) {
            level = std::log10(level);
        }
        const float v = band_levels[static_cast<size_t>(i)].load();
        // A bar rises at most 5 m and falls at most m per block.
        const float result = std::clamp(level, v - damping, v + 5.0f * damping);
        float& gain = band_gains[static_cast<size_t>(i)];
        // Automatic gain per band: a loud bar loses 0.1 per block, others gain 0.01, so overshoot
        // is corrected ten times faster than quiet is raised. The floor of 0 keeps the level from
        // changing sign, and a band there recovers once its bar has fallen to 0.8.
        gain += result > 0.8f ? -0.1f : 0.01f;
        gain = std::max(gain, 0.0f);
        band_levels[static_cast<size_t>(i)] = std::clamp(result, 0.0f, 1.0f);
    }
    // Raised after all levels are stored, so tick does not take the flag before a full set is
    // there.
    levels_fresh = true;
}

void qel_linksunten::tick()
{
    // Clears the flag before reading, so a block that arrives during the copy raises it again for
    // the next tick.
    if (levels_fresh.exchange(false)) {
        for (size_t i = 1; i < sliders.size(); ++i) {
            sliders[i]->set_value(band_levels[i].load());
        }
    }
    if (!sliders.empty()) {
        // Hands a moved damp controller on to the analysis, which reads the value once per block.
        damp_value = sliders[0]->get_value();
    }
    bool show_loop = true;
    {
        singleton_ref<qel_config> config;
        show_loop = config->get_bool("/generators/", "showtimeloop", true);
    }
    if (show_loop) {
        advance_beat_slider();
    }
    qel_widget::tick();
}

void qel_linksunten::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    // Index 1 is the number given with set_listener in the constructor.
    if (index == 1.0f && code == 0.0f) {
        tap_times.push_back(static_cast<float>(frame_time.load()));
    }
}

void qel_linksunten::add_midi_clock(float time)
{
    std::lock_guard<std::mutex> guard(clock_lock);
    midi_clock_times.push_back(time);
    // Keeps the 24 latest clocks, the number beat_detection_value needs.
    while (midi_clock_times.size() > 24) {
        midi_clock_times.pop_front();
    }
}

// Gives beats per minute from the configured source. The member tempo holds the last result: too
// few taps or an unknown source return it unchanged, while the detector overwrites it, with 0 when
// there is no usable estimate. Takes bpm_lock or clock_lock itself, so the caller must hold
// neither.
float qel_linksunten::beat_detection_value()
{
    int source = tempo_auto;
    {
        singleton_ref<qel_config> config;
        source = config->get_int("/generators/", "beatdetectiontype", tempo_auto);
    }
    switch (source) {
    case tempo_auto: {
        std::lock_guard<std::mutex> guard(bpm_lock());
        float estimate = 0.0f;
        if (soundtouch::BPMDetect* detector = bpm_detector().get()) {
            try {
                estimate = detector->getBpm();
            } catch (...) {
                estimate = 0.0f;
            }
        }
        // A NaN or infinity would otherwise spread into the beat slider's phase and stay there.
        tempo = std::isfinite(estimate) ? estimate : 0.0f;
        return tempo;
    }
    case tempo_tap:
        if (tap_times.size() >= 6) {
            // Averages over the gaps, one fewer than the taps: six taps from 0 to 2500 ms give 500
            // ms, which is 120 bpm.
            const float interval = (tap_times.back() - tap_times.front()) / static_cast<float>(tap_times.size() - 1);
            if (interval > 0.0f) {
                tempo = 60000.0f / interval;
            }
        }
        // Ten seconds after the last tap the next taps start a new measurement.
        if (!tap_times.empty() && tap_times.back() + 10000.0f < static_cast<float>(frame_time.load())) {
            tap_times.clear();
        }
        return tempo;
    case tempo_midi_clock: {
        std::lock_guard<std::mutex> guard(clock_lock);
        if (midi_clock_times.size() < 24) {
            return 0.0f;
        }
        const float span = midi_clock_times.back() - midi_clock_times.front();
        // Written as a negation so that NaN is turned away along with zero and backward spans.
        if (!(span > 0.0f)) {
            return 0.0f;
        }
        // 23 clock intervals at 24 clocks per beat.
        tempo = std::floor(57500.0f / span + 0.5f);
        return tempo;
    }
    default:
        return tempo;
    }
}

void qel_linksunten::show_auto_bpm()
{
    const int64_t now = frame_time.load();
    if (now - last_tempo_status <= 5000) {
        return;
    }
    double rate = 0.0;
    if (qel_audiomanager::exists()) {
        singleton_ref<qel_audiomanager> audio;
        rate = audio->stream_open() ? audio->stream_sample_rate() : 0.0;
    }
    char text[64];
    // Must stay outside the lock taken below: beat_detection_value may lock the same mutex, which
    // is not recursive, and would hang.
    std::snprintf(text, sizeof(text), "Auto BPM: %.2f", static_cast<double>(beat_detection_value()));
    show_status(text);
    {
        std::lock_guard<std::mutex> guard(bpm_lock());
        // Without a stream there is no rate to detect at: the detector waits for one.
        if (!bpm_detector() && rate >= 1.0) {
            bpm_detector() = std::make_unique<soundtouch::BPMDetect>(1, static_cast<int>(rate));
        }
    }
    last_tempo_status = now;
}

void qel_linksunten::advance_beat_slider()
{
    const float bpm = beat_detection_value();
    const int64_t now = frame_time.load();
    // Beats per second times elapsed seconds: at 120 bpm, 25 ms add 0.05, so a slider at 0.98
    // reaches 1.03 and wraps to 0.03.
    const double phase = beat_slider.get_value() + bpm / 60.0 * static_cast<double>(now - last_beat_update) * 0.001;
    // Moves on even while the slider is captured, so letting go does not add the time it was held.
    last_beat_update = now;
    char label[32];
    std::snprintf(label, sizeof(label), "bpm %.02f", static_cast<double>(bpm));
    beat_slider.set_label(label);
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (!registry || registry->captured.get() != &beat_slider) {
        // A ramp from 0 to 1 once per beat.
        beat_slider.set_value(static_cast<float>(phase - std::floor(phase)));
    }
}

void qel_linksunten::show_status(const std::string& text)
{
    status.set_text("[ " + text + " ]");
}

void qel_linksunten::draw()
{
    depth_offset depth;
    glcolor::set_color(rgba_color(0.15));
    qel_widget::draw();
    glcolor::set_color(rgba_color(0.75));
    draw_box_outline();
    advance_depth_offset(depth);

    // The status text at the upper right: half a unit high, the panel's height at the window
    // width the panel was made for, but never above the panel, where the editor's tabs lie in a
    // wider window.
    status.x1 = x1;
    status.y1 = y1;
    status.y2 = std::min(y1 + 0.5f, y2);
    // Narrowed by the 3 units that the translation below adds, so the right edge meets the
    // panel's.
    status.x2 = x1 + width() - 3.0f;
    glPushMatrix();
    glTranslatef(3.0f, 0.0f, 0.0f);
    glcolor::set_color(rgba_color(0.35));
    status.draw();
    glPopMatrix();
    advance_depth_offset(depth);

    // The damp controller and the band sliders side by side.
    if (!sliders.empty()) {
        // All sliders share a width of 1.6, about 0.094 each for 17. The scaling makes one column
        // one unit, hence the step of 1 in the loop.
        const float column = 1.6f / static_cast<float>(sliders.size());
        glPushMatrix();
        glTranslatef(x1 + 1.4f, 0.025f, 0.0f);
        glScalef(column, 1.0f, 1.0f);
        for (const std::unique_ptr<qel_slider>& slider : sliders) {
            slider->set_box(0.0f, y1 + 0.025f, 1.0f, y2 - 0.055f);
            glcolor::set_color(rgba_color(0.25));
            slider->draw();
            glTranslatef(1.0f, 0.0f, 0.0f);
        }
        glPopMatrix();
    }
    advance_depth_offset(depth);

    bool show_loop = true;
    int source = tempo_auto;
    {
        singleton_ref<qel_config> config;
        show_loop = config->get_bool("/generators/", "showtimeloop", true);
        source = config->get_int("/generators/", "beatdetectiontype", tempo_auto);
    }
    if (show_loop) {
        beat_slider.set_box(x2 - 0.8f, y1 + 0.025f, x2 - 0.5f, y2 - 0.055f);
        if (source == tempo_tap) {
            tap_button.set_box(x2 - 0.4f, y1 + 0.025f, x2 - 0.1f, y2 - 0.055f);
            // Turns red at six taps, the count from which a tap tempo is computed.
            glcolor::set_color(tap_times.size() >= 6 ? rgba_color(0.8, 0.0, 0.0, 0.8) : rgba_color(0.8, 0.8, 0.8, 0.8));
            tap_button.set_text(std::to_string(tap_times.size()));
            tap_button.draw();
        }
        glcolor::set_color(rgba_color(0.35));
        beat_slider.draw();
    }
    rewind_depth_offset(depth);

    if (qel_audiomanager::exists()) {
        bool sound = false;
        {
            singleton_ref<qel_audiomanager> audio;
            sound = audio->channel_count() > 0;
        }
        if (sound) {
            // Called from draw, so the status tempo is renewed, and the detector made, while the
            // panel is being drawn and sound channels exist.
            show_auto_bpm();
        }
    }
}

// Without a panel the text is dropped.
void linksunten_status_line::show_status(const std::string& text)
{
    if (qel_linksunten* panel = qel_linksunten::instance()) {
        panel->show_status(text);
    }
}
