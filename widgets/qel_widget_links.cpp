// The widget's side of routes, conditional callbacks and the value animator: the lists it keeps
// and the per-frame and teardown steps that walk them. The route, callback and animator classes
// themselves live in their own files; the steps that need them are completed together with them.
// Until then no widget can hold a route, a callback or an animator, and these steps find nothing.

#include "widgets/qel_widget.h"

#include "shell/log.h"
#include "widgets/qel_widgetregistry.h"

#include <algorithm>

namespace {

qel_ptr<qel_route> route_at(const std::unique_ptr<std::vector<qel_ptr<qel_route>>>& list, int i)
{
    if (!list || i < 0 || static_cast<size_t>(i) >= list->size()) {
        return qel_ptr<qel_route>();
    }
    return (*list)[static_cast<size_t>(i)];
}

void erase_route(std::unique_ptr<std::vector<qel_ptr<qel_route>>>& list, const qel_route* route)
{
    if (!list) {
        return;
    }
    list->erase(std::remove_if(list->begin(), list->end(),
                               [route](const qel_ptr<qel_route>& entry) { return entry.get() == route; }),
                list->end());
}

}  // namespace

qel_ptr<qel_route> qel_widget::get_outgoing_route(int i)
{
    return route_at(outgoing_routes, i);
}

qel_ptr<qel_route> qel_widget::get_incoming_route(int i)
{
    return route_at(incoming_routes, i);
}

void qel_widget::add_route(const qel_ptr<qel_route>& route, bool incoming)
{
    auto& list = incoming ? incoming_routes : outgoing_routes;
    if (!list) {
        list = std::make_unique<std::vector<qel_ptr<qel_route>>>();
    }
    list->push_back(route);
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
}

void qel_widget::remove_route(const qel_route* route)
{
    erase_route(incoming_routes, route);
    erase_route(outgoing_routes, route);
}

void qel_widget::clear_conditional_callbacks()
{
    conditional_callbacks.reset();
}

void qel_widget::add_conditional_callback(const std::string& condition, const qel_ptr<qel_widget>& target,
                                          int number, bool one_shot)
{
    log_printf("qel_widget::add_conditional_callback - conditional callbacks are not available: %s",
               condition.c_str());
}

void qel_widget::tick_animator() {}

void qel_widget::evaluate_outgoing_routes() {}

void qel_widget::run_conditional_callbacks() {}

void qel_widget::detach_routes() {}
