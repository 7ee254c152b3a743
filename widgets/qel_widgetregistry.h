#pragma once
// The registry of widgets: the root widgets in draw order and the frame drawing.

#include "shell/process_wide.h"

#include <deque>
#include <mutex>
#include <vector>

class qel_widget;

class qel_widgetregistry : public process_wide<qel_widgetregistry> {
public:
    qel_widgetregistry();
    ~qel_widgetregistry();
    qel_widgetregistry(const qel_widgetregistry&) = delete;
    qel_widgetregistry& operator=(const qel_widgetregistry&) = delete;

    // Deletes the root widgets, last first.
    void clear();

    // Moves the widget to the end of the root list (drawn last); a widget that was not a root becomes one.
    void raise_root_widget(qel_widget* widget);
    // Called by the widget's destructor.
    void unregister_widget(qel_widget* widget);
    const std::vector<qel_widget*>& root_widgets() const { return roots; }

    // One frame: every root widget ticks and draws; the frame time is recorded for measured_fps.
    void draw_widget_tree();
    void tick_and_draw_widgets();

    // Frames per second over the last frame times; safe from any thread.
    float measured_fps() const;
    // Records a frame time (also used by draw_widget_tree).
    void record_frame_time(long long time);

private:
    std::vector<qel_widget*> roots;
    mutable std::mutex frame_time_lock;
    std::deque<long long> frame_times;
};
