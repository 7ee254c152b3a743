#pragma once
// One clickable area of the IO programming map, laid over a key, knob or fader of a picture of
// control hardware. It stands for one event (key A, key B) of the keyboard, MIDI or DMX device:
// a widget dropped on it is mapped to that event, a click or drag on it plays the event, and it
// shows the event's activity, value, mapped state and the previews of the preload places its
// lines address. GUI thread only.

#include "control/qel_iobase.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"

#include <cstdint>
#include <vector>

struct t_mappage;

// Which device a facet (and its page) stands for.
enum qel_map_io_kind : int32_t { map_io_keyboard = 0, map_io_midi = 1, map_io_dmx = 2 };

// How a facet draws and takes the pointer.
enum qel_facet_style : int32_t {
    facet_key = 0,
    facet_dmx_fader = 1,
    facet_knob = 2,
    facet_fader = 3,
    facet_white_key = 4,
    facet_black_key = 5,
};

// The device of an io kind: the program's keyboard, MIDI or DMX device; null when it has none.
qel_iobase* map_device(int io_kind);

class qel_mapfacet : public qel_widget, public qel_iofacet {
public:
    // Registers itself with the device's entry of the pair, so that the device stamps its events.
    qel_mapfacet(int io_kind, int style, t_mappage* page, int32_t key_a, int32_t key_b);

    int type_id() const override { return io_map_facet_type; }
    // With Shift held, a release over the generators panel deletes the pair's lines; otherwise
    // keys play value 1 on a press and 0 on a release, and knobs and faders play the height of
    // the pointer while it drags.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The activity flash, the value (faders, knobs), the mapped mark and the previews.
    void draw() override;
    void stamp_trigger(int64_t frame_time_ms, float value) override;

    qel_iobase* device() const { return map_device(io_kind); }

    const int io_kind;
    const int style;
    t_mappage* const page;
    const int32_t key_a;
    const int32_t key_b;
    int64_t last_event_time = -100000;
    float last_event_value = 0.0f;
    // Set with the last event time when the facet is offered to IO learning; the previews cycle
    // from it.
    int64_t learn_time = 0;
    std::vector<qel_iopreview> previews;

private:
    void play(float value);
    void draw_previews();
};
