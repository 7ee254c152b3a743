/*
 * Asks main_frame for the target afresh in each round until TestDestroy reports a stop request.
 */
#include "control/msgsender.h"

#include <wx/event.h>

#include <chrono>
#include <thread>

msgsender::msgsender(std::function<wxEvtHandler*()> frame) : wxThread(wxTHREAD_JOINABLE), main_frame(std::move(frame))
{
}

wxThread::ExitCode msgsender::Entry()
{
    while (!TestDestroy()) {
        if (wxEvtHandler* frame = main_frame ? main_frame() : nullptr) {
            wxIdleEvent idle;
            idle.SetId(0);
            // The queue gets a clone, so the local event may end with this block.
            frame->AddPendingEvent(idle);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}
