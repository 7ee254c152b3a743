/*
 * Walks sub-fixtures and pixels in step and writes colour bytes to the DMX device; the shorter
 * overload looks up the shared device and forwards to the other.
 */
#include "control/fixture_values_from_pixels.h"

#include "control/qel_iodmx.h"
#include "dialogs/t_fixture.h"

void fixture_values_from_pixels(const t_fixture& fixture, const uint8_t* pixels, size_t byte_count, int first_channel,
                                qel_iodmx& device)
{
    // Whole pixels only: 10 bytes give 2, and the odd bytes are not read.
    const size_t pixel_count = byte_count / 4;
    int64_t channel = first_channel;
    for (size_t n = 0; n < fixture.subfixtures.size() && n < pixel_count; ++n) {
        const uint8_t* pixel = pixels + n * 4;
        for (const t_fixturechannel& c : fixture.subfixtures[n].channels) {
            if (c.value_type >= 1 && c.value_type <= 3 && channel >= INT32_MIN && channel <= INT32_MAX) {
                device.set_output_channel(0, static_cast<int32_t>(channel), pixel[c.value_type - 1]);
            }
            // Skipped channels count too: from channel 10, value types 1, 0, 2 put red on 10 and
            // green on 12.
            ++channel;
        }
    }
}

void fixture_values_from_pixels(const t_fixture& fixture, const uint8_t* pixels, size_t byte_count, int first_channel)
{
    if (qel_iodmx* device = qel_iodmx::instance()) {
        fixture_values_from_pixels(fixture, pixels, byte_count, first_channel, *device);
    }
}
