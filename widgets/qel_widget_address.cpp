// The registry's address map and the widget's own address.

#include "widgets/qel_remote_address.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"

void qel_widget::set_address(const std::string& text)
{
    address = text;
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_address(text, this);
    }
}

void qel_widgetregistry::register_widget_address(const std::string& address, qel_widget* widget)
{
    // An empty address names nothing: it would let every empty reference in a document find the
    // widget that last cleared its address.
    if (address.empty()) {
        return;
    }
    // Entries stay when their widget dies (the pointer empties); a newer widget with the same
    // address takes the entry over.
    address_map[address] = widget_pointer(widget);
}

qel_ptr<qel_widget> qel_widgetregistry::widget_by_address(const std::string& address)
{
    const auto found = address_map.find(address);
    if (found == address_map.end()) {
        return qel_ptr<qel_widget>();
    }
    return found->second;
}
