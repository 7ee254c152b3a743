#pragma once
// Events handed from their source to the objects that asked for them: the main canvas gives every
// mouse event to the mouse-event distributor, whose receivers (scroll bars, list choices) enter
// and leave it as they come and go. The distributor of wxMouseEvent is a process-wide
// Singleton<qel_eventdistributor<wxMouseEvent>>. GUI thread only.

#include <algorithm>
#include <vector>

// An object that receives events of type T from a distributor.
template <class T>
class qel_eventreceiver {
public:
    qel_eventreceiver() = default;
    virtual ~qel_eventreceiver() = default;
    virtual void receive(T event) = 0;
};

template <class T>
class qel_eventdistributor {
public:
    // A receiver added twice receives once.
    void add_receiver(qel_eventreceiver<T>* receiver)
    {
        if (std::find(receivers.begin(), receivers.end(), receiver) == receivers.end()) {
            receivers.push_back(receiver);
        }
    }

    void remove_receiver(qel_eventreceiver<T>* receiver)
    {
        receivers.erase(std::remove(receivers.begin(), receivers.end(), receiver), receivers.end());
    }

    // Hands a copy of the event to every receiver. A receiver that leaves during the walk (its
    // own or another's handling) is not called any more; one that enters waits for the next.
    void distribute(const T& event)
    {
        const std::vector<qel_eventreceiver<T>*> snapshot = receivers;
        for (qel_eventreceiver<T>* receiver : snapshot) {
            if (std::find(receivers.begin(), receivers.end(), receiver) != receivers.end()) {
                receiver->receive(event);
            }
        }
    }

    size_t receiver_count() const { return receivers.size(); }

private:
    std::vector<qel_eventreceiver<T>*> receivers;
};
