/*
 * Assembles the GLSL of the combining program by joining strings. The names that
 * wipe_name_for_index picks are spliced into function names by combining_fragment_source, so they
 * must match functions defined in the wipe-mode text. The vertex text passes one coordinate per
 * track, but the fragment text reads each track with the coordinate of unit 0.
 */
#include "compositing/track_combining.h"

std::string combining_vertex_source(int tracks)
{
    std::string text = "void main(void)\n{\ngl_Position= gl_ModelViewProjectionMatrix * gl_Vertex;\ngl_FrontColor = gl_Color;\n";
    for (int i = 0; i < tracks; ++i) {
        const std::string n = std::to_string(i);
        text += "gl_TexCoord[" + n + "] = gl_MultiTexCoord" + n + ";\n";
    }
    text += "} //vertexshader end\n";
    return text;
}

std::string combining_fragment_source(const std::string& wipemode_source, const std::vector<std::string>& wipe_names)
{
    // The wipe-mode text goes first because GLSL needs a function declared before main calls it.
    std::string text = wipemode_source;
    const size_t tracks = wipe_names.size();
    for (size_t i = 0; i < tracks; ++i) {
        const std::string n = std::to_string(i);
        text += "uniform sampler2D TSAMP" + n + ";\n";
        text += "uniform float TSTAT" + n + ";\n";
    }
    text += "void main(void)\n{\n";
    for (size_t i = 0; i < tracks; ++i) {
        const std::string n = std::to_string(i);
        const std::string& w = wipe_names[i];
        text += "\tvec4 c" + n + " = texture2D(TSAMP" + n + ",coord_" + w + "(TSTAT" + n + ",gl_TexCoord[0].xy));\n";
        text += "\tc" + n + " *= color_" + w + "(TSTAT" + n + ", gl_TexCoord[0].xy,c" + n + ");\n";
    }
    // c0 stands outside the loop so that plus signs fall only between terms: three tracks give "c0
    // + c1 + c2".
    text += "\tvec4 outcol = gl_Color * (c0";
    for (size_t i = 1; i < tracks; ++i) {
        text += " + c" + std::to_string(i);
    }
    text += ");\ngl_FragColor = outcol;\n}\n";
    return text;
}

std::string wipe_name_for_index(const std::vector<std::string>& names, int index)
{
    if (names.empty()) {
        return std::string();
    }
    if (index < 0 || static_cast<size_t>(index) >= names.size()) {
        return names.front();
    }
    return names[static_cast<size_t>(index)];
}
