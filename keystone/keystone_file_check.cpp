/*
 * Decides whether a parsed keystone file may be loaded, and words the reason when it may not.
 * keystone_file_problem checks the budget of the whole file first, then the elements directly
 * under the root, then the element inside each grabber. The checks share one convention: a helper
 * returns false after filling the problem text, and an empty text means that nothing was found.
 * The first problem ends the search, so a file with several faults reports one of them. Nothing
 * here changes the document.
 */
#include "keystone/keystone_file_check.h"

#include "keystone/keystone_surface.h"

#include <tinyxml.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The attributes of an element that hold numbers which must be finite.
bool finite_attributes(const TiXmlElement* element, const char* const* names, const char* where, std::string& problem)
{
    // A missing child element passes, so callers can hand in the result of FirstChildElement
    // unchecked.
    if (!element) {
        return true;
    }
    for (const char* const* name = names; *name; ++name) {
        const char* text = element->Attribute(*name);
        double value = 0.0;
        if (text && !keystone_finite_number(text, value)) {
            problem = std::string(where) + " \"" + *name + "\" is \"" + text + "\", which is no finite number";
            return false;
        }
    }
    return true;
}

// finite_attributes walks these lists up to the closing nullptr, which a longer list must keep.
const char* const position_names[] = {"transX", "transY", "transZ", "scale", nullptr};
const char* const color_names[] = {"r", "g", "b", "a", nullptr};
const char* const texture_names[] = {"u_coord", "v_coord", nullptr};
const char* const state_names[] = {"transX", "transY", nullptr};

// Unlike keystone_finite_number, this refuses trailing text: "10 " is read as 10, but "10.5" is
// refused because the scan stops at the point. The value is written even for a text that is then
// refused.
bool whole_number(const char* text, long& value)
{
    if (!text) {
        return false;
    }
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    while (end && std::isspace(static_cast<unsigned char>(*end))) {
        ++end;
    }
    // The limits themselves are excluded. Where long has 32 bits, strtol answers an overflow with
    // exactly these limits, so the strict comparison refuses it.
    return end && end != text && *end == '\0' && value > INT_MIN && value < INT_MAX;
}

// The range check of one integer attribute; an absent attribute passes.
bool counted_attribute(const TiXmlElement& element, const char* name, long lo, long hi, const char* what,
                       std::string& problem)
{
    const char* text = element.Attribute(name);
    if (!text) {
        return true;
    }
    long value = 0;
    if (!whole_number(text, value)) {
        problem = std::string("\"") + name + "\" is \"" + text + "\", which is no whole number";
        return false;
    }
    if (value < lo || value > hi) {
        problem = std::string("\"") + name + "\" is " + std::to_string(value) + "; " + std::to_string(lo) + " to " +
                  std::to_string(hi) + " " + what + " are allowed";
        return false;
    }
    return true;
}

// Returns the first problem of one element, or an empty text. The || chains stop at the first
// failing check, so a later one cannot overwrite its message.
std::string element_problem(const TiXmlElement& element)
{
    std::string problem;
    if (!counted_attribute(element, "inumpivots", keystone_surface::min_grid, keystone_surface::max_grid,
                           "pivots a side", problem) ||
        !counted_attribute(element, "iprecision", keystone_surface::min_grade, keystone_surface::max_grade,
                           "mesh cells a side", problem)) {
        return problem;
    }
    // This "Pivot" is the element's own position; those of the grid's pivots lie inside each
    // "Keystone2Pivot".
    if (!finite_attributes(element.FirstChildElement("Pivot"), position_names, "its position", problem)) {
        return problem;
    }
    int index = 0;
    for (const TiXmlElement* pivot = element.FirstChildElement("Keystone2Pivot"); pivot;
         pivot = pivot->NextSiblingElement("Keystone2Pivot")) {
        ++index;
        const std::string where = "pivot " + std::to_string(index);
        if (!finite_attributes(pivot, texture_names, (where + ":").c_str(), problem) ||
            !finite_attributes(pivot->FirstChildElement("Pivot"), position_names, (where + " position").c_str(),
                               problem) ||
            !finite_attributes(pivot->FirstChildElement("color"), color_names, (where + " colour").c_str(), problem)) {
            return problem;
        }
        // Each child of "Animateable" counts as a state whatever its tag, numbered from 1 for the
        // message.
        const TiXmlElement* states = pivot->FirstChildElement("Animateable");
        const TiXmlElement* state = states ? states->FirstChildElement() : nullptr;
        for (int n = 1; state; state = state->NextSiblingElement(), ++n) {
            const std::string state_where = where + " state " + std::to_string(n);
            if (!finite_attributes(state, state_names, state_where.c_str(), problem) ||
                !finite_attributes(state->FirstChildElement("color"), color_names, (state_where + " colour").c_str(),
                                   problem)) {
                return problem;
            }
        }
    }
    return problem;
}

// The mesh cells an element asks for: "iprecision" squared; the default grade when it names none
// or a number the element check refuses anyway.
long mesh_cells(const TiXmlElement& element)
{
    long grade = 10;
    if (!whole_number(element.Attribute("iprecision"), grade) || grade < keystone_surface::min_grade ||
        grade > keystone_surface::max_grade) {
        // whole_number may have stored a refused value, so the default is set again: "200" counts
        // as 10 x 10 = 100 cells, while "32" counts as 1024.
        grade = 10;
    }
    return grade * grade;
}

// Why the file as a whole is beyond the budget; empty when it is within.
std::string budget_problem(const TiXmlElement& root)
{
    long elements = 0;
    long cells = 0;
    for (const TiXmlElement* child = root.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string tag = child->Value();
        const TiXmlElement* element = nullptr;
        if (tag == "Keystone2Element") {
            element = child;
        } else if (tag.rfind("Keystone2Grabber", 0) == 0) {
            element = child->FirstChildElement("Keystone2Element");
        } else {
            continue;
        }
        ++elements;
        // A grabber without an inner element still costs the 10 x 10 cells of the default grade.
        cells += element ? mesh_cells(*element) : 100;
    }
    if (elements > keystone_file_max_elements) {
        return "it holds " + std::to_string(elements) + " elements and grabbers, more than the " +
               std::to_string(keystone_file_max_elements) + " of the budget of a keystone file";
    }
    // Exactly the limit still passes: 64 elements of 128 x 128 make 1048576 cells, while a 65th
    // makes 1064960 and is refused.
    if (cells > keystone_file_max_mesh_cells) {
        return "its elements ask for " + std::to_string(cells) + " mesh cells together, more than the " +
               std::to_string(keystone_file_max_mesh_cells) + " of the budget of a keystone file";
    }
    return std::string();
}

}  // namespace

bool keystone_finite_number(const char* text, double& value)
{
    value = 0.0;
    if (!text) {
        return false;
    }
    // from_chars ignores the locale, so a decimal point reads the same everywhere, but it accepts
    // neither leading blanks nor a "+"; both are skipped by hand.
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    if (*text == '+') {
        ++text;
    }
    const char* end = text + std::strlen(text);
    const std::from_chars_result read = std::from_chars(text, end, value);
    // Text after the number is allowed, so "1.5x" gives 1.5. A number beyond double's range, such
    // as "1e999", sets ec and is refused here.
    if (read.ec != std::errc() || read.ptr == text) {
        value = 0.0;
        return false;
    }
    // from_chars does read "nan" and "inf", so they are only refused here. The value then holds
    // what was read; callers must not use it after false.
    return std::isfinite(value);
}

std::string keystone_file_problem(const TiXmlElement& root)
{
    // The budget comes first, so an oversized file is refused before its pivots are walked.
    const std::string too_large = budget_problem(root);
    if (!too_large.empty()) {
        return too_large;
    }
    int index = 0;
    for (const TiXmlElement* element = root.FirstChildElement("Keystone2Element"); element;
         element = element->NextSiblingElement("Keystone2Element")) {
        ++index;
        const std::string problem = element_problem(*element);
        if (!problem.empty()) {
            const char* name = element->Attribute("element_name");
            return "element " + std::to_string(index) + " (\"" + (name ? name : "") + "\"): " + problem;
        }
    }
    // A grabber keeps its geometry in a "Keystone2Element" of its own.
    index = 0;
    for (const TiXmlElement* grabber = root.FirstChildElement(); grabber; grabber = grabber->NextSiblingElement()) {
        if (std::string(grabber->Value()).rfind("Keystone2Grabber", 0) != 0) {
            continue;
        }
        ++index;
        const TiXmlElement* element = grabber->FirstChildElement("Keystone2Element");
        // A grabber without an inner element has nothing to check. A problem therefore implies
        // that element is not null, which the lines below rely on.
        const std::string problem = element ? element_problem(*element) : std::string();
        if (!problem.empty()) {
            const char* name = element->Attribute("element_name");
            return "grabber " + std::to_string(index) + " (\"" + (name ? name : "") + "\"): " + problem;
        }
    }
    return std::string();
}

bool keystone_file_is_old(const TiXmlElement& root)
{
    const char* version = root.Attribute("Version");
    // "1784" is old and "1785" is not; a version without leading digits reads as 0 and so counts
    // as old.
    return version && std::atoi(version) < keystone_first_normalised_version;
}
