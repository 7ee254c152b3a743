#include "app/program_seams.h"

#include "app/qel_app.h"
#include "app/qel_frame.h"
#include "app/qel_glcanvas.h"
#include "compositing/compositing_services.h"
#include "compositing/qel_render_outputs.h"
#include "control/qel_ecue_output.h"
#include "control/qel_iobase.h"
#include "control/qel_iomidi.h"
#include "control/qel_programmablemap.h"
#include "shell/log.h"
#include "shell/qel_seam.h"
#include "show/qel_editor.h"

namespace {

// MIDI time code moves the main canvas's clock.
class canvas_clock : public qel_midi_clock_target {
public:
    void advance_clock(int64_t milliseconds) override
    {
        qelFrame* frame = wxTheApp ? wxGetApp().main_frame : nullptr;
        if (qelGLCanvas* canvas = frame ? frame->main_canvas.load() : nullptr) {
            canvas->advance_clock(milliseconds);
        }
    }
};

// The programming map lies over the keystone editor, which the editor shows on its keystone tab.
class keystone_tab_place : public qel_io_map_place {
public:
    bool io_page_box(float& x1, float& y1, float& x2, float& y2) override
    {
        const qel_editor* editor = qel_editor::instance();
        if (!editor || editor->get_active_kind() != qel_editor::keystone_tab) {
            return false;
        }
        x1 = editor->x1;
        y1 = editor->y1;
        x2 = editor->x2;
        y2 = editor->y2;
        return true;
    }
};

canvas_clock midi_clock;
keystone_tab_place io_map_place;

}  // namespace

void fill_program_seams()
{
    static qel_ecue_output ecue_output;
    ecue_output_seam.fill(&ecue_output);
    midi_clock_seam.fill(&midi_clock);
    io_map_place_seam.fill(&io_map_place);
    // Not a seam yet: the compositing services' motor-fader feedback, through today's API.
    compositing_services().send_midi_feedback = [](const std::string& receiver, float value) {
        send_midi_feedback(receiver, value);
    };
}

int report_empty_seams()
{
    const std::vector<std::string> empty = qel_seam_base::empty_seams();
    for (const std::string& name : empty) {
        log_printf("program_seams - seam not filled: %s", name.c_str());
    }
    return static_cast<int>(empty.size());
}
