#include "app/program_seams.h"

#include "control/qel_script_engine.h"
#include "control/script_grabbers.h"
#include "dialogs/qel_jsconsole.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2element.h"
#include "shell/log.h"
#include "shell/qel_seam.h"
#include "show/qel_editor.h"

namespace {

// The elements of the editor's keystone editor, found by the name they show. No element grabs
// anything yet, so every element answers the grab of an element that is no grabber.
class keystone_script_grabbers : public qel_script_grabbers {
public:
    qel_ptr<qel_widget> find_element(const std::string& name) override
    {
        qel_editor* editor = qel_editor::instance();
        qel_keystone2* keystone = editor ? editor_keystone(*editor) : nullptr;
        if (!keystone) {
            return qel_ptr<qel_widget>();
        }
        for (const qel_ptr<qel_keystone2element>& element : keystone->elements) {
            if (qel_keystone2element* found = element.get(); found && found->get_label() == name) {
                return qel_ptr<qel_widget>(found);
            }
        }
        return qel_ptr<qel_widget>();
    }
    void grab_size(qel_widget&, int& width, int& height) override
    {
        width = 0;
        height = 0;
    }
    void copy_grab(qel_widget&, uint8_t*) override {}
};

}  // namespace

void fill_program_seams()
{
    static qel_script_console_runner console_runner;
    console_line_runner_seam.fill(&console_runner);
    static keystone_script_grabbers grabbers;
    script_grabbers_seam.fill(&grabbers);
}

int report_empty_seams()
{
    const std::vector<std::string> empty = qel_seam_base::empty_seams();
    for (const std::string& name : empty) {
        log_printf("program_seams - seam not filled: %s", name.c_str());
    }
    return static_cast<int>(empty.size());
}
