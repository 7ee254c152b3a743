#pragma once
// The toolkit with its GUI for test programs that need real windows (run under Xvfb). Start it
// once per test program, from a gtest Environment or a suite's SetUpTestSuite.

class wxApp;

// Starts the toolkit with the given application object (a plain wxApp when none); false when
// there is no display. Calling it again does nothing and returns the first result.
bool start_wx_gui(const char* program_name, wxApp* application = nullptr);
// Ends the toolkit started by start_wx_gui.
void stop_wx_gui();
// Lets the toolkit handle what is pending, for about the given milliseconds.
void settle_wx_gui(int milliseconds = 200);

class wxFrame;
class wxGLCanvas;
class wxGLContext;

// A double-buffered GL canvas in a real window, as the main canvas is, with its context current
// and GLEW set up: frames are drawn into the back buffer and read back from there. Needs the
// toolkit started by start_wx_gui.
struct wx_gl_window {
    wx_gl_window(const char* title, int width, int height);
    ~wx_gl_window();
    wx_gl_window(const wx_gl_window&) = delete;
    wx_gl_window& operator=(const wx_gl_window&) = delete;

    void make_current();

    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;
    wxGLContext* context = nullptr;
};
