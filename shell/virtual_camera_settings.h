#pragma once
// Width, height and frame rate of the virtual camera, shared by orvella, which publishes frames of
// that size, and the capture filter, which offers them inside whatever program loads it. They are
// kept in the per-user registry (platform/file_registry: file "Software/Tessavane/QELBase",
// section "media/virtual"), with the machine-wide store read where the user has no value.
//
// Frames of at most 2048 x 2048 pixels of 4 bytes fit the shared block; writers keep width and
// height within 1..2048 and the rate at 1 or more, and readers treat other values as invalid.

struct qel_virtual_camera_settings {
    static constexpr const char* width_path = "/media/virtual/width";
    static constexpr const char* height_path = "/media/virtual/height";
    static constexpr const char* fps_path = "/media/virtual/fps";
    static constexpr long default_width = 320;
    static constexpr long default_height = 240;
    static constexpr long default_fps = 25;
    static constexpr long max_side = 2048;

    // The value at path (one of the three above). A value that is missing, or not a 32-bit whole
    // number, reads as default_value; with record_defaults a missing value is written back with it.
    static long read(const char* path, long default_value, bool record_defaults);
    // False when the registry cannot be written.
    static bool write(const char* path, long value);
};
