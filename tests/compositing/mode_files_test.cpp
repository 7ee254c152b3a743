// The mode files: their format, the names and lines refused, the installed files, the mixing
// program's sources and the reading of GLSL error logs.
#include "compositing/mode_files.h"
#include "compositing/shader_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string heading = "// heading, never read\n";

TEST(mode_files, layer_mode_lines_give_a_statement_and_a_name)
{
    // An empty expected_name marks a line that must add no mode; its template is then left
    // uncompared.
    struct row {
        std::string line;
        std::string expected_template;
        std::string expected_name;
    };
    // The statement runs up to and including the ';', the next two characters are dropped whatever
    // they are, and blanks or a '\r' at the end of the name go. In "c = BUFCOL;  Keep  " two
    // spaces stand where "//" would, which leaves "Keep".
    const std::vector<row> rows = {
        {"c = mix(BUFCOL,LAYCOL,OPACITY);//Blend", "c = mix(BUFCOL,LAYCOL,OPACITY);", "Blend"},
        {"c = BUFCOL;  Keep  ", "c = BUFCOL;", "Keep"},
        {"c = BUFCOL;//Two_Words9\r", "c = BUFCOL;", "Two_Words9"},
        // No ';': no statement, the name after two characters.
        {"//x", "", ""},
        {"..Plain", "", "Plain"},
    };
    for (const row& r : rows) {
        qel_mode_lists lists;
        std::vector<std::string> problems;
        parse_layer_modes(heading + r.line + "\n", lists, problems);
        if (r.expected_name.empty()) {
            EXPECT_TRUE(lists.layer_mode_names.empty()) << r.line;
            continue;
        }
        ASSERT_EQ(lists.layer_mode_names.size(), 1u) << r.line;
        EXPECT_EQ(lists.layer_mode_templates[0], r.expected_template) << r.line;
        EXPECT_EQ(lists.layer_mode_names[0], r.expected_name) << r.line;
        EXPECT_TRUE(problems.empty()) << r.line;
    }
}

TEST(mode_files, layer_mode_names_are_free_text_and_overlong_lines_are_refused)
{
    qel_mode_lists lists;
    std::vector<std::string> problems;
    const std::string text = heading + "c = BUFCOL;//Good\n" + "c = BUFCOL;//Luma key\n" + "c = BUFCOL;//9 lives (soft)\n" +
                             "c = BUFCOL;//\n" + "c = BUFCOL;//" + std::string(mode_line_limit, 'x') + "\n";
    parse_layer_modes(text, lists, problems);
    // The line that ends right after "//" counts as a mode with an empty name, while the overlong
    // one adds nothing.
    EXPECT_EQ(lists.layer_mode_names, (std::vector<std::string>{"Good", "Luma key", "9 lives (soft)", ""}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("line 6: ", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find("longer than"), std::string::npos) << problems[0];

    // A line of exactly the limit is read.
    qel_mode_lists limit;
    // "c = BUFCOL;//" takes 13 characters and the name fills the rest. No newline follows, so the
    // last line must be read without one.
    const std::string line = "c = BUFCOL;//" + std::string(mode_line_limit - 13, 'y');
    ASSERT_EQ(line.size(), mode_line_limit);
    parse_layer_modes(heading + line, limit, problems);
    EXPECT_EQ(limit.layer_mode_names.size(), 1u);

    // No more than mode_count_limit modes.
    qel_mode_lists many;
    std::string lines = heading;
    // The <= writes one mode more than the limit, and that one line must give a problem and no
    // mode.
    for (size_t i = 0; i <= mode_count_limit; ++i) {
        lines += "c = BUFCOL;//m" + std::to_string(i) + "\n";
    }
    // The list still holds the overlong line's problem, which would spoil the count of one below.
    problems.clear();
    parse_layer_modes(lines, many, problems);
    EXPECT_EQ(many.layer_mode_names.size(), mode_count_limit);
    EXPECT_EQ(problems.size(), 1u);
}

TEST(mode_files, wipe_modes_name_sections_of_glsl)
{
    qel_mode_lists lists;
    std::vector<std::string> problems;
    // The first line is skipped even when it opens a mode.
    parse_wipe_modes("//--Skipped\nfloat shared;\n//-- Soft\n// a note\nvec2 coord_Soft;\n\n//--bad-name\n"
                     "float dropped;\n//--Hard\nfloat color_Hard;\n",
                     lists, problems);
    EXPECT_EQ(lists.wipemode_names, (std::vector<std::string>{"Soft", "Hard"}));
    // Code before the first accepted section is kept, comment and blank lines go, and a section
    // with a refused name loses its body too: "float dropped;" is absent.
    EXPECT_EQ(lists.wipemode_source, "float shared;\nvec2 coord_Soft;\nfloat color_Hard;\n");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("line 7: ", 0), 0u) << problems[0];
}

TEST(mode_files, the_installed_files_hold_the_modes_users_expect)
{
    qel_mode_lists lists;
    std::vector<std::string> problems;
    std::string text;
    ASSERT_TRUE(read_mode_file(ORVELLA_TEST_BUILD_DIR "/layer-wipe-track/layermodes.txt", text));
    parse_layer_modes(text, lists, problems);
    ASSERT_TRUE(read_mode_file(ORVELLA_TEST_BUILD_DIR "/layer-wipe-track/wipemodes.txt", text));
    parse_wipe_modes(text, lists, problems);
    EXPECT_TRUE(problems.empty());
    for (const char* name : {"Normal", "Add", "Subtract", "Multiply", "Screen", "Overlay", "Darken", "Lighten",
                             "Difference", "LumaKey", "Alpha"}) {
        EXPECT_NE(std::find(lists.layer_mode_names.begin(), lists.layer_mode_names.end(), name),
                  lists.layer_mode_names.end())
            << name;
    }
    for (const std::string& name : {"Cut", "Crossfade", "Additive", "LeftToRight", "TopToBottom", "Circle"}) {
        EXPECT_NE(std::find(lists.wipemode_names.begin(), lists.wipemode_names.end(), name), lists.wipemode_names.end())
            << name;
        // The opening bracket keeps a longer name that merely begins with this one from matching.
        EXPECT_NE(lists.wipemode_source.find("coord_" + name + "("), std::string::npos) << name;
        EXPECT_NE(lists.wipemode_source.find("color_" + name + "("), std::string::npos) << name;
    }
    EXPECT_FALSE(read_mode_file(ORVELLA_TEST_BUILD_DIR "/layer-wipe-track/missing.txt", text));
}

TEST(mode_files, the_mixing_program_declares_and_blends_the_occupied_slots_in_order)
{
    const std::string blend = "c = mix(BUFCOL,LAYCOL,OPACITY);";
    EXPECT_EQ(substitute_layer_template(blend, 3), "c = mix(c,texture2D(L3,gl_TexCoord[3].xy),opacityL3);");
    // Slot 1 is empty, so nothing is declared for it and slot 2 keeps its own number. opacityL2 is
    // declared although its statement does not use OPACITY.
    EXPECT_EQ(mixing_fragment_source({{0, blend}, {2, "c = BUFCOL*LAYCOL;"}}),
              "\nuniform sampler2D L0;\nuniform float opacityL0;\nuniform sampler2D L2;\nuniform float opacityL2;\n"
              "void main()\n{\n\tvec4 c = vec4(0.0,0.0,0.0,1.0);\n"
              "\tc = mix(c,texture2D(L0,gl_TexCoord[0].xy),opacityL0);\n"
              "\tc = c*texture2D(L2,gl_TexCoord[2].xy);\n"
              "\tgl_FragColor = c;\n}\n\n");
    const std::string vertex = mixing_vertex_source();
    EXPECT_NE(vertex.find("gl_TexCoord[7] = gl_TextureMatrix[7] * gl_MultiTexCoord7;\n"), std::string::npos);
    EXPECT_EQ(vertex.substr(vertex.size() - 21), "} //vertexshader end\n");
}

TEST(shader_check, both_log_forms_name_their_lines)
{
    // In "0:12:" the second number is the line. Lines come back in log order, not sorted, and the
    // warning's 4 is left out.
    EXPECT_EQ(glsl_error_lines("ERROR: 0:12: 'x' : undeclared\nERROR: 0:3: syntax\nWARNING: 0:4: fine"),
              (std::vector<int>{12, 3}));
    EXPECT_EQ(glsl_error_lines("0:4(13): error: syntax error, unexpected '*'\n0:9(1): warning: unused"),
              (std::vector<int>{4}));
    EXPECT_TRUE(glsl_error_lines("error without a place\nERROR: nothing").empty());

    const std::string message = shader_error_message("0:5(2): error: bad", "qel_track::compile", "a\nb\n\nd\nfifth\nsix");
    EXPECT_EQ(message, "Shader Load Error:\n\n0:5(2): error: bad\n\nin shader qel_track::compile.fxpack\n\n"
                       "---------------------\n\n(5)\t\tfifth\n");
}

}  // namespace
