#pragma once
// The fragment shader of an effect pack, read the way the program reads it: line ends made
// uniform, comments blanked out, and the uniform declarations whose names follow the program's
// naming conventions turned into what the program supplies every frame.
//
// A marked name begins with "qel_" and contains "_qel"; its parts are separated by "_", and
// numbers use "x" for the decimal point (0x5 is 0.5):
//
//   sampler2D qel_tex_plus_<n>_qel, qel_tex_minus_<n>_qel   frame n after / before the current one
//   sampler2D qel_accum_buffer_<n>_qel                      accumulation buffer n (gl_FragData[1 + n])
//   sampler2D qel_tex_render_plus_<n>_qel, ..._minus_<n>_   the renderer's output, now or n frames ago
//   sampler2D qel_tex_<base>_<ext>_qel                      the pack's picture textures/<base>.<ext>
//   float qel_<word>_qel                                    a built-in value (fx_builtin_word)
//   float qel_vertslider_<label>_<min>_<max>_<default>_qel  a slider
//   vec4 qel_colorcontrol_<label>_<r>_<g>_<b>_<a>_qel       a colour control
//
// Everything else goes to the GLSL compiler untouched. Plain logic, no GL.

#include <string>
#include <vector>

enum class fx_uniform_kind {
    frame,         // plus and minus samplers: offset = +n or -n
    accumulation,  // offset = buffer number
    render,        // offset = +n or -n frames of the renderer's output
    texture,       // a picture of the pack: base, ext
    builtin,       // code (0 for an unknown word)
    slider,        // label; a, b, c = minimum, maximum, default position; d = 0
    color,         // label; a, b, c, d = default red, green, blue, alpha
};

struct fx_uniform {
    fx_uniform_kind kind = fx_uniform_kind::builtin;
    std::string uniform;
    int offset = 0;
    std::string base;
    std::string ext;
    int code = 0;
    std::string label;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
};

struct fx_shader {
    // The text handed to the compiler: uniform line ends, comments blanked, "\r\n\r\n" appended.
    std::string source;
    // The recognised declarations, in source order.
    std::vector<fx_uniform> uniforms;
    // Problems found on the way, as the operator is told them.
    std::vector<std::string> reports;
};

// Every line of the text followed by "\n"; a line ends at "\n" or "\r\n", the last may lack one.
std::string uniform_line_ends(const std::string& text);

// Each block and line comment replaced by one blank followed by the line feeds it held, so every
// remaining line keeps its number. A "/*" without "*/" leaves the rest of the text as it is.
std::string blank_glsl_comments(const std::string& text);

// Matches a piece of source ending in ";" against the declaration form "... uniform <type> <name>;":
// the name is the text between the last blank or tab and the ";", the type everything between
// "uniform" plus one blank or tab and that last blank. False when the piece has no such form.
bool match_uniform_declaration(const std::string& piece, std::string& type, std::string& name);

// The code of a built-in uniform word (1 millis ... 12 outputLuminance1x1, case-sensitive); 0 for
// any other word.
int fx_builtin_code(const std::string& word);
// The word of a code 1..12; empty for others.
const char* fx_builtin_word(int code);

// Picture names in a pack: one or more of A-Z, a-z, 0-9 and "_".
bool is_fx_texture_name(const std::string& text);

// Reads the shader text of the effect named effect_name.
fx_shader process_fx_shader(const std::string& text, const std::string& effect_name);
