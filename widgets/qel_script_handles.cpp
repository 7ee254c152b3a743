/*
 * Script access to widgets by two routes: the path functions look the widget up again on every
 * call, while a script's object goes through the pointer it was built with. Both test the pointer
 * before each use, so a missing widget ends in the sentinel or in no action rather than an error.
 */
#include "widgets/qel_script_handles.h"

#include "shell/frame_values.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_valueanimator.h"
#include "widgets/script_console.h"

qel_ptr<qel_widget> resolve_widget_for_script(const std::string& path)
{
    qel_ptr<qel_widget> found;
    {
        // The inner scope ends the resolver's hold before the console is written to; the result is
        // declared outside so that it outlasts the hold.
        singleton_ref<qel_pathresolver> resolver;
        found = resolve_widget_path(path);
    }
    if (!found.get()) {
        print_to_script_console("could not resolve " + wxString::FromUTF8(path));
    }
    return found;
}

double qel::get_widget_value(const std::string& path)
{
    const qel_ptr<qel_widget> found = resolve_widget_for_script(path);
    if (qel_widget* w = found.get()) {
        return w->get_value();
    }
    // Lies outside 0..1, so a script can tell it from a real value.
    return script_no_widget;
}

void qel::set_widget_value(const std::string& path, double value)
{
    const qel_ptr<qel_widget> found = resolve_widget_for_script(path);
    if (qel_widget* w = found.get()) {
        w->set_value(static_cast<float>(value));
    }
}

widget::widget(qel_ptr<qel_widget> pointer) : target(pointer) {}

widget::~widget()
{
    target.release();
}

double widget::get_value()
{
    const qel_ptr<qel_widget> held = target;
    if (qel_widget* w = held.get()) {
        return w->get_value();
    }
    return script_no_widget;
}

void widget::set_value(double x)
{
    const qel_ptr<qel_widget> held = target;
    if (qel_widget* w = held.get()) {
        w->set_value(static_cast<float>(x));
    }
}

void widget::set_value_in_range(double x)
{
    const qel_ptr<qel_widget> held = target;
    if (qel_widget* w = held.get()) {
        // Passed on as a double in display units; the conversion is left to the widget.
        w->set_value_in_range(x);
    }
}

void widget::animate(double start_value, double parameter, double duration, double amount, int curve_type)
{
    const qel_ptr<qel_widget> held = target;
    if (qel_widget* w = held.get()) {
        // The start time is the frame's, not the moment of the call, so animations started within
        // one frame share it.
        w->get_animator().start(static_cast<double>(frame_time.load()), start_value, parameter, duration, amount,
                                curve_type);
    }
}
