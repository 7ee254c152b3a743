#pragma once
// The "Internal Codec" source for QuickTime movies: like the AVI source it only decodes frames
// into frame slots for the compress thread; playback runs from the frame cache. Each frame is
// decoded at its own time, and a frame the movie cannot place exactly on that time is dropped.

#include "media/qel_cached_movie.h"

class qel_cachedquicktime : public qel_cached_movie {
public:
    qel_cachedquicktime();

    int get_type_id() override { return media_type_quicktime; }
    bool open(const std::string& name) override;
    void load_frame(int frame, int mode) override;
};
