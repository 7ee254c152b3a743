#pragma once
// The layout the DMX grabber dialog edits: a grabber of size_x x size_y pixels, one sub-fixture a
// pixel, each a run of `before` channels, red, green and blue, and `after` channels, from the
// 0-based channel `start` on. Turns it into a fixture record and back, and into the map of one
// universe the dialog shows. Plain code: no toolkit.

#include "dialogs/t_fixture.h"

#include <array>
#include <cstdint>
#include <string>

struct dmx_fixture_layout {
    static constexpr int universe_channels = 512;

    int size_x = 0;
    int size_y = 0;
    int start = 0;
    int before = 0;
    int after = 0;

    // Channels all sub-fixtures need; the start takes no part.
    int64_t channels_needed() const;
    bool fits_one_universe() const { return channels_needed() <= universe_channels; }

    // One cell of the map (channel k + 1).
    struct cell {
        std::string text;
        uint8_t background[3] = {250, 250, 250};
    };
    using map = std::array<cell, universe_channels>;
    // Every cell numbered; when the layout fits, the runs marked from the start on ("<", "-" in
    // green for channels before the colour, "r", "g", "b" in red, "-", ">" in dark green after),
    // wrapping from channel 512 to channel 1. False when it does not fit (numbers only).
    bool fill_map(map& cells) const;

    // Replaces the record's sub-fixtures with size_x x size_y runs ("pre", "rgb" x 3 with value
    // types 1, 2, 3, "post") and stores the sizes and the start; other fields stay.
    void build(t_fixture& fixture) const;
    // The layout of a record: sizes and start from the record, before and after counted on its
    // first sub-fixture (value-type-0 channels before the first colour channel count as before,
    // all later ones as after). False, with the layout unchanged, when it has no sub-fixture.
    bool read(const t_fixture& fixture);
};
