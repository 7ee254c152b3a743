#pragma once
#include <wx/string.h>

// Logs a quality warning when a media file's frame time (milliseconds per frame) does not divide
// the engine's frame time evenly, unless "warn_media_framerate_mismatch" under "/performance/" is
// off.
void warn_media_framerate_mismatch(double media_ms_per_frame, const wxString& media_name);

// The warning text, empty when the two frame times fit (engine_ms_per_frame a multiple of
// media_ms_per_frame).
wxString media_framerate_mismatch_text(double media_ms_per_frame, double engine_ms_per_frame,
                                       const wxString& media_name);
