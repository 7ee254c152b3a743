// The widget's XML persistence: the "InnerWidget" element of every saved widget.

#include "widgets/qel_widget.h"

void qel_widget::save_xml(TiXmlElement* parent) {}

void qel_widget::load_xml(const TiXmlElement* element, int64_t base)
{
    load_base = base;
}
