#pragma once
// The log target behind the log window that tells the operator of errors in a message box. The
// toolkit shows its boxes later, when the GUI thread is idle, not while the error is logged: this
// target holds the frame-loop suspender for as long as a box it shows is up, so that no frame is
// drawn behind an error box. GUI thread only (the toolkit flushes its log targets there).

#include <wx/log.h>

class error_box_log : public wxLogGui {
public:
    // Shows what was logged since the last flush, the frame loop suspended meanwhile.
    void Flush() override;
};
