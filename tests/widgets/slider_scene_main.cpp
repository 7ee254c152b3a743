// The real program with a scene of sliders added as root widgets after start-up, for the
// end-to-end test that drives them with the pointer under Xvfb: a horizontal slider "S", a
// vertical scroll bar "V" showing a quarter of its list, an extended slider "E" and a box
// "SAVE" whose press writes the three into the document named by SLIDER_SCENE_DOC. When that
// document exists at start-up, the scene loads its state from it.
//
// Standard output: "rect <label> x1 y1 x2 y2 <canvas left> <canvas top> <canvas height>" where a
// widget was drawn (canvas pixels), "value <label> <stored value>" whenever a drawn value changes,
// "event <label> <code>" for every pointer event but
// hovering, "glstate <label> <what>" when drawing left a GL attribute changed, and "saved" / "loaded".

#include <GL/glew.h>

#include "tests/support/scene_app.h"
#include "widgets/qel_slider.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The attributes a widget's draw must leave as it found them.
struct gl_snapshot {
    GLboolean depth_test, line_smooth, blend, scissor, texture, lighting, line_stipple;
    GLfloat line_width;
    GLfloat modelview[16];
    GLint matrix_mode;

    static gl_snapshot take()
    {
        gl_snapshot s{};
        s.depth_test = glIsEnabled(GL_DEPTH_TEST);
        s.line_smooth = glIsEnabled(GL_LINE_SMOOTH);
        s.blend = glIsEnabled(GL_BLEND);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        s.texture = glIsEnabled(GL_TEXTURE_2D);
        s.lighting = glIsEnabled(GL_LIGHTING);
        s.line_stipple = glIsEnabled(GL_LINE_STIPPLE);
        glGetFloatv(GL_LINE_WIDTH, &s.line_width);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
        return s;
    }

    // The name of the first attribute that differs, empty when none.
    std::string difference(const gl_snapshot& o) const
    {
        if (depth_test != o.depth_test) return "depth_test";
        if (line_smooth != o.line_smooth) return "line_smooth";
        if (blend != o.blend) return "blend";
        if (scissor != o.scissor) return "scissor";
        if (texture != o.texture) return "texture";
        if (lighting != o.lighting) return "lighting";
        if (line_stipple != o.line_stipple) return "line_stipple";
        if (line_width != o.line_width) return "line_width";
        if (matrix_mode != o.matrix_mode) return "matrix_mode";
        for (int i = 0; i < 16; ++i) {
            if (std::fabs(modelview[i] - o.modelview[i]) > 1e-5f) return "modelview";
        }
        return std::string();
    }
};

// Reports around the widget's own drawing.
template <class W>
class reported : public W {
public:
    explicit reported(const char* name) { this->label = name; }

    void draw() override
    {
        glColor4f(0.3f, 0.3f, 0.5f, 1.0f);
        const gl_snapshot before = gl_snapshot::take();
        W::draw();
        const std::string changed = before.difference(gl_snapshot::take());
        if (!changed.empty()) {
            std::printf("glstate %s %s\n", this->label.c_str(), changed.c_str());
        }
        report_rect_change(this->label, this->get_screen_rect(), last_rect);
        if (this->value != last_value) {
            last_value = this->value;
            std::printf("value %s %.4f\n", this->label.c_str(), this->value);
        }
        std::fflush(stdout);
    }

    void on_pointer_event(const qel_pointer_event& event) override
    {
        W::on_pointer_event(event);
        if (event.code != qel_code_hover) {
            std::printf("event %s %d\n", this->label.c_str(), event.code);
            std::fflush(stdout);
        }
    }

private:
    qel_rect last_rect;
    double last_value = -1.0;
};

std::string document_path()
{
    return scene_document_path("SLIDER_SCENE_DOC");
}

qel_widget* scene_widgets[3] = {nullptr, nullptr, nullptr};

void save_scene()
{
    const std::string path = document_path();
    if (path.empty()) {
        return;
    }
    TiXmlElement root("Scene");
    for (qel_widget* w : scene_widgets) {
        w->save_xml(&root);
    }
    save_scene_document(root, path);
}

void load_scene()
{
    const std::string path = document_path();
    TiXmlDocument doc;
    if (path.empty() || !doc.LoadFile(path.c_str()) || !doc.RootElement()) {
        return;
    }
    const TiXmlElement* e = doc.RootElement()->FirstChildElement("Slider");
    for (qel_widget* w : scene_widgets) {
        if (!e) {
            return;
        }
        w->load_xml(e, 0);
        e = e->NextSiblingElement("Slider");
    }
    std::printf("loaded\n");
    std::fflush(stdout);
}

class save_box : public qel_widget {
public:
    save_box() { label = "SAVE"; }
    int type_id() const override { return 1; }
    void draw() override
    {
        glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        qel_widget::draw();
        report_rect_change(label, get_screen_rect(), last_rect);
    }
    void on_pointer_event(const qel_pointer_event& event) override
    {
        qel_widget::on_pointer_event(event);
        if (event.code == qel_code_press) {
            save_scene();
        }
    }

private:
    qel_rect last_rect;
};

void build_scene()
{
    auto* s = new reported<qel_slider>("S");
    s->horizontal = 1;
    s->set_box(1.0f, 2.0f, 7.0f, 3.0f);
    s->bring_to_front();
    auto* v = new reported<qel_scrollbar>("V");
    v->set_box(8.0f, 2.0f, 8.6f, 8.0f);
    v->set_page_ratio(1, 4);
    v->bring_to_front();
    auto* e = new reported<qel_slider_ext>("E");
    e->set_text("Level");
    // Laid out from the origin: label 0..4, slider 0..3.5 drawn after the label, spin control.
    e->set_x2(10.0f);
    e->bring_to_front();
    auto* b = new save_box;
    b->set_box(10.0f, 2.0f, 12.0f, 4.0f);
    b->bring_to_front();
    scene_widgets[0] = s;
    scene_widgets[1] = v;
    scene_widgets[2] = e;
    load_scene();
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "slider_scene", build_scene);
}
