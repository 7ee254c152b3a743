#pragma once
// The output window and its canvas, which shows the renderer's output texture with the main
// canvas's GL context.

#include <wx/frame.h>
#include <wx/dcclient.h>
#include <wx/glcanvas.h>

#include <cstdint>

class qelGLSlaveCanvas;

class qelSlaveframe : public wxFrame {
public:
    qelSlaveframe(const wxString& title, bool without_decoration);

    void SetFocus() override;

    qelGLSlaveCanvas* output_canvas = nullptr;

private:
    void on_close(wxCloseEvent& event);
};

class qelGLSlaveCanvas : public wxGLCanvas {
public:
    qelGLSlaveCanvas(wxWindow* parent, const wxGLAttributes& attributes);
    ~qelGLSlaveCanvas() override;

    // Draws the output texture full-window and swaps; GUI thread. While the picture, the window's
    // size and the output's extent are those of the last present, the window keeps what it shows
    // and nothing is drawn, unless forced (the window was exposed) or a refresh frame is due.
    void present(bool forced = false);
    // Swaps through the canvas's own GLX window (the toolkit's swap would use the bare X window).
    bool SwapBuffers() override;

private:
    void on_paint(wxPaintEvent& event);
    void on_size(wxSizeEvent& event);
    void on_key_down(wxKeyEvent& event);
    void on_key_up(wxKeyEvent& event);

    uint64_t presented = 0;  // what the last present showed (0: nothing yet)
};
