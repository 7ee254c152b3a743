#pragma once
// Keeps the main frame's event queue supplied while the shutdown tears the GL side and the
// managers down on the GUI thread (their destructors wait for their threads): every 5 ms the thread
// posts an idle event to the main frame, through the toolkit's thread-safe posting. It never
// handles an event itself. The shutdown makes it, runs it, tears down, then Delete()s it.

#include <wx/thread.h>

#include <functional>

class wxEvtHandler;

class msgsender : public wxThread {
public:
    // main_frame gives the frame to post to, or null while there is none (then the thread only
    // sleeps until it is asked to stop).
    explicit msgsender(std::function<wxEvtHandler*()> main_frame);

protected:
    ExitCode Entry() override;

private:
    std::function<wxEvtHandler*()> main_frame;
};
