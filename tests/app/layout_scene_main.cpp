// The real program reporting what its interface shows, for panel_layout_test.py: after every
// drawn frame whose widget boxes (places, names, texts) differ from the ones reported last, it
// prints the boxes the widget registry recorded for picking:
//   boxes <canvas left> <canvas top> <canvas width> <canvas height> <count>
//   box <id> <type> <root id> <parent id> <depth> <x1> <y1> <x2> <y2> <label><tab><text><tab><name>
//   (count lines; the text is what a text button shows, else empty; the name is the label of the
//   widget the box's widget reports to, empty without one)
//   boxes end
// (window pixels of the main canvas, y from its bottom; the root is the id of the root widget that
// drew the box, -1 for none; parent -1 for none), and the tooltip the main canvas shows whenever
// it changes ("tooltip <text>", empty for none).

#include "shell/glcontextfence.h"
#include "tests/support/scene_app.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widgetregistry.h"

#include <wx/glcanvas.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class box_reporter : public qel_widget {
public:
    box_reporter() { qel_widgetregistry::instance()->register_widget_tick(this); }
    int type_id() const override { return 900; }

    void tick() override
    {
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        wxGLCanvas* canvas = main_gl_canvas();
        if (!registry || !canvas) {
            return;
        }
        const std::string tooltip = registry->shown_tooltip();
        if (tooltip != last_tooltip) {
            last_tooltip = tooltip;
            scene_say("tooltip " + tooltip);
        }
        const std::vector<qel_pick_record>& records = registry->get_pick_records();
        if (records.empty()) {
            return;
        }
        const wxSize size = canvas->GetClientSize();
        const wxPoint origin = canvas->GetScreenPosition();
        std::string body;
        char line[160];
        for (const qel_pick_record& record : records) {
            qel_ptr<qel_widget> found;
            try {
                found = registry->widget_by_id(record.id);
            } catch (...) {
                continue;
            }
            qel_widget* widget = found.get();
            if (!widget) {
                continue;
            }
            const qel_widget* parent = widget->get_parent().get();
            std::snprintf(line, sizeof line, "box %u %d %d %d %.6f %.1f %.1f %.1f %.1f ", record.id, widget->type_id(),
                          static_cast<int>(record.root), parent ? static_cast<int>(parent->id) : -1, record.depth,
                          record.rect.x1, record.rect.y1, record.rect.x2, record.rect.y2);
            body += line;
            body += widget->get_label();
            body += "\t";
            if (const auto* button = dynamic_cast<const qel_textbutton*>(widget)) {
                body += button->get_text();
            }
            body += "\t";
            if (const qel_widget* told = widget->listener.get()) {
                body += told->get_label();
            }
            body += "\n";
        }
        const std::string head = "boxes " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
                                 std::to_string(size.x) + " " + std::to_string(size.y) + " " +
                                 std::to_string(records.size()) + "\n";
        if (head + body == last) {
            return;
        }
        last = head + body;
        const std::string text = last + "boxes end";
        scene_say(text);
    }

private:
    std::string last;
    std::string last_tooltip;
};

void build_scene()
{
    // The registry owns it from here on.
    new box_reporter;
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "layout_scene", build_scene);
}
