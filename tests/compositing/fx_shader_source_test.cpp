// Reading effect-pack shaders: line ends, comment blanking that keeps line numbers, and the
// naming conventions of the uniforms the program fills.

#include "compositing/fx_shader_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// One declaration as a line of text, so a table can state what each source line becomes.
std::string describe(const fx_uniform& u)
{
    // Numbers go through default stream formatting, so a value of 0.5 reads "0.5" and 0.0 reads
    // "0", which is how the tables below write them.
    std::ostringstream out;
    switch (u.kind) {
    case fx_uniform_kind::frame:
        out << "frame " << u.offset;
        break;
    case fx_uniform_kind::accumulation:
        out << "accumulation " << u.offset;
        break;
    case fx_uniform_kind::render:
        out << "render " << u.offset;
        break;
    case fx_uniform_kind::texture:
        out << "texture " << u.base << "." << u.ext;
        break;
    case fx_uniform_kind::builtin:
        out << "builtin " << u.code;
        break;
    case fx_uniform_kind::slider:
        // A slider fills only three numbers. The fourth is printed as well, so the tables also
        // check that it stays 0.
        out << "slider " << u.label << " " << u.a << " " << u.b << " " << u.c << " " << u.d;
        break;
    case fx_uniform_kind::color:
        out << "color " << u.label << " " << u.a << " " << u.b << " " << u.c << " " << u.d;
        break;
    }
    return out.str();
}

// This counts line feeds, so a last line without one is not included.
size_t line_count(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(FxShaderSource, EachConventionBecomesItsDeclaration)
{
    struct convention {
        const char* line;
        const char* declared;  // empty: nothing declared
        const char* report;    // empty: nothing reported
    };
    // Example: qel_vertslider_Amount_0_10_0x5_qel splits at its six "_" into the marker, the type,
    // the label Amount, 0, 10, 0x5 and the marker; 0x5 is read as 0.5. The same replacement turns
    // the label Max into "Ma.". A bad number in a slider is reported but the slider is still
    // declared, 2q giving 2 and inf giving 0, whereas a bad frame number declares nothing. A wrong
    // count of "_" declares nothing and is not reported.
    const convention cases[] = {
        // Frame samplers: offsets after and before the current frame; 0 either way is the current one.
        {"uniform sampler2D qel_tex_plus_2_qel;", "frame 2", ""},
        {"uniform sampler2D qel_tex_minus_1_qel;", "frame -1", ""},
        {"uniform sampler2D qel_tex_plus_0_qel;", "frame 0", ""},
        {"uniform sampler2D qel_tex_minus_0_qel;", "frame 0", ""},
        {"uniform sampler2D qel_tex_plus_x_qel;", "", "ill formatted number (token,fx name) x,blur"},
        // Accumulation buffers and the renderer's output.
        {"uniform sampler2D qel_accum_buffer_1_qel;", "accumulation 1", ""},
        {"uniform sampler2D qel_tex_render_minus_2_qel;", "render -2", ""},
        {"uniform sampler2D qel_tex_render_plus_0_qel;", "render 0", ""},
        // Pictures of the pack: the last "_" before "_qel" starts the extension.
        {"uniform sampler2D qel_tex_logo_png_qel;", "texture logo.png", ""},
        {"uniform sampler2D qel_tex_my_logo_png_qel;", "texture my_logo.png", ""},
        {"uniform sampler2D qel_tex_logo_qel;", "", "bad texture name (token,fx name) logo,blur"},
        {"uniform sampler2D qel_tex__png_qel;", "", "bad texture name (token,fx name) _png,blur"},
        // Built-in values: exactly two "_", words compared with case.
        {"uniform float qel_millis_qel;", "builtin 1", ""},
        {"uniform float qel_outputLuminance1x1_qel;", "builtin 12", ""},
        {"uniform float qel_Millis_qel;", "builtin 0", "unknown uniform named Millis blur"},
        {"uniform float qel_frame_number_qel;", "", ""},
        // Sliders: exactly six "_", "x" for the point, also in the label.
        {"uniform float qel_vertslider_Amount_0_10_0x5_qel;", "slider Amount 0 10 0.5 0", ""},
        {"uniform float qel_vertslider_Max_0_1_1_qel;", "slider Ma. 0 1 1 0", ""},
        {"uniform float qel_vertslider_Gain_0_2q_1_qel;", "slider Gain 0 2 1 0",
         "ill formatted number (token,fx name) 2q,blur"},
        {"uniform float qel_vertslider_Gain_0_inf_1_qel;", "slider Gain 0 0 1 0",
         "ill formatted number (token,fx name) inf,blur"},
        {"uniform float qel_horzslider_Gain_0_1_1_qel;", "", "unknown effect widget type (token,fx name) horzslider,blur"},
        // Colour controls: vec4 with exactly seven "_".
        {"uniform vec4 qel_colorcontrol_Tint_1_0x5_0_0x25_qel;", "color Tint 1 0.5 0 0.25", ""},
        {"uniform vec4 qel_colourcontrol_Tint_1_1_1_1_qel;", "",
         "unknown effect widget type (token,fx name) colourcontrol,blur"},
        {"uniform vec3 qel_colorcontrol_Tint_1_1_1_1_qel;", "", ""},
        {"uniform vec4 qel_colorcontrol_Tint_1_1_1_qel;", "", ""},
        // Marked names only, declared in the one form the reader knows.
        {"uniform float amount;", "", ""},
        {"uniform float qel_millis;", "", ""},
        {"uniform  float qel_millis_qel;", "", ""},
        {"uniform float qel_millis_qel ;", "", ""},
        {"uniform\tfloat\tqel_millis_qel;", "builtin 1", ""},
        {"// uniform float qel_millis_qel;", "", ""},
        {"/* uniform float qel_millis_qel; */", "", ""},
        {"float x; uniform float qel_maxU_qel;", "builtin 2", ""},
    };
    for (const convention& c : cases) {
        // The second argument is the effect name, which comes back at the end of the expected
        // reports.
        const fx_shader shader = process_fx_shader(std::string(c.line) + "\nvoid main() {}\n", "blur");
        std::vector<std::string> declared;
        for (const fx_uniform& u : shader.uniforms) {
            declared.push_back(describe(u));
        }
        // An empty table string has to become an empty list, not a list holding one empty string.
        // Comparing whole lists also catches a declaration too many.
        EXPECT_EQ(declared, *c.declared ? std::vector<std::string>{c.declared} : std::vector<std::string>{}) << c.line;
        EXPECT_EQ(shader.reports, *c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{}) << c.line;
        if (!shader.uniforms.empty()) {
            const std::string line(c.line);
            // The uniform keeps its full name with both markers. In "uniform float
            // qel_millis_qel;" the last blank is at 13 and the length is 29, so 14 characters from
            // position 14 are the name without its semicolon. Each declaring line in the table
            // must therefore end with the name and ";". The tab is searched for because one line
            // uses tabs between its words.
            const size_t blank = line.find_last_of(" \t");
            EXPECT_EQ(shader.uniforms[0].uniform, line.substr(blank + 1, line.size() - blank - 2));
        }
    }
}

TEST(FxShaderSource, TwelveBuiltInWordsInTheirCodeOrder)
{
    // The position in this list is the contract: the word at index i has code i + 1, so inserting
    // or reordering words changes the codes.
    const char* words[] = {"millis",        "maxU",          "maxV",        "reciprocalU",
                           "reciprocalV",   "framenumber",   "footagesizeX", "footagesizeY",
                           "footageframelength", "viewportsizeX", "viewportsizeY", "outputLuminance1x1"};
    for (int code = 1; code <= 12; ++code) {
        // The source has no line feed at its end, so a declaration on an unfinished last line must
        // be found as well.
        const fx_shader shader =
            process_fx_shader(std::string("uniform float qel_") + words[code - 1] + "_qel;", "fx");
        // Stops the test before the first element of an empty list is read.
        ASSERT_EQ(shader.uniforms.size(), 1u) << words[code - 1];
        EXPECT_EQ(shader.uniforms[0].code, code) << words[code - 1];
    }
    // 0 is the answer for an unknown word, which is why the codes start at 1. Words are compared
    // with case.
    EXPECT_EQ(fx_builtin_code("MaxU"), 0);
}

TEST(FxShaderSource, DeclarationsKeepSourceOrder)
{
    // The kinds are mixed on purpose, with two frame samplers at the two ends. A reader that
    // collected one kind after another would put "frame -1" right behind "frame 0" and fail.
    const fx_shader shader = process_fx_shader("uniform sampler2D qel_tex_plus_0_qel;\n"
                                               "uniform sampler2D qel_accum_buffer_0_qel;\n"
                                               "uniform float qel_vertslider_A_0_1_0_qel;\n"
                                               "uniform vec4 qel_colorcontrol_C_1_1_1_1_qel;\n"
                                               "uniform float qel_millis_qel;\n"
                                               "uniform sampler2D qel_tex_minus_1_qel;\n",
                                               "fx");
    std::vector<std::string> declared;
    for (const fx_uniform& u : shader.uniforms) {
        declared.push_back(describe(u));
    }
    EXPECT_EQ(declared, (std::vector<std::string>{"frame 0", "accumulation 0", "slider A 0 1 0 0", "color C 1 1 1 1",
                                                  "builtin 1", "frame -1"}));
}

TEST(FxShaderSource, CommentsBecomeBlanksAndKeepTheirLineFeeds)
{
    struct blanking {
        const char* text;
        const char* blanked;
    };
    const blanking cases[] = {
        {"a/**/b", "a b"},
        {"x /* one\ntwo\nthree */ y", "x  \n\n y"},
        {"a // note\nb", "a  \nb"},
        {"a // note", "a  "},
        // A line comment ends at its line: a "/*" inside it opens nothing.
        {"// see /* here\nint x; /* real */ int y;", " \nint x;   int y;"},
        {"/* a // b */c", " c"},
        // An unterminated block comment leaves the rest to the compiler.
        {"int a; /* open\nint b;", "int a; /* open\nint b;"},
        {"a / b * c", "a / b * c"},
    };
    for (const blanking& c : cases) {
        EXPECT_EQ(blank_glsl_comments(c.text), c.blanked) << c.text;
    }
}

TEST(FxShaderSource, LinesEndInLineFeedsAndKeepTheirNumbers)
{
    // Only the pair "\r\n" is turned into a line feed; a lone "\r" stays. A last line without an
    // end gets one, but empty text stays empty and does not become a blank line.
    EXPECT_EQ(uniform_line_ends("a\r\nb\nc"), "a\nb\nc\n");
    EXPECT_EQ(uniform_line_ends("a\rb\r\n\r\n"), "a\rb\n\n");
    EXPECT_EQ(uniform_line_ends(""), "");

    // Eight lines: the header takes 1 to 3, the sampler is on 4, the broken statement on 7, and
    // the closing brace on 8 has no line end. Both the comment spanning lines and the "\r\n" ends
    // could shift the count.
    const std::string text = "/* header\r\n   spans\r\n   lines */\r\n"
                             "uniform sampler2D qel_tex_plus_0_qel; // the frame\r\n"
                             "void main()\r\n{\r\n\tbroken here\r\n}";
    const fx_shader shader = process_fx_shader(text, "fx");
    // Without four characters the subtraction below would wrap around and substr would throw.
    ASSERT_GE(shader.source.size(), 4u);
    EXPECT_EQ(shader.source.substr(shader.source.size() - 4), "\r\n\r\n");
    // The two extra line ends stand after the shader text, so they move none of its lines; they
    // are cut off to count only the text's own.
    const std::string body = shader.source.substr(0, shader.source.size() - 4);
    // Eight line feeds for eight lines, because the last line was given the end it lacked.
    EXPECT_EQ(line_count(body), 8u);
    // Line 7 of the text is line 7 of what the compiler sees.
    std::istringstream lines(body);
    std::string line;
    for (int n = 1; n <= 7; ++n) {
        std::getline(lines, line);
    }
    // The tab survives and no "\r" is left; getline splits only at "\n" and would have kept a "\r"
    // at the end of the line.
    EXPECT_EQ(line, "\tbroken here");
    // The comment behind the sampler on its line does not keep it from being declared.
    EXPECT_EQ(shader.uniforms.size(), 1u);
}

TEST(FxShaderSource, TextureNamesAreLettersDigitsAndUnderscores)
{
    // A lone underscore is enough, and upper case is allowed.
    for (const char* good : {"noise", "Logo_2", "_", "PNG"}) {
        EXPECT_TRUE(is_fx_texture_name(good)) << good;
    }
    // Refusing "." and "/" means a name that passes cannot point to another folder. The last entry
    // is an accented letter in UTF-8, two bytes outside ASCII, so not every letter counts.
    for (const char* bad : {"", "..", "a b", "a/b", "a.b", "a-b", "\xc3\xa9"}) {
        EXPECT_FALSE(is_fx_texture_name(bad)) << bad;
    }
}
