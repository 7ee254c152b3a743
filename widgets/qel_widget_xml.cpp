// The widget's XML persistence: the "InnerWidget" element of every saved widget. Each widget class
// writes an element of its own, puts this one into it, and on loading hands the first
// "InnerWidget" child of its element to the base.
//
// "InnerWidget" carries, in this order: "id" (the widget's id, format_saved_id), then the box
// edges that differ from the default box 0, 0, 1, 1 ("bboxx1", "bboxx2", "bboxy1", "bboxy2",
// doubles in the "C" locale), then the widget's routes as "Route" children.

#include "widgets/qel_widget_xml.h"

#include "shell/log.h"
#include "shell/xml_numbers.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

struct box_edge {
    const char* attribute;
    float qel_widget::*field;
    float default_value;
};

constexpr box_edge box_edges[] = {
    {"bboxx1", &qel_widget::x1, 0.0f},
    {"bboxx2", &qel_widget::x2, 1.0f},
    {"bboxy1", &qel_widget::y1, 0.0f},
    {"bboxy2", &qel_widget::y2, 1.0f},
};

// The widget's routes as "Route" children (qel_route.cpp).
void save_routes(const qel_widget& widget, TiXmlElement& element)
{
    save_widget_routes(widget, element);
}

void read_routes(qel_widget& widget, const TiXmlElement& element)
{
    read_widget_routes(widget, element);
}

// The saved id of an "InnerWidget" element; false (logged) when it is missing or no widget id.
bool read_saved_id(const TiXmlElement& element, int64_t& saved_id)
{
    const char* text = element.Attribute("id");
    if (!text) {
        log_printf("qel_widget::load_xml - InnerWidget without id; the widget cannot be referred to");
        return false;
    }
    double number = 0.0;
    if (!xml_parse_double(text, &number) || !std::isfinite(number) || number < 0.0 ||
        number >= static_cast<double>(std::numeric_limits<uint32_t>::max()) + 1.0) {
        log_printf("qel_widget::load_xml - InnerWidget id \"%s\" is no widget id; the widget cannot be referred to",
                   text);
        return false;
    }
    saved_id = static_cast<int64_t>(number);  // truncated towards zero
    return true;
}

}  // namespace

std::string format_saved_id(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.6" PRIu32, id);
    return text;
}

void qel_widget::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        log_printf("qel_widget::save_xml - no parent element; widget %s not saved", format_saved_id(id).c_str());
        return;
    }
    TiXmlElement element("InnerWidget");
    element.SetAttribute("id", format_saved_id(id).c_str());
    for (const box_edge& edge : box_edges) {
        const float value = this->*edge.field;
        if (value != edge.default_value) {
            xml_set_double_attribute(&element, edge.attribute, value);
        }
    }
    save_routes(*this, element);
    parent->InsertEndChild(element);
}

void qel_widget::load_xml(const TiXmlElement* element, int64_t base)
{
    load_base = base;
    if (!element) {
        log_printf("qel_widget::load_xml - no InnerWidget element; widget %s keeps its state",
                   format_saved_id(id).c_str());
        return;
    }
    for (const box_edge& edge : box_edges) {
        const char* text = element->Attribute(edge.attribute);
        if (!text) {
            continue;
        }
        double number = 0.0;
        const bool parsed = xml_parse_double(text, &number);
        const float value = static_cast<float>(number);
        if (!parsed || !std::isfinite(value)) {
            log_printf("qel_widget::load_xml - %s \"%s\" is no number; that edge keeps its value", edge.attribute, text);
            continue;
        }
        this->*edge.field = value;
    }
    int64_t saved_id = 0;
    if (read_saved_id(*element, saved_id)) {
        if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
            registry->register_loaded_widget(base, saved_id, this);
        }
    }
    read_routes(*this, *element);
}
