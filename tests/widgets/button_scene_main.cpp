// The real program with a panel of buttons and choices added after start-up, for the end-to-end
// test that drives it with the pointer and the keyboard under Xvfb. On standard output:
//     rect <name> x1 y1 x2 y2 <canvas left> <canvas top> <canvas height>   where a control was drawn
//     command <name> <value> <code>                                        what its listener heard
//     playing <0|1>, text <name> <text>                                    states after a command
//     loaded                                                               scene.xml was read
// After every command the controls are saved to scene.xml in the working folder; at start an
// existing scene.xml is loaded. The file button's dialog is answered with a fixed file name.

#include <GL/glew.h>

#include "shell/atomic_file.h"
#include "shell/gl_state.h"
#include "tests/support/scene_app.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>
#include <wx/filename.h>

#include <cstdio>
#include <vector>

namespace {

// The file dialog answered in place of the operator.
class answering_dialogs : public modal_dialogs {
public:
    file_dialog_answer choose_file(const file_dialog_request&) override
    {
        file_dialog_answer answer;
        answer.confirmed = true;
        answer.path = "/shows/media/show.avi";
        return answer;
    }
};

// Prints where the control was drawn whenever that changes.
template <class B>
class reported : public B {
public:
    template <class... A>
    explicit reported(const char* name, A... arguments) : B(arguments...)
    {
        this->label = name;
    }

    void draw() override
    {
        B::draw();
        report_rect_change(this->label, this->get_screen_rect(), last);
    }

private:
    qel_rect last;
};

// The owner of the controls: draws them as a panel does and listens to all of them.
class scene_panel : public qel_widget {
public:
    scene_panel()
        : button("button"),
          text("text"),
          choice("choice"),
          toggle("toggle"),
          play("play"),
          file("file", std::string("Movies (*.avi)|*.avi"))
    {
        button.set_box(1, 1, 3, 2);
        text.set_box(4, 1, 7, 2);
        text.set_text("/shows/media/a clip with a long name.avi");
        choice.set_box(1, 3, 2, 4);
        toggle.set_box(4, 3, 7, 4);
        toggle.set_text("Loop");
        play.set_box(8, 3, 9, 4);
        file.set_box(8, 1, 12, 2);
        file.set_text("none");
        int index = 0;
        for (qel_widget* w : controls()) {
            w->set_listener(qel_ptr<qel_widget>(this), index++);
        }
    }

    int type_id() const override { return 0; }

    std::vector<qel_widget*> controls() { return {&button, &text, &choice, &toggle, &play, &file}; }

    void draw() override
    {
        for (qel_widget* w : controls()) {
            glcolor::set_color(rgba_color(0.35, 0.35, 0.4, 1.0));
            draw_widget_face(*w);
        }
    }

    void on_command(float index, float value, float, float code) override
    {
        const std::vector<qel_widget*> all = controls();
        const size_t i = static_cast<size_t>(index);
        if (i >= all.size()) {
            return;
        }
        std::printf("command %s %g %g\n", all[i]->get_label().c_str(), value, code);
        if (all[i] == &play) {
            std::printf("playing %d\n", play.playing);
        }
        if (all[i] == &file) {
            std::printf("text file %s\n", file.text.c_str());
        }
        std::fflush(stdout);
        if (!loading) {
            save();
        }
    }

    void save()
    {
        TiXmlDocument document;
        TiXmlElement root("Scene");
        for (qel_widget* w : controls()) {
            w->save_xml(&root);
        }
        document.InsertEndChild(root);
        save_document_atomically(document, "scene.xml");
    }

    void load()
    {
        if (!wxFileName::FileExists("scene.xml")) {
            return;
        }
        TiXmlDocument document;
        if (!document.LoadFile("scene.xml") || !document.RootElement()) {
            std::printf("scene.xml unreadable\n");
            return;
        }
        loading = true;
        const int64_t base = qel_widgetregistry::instance()->new_load_base();
        const TiXmlElement* element = document.RootElement()->FirstChildElement();
        for (qel_widget* w : controls()) {
            if (!element) {
                break;
            }
            w->load_xml(element, base);
            element = element->NextSiblingElement();
        }
        loading = false;
        std::printf("loaded\n");
        std::fflush(stdout);
    }

    reported<qel_button> button;
    reported<qel_textbutton> text;
    reported<qel_choice> choice;
    reported<qel_toggleabletextbutton> toggle;
    reported<qel_playbutton> play;
    reported<qel_filenamebutton> file;
    bool loading = false;
};

void build_scene()
{
    static answering_dialogs dialogs;
    static qel_seam_filling<modal_dialogs> replacement(modal_dialogs_seam, &dialogs);
    auto* panel = new scene_panel;
    panel->bring_to_front();
    panel->load();
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "button_scene", build_scene);
}
