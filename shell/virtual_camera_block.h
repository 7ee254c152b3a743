#pragma once
// The shared-memory block through which orvella hands its output frames to the capture filter:
// raw 32-bit BGRA pixels, bottom row first, no header. Its name is the text form of the filter's
// class identifier; its mutex is named after it with ".mutex".

#include <cstddef>

// The capture filter's class identifier in text form (braces, upper-case digits).
constexpr const char* virtual_camera_class_id = "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679}";
constexpr const char* virtual_camera_block_name = virtual_camera_class_id;
constexpr size_t virtual_camera_block_size = 16777216;
