#pragma once
// The queueing cache loader: keeps the frame cache one step ahead of playback. It asks every clip
// that plays a frame-cached media which chunks it will need next and loads those chunk files into
// the media's frame slots before the clip gets there, so the GUI thread only uploads. The memory
// budget unloads what it loaded. The media manager starts it (priority 20) and ends it after the
// compress thread.
//
// A needed chunk that a media served from the frame cache cannot load (missing, damaged, of
// another size) is handed to the compress thread to be built again; until then the media decodes
// those frames from the movie.

#include "media/qel_cachethread.h"

#include <atomic>

class qel_cached_media;

class qel_queueingcacheloader : public qel_cachethread {
public:
    qel_queueingcacheloader() = default;
    ~qel_queueingcacheloader() override { stop(); }

    // One media's share of a pass: collects the chunks its clips need next and loads those not in
    // memory yet.
    void load_ahead(qel_cached_media* media);
    // A frame a clip wants is not in memory: the loader leaves its pause and goes over every
    // media, from the first, without the pauses between them, so the frame's chunk comes now
    // however many media the show holds. Any thread.
    void hurry();

protected:
    ExitCode Entry() override;

private:
    std::atomic<bool> hurried{false};
};
