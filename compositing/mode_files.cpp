/*
 * Turns the text of the two mode files into lists of names and GLSL, and assembles shader source
 * from them. Both parsers share one line walker, which skips the heading, and report a refused
 * line without stopping. A layer template stays unchanged in the list until mixing_fragment_source
 * fills in its placeholders for a slot. The fragment and vertex sources belong together: the
 * texture coordinates one reads are those the other writes.
 */
#include "compositing/mode_files.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Calls line(number, text) for every line after the first, without its line end; number counts
// from 1 for the first line of the file.
template <class F>
void for_each_mode_line(const std::string& text, F&& line)
{
    std::istringstream in(text);
    std::string current;
    int number = 0;
    while (std::getline(in, current)) {
        ++number;
        // Files are read in binary mode, so the "\r" of a "\r\n" line end is still there and would
        // otherwise end up in names and GLSL.
        if (!current.empty() && current.back() == '\r') {
            current.pop_back();
        }
        // The heading is counted before it is skipped, so reported numbers agree with those of the
        // file.
        if (number == 1) {
            continue;
        }
        line(number, current);
    }
}

std::string line_problem(int number, const std::string& what)
{
    return "line " + std::to_string(number) + ": " + what;
}

bool line_too_long(int number, const std::string& line, std::vector<std::string>& problems)
{
    if (line.size() <= mode_line_limit) {
        return false;
    }
    problems.push_back(line_problem(number, "longer than " + std::to_string(mode_line_limit) + " characters"));
    return true;
}

bool too_many_modes(int number, size_t count, std::vector<std::string>& problems)
{
    // The count is taken before the new mode is added: with 256 stored, the 257th is refused.
    if (count >= mode_count_limit) {
        problems.push_back(line_problem(number, "more than " + std::to_string(mode_count_limit) + " modes"));
        return true;
    }
    return false;
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Searching goes on behind the inserted text, so a replacement that contains the searched
        // word cannot loop forever. The searched word must not be empty.
        at += to.size();
    }
}

}  // namespace

const char* const builtin_normal_template = "c = vec4(mix(BUFCOL.rgb,LAYCOL.rgb,LAYCOL.a*OPACITY),1.0);";

bool is_mode_identifier(const std::string& name)
{
    // The casts matter because the ctype functions are undefined for negative char values, which
    // bytes above 127 can be.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    for (char ch : name) {
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) {
            return false;
        }
    }
    return true;
}

void parse_wipe_modes(const std::string& text, qel_mode_lists& lists, std::vector<std::string>& problems)
{
    // Code lines of a refused mode are dropped with it: they would define functions no name calls.
    bool in_refused_mode = false;
    for_each_mode_line(text, [&](int number, const std::string& line) {
        if (line_too_long(number, line, problems)) {
            return;
        }
        // This test has to come before the general comment test below, since an opening line also
        // begins with "//".
        if (line.compare(0, 4, "//--") == 0) {
            const std::string name = trimmed(line.substr(4));
            // Wipe-mode names become parts of function names.
            in_refused_mode = !is_mode_identifier(name);
            if (in_refused_mode) {
                problems.push_back(line_problem(number, "mode name \"" + name + "\" is no identifier"));
            } else {
                // A mode over the limit is treated like one with a bad name: its code lines are
                // dropped until the next opening line.
                in_refused_mode = too_many_modes(number, lists.wipemode_names.size(), problems);
            }
            if (!in_refused_mode) {
                lists.wipemode_names.push_back(name);
            }
            return;
        }
        if (line.empty() || line.compare(0, 2, "//") == 0 || in_refused_mode) {
            return;
        }
        lists.wipemode_source += line;
        lists.wipemode_source += "\n";
    });
}

void parse_layer_modes(const std::string& text, qel_mode_lists& lists, std::vector<std::string>& problems)
{
    for_each_mode_line(text, [&](int number, const std::string& line) {
        if (line_too_long(number, line, problems) || line.empty() || line.compare(0, 2, "//") == 0) {
            return;
        }
        // The first ";" ends the template, so a mode can hold only one statement. In "c = LAYCOL;,
        // Luma key" p is 10: the template is the first 11 characters, two separators follow, and
        // the name starts at 13.
        const size_t p = line.find(';');
        std::string layer_template;
        std::string name;
        if (p == std::string::npos) {
            // Without a ";" the template stays empty and the first two characters are dropped as
            // separators. Such a mode adds a blank line to the shader and leaves c as it was.
            name = line.size() > 2 ? line.substr(2) : std::string();
        } else {
            layer_template = line.substr(0, p + 1);
            name = p + 3 < line.size() ? line.substr(p + 3) : std::string();
        }
        // A layer mode's name is only shown: any text.
        name = trimmed(name);
        if (too_many_modes(number, lists.layer_mode_names.size(), problems)) {
            return;
        }
        // Template and name are added together, after every check, because the two lists are
        // matched by index.
        lists.layer_mode_templates.push_back(layer_template);
        lists.layer_mode_names.push_back(name);
    });
}

bool read_mode_file(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // An unreadable file leaves text unchanged; an empty one counts as read and gives an empty
        // text.
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

std::string substitute_layer_template(const std::string& layer_template, int slot)
{
    const std::string i = std::to_string(slot);
    std::string result = layer_template;
    // Plain text replacement, also inside longer words. No inserted text contains a later
    // placeholder, so the order does no harm; for slot 2, LAYCOL.a becomes
    // texture2D(L2,gl_TexCoord[2].xy).a.
    replace_all(result, "BUFCOL", "c");
    replace_all(result, "LAYCOL", "texture2D(L" + i + ",gl_TexCoord[" + i + "].xy)");
    replace_all(result, "OPACITY", "opacityL" + i);
    return result;
}

std::string mixing_fragment_source(const std::vector<std::pair<int, std::string>>& slot_templates)
{
    std::string source = "\n";
    // Each slot may occur once, or its uniforms would be declared twice. Slots must lie in 0 to 7,
    // the coordinate sets the vertex shader writes.
    for (const auto& [slot, layer_template] : slot_templates) {
        const std::string i = std::to_string(slot);
        source += "uniform sampler2D L" + i + ";\n" + "uniform float opacityL" + i + ";\n";
    }
    source += "void main()\n";
    source += "{\n";
    // Mixing starts from opaque black, which is also the result when no slot is occupied.
    source += "\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n";
    // Each statement reads the c left by the one before, so the order of the pairs decides which
    // layer lies on top.
    for (const auto& [slot, layer_template] : slot_templates) {
        source += "\t" + substitute_layer_template(layer_template, slot) + "\n";
    }
    source += "\tgl_FragColor = c;\n";
    source += "}\n";
    source += "\n";
    return source;
}

std::string mixing_vertex_source()
{
    std::string source = "void main(void){\n";
    source += "gl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\n";
    source += "gl_FrontColor = gl_Color;\n";
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        source += "gl_TexCoord[" + n + "] = gl_TextureMatrix[" + n + "] * gl_MultiTexCoord" + n + ";\n";
    }
    source += "} //vertexshader end\n";
    return source;
}
