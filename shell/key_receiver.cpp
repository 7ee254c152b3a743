#include "shell/key_receiver.h"

#include <utility>

namespace {
key_receiver& the_receiver()
{
    static key_receiver receiver;
    return receiver;
}
}  // namespace

void set_key_receiver(key_receiver receiver)
{
    the_receiver() = std::move(receiver);
}

bool has_key_receiver()
{
    return static_cast<bool>(the_receiver());
}

bool deliver_key(wxKeyEvent& event, int pressed)
{
    // A copy: the receiver may replace itself while it runs.
    const key_receiver receiver = the_receiver();
    if (!receiver) {
        return false;
    }
    receiver(event, pressed);
    return true;
}
