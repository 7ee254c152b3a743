#pragma once
// The texts of the renderer's track-combining program. Every track contributes its mixed picture,
// read and weighted by the GLSL functions of its wipe mode (coord_<name> and color_<name> of the
// wipe-mode file, called with the track's level "TSTAT<i>" and the output coordinate); the
// contributions are summed and multiplied by the vertex colour, which carries the renderer's
// opacity. Pure text, no GL.

#include <string>
#include <vector>

// "void main(void)" passing the position, the colour and the coordinates of units 0 .. tracks-1.
std::string combining_vertex_source(int tracks);

// The wipe-mode file's text, one "TSAMP<i>" sampler and one "TSTAT<i>" level per track, and a
// main that sums the tracks; wipe_names[i] names the wipe mode of track i. With no track at all
// the sum refers to an undeclared c0 and the program does not link.
std::string combining_fragment_source(const std::string& wipemode_source, const std::vector<std::string>& wipe_names);

// The wipe mode of a track whose Mode choice selects the index: its name, or the first name when
// the index lies outside the list (none at all: empty, and the program will not link).
std::string wipe_name_for_index(const std::vector<std::string>& names, int index);
