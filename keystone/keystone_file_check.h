#pragma once
// What a keystone file ("*.qelkeystone2") must hold before any of it replaces the current layout,
// checked on the parsed document without GL or widgets. A warp that is wrong on stage is worse
// than the old one, so a file with one bad element is refused whole:
//  - "inumpivots" (pivots a side) from 2 to 8, as the surface evaluates at most 8 x 8 points;
//  - "iprecision" (mesh cells a side) from 1 to 128, as it sizes the mesh drawn every frame;
//  - every position, texture coordinate, colour and animation state of the element and its
//    pivots a finite number (a text that is no number, "nan", "inf" or out of range is refused).
// Attributes that are absent are not checked: the element keeps its own value for them.
// The file as a whole stays within a budget, as every element is built and drawn every frame:
//  - at most keystone_file_max_elements elements and grabbers;
//  - at most keystone_file_max_mesh_cells mesh cells in all ("iprecision" squared for each, an
//    element without one counted at the 10 a new element has).

#include <string>

class TiXmlElement;

constexpr int keystone_file_version = 1918;
// Far more than the projectors, soft edges and grabbers of any show.
constexpr long keystone_file_max_elements = 512;
// Sixty-four elements at the finest mesh (128 x 128 cells each), some 45 MB of meshes.
constexpr long keystone_file_max_mesh_cells = 64L * 128 * 128;

// Files older than this stored texture coordinates scaled by the render target's extents.
constexpr int keystone_first_normalised_version = 1785;

// Empty when every "Keystone2Element" child of the root, and the one inside each grabber, can be
// loaded; else the reason, naming the element by its place among them (from 1) and its name, e.g.
// `element 2 ("Left"): "inumpivots" is 9; 2 to 8 pivots a side are allowed` (grabbers: "grabber 1"),
// or the budget the file as a whole exceeds.
std::string keystone_file_problem(const TiXmlElement& root);

// The root's "Version" read as a decimal integer from its leading digits (0 when there are none);
// a root without one counts as current.
bool keystone_file_is_old(const TiXmlElement& root);

// The number a text begins with (blanks and a "+" skipped), in the "C" locale; false when the
// text does not begin with a number or the number is not finite.
bool keystone_finite_number(const char* text, double& value);
