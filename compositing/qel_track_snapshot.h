#pragma once
// What tracks read and write of a stored snapshot of tracks (the show's patches): the element that
// holds the stored "Track" elements, the recall settings and the preview picture. The patch
// (show/qel_patch.h) is the one implementation; tracks and the track manager see it only through
// this interface. GUI thread only.

#include <string>

class TiXmlElement;

class qel_track_snapshot {
public:
    virtual ~qel_track_snapshot() = default;

    // The snapshot's element ("VantorellPatch_V2_0") with its "Track" children.
    virtual const TiXmlElement& snapshot_element() const = 0;
    // Appends a copy of the element (a "Track") as the last child of the snapshot's element.
    virtual void append_element(const TiXmlElement& element) = 0;
    // The wipe mode a recalled track takes (its name), and the fade-in time in milliseconds.
    virtual std::string fade_in_mode_text() const = 0;
    virtual int fade_in_time_ms() const = 0;
    // Recalling keeps the layers whose clips play the stored media and fades nothing.
    virtual bool keeps_running_clips() = 0;
    // The GL texture of the snapshot's preview picture, which stored tracks draw their columns into.
    virtual unsigned int snapshot_preview_texture() = 0;
};
