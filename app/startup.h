#pragma once
// Start-up steps of the program.

#include <wx/string.h>

class wxSplashScreen;

#include <cstddef>

// Moves to the program's folder, writes the crash marker, copies the configuration to the
// start-up backup and registers the exit routine that writes the shutdown backups. Returns why
// the program cannot run in its folder (nothing was written then), empty when it may go on.
wxString early_start_up();

// The longest program folder path (bytes) that leaves room for the longest name the program makes
// inside it (crash reports, configuration backups) within the system's path limit.
constexpr size_t max_program_folder_length = 4096 - 100;
// The working folder, empty when it cannot be read.
wxString working_folder();
// Empty when the program can keep its files in the working folder; else why not.
wxString check_working_folder();
// The crash marker and the start-up copy of the configuration, in the working folder: the store is
// loaded (a damaged file is moved aside), the copy taken, and the store released, which saves it.
void write_start_up_files();

void init_locale();
wxSplashScreen* show_splash();
void install_crash_reporter();
// What the driver lacks; the main context must be current.
wxString check_gl_extensions();
// Checks the displays the toolkit knows.
void warn_monitor_framerate_mismatch();

// The exit routine: removes the crash marker and writes the last-known-good copies.
void write_config_backups_at_exit();
