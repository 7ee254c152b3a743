/*
 * Delays values until they stop changing: set_value only records the newest one with its arrival
 * time, and tick later applies it and tells the listener.
 */
#include "widgets/qel_commandreceiver.h"

#include "shell/frame_values.h"
#include "widgets/qel_widgetregistry.h"

qel_commandreceiver_delayed::qel_commandreceiver_delayed()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
}

void qel_commandreceiver_delayed::set_value(float x)
{
    pending_value = x;
    pending_time = frame_time.load();
    pending = 1;
}

bool qel_commandreceiver_delayed::receive_remote_value(const osc::ReceivedMessage& message, const std::string& text)
{
    float x = 0.0f;
    if (read_remote_value(message, text, x) == qel_remote_value::refused) {
        return false;
    }
    set_value(x);
    return true;
}

void qel_commandreceiver_delayed::tick()
{
    // The comparison is strict: with a delay of 500, a value set at 1000 is applied from 1501 on.
    if (pending && frame_time.load() - pending_time > delay) {
        // Cleared before the listener runs, so a value it sets in response starts a new wait.
        pending = 0;
        qel_commandreceiver::set_value(pending_value);
        if (qel_widget* target = listener.get()) {
            target->on_command(static_cast<float>(listener_index), pending_value, 0.0f,
                               static_cast<float>(qel_code_remote));
        }
    }
    qel_commandreceiver::tick();
}
