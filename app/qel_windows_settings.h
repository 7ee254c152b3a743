#pragma once
// The main menu's "&Windows - Misc" command: the windows settings dialog filled from the settings,
// shown modally with the frame loop held, and every value written back when it ends with OK.
// GUI thread only.

#include <string>
#include <vector>

class qelFrame;
class qel_config;
class qel_dialogwindows;

class qel_windows_settings {
public:
    // The whole command: password guard, dialog, store, and the restart question when a setting
    // that needs a restart changed.
    static void run(qelFrame& frame);

    // Fills every control from its setting; a missing setting is created with its default.
    // layer_modes: the track manager's layer-mode names (the first is the default blit mode).
    static void fill(qel_dialogwindows& dialog, qel_config& config, const std::vector<std::string>& layer_modes);
    // Writes the dialog's position and every value back. The blit mode is written only when it is
    // one of layer_modes, letter for letter.
    static void store(qel_dialogwindows& dialog, qel_config& config, const std::vector<std::string>& layer_modes);
};
