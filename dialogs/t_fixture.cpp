/*
 * Converts fixture definitions to and from TinyXML elements and compares them field by field.
 * Writing and reading both go down the same three levels, from fixture to sub-fixture to channel,
 * each level handing its children to the next. Reading does not fail: text_of, int_of and flag_of
 * turn a missing attribute into an empty string, 0 or false. A field added to one of the records
 * has to be added to its write_xml, its read_xml and its operator==, or it is lost on saving or
 * ignored in comparisons.
 */
#include "dialogs/t_fixture.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Attribute gives a null pointer for a missing attribute, from which a std::string must not be
// built.
std::string text_of(const TiXmlElement& element, const char* name)
{
    const char* text = element.Attribute(name);
    return text ? text : "";
}

// As atoi reads it (blanks, a sign, digits; anything else gives 0), held to the 32-bit range.
int32_t int_of(const TiXmlElement& element, const char* name)
{
    const char* text = element.Attribute(name);
    if (!text) {
        return 0;
    }
    // strtoll stops at the first character that does not fit and itself holds huge numbers to the
    // range of long long, so the clamp sees a defined value: "12abc" gives 12, "abc" gives 0 and
    // "3000000000" ends as 2147483647.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Any integer but 0 sets the flag, so "2" reads as true and is written back as 1. A word such as
// "true" has no digits, reads as 0 and gives false.
bool flag_of(const TiXmlElement& element, const char* name)
{
    return int_of(element, name) != 0;
}

}  // namespace

// InsertEndChild puts a copy of the element into the parent, so the local one may go out of scope,
// but all attributes have to be set before that call.
void t_fixturechannel::write_xml(const t_fixturechannel& c, TiXmlNode& parent)
{
    TiXmlElement element("QEL_DMX_FixtureChannel");
    element.SetAttribute("Name", c.name.c_str());
    element.SetAttribute("ValueType", c.value_type);
    element.SetAttribute("DefaultValue", c.default_value);
    element.SetAttribute("HiliteValue", c.highlight_value);
    element.SetAttribute("DeflectionValue", c.deflection_value);
    element.SetAttribute("Is16Bit", c.is_16bit ? 1 : 0);
    element.SetAttribute("LowByte", c.low_byte);
    element.SetAttribute("FixtureType", c.fixture_type);
    element.SetAttribute("Constant", c.constant ? 1 : 0);
    element.SetAttribute("HTP", c.htp ? 1 : 0);
    element.SetAttribute("Crossfade", c.crossfade ? 1 : 0);
    element.SetAttribute("Invert", c.invert ? 1 : 0);
    element.SetAttribute("RangeName", c.range_name.c_str());
    element.SetAttribute("Start", c.range_start);
    element.SetAttribute("End", c.range_end);
    element.SetAttribute("UseForAutoMenus", c.use_for_auto_menus ? 1 : 0);
    element.SetAttribute("Centre", c.centre ? 1 : 0);
    parent.InsertEndChild(element);
}

// Every field is assigned, so nothing from an earlier use of the channel survives. The attribute
// names must match write_xml letter for letter; a misspelt one would quietly read as empty or 0.
void t_fixturechannel::read_xml(t_fixturechannel& c, const TiXmlElement& e)
{
    c.name = text_of(e, "Name");
    c.value_type = int_of(e, "ValueType");
    c.default_value = int_of(e, "DefaultValue");
    c.highlight_value = int_of(e, "HiliteValue");
    c.deflection_value = int_of(e, "DeflectionValue");
    c.is_16bit = flag_of(e, "Is16Bit");
    c.low_byte = int_of(e, "LowByte");
    c.fixture_type = int_of(e, "FixtureType");
    c.constant = flag_of(e, "Constant");
    c.htp = flag_of(e, "HTP");
    c.crossfade = flag_of(e, "Crossfade");
    c.invert = flag_of(e, "Invert");
    c.range_name = text_of(e, "RangeName");
    c.range_start = int_of(e, "Start");
    c.range_end = int_of(e, "End");
    c.use_for_auto_menus = flag_of(e, "UseForAutoMenus");
    c.centre = flag_of(e, "Centre");
}

// Covers all the fields, including those that play no part in driving DMX, so a change to any of
// them makes two channels differ.
bool t_fixturechannel::operator==(const t_fixturechannel& o) const
{
    return name == o.name && default_value == o.default_value && highlight_value == o.highlight_value &&
           deflection_value == o.deflection_value && is_16bit == o.is_16bit && low_byte == o.low_byte &&
           fixture_type == o.fixture_type && constant == o.constant && htp == o.htp && crossfade == o.crossfade &&
           invert == o.invert && value_type == o.value_type && range_name == o.range_name &&
           range_start == o.range_start && range_end == o.range_end && use_for_auto_menus == o.use_for_auto_menus &&
           centre == o.centre;
}

// The channels are added to the local element before it is inserted, because the parent receives a
// copy: a channel added afterwards would be missing from the document. Their order in the vector
// becomes the order of the elements.
void t_subfixture::write_xml(const t_subfixture& s, TiXmlNode& parent)
{
    TiXmlElement element("QEL_DMX_SubFixture");
    element.SetAttribute("Name", s.name.c_str());
    for (const t_fixturechannel& channel : s.channels) {
        t_fixturechannel::write_xml(channel, element);
    }
    parent.InsertEndChild(element);
}

void t_subfixture::read_xml(t_subfixture& s, const TiXmlElement& e)
{
    s.name = text_of(e, "Name");
    // Without this, reading into a sub-fixture already in use would append to its old channels.
    s.channels.clear();
    // Only the first child is looked up by name. The step to the next one takes an element of any
    // name, which then becomes a channel too, with defaults for the attributes it lacks.
    for (const TiXmlElement* child = e.FirstChildElement("QEL_DMX_FixtureChannel"); child;
         child = child->NextSiblingElement()) {
        t_fixturechannel channel;
        t_fixturechannel::read_xml(channel, *child);
        s.channels.push_back(std::move(channel));
    }
}

void t_fixture::write_xml(const t_fixture& f, TiXmlNode& parent)
{
    TiXmlElement element("QEL_DMX_Fixture");
    element.SetAttribute("Name", f.name.c_str());
    element.SetAttribute("Manufacturer", f.manufacturer.c_str());
    element.SetAttribute("Homepage", f.homepage.c_str());
    element.SetAttribute("Shortname", f.short_name.c_str());
    element.SetAttribute("Comment", f.comment.c_str());
    element.SetAttribute("IdCode", f.id_code);
    element.SetAttribute("Weight", f.weight);
    element.SetAttribute("Power", f.power);
    // The odd spelling is part of the stored format and appears again in read_xml; correcting it
    // would make existing files read as width 0.
    element.SetAttribute("Matrix_XSiyze", f.matrix_width);
    element.SetAttribute("Matrix_YSiyze", f.matrix_height);
    element.SetAttribute("Matrix_DMX_Start", f.matrix_dmx_start);
    // Sub-fixtures go out in vector order, and read_xml appends them in document order, so a
    // definition keeps its order through saving and loading.
    for (const t_subfixture& subfixture : f.subfixtures) {
        t_subfixture::write_xml(subfixture, element);
    }
    parent.InsertEndChild(element);
}

void t_fixture::read_xml(t_fixture& f, const TiXmlElement& e)
{
    f.name = text_of(e, "Name");
    f.manufacturer = text_of(e, "Manufacturer");
    f.homepage = text_of(e, "Homepage");
    f.short_name = text_of(e, "Shortname");
    f.comment = text_of(e, "Comment");
    f.id_code = int_of(e, "IdCode");
    f.weight = int_of(e, "Weight");
    f.power = int_of(e, "Power");
    f.matrix_width = int_of(e, "Matrix_XSiyze");
    f.matrix_height = int_of(e, "Matrix_YSiyze");
    f.matrix_dmx_start = int_of(e, "Matrix_DMX_Start");
    // The old sub-fixtures go even when the element has none, which leaves an empty list.
    f.subfixtures.clear();
    for (const TiXmlElement* child = e.FirstChildElement("QEL_DMX_SubFixture"); child;
         child = child->NextSiblingElement()) {
        // A fresh object for each element, as the one before has been moved from.
        t_subfixture subfixture;
        t_subfixture::read_xml(subfixture, *child);
        f.subfixtures.push_back(std::move(subfixture));
    }
}

// The vectors compare element by element and in order, so the same sub-fixtures in another
// sequence make the fixtures unequal.
bool t_fixture::operator==(const t_fixture& o) const
{
    return manufacturer == o.manufacturer && id_code == o.id_code && homepage == o.homepage &&
           short_name == o.short_name && name == o.name && weight == o.weight && power == o.power &&
           comment == o.comment && matrix_width == o.matrix_width && matrix_height == o.matrix_height &&
           matrix_dmx_start == o.matrix_dmx_start && subfixtures == o.subfixtures;
}
