/*
 * Starts the application with a test scene in it and reports to the driving test in lines on
 * standard output. run_scene_program stores the name and builder, then wxEntry creates
 * scene_application, whose OnInit calls the builder and announces the scene. The report functions
 * can then be called by the scene.
 */
#include "tests/support/scene_app.h"

#include <GL/glew.h>

#include "app/qel_app.h"
#include "shell/glcontextfence.h"

#include <tinyxml.h>
#include <wx/glcanvas.h>

#include <cstdio>
#include <cstdlib>
#include <map>

void scene_say(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    // Output to a pipe is normally buffered in blocks, so a waiting reader would not see the line
    // yet.
    std::fflush(stdout);
}

void print_scene_rect(const std::string& name, const qel_rect& r)
{
    if (wxGLCanvas* canvas = main_gl_canvas()) {
        const wxPoint origin = canvas->GetScreenPosition();
        std::printf("rect %s %.1f %.1f %.1f %.1f %d %d %d\n", name.c_str(), r.x1, r.y1, r.x2, r.y2, origin.x, origin.y,
                    canvas->GetClientSize().y);
        std::fflush(stdout);
    }
}

void report_rect_change(const std::string& name, const qel_rect& r, qel_rect& last)
{
    if (qel_rect::differs(r, last)) {
        last = r;
        print_scene_rect(name, r);
    }
}

void report_rect(const std::string& name, const qel_rect& r)
{
    static std::map<std::string, qel_rect> reported;
    // A new name gets a default rectangle in the map, which is then compared and updated in place.
    report_rect_change(name, r, reported[name]);
}

std::string scene_document_path(const char* variable)
{
    const char* path = std::getenv(variable);
    return path ? path : "";
}

void save_scene_document(const TiXmlElement& root, const std::string& path)
{
    TiXmlDocument doc;
    doc.InsertEndChild(root);
    const std::string temporary = path + ".tmp";
    // The rename runs only after a complete save, so a failed save leaves the old file as it was.
    // The temporary file lies beside the target, which lets the rename replace it in one step.
    const bool ok = doc.SaveFile(temporary.c_str()) && std::rename(temporary.c_str(), path.c_str()) == 0;
    scene_say(ok ? "saved" : "save failed");
}

namespace {

// Both are set before wxEntry, because the wx initializer function takes no arguments.
const char* program_name = "";
void (*scene_builder)() = nullptr;

class scene_application : public qelApp {
public:
    bool OnInit() override
    {
        // If the base start fails, no scene is built and "scene ready" is never printed.
        if (!qelApp::OnInit()) {
            return false;
        }
        glcontextfence fence;
        scene_builder();
        scene_say("scene ready");
        return true;
    }
};

wxAppConsole* create_scene_application()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, program_name);
    return new scene_application;
}

}  // namespace

int run_scene_program(int argc, char** argv, const char* name, void (*build_scene)())
{
    // Must precede wxEntry, where GTK picks its back end; the 1 overrides a value already set.
    setenv("GDK_BACKEND", "x11", 1);
    program_name = name;
    scene_builder = build_scene;
    wxApp::SetInitializerFunction(create_scene_application);
    wxDISABLE_DEBUG_SUPPORT();
    return wxEntry(argc, argv);
}
