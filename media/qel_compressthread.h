#pragma once
// The compress thread: builds the frame cache of movies in the background. The media manager
// starts it (priority 10) and ends it. It holds no jobs yet: the thread idles until compression
// work is queued to it.

#include "media/qel_cachethread.h"

class qel_cached_media;

class qel_compressthread : public qel_cachethread {
public:
    qel_compressthread() = default;
    ~qel_compressthread() override { stop(); }

    // Forgets the media's compression job (the media manager, before it deletes a media that
    // failed to open).
    void remove_media_jobs(qel_cached_media* media) {}
};
