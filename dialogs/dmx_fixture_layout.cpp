/*
 * Converts between five layout numbers, a fixture record and a picture of one universe. Each pixel
 * is one run of channels, and the runs follow one another without gaps. fill_map marks runs only
 * after the capacity check, while build writes the record whatever its size. read recovers the
 * layout from the record's own fields and the first sub-fixture, taking the others to be alike.
 */
#include "dialogs/dmx_fixture_layout.h"

#include <algorithm>

int64_t dmx_fixture_layout::channels_needed() const
{
    // Widened to 64 bits before multiplying, and negative sizes count as 0. With 1 channel before
    // and none after, 10 x 5 pixels need 50 * (1 + 0 + 3) = 200 channels.
    return int64_t(std::max(0, size_x)) * std::max(0, size_y) * (int64_t(std::max(0, before)) + std::max(0, after) + 3);
}

bool dmx_fixture_layout::fill_map(map& cells) const
{
    for (int k = 0; k < universe_channels; ++k) {
        cells[size_t(k)] = cell{};
        cells[size_t(k)].text = std::to_string(k + 1);
    }
    // Besides choosing the answer, this bounds the loops below: at most 512 marks are made, so
    // wrapping never overwrites a marked cell.
    if (!fits_one_universe()) {
        return false;
    }
    int64_t c = std::max(0, start);
    auto mark = [&cells, &c](const char* text, uint8_t r, uint8_t g, uint8_t b) {
        // With start 510 and nothing before, "r" lands on channel 511, "g" on 512 and "b" wraps to
        // channel 1.
        cell& to = cells[size_t(c % universe_channels)];
        to.text = text;
        to.background[0] = r;
        to.background[1] = g;
        to.background[2] = b;
        ++c;
    };
    const int64_t runs = int64_t(std::max(0, size_x)) * std::max(0, size_y);
    for (int64_t run = 0; run < runs; ++run) {
        for (int i = 0; i < before; ++i) {
            mark(i == 0 ? "<" : "-", 0, 150, 0);
        }
        for (const char* colour : {"r", "g", "b"}) {
            mark(colour, 200, 0, 0);
        }
        for (int i = 0; i < after; ++i) {
            mark(i == after - 1 ? ">" : "-", 0, 100, 0);
        }
    }
    return true;
}

void dmx_fixture_layout::build(t_fixture& fixture) const
{
    fixture.subfixtures.clear();
    fixture.matrix_width = size_x;
    fixture.matrix_height = size_y;
    fixture.matrix_dmx_start = start;
    // A size of 0 or less gives no runs. The record then has no sub-fixtures, and read refuses it.
    const int64_t runs = int64_t(std::max(0, size_x)) * std::max(0, size_y);
    for (int64_t run = 0; run < runs; ++run) {
        t_subfixture subfixture;
        for (int p = 0; p < before + 3 + after; ++p) {
            t_fixturechannel channel;
            if (p < before) {
                channel.name = "pre";
            } else if (p < before + 3) {
                channel.name = "rgb";
                // Numbers the colours from 1: with before at 2, positions 2, 3 and 4 get the types
                // 1, 2 and 3. The other channels keep their default type, and read tells colour
                // from padding by this value.
                channel.value_type = p - before + 1;
            } else {
                channel.name = "post";
            }
            subfixture.channels.push_back(channel);
        }
        fixture.subfixtures.push_back(std::move(subfixture));
    }
}

bool dmx_fixture_layout::read(const t_fixture& fixture)
{
    if (fixture.subfixtures.empty()) {
        return false;
    }
    size_x = fixture.matrix_width;
    size_y = fixture.matrix_height;
    start = fixture.matrix_dmx_start;
    before = 0;
    after = 0;
    bool colour_seen = false;
    for (const t_fixturechannel& channel : fixture.subfixtures.front().channels) {
        if (channel.value_type != 0) {
            colour_seen = true;
        } else if (colour_seen) {
            ++after;
        } else {
            ++before;
        }
    }
    return true;
}
