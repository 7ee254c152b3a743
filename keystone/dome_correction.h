#pragma once
// The dome projection correction pass: every output pixel takes the keystone picture at the place
// its warp map names, multiplied by the blend map and with the black-level map screened over it.
// The maps are read from the program's folder "domeprojection" on the pass's first run and kept
// until the program ends, so maps written later take effect at the next start. A map that is
// missing does not act (no warp, full blend, no black lift); a map of another size than the
// output is stretched over it. GUI thread only, with the program's GL context current.

#include <GL/glew.h>

#include <string>

// The picture of that name in the folder "domeprojection" as a new rectangle texture (RGBA,
// nearest sampling), its size in width and height; 0 when the file is missing, of a format
// FreeImage does not know, or without pixels.
GLuint load_dome_map_texture(const std::string& name, int& width, int& height);

// Draws the corrected picture of content (a rectangle texture of the render size holding the
// output) over the unit square, which the caller's projection maps onto the target.
void apply_dome_correction(GLuint content);

// Runs the correction on content (a rectangle texture of the render size w x h holding the
// output) into the dome texture, a rectangle texture of the render size, and returns that. The
// framebuffer is left bound with the dome texture attached.
GLuint dome_correct_output(GLuint framebuffer, GLuint content, int w, int h);
