#pragma once
// A short history of an object's own states of type T, with steps back and forward. Controls keep
// their values this way (bool for on/off choices, long for integer fields, double for sliders,
// wxRealPoint for pivots), larger objects their whole state. Each recording is also reported to
// the program's undo stack, from which the main menu's Undo and Redo pick the widget to step.
//
// The history holds at most 10 states, newest first; the cursor is the entry the object was last
// set to by a step, 0 after every recording. Every entry that leaves the history is discarded:
// by a recording or clear_history through discard_state, at the owner's end (when the derived
// part is gone already) through the same release discard_state does by default,
// qel_undo_state_release<T>. A state type that owns memory specialises qel_undo_state_release, so
// its states are freed however they leave, and its owners need no destructor code for it.
//
// Classes with a widget part map qel_widget::undo and redo onto the steps:
//     void undo() override { qel_undoable<double>::undo(); }
// GUI thread only.

#include "widgets/global_undo.h"

#include <cstddef>
#include <cstdint>
#include <deque>

class qel_widget;

// While set, recording does nothing. Nothing in the program sets it; it is offered as a switch.
extern bool undo_suspended;

// What becomes of a state that leaves a history, by state type: nothing for plain values.
template <class T>
struct qel_undo_state_release {
    static void release(T&) {}
};

template <class T>
class qel_undoable {
public:
    static constexpr size_t max_entries = 10;

    qel_undoable() = default;
    // Every entry still held is released.
    virtual ~qel_undoable()
    {
        for (T& state : history) {
            qel_undo_state_release<T>::release(state);
        }
    }
    qel_undoable(const qel_undoable&) = delete;
    qel_undoable& operator=(const qel_undoable&) = delete;

    // The object's current state.
    virtual T get_state() = 0;
    // Applies a state to the object.
    virtual void set_state(T state) = 0;
    // An entry leaves the history; by default it is released as its type asks.
    virtual void discard_state(T state) { qel_undo_state_release<T>::release(state); }

    // Records the current state: drops the states stepped back over, puts the current one in
    // front, drops the oldest beyond 10, and tells the program's undo stack about the widget.
    void push_state(qel_widget* widget)
    {
        if (undo_suspended) {
            return;
        }
        if (cursor > 0) {
            for (int32_t i = 0; i < cursor && !history.empty(); ++i) {
                T dropped = history.front();
                history.pop_front();
                discard_state(dropped);
            }
            cursor = 0;
        }
        history.push_front(get_state());
        if (history.size() > max_entries) {
            T dropped = history.back();
            history.pop_back();
            discard_state(dropped);
        }
        push_undo_step(widget);
    }
    void store_state(qel_widget* widget) { push_state(widget); }

    // One step back (towards older states), not past the oldest; applies the state reached.
    void undo()
    {
        if (static_cast<size_t>(cursor) + 1 < history.size()) {
            ++cursor;
        }
        if (static_cast<size_t>(cursor) < history.size()) {
            set_state(history[cursor]);
        }
    }

    // One step forward (towards newer states); at the newest it applies the newest again.
    void redo()
    {
        if (cursor - 1 >= 0) {
            --cursor;
        }
        if (!history.empty()) {
            set_state(history[cursor]);
        }
    }

    bool history_empty() const { return history.empty(); }
    size_t history_size() const { return history.size(); }
    int32_t history_cursor() const { return cursor; }
    // Entry i, newest first.
    const T& history_entry(size_t i) const { return history[i]; }

    // Passes every entry to discard_state and empties the history.
    void clear_history()
    {
        while (!history.empty()) {
            T dropped = history.front();
            history.pop_front();
            discard_state(dropped);
        }
        cursor = 0;
    }

private:
    std::deque<T> history;
    int32_t cursor = 0;
};
