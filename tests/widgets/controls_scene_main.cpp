// The real program with a scene of list choice, pivots and a panel drawn on the main canvas, for
// the end-to-end test that drives them with the pointer under Xvfb (controls_scene_test.py).
//
// Standard output: "rect <name> x1 y1 x2 y2 <canvas left> <canvas top> <canvas height>" (canvas
// pixels, y from the bottom) whenever a part moved on screen, and "state <key>=<value> ..."
// whenever the state changed. Every change is saved to "controls_state.xml" in the program's
// folder, which the next start loads.

#include <GL/glew.h>

#include "shell/atomic_file.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "tests/support/scene_app.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

const char* const state_file = "controls_state.xml";

// A list choice that reports the pointer events it receives ("event choice <code>").
class scene_choice : public qel_choice2 {
public:
    void on_pointer_event(const qel_pointer_event& event) override
    {
        qel_choice2::on_pointer_event(event);
        if (event.code != qel_code_elsewhere) {
            std::printf("event choice %d\n", event.code);
            std::fflush(stdout);
        }
    }
};

// The panel's content: a blue block taller than the panel, scrolled by the panel's scroll bar
// and clipped to the panel.
class scene_panel : public qel_panel {
public:
    void draw() override
    {
        qel_panel::draw();
        depth_offset depth;
        advance_depth_offset(depth);
        advance_depth_offset(depth);
        advance_depth_offset(depth);
        begin_clip();
        glcolor::set_color(rgba_color(0.0, 0.0, 1.0, 1.0));
        const float shift = scroll_position() * (y2 - y1);
        glRectf(x1 - 3.0f, y1 - 3.0f + shift, x2 - 1.0f, y2 + 3.0f + shift);
        restore_clip();
        rewind_depth_offset(depth);
        report_rect("panel", get_screen_rect());
        report_rect("resizer", resizer.get_screen_rect());
        report_rect("panelbar", scrollbar.get_screen_rect());
    }
};

// Draws the list choice near the top left of the canvas and two pivots below it, reports and
// saves the state.
class scene_host : public qel_widget {
public:
    scene_host()
    {
        for (int i = 0; i < 20; ++i) {
            names.Add(wxString::Format("Entry%02d", i));
        }
        choice.set_elements(&names);
        choice.set_visible_rows(5);
        for (auto* p : {&p1, &p2}) {
            p->set_box(0.0f, 0.0f, 1.0f, 1.0f);
        }
        p1.label = "P1";
        p2.label = "P2";
        p1.x = 2.0f;
        p1.y = 1.0f;
        p2.x = 4.0f;
        p2.y = 1.0f;
        panel.set_box(9.0f, 1.5f, 14.0f, 5.5f);
        panel.set_x2(14.0f);
        load();
    }

    int type_id() const override { return 1; }

    void draw() override
    {
        const int w = canvas_width.load();
        const int h = canvas_height.load();
        const float top = w > 0 ? 17.0f * h / w : 10.0f;
        glPushMatrix();
        glTranslatef(1.0f, top - 1.5f, 0.0f);
        choice.draw();
        glPopMatrix();
        report_rect("choice", choice.get_screen_rect());
        if (choice.row(0)) {
            report_rect("row0", choice.row(0)->get_screen_rect());
        }
        if (choice.row(4)) {
            report_rect("row4", choice.row(4)->get_screen_rect());
        }
        panel.draw();
        for (qel_pivot* p : {&p1, &p2}) {
            p->draw_handle(20.0f, 20.0f);
            report_rect(p->label, p->get_screen_rect());
        }
        report_state();
    }

    void report_state()
    {
        char text[512];
        std::snprintf(text, sizeof text,
                      "state expanded=%d selected=%d text=%s scroll=%.3f p1=%.3f,%.3f p2=%.3f,%.3f "
                      "p1sel=%d p2sel=%d panel=%.3f,%.3f panelscroll=%.2f",
                      choice.expanded, choice.selected, choice.get_text().c_str(), choice.scroll_position, p1.x,
                      p1.y, p2.x, p2.y, p1.is_selected() ? 1 : 0, p2.is_selected() ? 1 : 0, panel.x2, panel.y1,
                      panel.scrollbar.get_value());
        if (last_state == text) {
            return;
        }
        last_state = text;
        std::printf("%s\n", text);
        std::fflush(stdout);
        save();
    }

    void save()
    {
        TiXmlDocument document;
        TiXmlElement root("Controls");
        choice.save_xml(&root);
        p1.save_xml(&root);
        p2.save_xml(&root);
        panel.qel_widget::save_xml(&root);
        document.InsertEndChild(root);
        save_document_atomically(document, state_file);
    }

    void load()
    {
        TiXmlDocument document;
        if (!document.LoadFile(state_file)) {
            return;
        }
        const TiXmlElement* root = document.FirstChildElement("Controls");
        if (!root) {
            return;
        }
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        const int64_t base = registry ? registry->new_load_base() : 0;
        choice.load_xml(root->FirstChildElement("Choice2"), base);
        const TiXmlElement* pivot = root->FirstChildElement("Pivot");
        p1.load_xml(pivot, base);
        p2.load_xml(pivot ? pivot->NextSiblingElement("Pivot") : nullptr, base);
        panel.qel_widget::load_xml(root->FirstChildElement("InnerWidget"), base);
        std::printf("loaded %s\n", state_file);
        std::fflush(stdout);
    }

    wxArrayString names;
    scene_choice choice;
    qel_pivot p1;
    qel_pivot p2;
    scene_panel panel;
    std::string last_state;
};

void build_scene()
{
    auto* host = new scene_host;
    host->bring_to_front();
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "controls_scene", build_scene);
}
