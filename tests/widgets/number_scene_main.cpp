// The real program with an integer field and a spin control added as root widgets after start-up,
// for the end-to-end test that drives them with the pointer and the keyboard under Xvfb
// (number_fields_test.py). The scene reports on standard output where things were drawn
// ("rect <name> x1 y1 x2 y2 <canvas left> <canvas top> <canvas height>", screen pixels of the
// canvas; names N for the field, add and sub for its step buttons, S for the spin control and T
// for the spin control's target), every number the field shows ("number <n>"), every text the
// spin control tells its owner ("spin <text>") and every value the target takes ("value T <v>").

#include <GL/glew.h>

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "tests/support/scene_app.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_widget.h"

#include <cstdio>
#include <string>

namespace {

// Owners keep the controls' boxes at the origin and move the drawing instead.
class placed_field : public qel_intcontrol {
public:
    placed_field() : qel_intcontrol(true) {}
    void draw() override
    {
        glPushMatrix();
        glTranslatef(1.0f, 1.0f, 0.0f);
        glcolor::set_color(rgba_color(0.2, 0.3, 0.5, 1.0));
        qel_intcontrol::draw();
        glPopMatrix();
        report_rect("N", get_screen_rect());
        report_rect("add", add_button.get_screen_rect());
        report_rect("sub", subtract_button.get_screen_rect());
    }
};

class placed_spin : public qel_spinctrl {
public:
    void draw() override
    {
        glPushMatrix();
        glTranslatef(5.0f, 4.0f, 0.0f);
        qel_spinctrl::draw();
        glPopMatrix();
        report_rect("S", get_screen_rect());
    }
};

// A button-like target with the range 0..10.
class target_box : public qel_widget {
public:
    target_box() { set_range(0, 10); }
    int type_id() const override { return 1; }
    void set_value(float x) override
    {
        qel_widget::set_value(x);
        char line[64];
        std::snprintf(line, sizeof line, "value T %.3f", get_value_in_range());
        scene_say(line);
    }
    void draw() override
    {
        glcolor::set_color(rgba_color(0.0, 0.6, 0.0, 1.0));
        qel_widget::draw();
        report_rect("T", get_screen_rect());
    }
};

// Listens to both controls.
class scene_owner : public qel_widget {
public:
    int type_id() const override { return 23; }
    void on_command(float index, float value, float parameter, float code) override
    {
        if (index == 1.0f && code == 2.0f && field) {
            scene_say("number " + std::to_string(field->get_int()));
        } else if (index == 2.0f && spin) {
            scene_say("spin " + spin->text);
        }
    }
    placed_field* field = nullptr;
    placed_spin* spin = nullptr;
};

void build_scene()
{
    auto* owner = new scene_owner;
    auto* field = new placed_field;
    owner->field = field;
    field->set_listener(qel_ptr<qel_widget>(owner), 1);
    field->set_bounds(0, 100, 5);
    field->set_caption("N");
    field->set_int(40);
    field->bring_to_front();
    auto* target = new target_box;
    target->set_box(1.0f, 4.0f, 3.0f, 5.0f);
    target->set_value_in_range(2.5);
    target->bring_to_front();
    auto* spin = new placed_spin;
    spin->set_target(qel_ptr<qel_widget>(target));
    spin->set_listener(qel_ptr<qel_widget>(owner), 2);
    spin->bring_to_front();
    owner->spin = spin;
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "number_scene", build_scene);
}
