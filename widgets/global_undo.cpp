#include "widgets/global_undo.h"

#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <deque>
#include <map>

namespace {

using widget_stack = std::deque<qel_ptr<qel_widget>>;

widget_stack& undo_stack()
{
    static widget_stack stack;
    return stack;
}

widget_stack& redo_stack()
{
    static widget_stack stack;
    return stack;
}

// Every widget that reported a step, by address. An entry whose pointer has emptied belongs to a
// widget that is gone: a new widget at the same address is not known.
std::map<const qel_widget*, qel_ptr<qel_widget>>& known_widgets()
{
    static std::map<const qel_widget*, qel_ptr<qel_widget>> known;
    return known;
}

void step(widget_stack& from, widget_stack& to, void (qel_widget::*operation)())
{
    if (from.empty()) {
        return;
    }
    const qel_ptr<qel_widget> entry = from.back();
    if (qel_widget* widget = entry.get()) {
        (widget->*operation)();
        if (from.empty()) {
            // The widget's own step emptied the stack.
            return;
        }
        to.push_back(entry);
    }
    from.pop_back();
}

}  // namespace

void push_undo_step(qel_widget* widget)
{
    if (!widget) {
        return;
    }
    auto& known = known_widgets();
    auto it = known.find(widget);
    if (it != known.end() && it->second.get() == widget) {
        undo_stack().push_back(it->second);
    } else {
        qel_ptr<qel_widget> tracked(widget);
        if (it != known.end()) {
            it->second = tracked;
        } else {
            known.emplace(widget, tracked);
        }
    }
    redo_stack().clear();
}

void global_undo()
{
    step(undo_stack(), redo_stack(), &qel_widget::undo);
}

void global_redo()
{
    step(redo_stack(), undo_stack(), &qel_widget::redo);
}

size_t global_undo_depth()
{
    return undo_stack().size();
}

size_t global_redo_depth()
{
    return redo_stack().size();
}
