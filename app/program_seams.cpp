#include "app/program_seams.h"

#include "app/qel_app.h"
#include "app/qel_frame.h"
#include "app/qel_glcanvas.h"
#include "app/showfile.h"
#include "compositing/compositing_services.h"
#include "compositing/qel_render_outputs.h"
#include "control/osc_frame_clock.h"
#include "control/qel_ecue_output.h"
#include "control/qel_iooptimus.h"
#include "control/qel_osc.h"
#include "shell/log.h"
#include "shell/qel_seam.h"
#include "show/key_panel_display.h"

namespace {

qelGLCanvas* main_canvas()
{
    qelFrame* frame = wxTheApp ? wxGetApp().main_frame : nullptr;
    return frame ? frame->main_canvas.load() : nullptr;
}

// The main canvas's frame clock, for the OSC hub's time signal and "/qel/sync".
class canvas_frame_clock : public osc_frame_clock {
public:
    void follow_time(int64_t t) override
    {
        if (qelGLCanvas* canvas = main_canvas()) {
            canvas->follow_clock(t);
        }
    }
    int hold_count() const override
    {
        qelGLCanvas* canvas = main_canvas();
        return canvas ? canvas->clock_hold_count() : 0;
    }
    int64_t stopwatch_ms() const override
    {
        qelGLCanvas* canvas = main_canvas();
        return canvas ? canvas->stopwatch_ms() : 0;
    }
};

// The key panel device as the set sees it.
class key_panel_device : public key_panel_display {
public:
    bool panel_exists() const override { return qel_iooptimus::instance() != nullptr; }
    void clear_key_images(int key) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->clear_key_images(key);
        }
    }
    void set_key_picture(unsigned int texture, int key) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->set_key_picture(texture, key);
        }
    }
    void draw_key_symbol(int key) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->draw_key_symbol(key);
        }
    }
    void draw_key_text(int key, const std::string& line1, const std::string& line2, const std::string& line3,
                       bool from_alternate, bool to_alternate) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->draw_key_text(key, line1, line2, line3, from_alternate, to_alternate);
        }
    }
    void send_key_images() override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->send_key_images();
        }
    }
    void add_listener(key_panel_listener* listener) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->add_key_listener(listener);
        }
    }
    void remove_listener(key_panel_listener* listener) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->remove_key_listener(listener);
        }
    }
};

}  // namespace

void fill_program_seams()
{
    static qel_ecue_output ecue_output;
    ecue_output_seam.fill(&ecue_output);
    static canvas_frame_clock frame_clock;
    osc_frame_clock_seam.fill(&frame_clock);
    static key_panel_device key_panel;
    key_panel_seam.fill(&key_panel);
    // Tracks and layers mark the remote state changed: the active track goes out with the hub's
    // next state sending.
    compositing_services().remote_state_changed = [] {
        if (qel_osc* osc = qel_osc::instance()) {
            osc->request_state_sync();
        }
    };
}

void fill_osc_hub(qel_osc& hub)
{
    hub.showfile_loader = [](const std::string& file) { load_showfile(wxString::FromUTF8(file)); };
}

int report_empty_seams()
{
    const std::vector<std::string> empty = qel_seam_base::empty_seams();
    for (const std::string& name : empty) {
        log_printf("program_seams - seam not filled: %s", name.c_str());
    }
    return static_cast<int>(empty.size());
}
