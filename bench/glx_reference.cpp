// The reference for idle_cost_bench: the least a program can do to show two GL windows at a frame
// rate. Two windows of the given sizes share one context through a GLX window each; every tick,
// at absolute deadlines with the fractional millisecond carried, each is cleared and swapped. With
// a period n, only every n-th tick presents (both windows), so that it presents as often as a
// program that keeps its windows' pixels while nothing changes; the other ticks only wake.
//
//   glx_reference <width 1> <height 1> <width 2> <height 2> <frames per second> [period, default 1]

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

struct gl_window {
    Window window = 0;
    GLXWindow drawable = 0;
    int width = 0;
    int height = 0;
};

gl_window open_window(Display* display, GLXFBConfig config, XVisualInfo* visual, int width, int height, int x)
{
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    gl_window w;
    w.width = width;
    w.height = height;
    w.window = XCreateWindow(display, root, x, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &attributes);
    XMapWindow(display, w.window);
    w.drawable = glXCreateWindow(display, config, w.window, nullptr);
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s <width 1> <height 1> <width 2> <height 2> <fps> [period]\n", argv[0]);
        return 2;
    }
    const int fps = std::atoi(argv[5]) > 0 ? std::atoi(argv[5]) : 25;
    const long period = argc == 7 && std::atoi(argv[6]) > 0 ? std::atoi(argv[6]) : 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const int wanted[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, True,
                          GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24,
                          None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
    if (!configs || count == 0) {
        std::fprintf(stderr, "no GL configuration\n");
        return 1;
    }
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
    gl_window windows[2] = {open_window(display, configs[0], visual, std::atoi(argv[1]), std::atoi(argv[2]), 0),
                            open_window(display, configs[0], visual, std::atoi(argv[3]), std::atoi(argv[4]), 1100)};
    GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XSync(display, False);

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long period_ns = 1000000000L / fps;
    const long remainder_ns = 1000000000L % fps;
    long carry = 0;
    for (long tick = 0;; ++tick) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        for (const gl_window& w : windows) {
            if (tick % period == 0) {
                glXMakeContextCurrent(display, w.drawable, w.drawable, context);
                glViewport(0, 0, w.width, w.height);
                glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glXSwapBuffers(display, w.drawable);
            }
        }
        next.tv_nsec += period_ns;
        carry += remainder_ns;
        if (carry >= fps) {
            next.tv_nsec += carry / fps;
            carry %= fps;
        }
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
