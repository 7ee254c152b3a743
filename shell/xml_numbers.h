#pragma once
// Doubles in XML attributes, written and read in the "C" locale whatever the process locale is,
// so a document reads back the same on every machine. Use these in place of TinyXML's
// TiXmlElement::Attribute(name, double*) and SetDoubleAttribute, which follow the C runtime's
// numeric locale.

#include <tinyxml.h>

#include <string>

// Returns the attribute's text, or null when the element has no such attribute. With a non-null
// value: a missing attribute stores 0.0; a present one stores the number its text begins with
// (leading blanks skipped, the rest of the text ignored); a text that does not begin with a number
// stores 0.0. With a null value nothing is parsed.
const char* xml_double_attribute(const TiXmlElement* e, const char* name, double* value);

// Sets the attribute to the value in general notation with six significant digits ("0.5", "1",
// "0.123457", "1e+06"), replacing an earlier value of the same name.
void xml_set_double_attribute(TiXmlElement* e, const char* name, double value);

// The text xml_set_double_attribute writes for a value.
std::string xml_format_double(double value);

// Parses the number a text begins with, as xml_double_attribute does. Returns false (and stores
// 0.0) when the text does not begin with a number or the number is out of range.
bool xml_parse_double(const char* text, double* value);
