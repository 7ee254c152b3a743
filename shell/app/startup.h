#pragma once
// Start-up steps of the program.

#include <wx/string.h>

class wxSplashScreen;

// Moves to the program's folder, writes the crash marker, copies the configuration to the
// start-up backup and registers the exit routine that writes the shutdown backups.
void early_start_up();

void init_locale();
wxSplashScreen* show_splash();
void install_crash_reporter();
// What the driver lacks; the main context must be current.
wxString check_gl_extensions();
// Checks the displays the toolkit knows.
void warn_monitor_framerate_mismatch();

// The exit routine: removes the crash marker and writes the last-known-good copies.
void write_config_backups_at_exit();
