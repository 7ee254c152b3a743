// The real program with a stand-in for the keyboard device: every key press and release that
// reaches the key receiver is printed as "key <pressed> <key code>" (pressed 1 or 0), for
// key_scene_test.py, which types into the main and the output window.

#include "shell/key_receiver.h"
#include "tests/support/scene_app.h"

#include <wx/event.h>

#include <string>

namespace {

void build_scene()
{
    struct saying_receiver : qel_key_receiver {
        bool receive_key(wxKeyEvent& event, int pressed) override
        {
            scene_say("key " + std::to_string(pressed) + " " + std::to_string(event.GetKeyCode()));
            return true;
        }
    };
    static saying_receiver receiver;
    key_receiver_seam.fill(&receiver);
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "key_scene", build_scene);
}
