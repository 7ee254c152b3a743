#pragma once
// A track sent over OSC: a blob of LZF-compressed XML text ("VantorellPatch_V2_0" holding a
// "Track" element), as another server sends it. Plain logic, no toolkit: any thread.

#include <cstddef>
#include <string>

// The largest track text a blob may carry once decompressed.
constexpr size_t osc_max_track_text = 32768;

// The decompressed text of the blob's size bytes at data; false (text empty) when the data are
// no LZF stream or the text would be empty or longer than osc_max_track_text. Reads nothing
// outside data[0 .. size).
bool read_track_blob(const void* data, size_t size, std::string& text);
