#pragma once
// The generators panel, the lower-left strip of the main canvas. It is the deletion area of the
// user interface (a release over a widget of its type 4 is a drop on the deletion area), and it
// holds value generators that routes can link other widgets to:
// - an audio analyser: a band slider per frequency band ("/qel/audiochannel0" ...) follows the
//   spectrum of the sound input, with a damp controller ("/qel/audiochannel/dampcontroller") that
//   sets how fast the bars may rise and fall;
// - a beat slider ("/qel/beatslider") that ramps from 0 to 1 once per beat, at a tempo from
//   automatic BPM detection on the sound input, from tapping the beat button ("/qel/beatbutton"),
//   or from MIDI clock.
//
// The analysis runs on the audio stream's thread for every block of input; it writes the band
// levels where the GUI thread picks them up each frame. Everything else is GUI thread only, except
// the MIDI clock times, which the MIDI input thread adds under the panel's lock.
//
// Settings under "/generators/": "openaudioanalyzer", "audiocontrols", "dampvalue",
// "beatdetectiontype", "showtimeloop" (control/README.md).

#include "shell/process_wide.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The spectrum of one block of 1024 samples: magnitudes of the forward transform without scaling,
// all 1024 bins (the upper half mirrors the lower).
void spectrum_1024(const int16_t* samples, float magnitudes[1024]);

// The widths in bins of the bands 1..n-1 for n sliders (the damp controller counts): they widen
// quadratically and add up to about 1024. Entry 0 is unused.
std::vector<int> band_widths(int sliders);

class qel_linksunten : public qel_widget, public process_wide<qel_linksunten> {
public:
    // Tempo sources ("beatdetectiontype").
    enum tempo_source { tempo_auto = 0, tempo_tap = 1, tempo_midi_clock = 2 };

    qel_linksunten();
    // Stops the analysis first, then saves the damp value.
    ~qel_linksunten() override;

    int type_id() const override { return lower_left_panel_type; }
    // A tap from the beat button (index 1, code 0).
    void on_command(float index, float value, float parameter, float code) override;
    // The band levels of the analysis into the band sliders, then the widget's own tick.
    void tick() override;
    // The box, the status text, the band sliders, the beat slider and tap button; the tempo
    // status every five seconds while sound plays.
    void draw() override;

    // One block of 1024 samples of the first input channel, on the audio thread. False (nothing
    // done) while the program shuts down or when there are no band sliders.
    bool analyse_audio(const int16_t* samples);
    // The tempo in beats per minute from the chosen source; also kept as the panel's tempo.
    float beat_detection_value();
    // Every five seconds: "Auto BPM: %.2f" in the status text, and the BPM detector made once a
    // sound stream runs.
    void show_auto_bpm();
    // The beat slider's phase moved on by the tempo over the frame time since the last move: a
    // ramp from 0 to 1 once per beat (held while the pointer holds the slider).
    void advance_beat_slider();
    // "[ text ]" in the status text.
    void show_status(const std::string& text);
    // The time stamp (ms) of a MIDI clock message; any thread. The last 24 are kept.
    void add_midi_clock(float time);

    // The band slider i (1..N) or the damp controller (0); null when out of range.
    qel_slider* band_slider(int i) const;
    int slider_count() const { return static_cast<int>(sliders.size()); }

    // The status line lies over most of the deletion area and is part of it: a widget dropped on
    // it is dropped on the deletion area.
    class status_line : public qel_textbutton {
    public:
        int type_id() const override { return lower_left_panel_type; }
    };
    status_line status;
    qel_slider beat_slider;
    qel_textbutton tap_button;
    float tempo = 60.0f;
    int64_t last_beat_update = 0;
    int64_t last_tempo_status = -100000;
    std::vector<float> tap_times;

private:
    // The analysis of one full block; the audio thread's alone.
    void analyse_block(const int16_t* samples);

    // Element 0 the damp controller, then the band sliders.
    std::vector<std::unique_ptr<qel_slider>> sliders;
    // What the analysis found, for the sliders; and the damp value, for the analysis.
    std::array<std::atomic<float>, 512> band_levels;
    std::atomic<float> damp_value{0.5f};
    std::atomic<bool> levels_fresh{false};
    // The audio thread's: band gains and widths, and a block being filled.
    std::array<float, 512> band_gains;
    std::vector<int> widths;
    std::array<int16_t, 1024> block;
    size_t block_fill = 0;

    std::mutex clock_lock;
    std::deque<float> midi_clock_times;
};

// The status line of the lower-left panel while it exists.
class linksunten_status_line final : public qel_status_line {
public:
    void show_status(const std::string& text) override;
};
