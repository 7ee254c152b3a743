/*
 * Draws the main window and paces the program's frames. post_frame_tick offers each tick to
 * tick_gate, which may let it be queued; run_tick then shows the frame drawn before, draws the
 * next one, and opens the gate again when it is done. A frame's time comes from tick_clock, which
 * update_clock moves along a local clock plus an offset and which follow_clock can set directly.
 * Input, paint and size events mark damage, and begin_interface_frame redraws the interface when
 * that makes it due, while the output is composed regardless. InitGL has to run before on_size
 * will keep a canvas size, and release_managers ends what InitGL began.
 */
#include <GL/glew.h>

#include "app/qel_glcanvas.h"

#include "compositing/qel_effectmanager.h"
#include "compositing/qel_layermanager.h"
#include "compositing/qel_render.h"
#include "compositing/qel_trackmanager.h"
#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iooptimus.h"
#include "control/qel_iotimer.h"
#include "control/qel_iotuio.h"
#include "control/qel_iowii.h"
#include "control/qel_linksunten.h"
#include "control/qel_osc.h"
#include "control/qel_programmablemap.h"
#include "keystone/qel_keystone2.h"
#include "media/qel_audiomanager.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "app/canvas_layout.h"
#include "app/program_seams.h"
#include "app/qel_app.h"
#include "app/qel_frame.h"
#include "app/qel_slaveframe.h"
#include "shell/frame_clock.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/gl_state.h"
#include "shell/key_receiver.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "shell/window_helpers.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "widgets/qel_eventdistributor.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_widgetregistry.h"
#include "shell/qel_timer.h"

#include <GL/glx.h>
#include <wx/dialog.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

// Carries a tick through the toolkit's event queue: post_frame_tick queues it and on_frame_tick
// receives it in the thread that handles events.
wxDEFINE_EVENT(qel_EVT_FRAME_TICK, wxCommandEvent);

namespace {
// Zero point of engine_clock_ms. A steady clock never jumps when the system time is set, so
// differences between two readings stay valid.
const auto program_start = std::chrono::steady_clock::now();

// Deletes the one instance through its own pointer. Deleting null does nothing, so a manager that
// was not made, or is gone already, needs no test by the caller.
template <class T>
void delete_instance()
{
    delete T::instance();
}
}  // namespace

int64_t engine_clock_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - program_start).count();
}

// Takes the audio manager's clock when there is one and the steady clock otherwise. The two need
// not agree, so an offset measured against one source holds only as long as that source is in use.
int64_t frame_clock_ms()
{
    if (!qel_audiomanager::exists()) {
        return engine_clock_ms();
    }
    singleton_ref<qel_audiomanager> audio;
    return static_cast<int64_t>(audio->clock_ms());
}

wxGLAttributes qel_gl_attributes()
{
    wxGLAttributes with_aux;
    with_aux.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 8).AuxBuffers(1).Depth(24).EndList();
    if (wxGLCanvas::IsDisplaySupported(with_aux)) {
        return with_aux;
    }
    // Drivers without auxiliary buffers (Mesa among them) get the same format without one.
    wxGLAttributes plain;
    plain.PlatformDefaults().RGBA().DoubleBuffer().MinRGBA(8, 8, 8, 8).Depth(24).EndList();
    return plain;
}

// Counts only the direction of the rotation, not its size: with value 0.5 and step 0.05, rotations
// of 120 and 240 both give 0.55. The result is not clamped here, so it can pass the end of a
// widget's range.
double wheel_adjusted_value(double value, int rotation, double step)
{
    if (rotation < 0) {
        return value - step;
    }
    if (rotation > 0) {
        return value + step;
    }
    return value;
}

// Makes the GL context and the event bindings but none of the managers, which wait for InitGL.
// Handlers can therefore run before the managers exist, which is why they test gl_ready,
// starting_up or a null instance.
qelGLCanvas::qelGLCanvas(wxWindow* parent, const wxGLAttributes& attributes)
    : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "mainCanvas"),
      frame_timer(*this),
      gl_context(std::make_unique<wxGLContext>(this)),
      stopwatch_origin(std::chrono::steady_clock::now())
{
    set_main_gl_context(this, gl_context.get());
    Bind(wxEVT_KEY_DOWN, &qelGLCanvas::on_key_down, this);
    Bind(wxEVT_KEY_UP, &qelGLCanvas::on_key_up, this);
    Bind(wxEVT_PAINT, &qelGLCanvas::on_paint, this);
    Bind(wxEVT_SIZE, &qelGLCanvas::on_size, this);
    // An empty handler that does not skip the event keeps the toolkit from painting a background
    // over the GL picture, which would flicker.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    for (const auto& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
          wxEVT_MOTION, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK, wxEVT_LEAVE_WINDOW,
          wxEVT_ENTER_WINDOW, wxEVT_MOUSEWHEEL}) {
        Bind(type, &qelGLCanvas::on_mouse, this);
    }
    Bind(qel_EVT_FRAME_TICK, &qelGLCanvas::on_frame_tick, this);
    // This timer calls run_tick directly instead of going through the gate again, because the gate
    // has already accepted the tick it stands for.
    deferred_tick.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { run_tick(); });
}

// Both timers stop first so that no tick starts on a canvas being taken down. The shared context
// pointer is cleared in the body because gl_context, a member, is destroyed after the body ends.
qelGLCanvas::~qelGLCanvas()
{
    frame_timer.Stop();
    deferred_tick.Stop();
    release_canvas_surface(*this);
    set_main_gl_context(nullptr, nullptr);
}

bool qelGLCanvas::SwapBuffers()
{
    return swap_canvas_buffers(*this);
}

int64_t qelGLCanvas::stopwatch_ms() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopwatch_origin).count();
}

// Builds the managers in an order that matters, with the main context held by the fence. The
// references to the heap manager, configuration and audio manager come first and are recorded in
// holds_store_references, so that release_managers gives back exactly what was taken. Managers
// made with a bare new are reached later through their instance().
void qelGLCanvas::InitGL()
{
    glcontextfence fence;
    singleton_ref<qel_config> config;
    frame_time = 0;
    frame_time_real = 0.0;
    // These references keep the heap manager and the store alive until the teardown.
    qel_heapmanager::get_instance();
    qel_config::get_instance();
    // Held until the teardown: its stream's clock paces the frames.
    qel_audiomanager::get_instance();
    holds_store_references = true;
    fill_program_seams();
    new qel_gltext;
    new qel_mediamanager;
    new qel_effectmanager;
    Singleton<qel_eventdistributor<wxMouseEvent>>::get_instance();
    qel_pathresolver::get_instance();
    holds_resolver_references = true;
    new qel_iowii;
    new qel_iooptimus;
    new qel_widgetregistry;
    new qel_trackmanager;
    new qel_layermanager;
    // The calls to bring_to_front follow one another on purpose: each later panel ends up ahead of
    // the ones before it, so reordering them changes the stacking.
    qel_layermanager::instance()->bring_to_front();
    qel_trackmanager::instance()->bring_to_front();
    (new qel_render)->bring_to_front();
    (new qel_set)->bring_to_front();
    auto* editor = new qel_editor;
    editor->bring_to_front();
    editor->build_preload_places();
    // The default set's environment makes clips, which come from the editor's pool.
    qel_set::instance()->load_default_set();
    (new qel_linksunten)->bring_to_front();
    new qel_skin;
    new qel_osc;
    new qel_iodmx;
    new qel_iomidi;
    new qel_iotimer;
    new qel_iokeyboard;
    new qel_iotuio;
    (new qel_programmablemap)->bring_to_front();
    report_empty_seams();
    // Set once all managers exist. Until then on_size returns before it stores a canvas size or
    // lays out panels.
    gl_ready = true;
    frame_timer.Notify();
    // Restarted here so that stopwatch_ms does not count the time spent building the managers.
    stopwatch_origin = std::chrono::steady_clock::now();
}

// The orderly end of a run: stops the frames, saves what must survive, then releases the managers.
// Both saves have to come before release_managers, which drops the configuration reference and
// deletes managers the set may depend on.
void qelGLCanvas::teardown()
{
    make_main_context_current(*this);
    frame_timer.Stop();
    // A fixed pause of the calling thread; it does not check whether anything has finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (qel_set* set = qel_set::instance()) {
        set->save_default_set();
    }
    {
        singleton_ref<qel_config> config;
        // A missing count reads as 0, so the first complete run stores 1. The block ends the local
        // reference before release_managers gives up the canvas's own.
        config->set_int("/stability/", "runcount", config->get_int("/stability/", "runcount", 0) + 1);
        config->save_now();
    }
    release_managers();
}

// Deletes the control devices first, then the widget registry, effects and media, with the main
// context current for destructors that free GL objects. An exception ends the sequence at that
// point, but the context is still detached afterwards.
void qelGLCanvas::release_managers()
{
    frame_timer.Stop();
    gl_ready = false;
    make_main_context_current(*this);
    try {
        delete_instance<qel_osc>();
        delete_instance<qel_iomidi>();
        delete_instance<qel_iodmx>();
        delete_instance<qel_iokeyboard>();
        delete_instance<qel_iotuio>();
        delete_instance<qel_iotimer>();
        delete_instance<qel_iowii>();
        delete_instance<qel_iooptimus>();
        const bool resolvers = holds_resolver_references;
        // Cleared before the release, so a second call, or one after an exception, cannot give the
        // same reference back twice. The copy in resolvers is needed because the event distributor
        // is released further down.
        holds_resolver_references = false;
        if (resolvers) {
            qel_pathresolver::release_instance();
        }
        delete_instance<qel_widgetregistry>();
        delete_instance<qel_effectmanager>();
        delete_instance<qel_mediamanager>();
        delete_instance<qel_skin>();
        delete_instance<qel_gltext>();
        if (resolvers) {
            Singleton<qel_eventdistributor<wxMouseEvent>>::release_instance();
        }
        // Released after the managers, so the configuration and the heap manager are still alive
        // while their destructors run.
        if (holds_store_references) {
            holds_store_references = false;
            qel_audiomanager::release_instance();
            qel_config::release_instance();
            qel_heapmanager::release_instance();
        }
    } catch (...) {
    }
    // With no current context the display is null and there is nothing to detach. Otherwise this
    // unbinds the context from the calling thread.
    if (Display* display = glXGetCurrentDisplay()) {
        glXMakeContextCurrent(display, None, None, nullptr);
    }
}

bool qelGLCanvas::has_main_frame()
{
    return wxGetApp().main_frame != nullptr;
}

bool qelGLCanvas::has_main_canvas()
{
    qelFrame* frame = wxGetApp().main_frame;
    return frame && frame->main_canvas.load() != nullptr;
}

bool qelGLCanvas::events_waiting()
{
    return wxTheApp && wxTheApp->HasPendingEvents();
}

// Sets the time the next frame will use. While clock_hold is above zero each call uses up one
// count. If a followed time of 5000 is waiting, the first call leaves tick_clock at 5000 and
// clears the mark; the next call goes back to the own clock, which by then carries the offset of
// that followed time.
void qelGLCanvas::update_clock()
{
    const int64_t own = frame_clock_ms() + clock_offset.load();
    if (clock_hold.load() == 0) {
        tick_clock = own;
        return;
    }
    --clock_hold;
    // A followed time is drawn as it came; between two, and after the last, the clock runs on.
    if (!followed_time_waiting.exchange(false)) {
        tick_clock = own;
    }
}

// Makes the own clock agree with a time given from elsewhere. With the own clock at 10000, t =
// 12000 and 25 frames a second, the offset becomes 12000 - 10000 - 40 = 1960. One period later, at
// 10040, the own clock also reads 12000, so the followed frame and those after it join without a
// jump. A frame rate below 1 is taken as 1 to avoid dividing by zero.
void qelGLCanvas::follow_clock(int64_t t)
{
    // t is the time of the next frame, a frame period from now: the ticks after it run on from it
    // at the own clock's pace, not a period ahead.
    clock_offset = t - frame_clock_ms() - 1000 / std::max(1, read_framerate());
    tick_clock = t;
    followed_time_waiting = true;
    // Counted in calls of update_clock, not in milliseconds; every new followed time starts the
    // count again.
    clock_hold = 250;
}

// Posts an event only when the gate answers queued; any other answer goes back to the caller with
// nothing posted. wxQueueEvent takes ownership of the event and may be called from a thread other
// than the main one.
tick_delivery qelGLCanvas::post_frame_tick(bool may_defer)
{
    const tick_delivery delivery = tick_gate.offer(may_defer);
    if (delivery == tick_delivery::queued) {
        wxQueueEvent(this, new wxCommandEvent(qel_EVT_FRAME_TICK, -1));
    }
    return delivery;
}

void qelGLCanvas::set_clock(int64_t milliseconds)
{
    follow_clock(milliseconds);
}

// Shifts the offset and the current time together, so the step lasts: with tick_clock at 5000 and
// a delta of -200 the next frame uses 4800, and the own clock then runs on 200 lower than before.
void qelGLCanvas::advance_clock(int64_t delta)
{
    clock_offset += delta;
    tick_clock += delta;
    followed_time_waiting = true;
    clock_hold = 250;
}

// Renews the hold without touching the time or the waiting mark, so update_clock goes on with the
// own clock while render_frame still sees a hold in force.
void qelGLCanvas::hold_clock()
{
    clock_hold = 250;
}

void qelGLCanvas::on_frame_tick(wxCommandEvent&)
{
    run_tick();
}

void qelGLCanvas::run_tick()
{
    // The next tick is let through only once this frame is done, also when it throws: a tick
    // queued while a slow frame draws would be handled in the same pass over the toolkit's queue,
    // and the toolkit would never get back to keyboard and pointer input. A deferred tick
    // therefore comes through a timer.
    struct tick_done {
        qelGLCanvas& canvas;
        ~tick_done()
        {
            if (canvas.tick_gate.finish()) {
                canvas.deferred_tick.StartOnce(0);
            }
        }
    } done{*this};
    // Tested inside the guard's lifetime, so the gate is told the tick is finished even when
    // nothing is drawn.
    if (!shutting_down) {
        // Showing comes before drawing: a frame appears at the start of the following tick, so the
        // moment of the swap does not depend on how long its own drawing took.
        present_frame();
        render_frame();
    }
}

// Works out the frame's time, runs the per-frame steps, then draws the widget tree. It does
// nothing while the frame loop is suspended or before on_size has stored a width, which also keeps
// the aspect ratio below from dividing by zero width.
void qelGLCanvas::render_frame()
{
    if (shutting_down || frameloop_is_suspended() || canvas_width == 0) {
        return;
    }
    // Shift and Control held: the focused modal dialog follows the pointer.
    if (wxDialog* dialog = find_focused_modal_dialog()) {
        if (wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_CONTROL)) {
            dialog->Move(wxGetMousePosition());
        }
    }
    singleton_ref<qel_config> config;
    qelApp& app = wxGetApp();
    const int rate = read_framerate();
    refresh_period = std::max(1, rate);
    const int64_t t = next_frame_time(app.uses_live_clock(), tick_clock.load(), frame_time.load(), rate);
    frame_time = t;
    frame_time_real = static_cast<double>(t);
    // A frame that is not drawn leaves last_drawn_time and drawn_frame_count alone, although
    // frame_time has already moved on.
    if (!frame_draws(t, last_drawn_time, clock_hold.load())) {
        return;
    }
    last_drawn_time = t;
    ++drawn_frame_count;

    {
        glcontextfence fence;
        const int width = canvas_width;
        const int height = canvas_height;
        glViewport(0, 0, width, height);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The interface is 17 units wide at any window size and its height follows the aspect
        // ratio: 1700 by 1000 pixels gives 17 / 1.7 = 10 units. on_size sets the same projection,
        // so the two must change together.
        glOrtho(0.0, 17.0, 0.0, 17.0 / (static_cast<double>(width) / static_cast<double>(height)), -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glcolor::set_color(default_draw_color);
        app.last_key.m_keyCode = 0;

        // Each step is reported on its own; one failing step does not keep the others from running.
        run_reporting_errors("qelGLCanvas::render_frame - OSC update", [] {
            if (qel_osc* osc = qel_osc::instance()) {
                osc->update();
            }
        });
        run_reporting_errors("qelGLCanvas::render_frame - frame textures", [] {
            if (qel_mediamanager* media = qel_mediamanager::instance()) {
                media->recycle_frame_textures();
            }
        });
        run_reporting_errors("qelGLCanvas::render_frame - memory budget", [] {
            if (qel_mediamanager* media = qel_mediamanager::instance()) {
                media->unload_over_budget();
            }
        });
        run_reporting_errors("qelGLCanvas::render_frame - IO devices", [] { tick_io_devices(); });
        run_reporting_errors("qelGLCanvas::render_frame - log window", [] { wxGetApp().flush_log(); });
    }
    {
        glcontextfence fence;
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        if (viewport[2] != 0 && viewport[3] != 0) {
            if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
                // The registry gets begin_interface_frame as a callback, whose result says whether
                // the interface is to be drawn this time.
                registry->draw_widget_tree([this] { return begin_interface_frame(); });
            }
            // on_paint reads this flag so as not to swap a back buffer that is only partly drawn.
            interface_drawing = false;
        }
    }
    run_reporting_errors("qelGLCanvas::render_frame - OSC state", [] {
        if (qel_osc* osc = qel_osc::instance()) {
            osc->end_frame();
        }
    });
}

// Composes the output first, then decides whether the interface needs drawing. On false the back
// buffer is not cleared and interface_waiting stays as it was, so the window keeps its picture.
bool qelGLCanvas::begin_interface_frame()
{
    // The output is composed every frame, whether or not the interface is drawn.
    run_reporting_errors("qelGLCanvas::render_frame - output", [] {
        if (qel_render* render = qel_render::instance()) {
            // The interface's GL state and matrices come back as they were, thrown or not.
            struct kept_interface_state {
                // Matrices are not part of the attribute stack, so both are pushed separately. The
                // destructor undoes this in reverse, and popping the attributes last also restores
                // the matrix mode.
                kept_interface_state()
                {
                    glPushAttrib(GL_ALL_ATTRIB_BITS);
                    glMatrixMode(GL_PROJECTION);
                    glPushMatrix();
                    glMatrixMode(GL_MODELVIEW);
                    glPushMatrix();
                }
                ~kept_interface_state()
                {
                    glMatrixMode(GL_PROJECTION);
                    glPopMatrix();
                    glMatrixMode(GL_MODELVIEW);
                    glPopMatrix();
                    glPopAttrib();
                }
            } kept;
            render->compose_frame();
        }
    });
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const int64_t frame = drawn_frame_count.load();
    // A moving picture counts if it was noted in this frame or the one before: at frame 100, marks
    // 99 and 100 force a redraw and 98 does not.
    if (!damage.frame_due(engine_clock_ms(), frame, registry ? registry->state_fingerprint() : 0,
                          moving_picture_frame.load() >= frame - 1)) {
        return false;
    }
    // Cleared only when the interface is drawn again; otherwise the records still match what is on
    // the screen and clicks need them.
    if (registry) {
        registry->clear_pick_records();
    }
    // The whole window, whatever the ticks left of the scissor.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // glClear obeys the scissor box, so the test is switched off for the clear; the push and pop
    // bring the earlier scissor state back.
    glPushAttrib(GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
    // Tells the next present_frame that there is a new picture to swap in.
    interface_waiting = true;
    interface_drawing = true;
    return true;
}

// Swaps the main window only if a new interface is waiting, then brings the output window's
// visibility in line with the configuration and presents it. The output does not depend on
// interface_waiting, so it keeps moving while the interface stands still.
void qelGLCanvas::present_frame()
{
    if (shutting_down || frameloop_is_suspended() || canvas_width == 0) {
        return;
    }
    // A frame whose interface did not change leaves the window's pixels as they are.
    if (interface_waiting) {
        interface_waiting = false;
        glcontextfence fence;
        SwapBuffers();
    }
    qelApp& app = wxGetApp();
    if (!app.output_frame) {
        return;
    }
    bool show = true;
    {
        singleton_ref<qel_config> config;
        show = config->get_bool("/windows/out/", "showoutwin", true);
    }
    // Compared first so that the window is shown or hidden on a change, not on every tick.
    if (app.output_frame->IsShown() != show) {
        app.output_frame->Show(show);
    }
    if (show && app.output_frame->output_canvas) {
        app.output_frame->output_canvas->present();
    }
}

void qelGLCanvas::on_paint(wxPaintEvent&)
{
    // Never drawn with, but wxWidgets requires a paint handler to create one; without it the area
    // may stay marked as needing a repaint.
    wxPaintDC dc(this);
    damage.request();
    if (!shutting_down && frameloop_is_suspended() && !interface_drawing && canvas_width != 0) {
        // A dialog stops the frames: the window shows the interface it holds again, or a window
        // passing over it would leave its marks until the dialog closes. The back buffer still
        // holds the last frame drawn whole (the software renderer keeps it across a swap).
        interface_waiting = false;
        glcontextfence fence;
        SwapBuffers();
        return;
    }
    present_frame();
}

// The size comes from main_canvas_size, which can ask for more than the window offers; the parent
// is then enlarged, never shrunk. That may bring another size event, which no longer resizes the
// parent once the size fits.
void qelGLCanvas::on_size(wxSizeEvent& event)
{
    const wxSize kept = main_canvas_size(GetClientSize());
    const int width = kept.x;
    const int height = kept.y;
    if (wxWindow* parent = GetParent()) {
        const wxSize client = parent->GetClientSize();
        if (client.x < width || client.y < height) {
            parent->SetClientSize(std::max(client.x, width), std::max(client.y, height));
        }
    }
    damage.request();
    if (!gl_ready) {
        return;
    }
    glcontextfence fence;
    canvas_width = width;
    canvas_height = height;
    // The panels are placed before their clip rectangles are stored, so that the rectangles are
    // taken from the new edges.
    layout_root_panels();
    store_all_panel_clip_rects();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, 17.0 * height / width, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The window size changes what the textures are used for.
    release_textures_of_kind(texture_kind_released);
    if (qel_mediamanager* media = qel_mediamanager::instance()) {
        media->recycle_frame_textures();
    }
    purge_free_textures();
}

namespace {

// A template because the root panels are of different classes; all it needs are the four edge
// fields. A panel that does not exist is passed over.
template <class Panel>
void place(Panel* panel, const panel_box& box)
{
    if (!panel) {
        return;
    }
    // NaN: the layout leaves that edge as it is.
    if (!std::isnan(box.x1)) {
        panel->x1 = box.x1;
    }
    if (!std::isnan(box.y1)) {
        panel->y1 = box.y1;
    }
    if (!std::isnan(box.x2)) {
        panel->x2 = box.x2;
    }
    if (!std::isnan(box.y2)) {
        panel->y2 = box.y2;
    }
}

}  // namespace

void qelGLCanvas::layout_root_panels()
{
    const root_panel_layout layout = root_panel_boxes(canvas_width, canvas_height);
    place(qel_linksunten::instance(), layout.lower_left);
    place(qel_layermanager::instance(), layout.layer_manager);
    place(qel_trackmanager::instance(), layout.track_manager);
    place(qel_render::instance(), layout.render);
    place(qel_editor::instance(), layout.editor);
    place(qel_set::instance(), layout.set);
}

// Letters are turned to lower case before the event is stored or passed on, so 'A' (65) becomes
// 'a' (97) with or without Shift, and receivers must look at the modifiers to tell them apart. An
// active spin control gets the key first, and the keyboard device gets it as well.
void qelGLCanvas::on_key_down(wxKeyEvent& event)
{
    if (event.m_keyCode >= 'A' && event.m_keyCode <= 'Z') {
        event.m_keyCode += 32;
    }
    wxGetApp().last_key = event;
    // Lets the toolkit go on with the key, which it needs in order to produce character events.
    event.Skip();
    damage.note_input(engine_clock_ms());
    if (shutting_down || starting_up) {
        return;
    }
    const qel_ptr<qel_spinctrl> spin = get_active_spinctrl();
    if (spin.get()) {
        glcontextfence fence;
        spin->on_key(event);
    }
    // The keyboard device, once it exists.
    deliver_key(event, 1);
}

// Uses the same lower-case codes as on_key_down, so that a release matches its press; the 0 marks
// it as a release.
void qelGLCanvas::on_key_up(wxKeyEvent& event)
{
    if (event.m_keyCode >= 'A' && event.m_keyCode <= 'Z') {
        event.m_keyCode += 32;
    }
    wxGetApp().last_key = event;
    damage.note_input(engine_clock_ms());
    if (!shutting_down) {
        deliver_key(event, 0);
    }
}

// Hands the raw event to the distributor first, then applies the wheel, then translates the event
// for the widget registry. There, button -1 means a move, with -1 for a drag and -2 for a hover;
// otherwise the second number is 0 or 1 for press and release, 6 or 7 for the right button, and 2
// for a double click.
void qelGLCanvas::on_mouse(wxMouseEvent& event)
{
    if (shutting_down) {
        event.Skip();
        return;
    }
    // Widgets read the pointer from here every frame, without asking the X server.
    note_pointer_position(event.GetX(), event.GetY());
    damage.note_input(engine_clock_ms());
    {
        glcontextfence fence;
        singleton_ref<qel_eventdistributor<wxMouseEvent>> receivers;
        receivers->distribute(event);
    }
    // Kept in frame time because set_vsync compares it with frame_time.
    last_pointer_time = frame_time.load();
    if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
        // Wheel notches change the value of the configured default target.
        wxString target_path;
        double step = 0.0;
        {
            singleton_ref<qel_config> config;
            target_path = config->get_string("/windows/misc/", "defaulttarget", "---");
            // The default of 50 makes each wheel event a step of 0.05.
            step = config->get_int("/windows/misc/", "fadersensivity", 50) * 0.001;
        }
        // The address may make a layer, and the target may draw on its change.
        glcontextfence fence;
        singleton_ref<qel_pathresolver> resolver;
        qel_ptr<qel_widget> target = resolve_widget_path(target_path.utf8_string());
        if (qel_widget* widget = target.get()) {
            const double value = wheel_adjusted_value(widget->get_value(), event.GetWheelRotation(), step);
            widget->set_value(static_cast<float>(value));
        }
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const int x = event.GetX();
    const int y = event.GetY();
    // wxWidgets numbers the buttons from 1, so left, middle and right become 0, 1 and 2, and an
    // event without a button becomes -1.
    const int button = event.GetButton() - 1;
    if (event.Dragging()) {
        if (!after_double_click) {
            last_drag_frame = drawn_frame_count.load();
            held_x = x;
            held_y = y;
            if (registry) {
                registry->dispatch_pointer_event(-1, -1, x, y);
            }
        }
    } else if (event.Moving()) {
        if (registry) {
            registry->dispatch_pointer_event(-1, -2, x, y);
        }
    } else if (event.ButtonDClick()) {
        // From here to the next plain press, drags and the release that ends the double click are
        // not passed on, so widgets do not take them for a new drag or click.
        after_double_click = true;
        if (registry) {
            registry->dispatch_pointer_event(button, 2, x, y);
        }
    } else if (event.ButtonDown()) {
        after_double_click = false;
        // Done before the press is dispatched, so a spin control that this press activates stays
        // active.
        set_active_spinctrl(qel_ptr<qel_spinctrl>());
        // Capture keeps drag events coming when the pointer leaves the window. The test prevents a
        // second capture when another button goes down during a drag.
        if (!HasCapture()) {
            CaptureMouse();
        }
        pointer_held = true;
        held_x = x;
        held_y = y;
        if (registry) {
            registry->dispatch_pointer_event(button, event.RightDown() ? 6 : 0, x, y);
        }
    } else if (event.ButtonUp()) {
        const bool was_held = pointer_held;
        pointer_held = false;
        if (!after_double_click) {
            if (HasCapture()) {
                ReleaseMouse();
            }
            // The release can come at a place no drag event reported. If the last position was
            // (100, 100) and the button comes up at (104, 100), a move to (104, 100) is sent
            // first, so the widget ends at the right place.
            if (registry && was_held && (x != held_x || y != held_y)) {
                registry->dispatch_pointer_event(-1, -1, x, y);
            }
            if (registry) {
                registry->dispatch_pointer_event(button, event.RightUp() ? 7 : 1, x, y);
            }
        }
    }
}

// Decides anew on each call whether swaps of the current drawable wait for the screen's refresh.
// Pointer activity within the last 500 ms of frame time turns waiting off, and so does falling
// behind the frame rate.
void set_vsync()
{
    static int64_t last_reading = 0;
    bool on = false;
    int fps = 25;
    {
        singleton_ref<qel_config> config;
        on = config->get_bool("/performance/", "vsync", false);
        fps = read_framerate();
    }
    if (frame_time.load() - last_pointer_time.load() < 500) {
        on = false;
    } else if (on) {
        const int64_t now = engine_clock_ms();
        const int64_t gap = now - last_reading;
        last_reading = now;
        // At 25 frames a second the limit is 40 ms, so a gap of 45 ms turns waiting off for this
        // call. last_reading is updated only on this path, so the first call after a spell without
        // it usually sees a long gap.
        if (gap > static_cast<int64_t>(1000.0 / fps)) {
            on = false;
        }
    }
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) {
        return;
    }
    using swap_interval_fn = void (*)(Display*, GLXDrawable, int);
    static const auto swap_interval = reinterpret_cast<swap_interval_fn>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    // Checked as well as the function pointer, because glXGetProcAddress can return an address for
    // a function the driver does not support. Both answers are looked up once and kept.
    static const bool offered = [display] {
        const char* list = glXQueryExtensionsString(display, DefaultScreen(display));
        return list && std::string(list).find("GLX_EXT_swap_control") != std::string::npos;
    }();
    if (offered && swap_interval) {
        swap_interval(display, drawable, on ? 1 : 0);
    }
}
