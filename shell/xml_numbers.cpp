/*
 * Converts doubles to and from text through string streams, with attribute functions on top that
 * add the null checks.
 */
#include "shell/xml_numbers.h"

#include <locale>
#include <sstream>

std::string xml_format_double(double value)
{
    std::ostringstream stream;
    // A new stream starts with the global locale, which might write a decimal comma.
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

bool xml_parse_double(const char* text, double* value)
{
    double parsed = 0.0;
    bool ok = false;
    if (text) {
        std::istringstream stream{std::string(text)};
        stream.imbue(std::locale::classic());
        ok = static_cast<bool>(stream >> parsed);
    }
    // On overflow the stream fails but leaves the largest double in parsed, so ok decides what is
    // stored.
    if (value) {
        *value = ok ? parsed : 0.0;
    }
    return ok;
}

const char* xml_double_attribute(const TiXmlElement* e, const char* name, double* value)
{
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!value) {
        return text;
    }
    if (!text) {
        *value = 0.0;
        return nullptr;
    }
    xml_parse_double(text, value);
    return text;
}

void xml_set_double_attribute(TiXmlElement* e, const char* name, double value)
{
    if (!e) {
        return;
    }
    e->SetAttribute(name, xml_format_double(value).c_str());
}
