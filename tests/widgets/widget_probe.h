/*
 * Lets a test watch a widget from outside: the overridden handlers append to public vectors and
 * counters, and optional hooks run the test's own code at the same moments. Pointer events, ticks
 * and drawing still go through qel_widget, while presses, releases, commands and hover timeouts
 * are only recorded. Nothing here clears the records, so they build up until the test empties
 * them.
 */
#pragma once
// A widget for tests: a chosen type id, a fill colour, and a record of what reached it.

#include "widgets/qel_widget.h"

#include <GL/glew.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class widget_probe : public qel_widget {
public:
    explicit widget_probe(int type = 0) : type(type) {}
    ~widget_probe() override
    {
        // Runs before the members and the qel_widget part are destroyed, so the hook can still
        // read the records.
        if (on_destroy) {
            on_destroy();
        }
    }

    int type_id() const override { return type; }

    void on_pointer_event(const qel_pointer_event& event) override
    {
        // The base handler goes first, so any on_press or on_release it triggers lands in calls
        // ahead of this event's own entry.
        qel_widget::on_pointer_event(event);
        codes.push_back(event.code);
        calls.push_back("event " + std::to_string(event.code));
        last_event = event;
        if (on_event) {
            on_event(event);
        }
    }
    void on_press() override { calls.push_back("press"); }
    void on_release() override { calls.push_back("release"); }
    void on_command(float index, float value, float parameter, float code) override
    {
        commands.push_back({index, value, parameter, code});
    }
    void on_hover_timeout() override { ++hover_timeouts; }
    void tick() override
    {
        qel_widget::tick();
        ++ticks;
        if (on_tick) {
            on_tick();
        }
    }
    void draw() override
    {
        // The hook precedes glColor4f, so a change it makes to r, g or b counts in this same draw.
        if (on_draw) {
            on_draw();
        }
        glColor4f(r, g, b, 1.0f);
        qel_widget::draw();
    }

    struct command {
        float index, value, parameter, code;
    };

    int type;
    std::vector<int> codes;
    std::vector<std::string> calls;
    std::vector<command> commands;
    qel_pointer_event last_event;
    int hover_timeouts = 0;
    int ticks = 0;
    float r = 1.0f, g = 1.0f, b = 1.0f;
    std::function<void(const qel_pointer_event&)> on_event;
    std::function<void()> on_tick;
    std::function<void()> on_draw;
    std::function<void()> on_destroy;
};

// Listener notifications compare and print as a whole.
inline bool operator==(const widget_probe::command& a, const widget_probe::command& b)
{
    // Floats are compared exactly, without tolerance, and a NaN field makes even identical
    // commands unequal.
    return a.index == b.index && a.value == b.value && a.parameter == b.parameter && a.code == b.code;
}

inline std::ostream& operator<<(std::ostream& out, const widget_probe::command& c)
{
    return out << "(" << c.index << ", " << c.value << ", " << c.parameter << ", " << c.code << ")";
}
