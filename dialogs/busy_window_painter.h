#pragma once
// Draws a small window on screen while the GUI thread is busy with a long load (the progress
// windows of show files and preloads). Without it the toolkit would map and draw the window only
// once the load returns to the event loop, so the window would stand blank for the whole load.
// paint_now handles the toolkit's window events (mapping, drawing, sizing), no input, timers or
// thread events, with the frame loop counted as suspended meanwhile (the program's windows show
// the pictures they hold), until the window was drawn: at its first showing for up to
// first_show_wait, later for up to update_wait. GUI thread only.

#include <chrono>

class wxPaintEvent;
class wxWindow;

class busy_window_painter {
public:
    static constexpr std::chrono::milliseconds first_show_wait{1000};
    static constexpr std::chrono::milliseconds update_wait{50};

    // Listens to the window's paint events; the window outlives the painter.
    explicit busy_window_painter(wxWindow& window);
    ~busy_window_painter();
    busy_window_painter(const busy_window_painter&) = delete;
    busy_window_painter& operator=(const busy_window_painter&) = delete;

    // Lays the window out and draws it now; nothing while it is hidden.
    void paint_now();
    // Whether the window was drawn since it was last asked to be.
    bool painted() const { return drawn; }

private:
    void on_paint(wxPaintEvent& event);

    wxWindow& window;
    bool drawn = false;
    bool ever_drawn = false;
};
