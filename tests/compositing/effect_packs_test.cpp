// The effect packs the build puts beside the program: each reads without a report, compiles and
// links under llvmpipe, uses every uniform it declares (a declared uniform the compiler drops is
// logged every frame), and together they use every naming convention.

#include "compositing/fx_archive.h"
#include "compositing/fx_shader_source.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

// Read from the environment at run time; without the variable the folder is "./effects" under the
// working directory. If the folder does not exist, directory_iterator throws and the test fails.
std::string effects_folder()
{
    const char* build = std::getenv("ORVELLA_BUILD_DIR");
    return std::string(build ? build : ".") + "/effects";
}

std::string program_log(GLuint program, GLuint shader)
{
    char text[4096] = {0};
    glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
    // The shader log is copied out before the second call writes over the same buffer. A log
    // longer than the buffer is cut.
    std::string log = text;
    glGetProgramInfoLog(program, sizeof(text) - 1, nullptr, text);
    return log + text;
}

class EffectPacksTest : public gl_test {};

}  // namespace

TEST_F(EffectPacksTest, EveryPackCompilesAndUsesWhatItDeclares)
{
    const std::set<std::string> expected = {"0-No-Effect", "sys_SlowMotion", "sys_yuv420bgra", "sys_yuv420bgra_slomo",
                                            "sys_jitter",  "blur",           "colorbalance",   "echo",
                                            "edge",        "feedback",       "grain",          "mirror",
                                            "trails"};
    std::set<std::string> found;
    std::set<fx_uniform_kind> kinds;
    std::set<int> builtin_codes;
    temp_folder pictures("effect_packs");
    for (const fs::directory_entry& file : fs::directory_iterator(effects_folder())) {
        if (file.path().extension() != ".fxpack") {
            continue;
        }
        const std::string name = file.path().stem().string();
        found.insert(name);
        const fx_pack_contents pack = read_fx_pack(file.path().string(), name, pictures.path() + "/");
        // Ends the whole test, not just this pack's turn, since the steps below need the shader
        // text.
        ASSERT_TRUE(pack.has_shader) << name;
        // front() is undefined on an empty list, but gtest evaluates the streamed message only
        // when the check fails, and then there is at least one report.
        EXPECT_TRUE(pack.reports.empty()) << name << ": " << pack.reports.front();
        const fx_shader shader = process_fx_shader(pack.shader_text, name);
        EXPECT_TRUE(shader.reports.empty()) << name << ": " << shader.reports.front();

        const GLuint program = glCreateProgram();
        const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
        const char* text = shader.source.c_str();
        glShaderSource(fragment, 1, &text, nullptr);
        // The compile status is not asked for: a shader that failed to compile makes the link
        // fail, and the message then carries both logs.
        glCompileShader(fragment);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << name << ": " << program_log(program, fragment);
        for (const fx_uniform& uniform : shader.uniforms) {
            EXPECT_NE(glGetUniformLocation(program, uniform.uniform.c_str()), -1) << name << ": " << uniform.uniform;
            kinds.insert(uniform.kind);
            if (uniform.kind == fx_uniform_kind::builtin) {
                builtin_codes.insert(uniform.code);
            }
            if (uniform.kind == fx_uniform_kind::texture) {
                EXPECT_TRUE(fs::exists(pictures.path() + "/" + name + uniform.base + "." + uniform.ext)) << name;
            }
        }
        // The shader is still attached, so this only marks it; deleting the program detaches and
        // frees it.
        glDeleteShader(fragment);
        glDeleteProgram(program);
    }
    // Whole sets are compared, so a missing pack and an unlisted one both fail. Kinds and codes
    // are gathered over all packs: one pack need not use them all, but codes 1 to 12 must each
    // turn up somewhere.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(kinds.size(), 7u);
    EXPECT_EQ(builtin_codes, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}
