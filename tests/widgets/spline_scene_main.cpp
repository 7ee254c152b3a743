// The real program with an animation curve "CURVE", a colour picker "PICKER", a red box "RED" and
// a box "SAVE" (whose press writes the curve and the picker into the document named by
// SPLINE_SCENE_DOC), added as root widgets after start-up, for the end-to-end test that drives
// them with the pointer under Xvfb. When the document exists at start-up the scene loads it.
//
// Standard output: "rect <name> x1 y1 x2 y2 <canvas left> <canvas top> <canvas height>" where a
// widget (or a part: "PIVOT<n>", "SWITCH", "REDSLIDER", "BRIGHTNESS") was drawn, in canvas pixels;
// "points x y x y ..." whenever the curve's control points change; "color r g b a" whenever the
// picker's colour changes; "event CURVE|PICKER <code>" for their pointer events but hovering;
// "saved" and "loaded".

#include <GL/glew.h>

#include "shell/gl_state.h"
#include "tests/support/scene_app.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_splinecontrol.h"

#include <tinyxml.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::map<std::string, qel_rect> reported_rects;

// Reports a rectangle the first time its name comes, even an empty one, then whenever it changes.
void report_part_rect(const std::string& name, const qel_rect& r)
{
    auto found = reported_rects.find(name);
    if (found != reported_rects.end() && !qel_rect::differs(found->second, r)) {
        return;
    }
    reported_rects[name] = r;
    print_scene_rect(name, r);
}

class scene_curve : public qel_splinecontrol {
public:
    scene_curve() { label = "CURVE"; }
    void draw() override
    {
        glColor4f(0.2f, 0.2f, 0.3f, 1.0f);
        glcolor::set_color(rgba_color(0.2, 0.2, 0.3, 1.0));
        draw_curve(true);
        report_part_rect("CURVE", get_screen_rect());
        std::string text = "points";
        for (size_t i = 0; i < point_count(); ++i) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, " %.3f %.3f", pivot_at(i)->x, pivot_at(i)->y);
            text += buffer;
            report_part_rect("PIVOT" + std::to_string(i), pivot_at(i)->get_screen_rect());
        }
        if (text != last_points) {
            last_points = text;
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
        }
    }

    void on_pointer_event(const qel_pointer_event& event) override
    {
        qel_splinecontrol::on_pointer_event(event);
        if (event.code != qel_code_hover) {
            std::printf("event CURVE %d\n", event.code);
            std::fflush(stdout);
        }
    }

private:
    std::string last_points;
};

// The picker drawn with its box at the origin of a translated frame.
class scene_picker : public qel_colorpicker {
public:
    void draw() override
    {
        glPushMatrix();
        glTranslatef(0.5f, 0.5f, 0.0f);
        qel_colorpicker::draw();
        glPopMatrix();
        report_part_rect("PICKER", get_screen_rect());
        report_part_rect("SWITCH", open_switch.get_screen_rect());
        report_part_rect("REDSLIDER", red_slider.get_screen_rect());
        report_part_rect("BRIGHTNESS", brightness_slider.get_screen_rect());
        const rgba_color& c = get_full_color();
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "color %.3f %.3f %.3f %.3f", c.r, c.g, c.b, c.a);
        if (last_color != buffer) {
            last_color = buffer;
            std::printf("%s\n", buffer);
            std::fflush(stdout);
        }
    }

    void on_pointer_event(const qel_pointer_event& event) override
    {
        qel_colorpicker::on_pointer_event(event);
        if (event.code != qel_code_hover) {
            std::printf("event PICKER %d\n", event.code);
            std::fflush(stdout);
        }
    }

private:
    std::string last_color;
};

class colour_box : public qel_widget {
public:
    colour_box(const char* name, float r, float g, float b) : r(r), g(g), b(b) { label = name; }
    int type_id() const override { return 1; }
    void draw() override
    {
        glcolor::set_color(rgba_color(r, g, b, 1.0));
        qel_widget::draw();
        report_part_rect(label, get_screen_rect());
    }
    void on_pointer_event(const qel_pointer_event& event) override
    {
        qel_widget::on_pointer_event(event);
        if (event.code == qel_code_press && on_press_action) {
            on_press_action();
        }
    }
    void (*on_press_action)() = nullptr;

private:
    float r, g, b;
};

scene_curve* curve = nullptr;
scene_picker* picker = nullptr;

std::string document_path()
{
    return scene_document_path("SPLINE_SCENE_DOC");
}

void save_scene()
{
    const std::string path = document_path();
    if (path.empty()) {
        return;
    }
    TiXmlElement root("Scene");
    curve->save_xml(&root);
    picker->save_xml(&root);
    save_scene_document(root, path);
}

void load_scene()
{
    const std::string path = document_path();
    TiXmlDocument doc;
    if (path.empty() || !doc.LoadFile(path.c_str()) || !doc.RootElement()) {
        return;
    }
    curve->load_xml(doc.RootElement(), 0);
    if (const TiXmlElement* e = doc.RootElement()->FirstChildElement("ColorPicker")) {
        picker->load_xml(e, 0);
    }
    std::printf("loaded\n");
    std::fflush(stdout);
}

void build_scene()
{
    picker = new scene_picker;
    picker->bring_to_front();
    curve = new scene_curve;
    curve->set_box(14.0f, 0.5f, 16.5f, 3.5f);
    curve->bring_to_front();
    auto* red = new colour_box("RED", 1.0f, 0.0f, 0.0f);
    red->set_box(14.0f, 4.0f, 15.0f, 5.0f);
    red->bring_to_front();
    auto* save = new colour_box("SAVE", 0.0f, 1.0f, 0.0f);
    save->set_box(15.5f, 4.0f, 16.5f, 5.0f);
    save->on_press_action = save_scene;
    save->bring_to_front();
    load_scene();
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "spline_scene", build_scene);
}
