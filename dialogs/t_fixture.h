#pragma once
// DMX fixture definitions: a fixture (an LED fixture, or a matrix of them) made of sub-fixtures, one
// per grabbed pixel, each an ordered list of DMX channels; a channel whose value type is 1, 2 or 3
// carries the red, green or blue of its pixel. Only names, value types and the order take part in
// driving DMX; every other field is carried, stored and loaded unchanged.
//
// The XML form is the element "QEL_DMX_Fixture" with "QEL_DMX_SubFixture" children holding
// "QEL_DMX_FixtureChannel" children; it is a document of its own ("*.qel_dmx_fixture", see
// qel_fixturesaver) or part of another (a keystone file's DMX grabber). The attribute names,
// "Matrix_XSiyze" included, are the format's.
//
// The records lie in this folder, the lowest of the ones that use them: the DMX grabber dialog
// edits them, the grabbers own them and the DMX device sends their channels.

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;
class TiXmlNode;

struct t_fixturechannel {
    std::string name;
    int32_t default_value = 0;
    int32_t highlight_value = 0;
    int32_t deflection_value = 0;
    bool is_16bit = false;
    int32_t low_byte = 0;
    int32_t fixture_type = 0;
    bool constant = false;
    bool htp = false;
    bool crossfade = false;
    bool invert = false;
    int32_t value_type = 0;  // 1 red, 2 green, 3 blue; others are not driven by pixels
    std::string range_name;
    int32_t range_start = 0;
    int32_t range_end = 0;
    bool use_for_auto_menus = false;
    bool centre = false;

    // Appends a "QEL_DMX_FixtureChannel" element to the parent.
    static void write_xml(const t_fixturechannel& channel, TiXmlNode& parent);
    static void read_xml(t_fixturechannel& channel, const TiXmlElement& element);
    bool operator==(const t_fixturechannel& other) const;
};

struct t_subfixture {
    std::string name;
    std::vector<t_fixturechannel> channels;

    static void write_xml(const t_subfixture& subfixture, TiXmlNode& parent);
    static void read_xml(t_subfixture& subfixture, const TiXmlElement& element);
    bool operator==(const t_subfixture& other) const { return name == other.name && channels == other.channels; }
};

struct t_fixture {
    std::string manufacturer;
    int32_t id_code = 0;
    std::string homepage;
    std::string short_name;
    std::string name;
    int32_t weight = 0;
    int32_t power = 0;
    std::string comment;
    int32_t matrix_width = 0;   // sub-fixtures per row
    int32_t matrix_height = 0;  // rows
    int32_t matrix_dmx_start = 0;
    std::vector<t_subfixture> subfixtures;

    // Appends the "QEL_DMX_Fixture" element with its sub-fixtures and channels to the parent (a
    // document or an element).
    static void write_xml(const t_fixture& fixture, TiXmlNode& parent);
    // Fills the fixture from a "QEL_DMX_Fixture" element, replacing its sub-fixtures: missing
    // attributes read as empty or 0; integers as the C library's decimal conversion reads them;
    // a flag is set when its integer is not 0. The sub-fixtures are the child elements from the
    // first "QEL_DMX_SubFixture" on, the channels likewise from the first "QEL_DMX_FixtureChannel".
    static void read_xml(t_fixture& fixture, const TiXmlElement& element);
    bool operator==(const t_fixture& other) const;
};
