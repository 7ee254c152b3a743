// The real program, except that its GL start fails once every manager (and every worker thread)
// exists: for the end-to-end test that a failed start ends the process with its message.

#include "app/qel_app.h"
#include "app/qel_glcanvas.h"

#include <cstdlib>
#include <stdexcept>

namespace {

class failing_gl_start : public qelApp {
public:
    void init_gl(qelGLCanvas& canvas) override
    {
        qelApp::init_gl(canvas);
        throw std::runtime_error("the GL start failed on purpose");
    }
};

wxAppConsole* create_application()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "failing_gl_start");
    return new failing_gl_start;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 1);
    wxApp::SetInitializerFunction(create_application);
    return wxEntry(argc, argv);
}
