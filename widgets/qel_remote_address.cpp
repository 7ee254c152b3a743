// The address grammar: the fixed addresses and the roots the managers registered, then the
// registry's address map.

#include "widgets/qel_remote_address.h"

#include "widgets/qel_widgetregistry.h"
#include "platform/path_segments.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <map>
#include <utility>

qel_address_tokens::qel_address_tokens(const std::string& path) : tokens(platform::split_slash_path(path)) {}

std::string qel_address_tokens::next()
{
    // The position stays put at the end, so remaining() never wraps below zero.
    if (position >= tokens.size()) {
        return std::string();
    }
    return tokens[position++];
}

int qel_address_tokens::next_index()
{
    // A token that is no number is used up all the same.
    return address_index(next());
}

bool is_whole_number(const std::string& token, int* value)
{
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    // Empty text and a lone sign are no numbers.
    if (i == token.size()) {
        return false;
    }
    // Wider than int, since the last digit taken can carry the number past INT_MAX, up to
    // 21474836479.
    long long number = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') {
            return false;
        }
        // Numbers beyond the int range are held at its edge: they name nothing either way.
        if (number <= INT_MAX) {
            number = number * 10 + (c - '0');
        }
    }
    // Held before the sign is applied: the lowest result is -INT_MAX, from which address_index can
    // still subtract 1 without overflow.
    if (number > INT_MAX) {
        number = INT_MAX;
    }
    if (value) {
        *value = static_cast<int>(negative ? -number : number);
    }
    return true;
}

int address_index(const std::string& token)
{
    int number = 0;
    if (!is_whole_number(token, &number)) {
        return -1;
    }
    // "3" gives 2. Negative numbers pass through too, "-3" giving -4, so callers have to expect
    // values below -1.
    return number - 1;
}

qel_ptr<qel_widget> widget_pointer(qel_widget* widget)
{
    if (!widget || widget->get_strong_count() == 0) {
        return qel_ptr<qel_widget>();
    }
    return qel_ptr<qel_widget>(widget);
}

qel_ptr<qel_widget> resolve_color_channel(const qel_ptr<qel_widget>& widget, qel_address_tokens& tokens)
{
    qel_widget* control = widget.get();
    if (!control) {
        return qel_ptr<qel_widget>();
    }
    // A token is read only when the widget is a picker that offers channels; otherwise it is left
    // for the caller.
    if (control->type_id() == colorpicker_type) {
        if (auto* picker = dynamic_cast<qel_color_channels*>(control)) {
            return picker->find_channel(tokens.next());
        }
    }
    return widget;
}

namespace {

qel_ptr<qel_widget> resolve_path(const std::string& path)
{
    qel_address_roots* roots = address_roots_seam.get();
    qel_ptr<qel_widget> found;
    if (roots && roots->find_fixed(path, found)) {
        return found;
    }
    qel_address_tokens tokens(path);
    // The count is tested first, then next() takes "qel" off, so the following token is the root:
    // in "/qel/track/1" that is "track", with "1" left over. A path without this start never
    // reaches the address map.
    if (tokens.count() < 2 || tokens.next() != "qel") {
        return qel_ptr<qel_widget>();
    }
    const std::string root = tokens.next();
    // True ends the search even with an empty result: a known root with a wrong rest is not looked
    // up in the map.
    if (roots && roots->resolve_root(root, tokens, found)) {
        return found;
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    return registry ? registry->widget_by_address(path) : qel_ptr<qel_widget>();
}

}  // namespace

qel_seam<qel_address_roots> address_roots_seam("address roots");

qel_ptr<qel_widget> resolve_widget_path(const std::string& path)
{
    // A remote message must never stop the show: whatever a step throws names nothing.
    try {
        return resolve_path(path);
    } catch (const char*) {
    } catch (const std::string&) {
    } catch (const std::exception&) {
    } catch (...) {
    }
    return qel_ptr<qel_widget>();
}

std::string build_widget_path(qel_widget* widget)
{
    if (!widget) {
        return std::string();
    }
    qel_widget* parent = widget->get_parent().get();
    if (!parent) {
        return std::string();
    }
    if (qel_address_roots* roots = address_roots_seam.get()) {
        std::string path = roots->owned_widget_path(parent, widget);
        if (!path.empty()) {
            return path;
        }
    }
    if (parent->has_address()) {
        return parent->get_address() + "/" + widget->get_label();
    }
    return std::string();
}

std::string widget_reference_string(const qel_widget* widget)
{
    if (!widget) {
        return std::string();
    }
    if (widget->has_address()) {
        return widget->get_address();
    }
    char text[32];
    // Padded to six digits: id 42 becomes "000042", longer ids are written in full.
    std::snprintf(text, sizeof text, "%.6d", static_cast<int>(widget->id));
    return text;
}
