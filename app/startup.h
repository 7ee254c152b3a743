#pragma once
// Start-up steps of the program.

#include <wx/string.h>

class wxGLCanvas;
class wxSplashScreen;

#include <chrono>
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
// Whether the last check loaded the GL entry points (without them no GL call may be made).
bool gl_entry_points_loaded();
// Handles the toolkit's events until the main context is current on the canvas's window, for at
// most limit; false when it never was. Under a window manager the main window is shown only once
// the manager has framed it, a moment after it was asked to show.
bool wait_for_main_context(wxGLCanvas& canvas, std::chrono::milliseconds limit);
// Start-up's OpenGL check: waits for the main context (at most limit), checks the extensions and
// logs what it found. The answer (empty when nothing is missing) is the same whether or not a
// window manager frames the window.
wxString check_gl_at_start(wxGLCanvas& canvas, std::chrono::milliseconds limit);
// Checks the displays the toolkit knows.
void warn_monitor_framerate_mismatch();

// The exit routine: removes the crash marker and writes the last-known-good copies.
void write_config_backups_at_exit();
