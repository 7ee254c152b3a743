#pragma once
// What the MIDI device hands the playlist: each received MIDI time code as text, and a request to
// go back to the first cue (an MTC full-frame message). Both are called on the MIDI input thread;
// the playlist keeps the text under its own lock and acts on the request in its next tick.

#include <string>

class qel_playlist_timecode {
public:
    // "hh:mm:ss:ff".
    virtual void set_timecode_text(const std::string& text) = 0;
    virtual void request_goto_start() = 0;

protected:
    ~qel_playlist_timecode() = default;
};
