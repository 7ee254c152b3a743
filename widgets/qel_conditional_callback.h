#pragma once
// Conditional callbacks of a widget (qel_widget::add_conditional_callback): conditions such as
// "millis > 12500" or "value >= 0.5", evaluated every tick; when one holds, its number is sent to
// a target widget's on_command. One-shot callbacks are removed after firing. GUI thread only.
//
// A condition is split into a left expression, an operator (<, >, ==, >=, <=) and a right
// expression by an extended regular expression: the left part as long as possible, then the
// operator as long as possible (so "value >= 0.5" splits at ">=", never at ">"); a condition
// without one of the five operators never holds. Both sides are formulas of
// the widget's callback parser, with the variables "value" (the widget's stored value) and
// "millis" (the frame time in ms), plus whatever variables the widget's owner binds into that
// parser. Each condition is split and compiled once, and again only when its text or the parser's
// variables change; a condition that cannot be compiled is logged once and then stays silent.

#include "shell/qel_ptr.h"

#include <cstdint>
#include <memory>
#include <string>

class qel_widget;
struct qel_compiled_condition;

struct qel_conditional_callback {
    // Sent to the target as the first argument of on_command.
    int32_t number = 0;
    qel_ptr<qel_widget> target;
    std::string condition;
    uint8_t one_shot = 0;

    // Tells the records of a list apart while handlers change the list.
    uint64_t serial = 0;
    // The split and compiled form of the condition, made on first evaluation.
    std::shared_ptr<qel_compiled_condition> compiled;
};

// The widget's condition pattern and the frame time its callback parser reads as "millis".
struct qel_condition_pattern {
    qel_condition_pattern();
    ~qel_condition_pattern();
    qel_condition_pattern(const qel_condition_pattern&) = delete;
    qel_condition_pattern& operator=(const qel_condition_pattern&) = delete;

    // Splits a condition into its three parts; false when it has none of the five operators.
    bool split(const std::string& condition, std::string& left, std::string& op, std::string& right) const;

    double millis = 0.0;

private:
    struct compiled_regex;
    std::shared_ptr<const compiled_regex> regex;
};
