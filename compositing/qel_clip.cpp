#include "compositing/qel_clip.h"

#include "shell/frame_values.h"

qel_clip::qel_clip() = default;

qel_clip::~qel_clip() = default;

void qel_clip::reset()
{
    reset_time = frame_time.load();
}

bool qel_clip::read_ahead(std::vector<int32_t>& first_frames, int count)
{
    return false;
}
