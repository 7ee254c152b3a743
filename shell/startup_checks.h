#pragma once
// Checks made once at start-up, kept free of windows so they can be tested alone.

#include <string>
#include <vector>

#include <wx/string.h>

// What the OpenGL driver lacks of what the program needs: empty when nothing is missing, else one
// block per missing extension. gl_extensions and glx_extensions are the driver's blank-separated
// extension strings; the swap-control extension is required only of NVIDIA drivers.
wxString missing_gl_extensions(const std::string& gl_extensions, const std::string& glx_extensions,
                               const std::string& vendor);

// A display as the display check sees it.
struct display_mode {
    wxString name;
    int refresh_rate = 0;  // Hz, 0 when unknown
};

// Where the display check finds the displays; the program reads the toolkit's, tests give their own.
class display_source {
public:
    virtual ~display_source() = default;
    virtual std::vector<display_mode> displays() = 0;
};

// Logs a quality warning for each display whose refresh rate is not a multiple of the engine
// frame rate (when "warn_monitor_framerate_mismatch" is set).
void warn_monitor_framerate_mismatch(display_source& source);

// Copies a file of the configuration folder byte for byte; nothing happens when the source cannot
// be read or the target cannot be written. The copy appears under its name only when complete.
void copy_config_file(const wxString& source_name, const wxString& target_name);
