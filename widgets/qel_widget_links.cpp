// The widget's side of routes, conditional callbacks and the value animator: the lists it keeps
// and the per-frame and teardown steps that walk them. The route class is in qel_route.cpp, the
// animator in qel_valueanimator.cpp.

#include "widgets/qel_widget.h"

#include "shell/frame_values.h"
#include "shell/log.h"
#include "widgets/qel_conditional_callback.h"
#include "widgets/qel_muparser.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_route.h"
#include "widgets/qel_valueanimator.h"
#include "widgets/qel_widgetregistry.h"

#include <regex.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// Tells the records of callback lists apart.
uint64_t last_callback_serial = 0;

}  // namespace

// The compiled pattern, shared by every widget's condition pattern.
struct qel_condition_pattern::compiled_regex {
    compiled_regex()
    {
        // The left part as long as possible, then the operator as long as possible, so ">=" is
        // never split into ">" and "=". The C library takes the first alternative of a group that
        // lets the whole condition match (not the longest), so the two-character operators come
        // first: (.+)(<|>|==|>=|<=)(.+) with the operators tried longest first.
        ok = regcomp(&regex, "(.+)(==|>=|<=|<|>)(.+)", REG_EXTENDED | REG_ICASE) == 0;
        if (!ok) {
            log_printf("qel_widget::add_conditional_callback - the condition pattern cannot be compiled; no "
                       "condition will hold");
        }
    }
    ~compiled_regex()
    {
        if (ok) {
            regfree(&regex);
        }
    }
    compiled_regex(const compiled_regex&) = delete;
    compiled_regex& operator=(const compiled_regex&) = delete;

    regex_t regex;
    bool ok = false;
};

qel_condition_pattern::qel_condition_pattern()
{
    static const std::shared_ptr<const compiled_regex> shared = std::make_shared<const compiled_regex>();
    regex = shared;
}

qel_condition_pattern::~qel_condition_pattern() = default;

bool qel_condition_pattern::split(const std::string& condition, std::string& left, std::string& op,
                                  std::string& right) const
{
    if (!regex || !regex->ok) {
        return false;
    }
    regmatch_t parts[4];
    if (regexec(&regex->regex, condition.c_str(), 4, parts, 0) != 0) {
        return false;
    }
    for (const regmatch_t& part : parts) {
        if (part.rm_so < 0) {
            return false;
        }
    }
    // The whole condition, not a part of it.
    if (parts[0].rm_so != 0 || static_cast<size_t>(parts[0].rm_eo) != condition.size()) {
        return false;
    }
    auto text = [&condition](const regmatch_t& part) {
        return condition.substr(static_cast<size_t>(part.rm_so), static_cast<size_t>(part.rm_eo - part.rm_so));
    };
    left = text(parts[1]);
    op = text(parts[2]);
    right = text(parts[3]);
    return true;
}

// A condition split into its parts, each side compiled in a copy of the widget's callback parser.
struct qel_compiled_condition {
    // The condition this was made from.
    std::string text;
    bool matched = false;
    std::string left;
    std::string op;
    std::string right;
    std::unique_ptr<mu::Parser> left_parser;
    std::unique_ptr<mu::Parser> right_parser;
    // The callback parser's variables when the sides were compiled (or found wrong).
    mu::varmap_type variables;
    // Compiling or evaluating failed; logged once, tried again when the text or the variables change.
    bool failed = false;
};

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

void qel_widget::connect_route(const qel_ptr<qel_widget>& target)
{
    qel_widget* t = target.get();
    if (!t || t == this) {
        return;
    }
    for (size_t i = 0; i < outgoing_route_count(); ++i) {
        qel_route* existing = get_outgoing_route(static_cast<int>(i)).get();
        if (existing && existing->leads_to(t)) {
            return;
        }
    }
    if (!qel_widgetregistry::instance()) {
        log_printf("qel_widget::connect_route - no widget registry; no route made");
        return;
    }
    auto* route = new qel_route(this, t);
    const qel_ptr<qel_route> pointer(route);
    add_route(pointer, false);
    t->add_route(pointer, true);
    route->bring_to_front();
}

// Value animator.

qel_valueanimator& qel_widget::get_animator()
{
    if (!animator) {
        animator = std::make_shared<qel_valueanimator>();
    }
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
    return *animator;
}

void qel_widget::tick_animator()
{
    const std::shared_ptr<qel_valueanimator> running = animator;
    if (running && running->curve_type != 0) {
        set_value(static_cast<float>(running->evaluate()));
    }
}

// Routes.

void qel_widget::evaluate_outgoing_routes()
{
    if (!outgoing_routes || outgoing_routes->empty()) {
        return;
    }
    // A route may leave the list while the walk runs (a duplicate found on loading removes itself).
    const std::vector<qel_ptr<qel_route>> routes = *outgoing_routes;
    const qel_ptr<qel_widget> self = widget_pointer(this);
    const bool tracked = self.get() == this;
    for (const qel_ptr<qel_route>& route : routes) {
        if (qel_route* r = route.get()) {
            r->evaluate();
        }
        if (tracked && !self.get()) {
            return;
        }
    }
}

void qel_widget::detach_routes()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (outgoing_routes) {
        const std::vector<qel_ptr<qel_route>> routes = *outgoing_routes;
        for (const qel_ptr<qel_route>& route : routes) {
            qel_route* r = route.get();
            if (!r) {
                continue;
            }
            if (qel_widget* t = r->target.get()) {
                t->remove_route(r);
            }
            if (registry) {
                registry->queue_widget_deletion(r);
            }
        }
    }
    if (incoming_routes) {
        const std::vector<qel_ptr<qel_route>> routes = *incoming_routes;
        for (const qel_ptr<qel_route>& route : routes) {
            qel_route* r = route.get();
            if (!r) {
                continue;
            }
            if (qel_widget* s = r->source.get()) {
                s->remove_route(r);
            }
            if (registry) {
                registry->queue_widget_deletion(r);
            }
        }
    }
}

// Conditional callbacks.

void qel_widget::clear_conditional_callbacks()
{
    conditional_callbacks.reset();
}

void qel_widget::add_conditional_callback(const std::string& condition, const qel_ptr<qel_widget>& target,
                                          int number, bool one_shot)
{
    if (!conditional_callbacks) {
        if (!condition_pattern) {
            condition_pattern = std::make_shared<qel_condition_pattern>();
        }
        if (!callback_parser) {
            callback_parser = std::make_shared<mu::Parser>();
            callback_parser->DefineVar("value", &value);
            callback_parser->DefineVar("millis", &condition_pattern->millis);
        }
        conditional_callbacks = std::make_shared<std::vector<qel_conditional_callback>>();
        if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
            registry->register_widget_tick(this);
        }
    }
    qel_conditional_callback record;
    record.number = number;
    record.target = target;
    record.condition = condition;
    record.one_shot = one_shot ? 1 : 0;
    record.serial = ++last_callback_serial;
    conditional_callbacks->push_back(std::move(record));
}

bool qel_widget::evaluate_conditional_callback(qel_conditional_callback& record)
{
    if (!callback_parser || !condition_pattern) {
        return false;
    }
    if (!record.compiled || record.compiled->text != record.condition) {
        auto compiled = std::make_shared<qel_compiled_condition>();
        compiled->text = record.condition;
        compiled->matched = condition_pattern->split(record.condition, compiled->left, compiled->op, compiled->right);
        record.compiled = compiled;
    }
    qel_compiled_condition& c = *record.compiled;
    if (!c.matched) {
        return false;
    }
    // The owner may bind further variables into the callback parser; the sides are compiled again
    // in a fresh copy of it when it changed.
    const mu::varmap_type& variables = callback_parser->GetVar();
    if (c.failed && c.variables == variables) {
        return false;
    }
    double left = 0.0;
    double right = 0.0;
    condition_pattern->millis = frame_time_real.load();
    try {
        if (!c.left_parser || c.failed || c.variables != variables) {
            c.failed = false;
            c.variables = variables;
            c.left_parser = std::make_unique<mu::Parser>(*callback_parser);
            c.left_parser->SetExpr(c.left);
            c.right_parser = std::make_unique<mu::Parser>(*callback_parser);
            c.right_parser->SetExpr(c.right);
        }
        left = c.left_parser->Eval();
        right = c.right_parser->Eval();
    } catch (const mu::Parser::exception_type& error) {
        log_printf("error in qel_widget::evaluate_conditional_callback: %s", error.GetMsg().c_str());
        c.failed = true;
        c.variables = variables;
        c.left_parser.reset();
        c.right_parser.reset();
        return false;
    }
    const std::string& op = c.op;
    const bool tolerant = op.find("==") != std::string::npos || op.find(">=") != std::string::npos ||
                          op.find("<=") != std::string::npos;
    const bool fired = (tolerant && std::fabs(left - right) < 0.00001) ||
                       (op.find('<') != std::string::npos && left < right) ||
                       (op.find('>') != std::string::npos && left > right);
    if (!fired) {
        return false;
    }
    // The handler may change the list that holds the record: nothing of it is read afterwards.
    const bool one_shot = record.one_shot != 0;
    const qel_ptr<qel_widget> target = record.target;
    const float number = static_cast<float>(record.number);
    qel_widget* told = target.get();
    if (!told) {
        return false;
    }
    told->on_command(number, 0.0f, 0.0f, 0.0f);
    return one_shot;
}

void qel_widget::run_conditional_callbacks()
{
    if (!conditional_callbacks || conditional_callbacks->empty()) {
        return;
    }
    // Handlers may add, remove or clear callbacks and delete widgets, this one included: the walk
    // goes over the records there were when it began, finds each in the list as it is now, keeps
    // the parser and pattern alive and ends when this widget dies.
    const qel_ptr<qel_widget> self = widget_pointer(this);
    const bool tracked = self.get() == this;
    const std::shared_ptr<mu::Parser> parser = callback_parser;
    const std::shared_ptr<qel_condition_pattern> pattern = condition_pattern;
    std::vector<uint64_t> serials;
    serials.reserve(conditional_callbacks->size());
    for (const qel_conditional_callback& record : *conditional_callbacks) {
        serials.push_back(record.serial);
    }
    auto find = [this](uint64_t serial) -> qel_conditional_callback* {
        if (!conditional_callbacks) {
            return nullptr;
        }
        for (qel_conditional_callback& record : *conditional_callbacks) {
            if (record.serial == serial) {
                return &record;
            }
        }
        return nullptr;
    };
    size_t i = 0;
    while (i < serials.size()) {
        const uint64_t serial = serials[i];
        qel_conditional_callback* record = find(serial);
        if (!record) {
            ++i;
            continue;
        }
        // The list keeps the record's compiled form alive while its handler runs.
        const std::shared_ptr<std::vector<qel_conditional_callback>> list = conditional_callbacks;
        const bool remove = evaluate_conditional_callback(*record);
        if (tracked && !self.get()) {
            return;
        }
        if (remove) {
            if (conditional_callbacks) {
                auto& current = *conditional_callbacks;
                current.erase(std::remove_if(current.begin(), current.end(),
                                             [serial](const qel_conditional_callback& r) { return r.serial == serial; }),
                              current.end());
            }
            // Start again from the first record.
            i = 0;
            continue;
        }
        ++i;
    }
}
