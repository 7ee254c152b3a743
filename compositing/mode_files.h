#pragma once
// The two installed mode files beside the program and the mixing program built from them.
//
// "layer-wipe-track/layermodes.txt" holds the blend modes of layers, one per line: a GLSL statement
// ending in ';', two separator characters, the mode's name. In the statement BUFCOL stands for the
// colour mixed so far, LAYCOL for the layer's colour and OPACITY for its opacity; the statement
// assigns the new colour to c.
//
// "layer-wipe-track/wipemodes.txt" holds the wipe modes with which tracks are combined: a line
// "//--" followed by a name opens a mode, the GLSL lines after it define the mode's coord_<name>
// and color_<name> functions.
//
// In both files the first line is a heading and never read; lines beginning "//" (other than a
// wipe mode's opening line) are comments; empty lines are skipped. Mode names are trimmed. A layer
// mode's name is free text ("Luma key"); wipe-mode names must be identifiers (a letter or "_", then
// letters, digits or "_"), since they become parts of function names. Lines longer than
// mode_line_limit characters, wipe-mode names that are no identifiers and modes beyond
// mode_count_limit are refused and reported.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

constexpr size_t mode_line_limit = 1023;
constexpr size_t mode_count_limit = 256;

struct qel_mode_lists {
    // One GLSL template per layer mode, and the modes' names in the same order.
    std::vector<std::string> layer_mode_templates;
    std::vector<std::string> layer_mode_names;
    // Wipe-mode names in file order, and every GLSL line of the file followed by "\n".
    std::vector<std::string> wipemode_names;
    std::string wipemode_source;
};

// Reads the text of a wipe-mode or layer-mode file into the lists. Every refused line adds one
// text to `problems` ("line 7: ...").
void parse_wipe_modes(const std::string& text, qel_mode_lists& lists, std::vector<std::string>& problems);
void parse_layer_modes(const std::string& text, qel_mode_lists& lists, std::vector<std::string>& problems);

// Reads a mode file of the program folder ("layer-wipe-track/" + name) into text; false when it
// cannot be read.
bool read_mode_file(const std::string& path, std::string& text);

bool is_mode_identifier(const std::string& name);

// The blend template used where the layer-mode list is empty: the layer over what lies below,
// by its alpha and opacity.
extern const char* const builtin_normal_template;

// A layer template with its placeholders replaced for slot i: BUFCOL by "c", LAYCOL by
// "texture2D(L<i>,gl_TexCoord[<i>].xy)", OPACITY by "opacityL<i>".
std::string substitute_layer_template(const std::string& layer_template, int slot);

// The fragment shader of a track: one (slot, template) pair per occupied slot, ascending.
std::string mixing_fragment_source(const std::vector<std::pair<int, std::string>>& slot_templates);
// The vertex shader shared by all tracks: every texture-coordinate set through its unit's
// texture matrix.
std::string mixing_vertex_source();
