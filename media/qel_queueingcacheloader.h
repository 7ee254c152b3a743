#pragma once
// The queueing cache loader: keeps the frame cache ahead of playback by loading the chunk files
// that clips will need next. The media manager starts it (priority 20) and ends it after the
// compress thread. Until chunks are read ahead it idles.

#include "media/qel_cachethread.h"

class qel_queueingcacheloader : public qel_cachethread {
public:
    qel_queueingcacheloader() = default;
    ~qel_queueingcacheloader() override { stop(); }
};
