#pragma once
// Objects that store numbered states and can be set to an interpolated state 0..1, driven by an
// animation controller (keystone pivots are the program's animateables). GUI thread only.

#include <cstddef>
#include <vector>

class TiXmlElement;
class qel_animationcontroller;

class qel_animateablebase {
public:
    qel_animateablebase() = default;
    qel_animateablebase(const qel_animateablebase&) = delete;
    qel_animateablebase& operator=(const qel_animateablebase&) = delete;
    // Leaves the set of the controller that holds it.
    virtual ~qel_animateablebase();
    // Stores the current state under the index.
    virtual void store_state(int index) = 0;
    virtual void clear_states() = 0;
    // Sets the object to its state interpolated at t (0 the first state, 1 the second).
    virtual void apply_state(float t) = 0;

    // The controller that holds this object; not owned.
    qel_animationcontroller* controller = nullptr;
};

template <class T>
class qel_animateable : public qel_animateablebase {
public:
    // Captures the current state and stores it at the index, growing the list with default states.
    void store_state(int index) override
    {
        if (index < 0) {
            return;
        }
        const T current = capture_state();
        if (states.size() <= static_cast<size_t>(index)) {
            states.resize(static_cast<size_t>(index) + 1);
        }
        states[static_cast<size_t>(index)] = current;
    }
    void clear_states() override { states.clear(); }

    virtual T capture_state() = 0;
    // The states as XML inside the parent; read back from the object's own element.
    virtual void save_states_xml(TiXmlElement* parent) = 0;
    virtual void load_states_xml(const TiXmlElement* element) = 0;

    std::vector<T> states;
};
