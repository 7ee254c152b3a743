#pragma once
// Where incoming time code goes. The MIDI input thread hands every time code it receives, as
// "hh:mm:ss:ff" (two digits each), to the editor's playlist while the MIDI setting
// "sendtimecodetoplaylist" is on; the playlist follows it on its next frame.

#include <string>

class qel_timecode_receiver {
public:
    virtual ~qel_timecode_receiver() = default;
    // Any thread; does nothing but store the text.
    virtual void set_timecode_text(const std::string& text) = 0;
};
