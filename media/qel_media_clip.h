#pragma once
// A clip as the media it shows see it. Clips belong to the compositing folder, above the media:
// media keep tracking pointers to their clips as qel_media_clip and call the operations below,
// which qel_clip implements.

#include "widgets/qel_widget.h"

#include <cstdint>
#include <vector>

class qel_media_clip : public qel_widget {
public:
    // Starts the clip's playback afresh. Media call it on every registered clip when they become
    // served by the frame cache.
    virtual void reset() = 0;

    // Appends the first frames (multiples of 50) of the frame-cache chunks the clip will play in
    // the next `count` seconds; false, with nothing appended, when the clip has no media to read
    // ahead in.
    virtual bool read_ahead(std::vector<int32_t>& first_frames, int count) = 0;
};
