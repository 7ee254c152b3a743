#pragma once
// Invisible widgets that take values from outside and pass them on.
//
// qel_commandreceiver: a remote message sets its value and tells its listener (code 4), as any
// widget does; it draws nothing.
// qel_commandreceiver_delayed: a value set on it waits until 500 ms of frame time have passed
// without a newer one, then becomes its value and is told to the listener once (code 4).
// qel_valueforwarder<T>: every value set on it is also handed to a member function of an object.

#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <cstdint>

class qel_commandreceiver : public qel_widget {
public:
    qel_commandreceiver() = default;
    int type_id() const override { return 38; }
    void draw() override {}
};

class qel_commandreceiver_delayed : public qel_commandreceiver {
public:
    // Enters the registry's tick set.
    qel_commandreceiver_delayed();

    // Keeps the value pending (unclamped) and restarts the wait; the value itself is unchanged.
    void set_value(float x) override;
    // As the base, but the value only becomes pending and the listener is not told yet.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;
    // Applies a value that has waited more than the delay and tells the listener (code 4).
    void tick() override;

    // Frame time (ms) at which the pending value arrived.
    int64_t pending_time = 0;
    int32_t delay = 500;
    float pending_value = 0.0f;
    uint8_t pending = 0;
};

template <class T>
class qel_valueforwarder : public qel_commandreceiver {
public:
    using member = void (T::*)(float);

    // The object is not owned; the forwarder goes quiet when it dies.
    void bind(T* target, member function)
    {
        object = qel_ptr<T>(target);
        forward = function;
    }

    // The base value rules, then the member function with the unclamped argument.
    void set_value(float x) override
    {
        qel_commandreceiver::set_value(x);
        if (T* target = object.get()) {
            if (forward) {
                (target->*forward)(x);
            }
        }
    }

    qel_ptr<T> object;
    member forward = nullptr;
};
