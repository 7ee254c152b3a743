#pragma once
// The shared-memory block through which orvella hands its output frames to the capture filter:
// raw 32-bit BGRA pixels, bottom row first, no header. Its name is the text form of the filter's
// class identifier; its mutex is named after it with ".mutex".

#include <cstddef>

constexpr const char* virtual_camera_block_name = "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679}";
constexpr size_t virtual_camera_block_size = 16777216;
