#pragma once
// The main canvas: the whole user interface is drawn on it with OpenGL. It owns the frame timer,
// creates the managers at start-up (InitGL), draws one frame per tick (render_frame) and tears the
// managers down at shutdown.

#include <GL/glew.h>

#include "app/main_window_damage.h"
#include "shell/qel_timer.h"

#include <wx/dcclient.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

wxDECLARE_EVENT(qel_EVT_FRAME_TICK, wxCommandEvent);

// The GL attributes both canvases ask for.
wxGLAttributes qel_gl_attributes();

// What a wheel turn does to a value: one step in the direction of the rotation's sign, whatever
// the size of the delta the toolkit reports.
double wheel_adjusted_value(double value, int rotation, double step);

class qelGLCanvas : public wxGLCanvas, public qel_timer_client {
public:
    qelGLCanvas(wxWindow* parent, const wxGLAttributes& attributes);
    ~qelGLCanvas() override;

    wxGLContext* context() const { return gl_context.get(); }

    // Creates every process-wide manager in a fixed order and starts the frame timer.
    void InitGL();
    // Saves the run counter and the configuration, deletes every manager.
    void teardown();
    // Stops the frame timer and deletes every manager InitGL made, in the teardown's order, and
    // gives back the references it took; what InitGL did not get to is skipped. Teardown and a
    // failed start end here.
    void release_managers();
    // One frame; GUI thread.
    void render_frame();
    // Swaps the buffers (the frame drawn by the last tick appears) and presents the output window.
    void present_frame();
    // Swaps through the canvas's own GLX window (the toolkit's swap would use the bare X window).
    bool SwapBuffers() override;

    void set_clock(int64_t milliseconds);
    void advance_clock(int64_t delta);
    void hold_clock();
    int clock_hold_count() const { return clock_hold.load(); }
    // Any thread: another clock (a master's time signal, "/qel/sync") says the next frame is at t.
    // The hold starts again; ticks without a newer time run on from t at the pace of the own
    // clock, and so does the clock once the hold has run out (see control/osc_frame_clock.h).
    void follow_clock(int64_t t);

    // Milliseconds since the canvas started its stopwatch (restarted at the end of InitGL).
    int64_t stopwatch_ms() const;

    void on_key_down(wxKeyEvent& event);
    void on_key_up(wxKeyEvent& event);

    // qel_timer_client
    bool has_main_frame() override;
    bool has_main_canvas() override;
    bool events_waiting() override;
    void update_clock() override;
    tick_delivery post_frame_tick(bool may_defer) override;

    std::atomic<int64_t> tick_clock{0};
    std::atomic<int> clock_hold{0};
    // What the frame clock adds to the own clock since it last followed another one.
    std::atomic<int64_t> clock_offset{0};
    // A followed time came since the last tick.
    std::atomic<bool> followed_time_waiting{false};
    int64_t last_drawn_time = 0;
    int64_t last_drag_frame = 0;
    bool after_double_click = false;
    // Where the held pointer was last reported to the widgets, so that a release somewhere else
    // first moves the dragged widget there (a motion just before the release may never arrive).
    bool pointer_held = false;
    int held_x = 0;
    int held_y = 0;
    qel_timer frame_timer;

private:
    void on_paint(wxPaintEvent& event);
    void on_size(wxSizeEvent& event);
    void on_mouse(wxMouseEvent& event);
    void on_frame_tick(wxCommandEvent& event);
    // Presents and draws one frame for the tick the gate let through, then any tick deferred
    // meanwhile, through a zero-delay timer so that input is handled in between.
    void run_tick();
    void layout_root_panels();
    // Once the widgets ticked: composes the output, then decides whether the interface is drawn
    // this frame; if so clears the window and the pick records and answers true.
    bool begin_interface_frame();

    std::unique_ptr<wxGLContext> gl_context;
    bool gl_ready = false;
    main_window_damage damage;
    // The back buffer holds a drawn interface the next present shows.
    bool interface_waiting = false;
    // The interface is being drawn into the back buffer (from the clear to the end of the tree).
    bool interface_drawing = false;
    frame_tick_gate tick_gate;
    wxTimer deferred_tick;
    // The singleton references InitGL holds until the teardown.
    bool holds_store_references = false;
    bool holds_resolver_references = false;
    std::chrono::steady_clock::time_point stopwatch_origin;
};

// The engine clock in milliseconds: time since program start.
int64_t engine_clock_ms();
// The clock of the frame timer: the audio manager's (the sound stream's time while a stream is
// open, else its stopwatch), or engine_clock_ms while there is no audio manager.
int64_t frame_clock_ms();

// Sets the swap interval for the next buffer swap of the output window.
void set_vsync();
