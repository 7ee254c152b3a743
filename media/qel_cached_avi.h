#pragma once
// The "Internal Codec" source for movie files other than QuickTime's (AVI, MPEG and whatever else
// the movie reader decodes): it does not play the movie itself, it decodes frames into frame
// slots for the compress thread, which turns them into frame-cache chunks; playback then runs from
// the frame cache. With the frame cache switched off ("usecache" 0) each frame is decoded when a
// clip asks for it.

#include "media/qel_cached_movie.h"

class qel_cached_avi : public qel_cached_movie {
public:
    qel_cached_avi();

    int get_type_id() override { return media_type_avi; }
    bool open(const std::string& name) override;
    // Decodes the frame, and when the compress thread is working on its chunk, the frames after
    // it that the chunk still lacks; only for mode 4 or with the frame cache off.
    void load_frame(int frame, int mode) override;

private:
    // A frame came out of the decoder: into its slot when the compress thread waits for it or
    // it is the one asked for, and into the empty slots the decoder skipped before it.
    void deliver_frame(int frame, int requested, const uint8_t* bgra);
};
