#pragma once
// Keeps the GL viewport for a scope and sets it back at the end. Mesa's software driver does not
// restore the viewport when attribute pushes nest (the outer glPopAttrib leaves the viewport the
// inner scope set), so passes that draw into other targets keep it themselves.

#include <GL/glew.h>

class viewport_keeper {
public:
    viewport_keeper() { glGetIntegerv(GL_VIEWPORT, saved); }
    ~viewport_keeper() { glViewport(saved[0], saved[1], saved[2], saved[3]); }
    viewport_keeper(const viewport_keeper&) = delete;
    viewport_keeper& operator=(const viewport_keeper&) = delete;

private:
    GLint saved[4] = {0, 0, 0, 0};
};
