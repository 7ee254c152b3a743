#pragma once
#include <wx/string.h>
#include <wx/datetime.h>

// Hours, minutes and seconds from the first three fields of the text split at ":" ("1:30:05").
// A missing field counts 0; each field gives the value of its leading decimal digits ("7s" is 7,
// "x" is 0).
wxTimeSpan parse_timespan(const wxString& text);
