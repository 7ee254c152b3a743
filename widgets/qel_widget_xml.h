#pragma once
// Helpers of the widget's XML persistence (the "InnerWidget" element, see qel_widget_xml.cpp).

#include <cstdint>
#include <string>

// A widget id as documents write it: at least six digits, zero-padded ("000007", "1234567").
std::string format_saved_id(uint32_t id);
