#include <GL/glew.h>

#include "widgets/qel_widgetregistry.h"

#include "shell/frame_values.h"
#include "shell/log.h"
#include "widgets/qel_widget.h"

#include <algorithm>
#include <exception>

namespace {
constexpr size_t frame_time_ring_size = 50;

void log_widget_exception(int line, const char* text)
{
    if (text) {
        log_printf("%s(%i): %s", ".\\qel_widgetregistry.cpp", line, text);
    } else {
        log_string(wxString::Format("exception at qel_widgetreg %i", line));
    }
}

template <class F>
void guarded(int line, F&& work)
{
    try {
        work();
    } catch (const char* text) {
        log_widget_exception(line, text);
    } catch (const std::exception& error) {
        log_widget_exception(line, error.what());
    } catch (...) {
        log_widget_exception(line, nullptr);
    }
}
}  // namespace

qel_widgetregistry::qel_widgetregistry() = default;

qel_widgetregistry::~qel_widgetregistry()
{
    clear();
}

void qel_widgetregistry::clear()
{
    while (!roots.empty()) {
        qel_widget* last = roots.back();
        delete last;  // its destructor removes it from the list
        if (!roots.empty() && roots.back() == last) {
            roots.pop_back();
        }
    }
}

void qel_widgetregistry::raise_root_widget(qel_widget* widget)
{
    roots.erase(std::remove(roots.begin(), roots.end(), widget), roots.end());
    roots.push_back(widget);
}

void qel_widgetregistry::unregister_widget(qel_widget* widget)
{
    roots.erase(std::remove(roots.begin(), roots.end(), widget), roots.end());
}

void qel_widgetregistry::tick_and_draw_widgets()
{
    // Walk a copy, so a widget that adds or removes roots cannot disturb the walk.
    const std::vector<qel_widget*> snapshot = roots;
    for (qel_widget* widget : snapshot) {
        if (std::find(roots.begin(), roots.end(), widget) != roots.end()) {
            guarded(276, [widget] { widget->tick(); });
        }
    }
    glTranslatef(0.0f, 0.0f, -50.0f);
    float moved = -50.0f;
    for (qel_widget* widget : snapshot) {
        if (std::find(roots.begin(), roots.end(), widget) == roots.end()) {
            continue;
        }
        glTranslatef(0.0f, 0.0f, 0.2f);
        moved += 0.2f;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        guarded(310, [widget] { widget->draw(); });
        glPopAttrib();
    }
    glTranslatef(0.0f, 0.0f, -moved);
}

void qel_widgetregistry::draw_widget_tree()
{
    tick_and_draw_widgets();
    record_frame_time(frame_time.load());
}

void qel_widgetregistry::record_frame_time(long long time)
{
    std::lock_guard<std::mutex> guard(frame_time_lock);
    frame_times.push_back(time);
    if (frame_times.size() > frame_time_ring_size) {
        frame_times.pop_front();
    }
}

float qel_widgetregistry::measured_fps() const
{
    std::lock_guard<std::mutex> guard(frame_time_lock);
    const size_t n = frame_times.size();
    if (n == 0) {
        return 0.0f;
    }
    const long long span = frame_times.back() - frame_times.front();
    if (span == 0) {
        return 0.0f;
    }
    return static_cast<float>((n - 1) * 1000.0 / static_cast<double>(span));
}
