/*
 * Gets a window drawn in the middle of long work by running just the user interface events until
 * its paint event has come or a time limit has passed. paint_now clears the drawn flag and waits
 * on it; on_paint, bound for the painter's lifetime, sets it from inside the events that paint_now
 * lets through.
 */
#include "dialogs/busy_window_painter.h"

#include "shell/frame_values.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/window.h>

#include <memory>
#include <thread>

busy_window_painter::busy_window_painter(wxWindow& window) : window(window)
{
    window.Bind(wxEVT_PAINT, &busy_window_painter::on_paint, this);
}

busy_window_painter::~busy_window_painter()
{
    window.Unbind(wxEVT_PAINT, &busy_window_painter::on_paint, this);
}

void busy_window_painter::on_paint(wxPaintEvent& event)
{
    drawn = true;
    ever_drawn = true;
    // Without Skip the window's own painting would not run after this handler.
    event.Skip();
}

void busy_window_painter::paint_now()
{
    window.Layout();
    window.Refresh();
    if (!window.IsShown() || !wxTheApp) {
        return;
    }
    // Cleared before Update, since Update may deliver the paint event at once and that drawing has
    // to count.
    drawn = false;
    window.Update();
    const qel_frameloop_suspender suspended;
    // Before the program's event loop runs (a show loaded at start) a loop of its own does it.
    std::unique_ptr<wxEventLoopBase> own_loop;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop && wxTheApp->GetTraits()) {
        own_loop.reset(wxTheApp->GetTraits()->CreateEventLoop());
        loop = own_loop.get();
    }
    if (!loop) {
        return;
    }
    // A window never drawn yet still has to be mapped, so it gets the longer wait.
    const auto until = std::chrono::steady_clock::now() + (ever_drawn ? update_wait : first_show_wait);
    for (;;) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        if (drawn || std::chrono::steady_clock::now() >= until) {
            return;
        }
        // A short sleep keeps the wait from taking a whole processor core.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
