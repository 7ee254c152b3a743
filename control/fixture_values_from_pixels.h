#pragma once
// Drives a DMX fixture from a row of grabbed pixels: the n-th sub-fixture takes the n-th pixel
// (4 bytes: red, green, blue and one ignored), until either runs out. Channel numbers run on over
// all sub-fixtures from the first channel (0-based), every channel counting; the channels of value
// type 1, 2 and 3 get the pixel's red, green and blue as their output level, the others are left
// as they are. Levels the device refuses are reported by it; the rest still go. GUI thread.

#include <cstddef>
#include <cstdint>

struct t_fixture;
class qel_iodmx;

void fixture_values_from_pixels(const t_fixture& fixture, const uint8_t* pixels, size_t byte_count, int first_channel,
                                qel_iodmx& device);
// The same on the program's DMX device; nothing when there is none.
void fixture_values_from_pixels(const t_fixture& fixture, const uint8_t* pixels, size_t byte_count, int first_channel);
