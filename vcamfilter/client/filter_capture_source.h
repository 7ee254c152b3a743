#pragma once
// A registered capture filter as a video input of the program: the filter's pictures, taken the
// way a capture program takes them (capture_session), handed out one by one as the video capture
// layer wants them. Only the newest picture is kept: a reader that falls behind gets the latest one,
// and the filter's streaming thread never waits for it.

#include "platform/video_capture.h"

#include <memory>
#include <string>

class filter_capture_opener final : public platform::capture_filter_opener {
public:
    std::unique_ptr<platform::video_capture_source> open(const std::string& class_id, std::string& error) override;
};
