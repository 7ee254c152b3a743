// The FreeFrameGL host layer against plug-ins of our own (tests/support/ffgl_test_plugin.c): what
// it reads of a plug-in, which files it refuses to load, one library per file, and an instance
// drawing a known picture inverted by its parameter under llvmpipe.

#include "platform/ffgl_host.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <dlfcn.h>

namespace {

// The form "invert" gives test_plugins/ffgl_invert.so under ORVELLA_BUILD_DIR, or under the
// current folder when the variable is not set.
std::string plugin_path(const std::string& form)
{
    const char* build = std::getenv("ORVELLA_BUILD_DIR");
    return std::string(build ? build : ".") + "/test_plugins/ffgl_" + form + ".so";
}

// A variable the plug-in exports; fallback when the library is not loaded now.
template <typename T>
T plugin_variable(const std::string& form, const char* name, T fallback)
{
    // RTLD_NOLOAD finds a library only if it is loaded already, so looking does not load it. A
    // handle found still counts as a reference and must be closed, or the library would outlive
    // its instances and the loaded_now checks would fail.
    void* handle = dlopen(plugin_path(form).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        return fallback;
    }
    // T follows from the fallback and dlsym checks no types, so the caller's 0, 0u or 0.0 has to
    // match the type the plug-in exports.
    const T* variable = static_cast<T*>(dlsym(handle, name));
    // Copied before dlclose, since the variable lies in the library's own memory.
    const T value = variable ? *variable : fallback;
    dlclose(handle);
    return value;
}

bool loaded_now(const std::string& form)
{
    void* handle = dlopen(plugin_path(form).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle);
    }
    return handle != nullptr;
}

}  // namespace

TEST(FfglLibrary, ReadsNameAndUpToSixtyFourParameters)
{
    std::string reason;
    std::shared_ptr<ffgl::library> invert = ffgl::library::open(plugin_path("invert"), reason);
    ASSERT_TRUE(invert) << reason;
    EXPECT_EQ(invert->name(), "Invert");
    EXPECT_EQ(invert->type(), ffgl::type_effect);
    ASSERT_EQ(invert->parameters().size(), 1u);
    EXPECT_EQ(invert->parameters()[0].name, "Amount");
    EXPECT_FLOAT_EQ(invert->parameters()[0].default_value, 1.0f);

    std::shared_ptr<ffgl::library> many = ffgl::library::open(plugin_path("many"), reason);
    ASSERT_TRUE(many) << reason;
    // The host stops at 64 parameters, so the last is P63, although this plug-in keeps counters up
    // to index 69, which ValuesReachOnlyNumericParametersThatExist reads.
    ASSERT_EQ(many->parameters().size(), 64u);
    EXPECT_EQ(many->parameters()[63].name, "P63");
    EXPECT_FLOAT_EQ(many->parameters()[1].default_value, 0.25f);
    EXPECT_EQ(many->parameters()[1].type, ffgl::type_text);
    EXPECT_EQ(many->parameters()[2].type, ffgl::type_standard);
}

TEST(FfglLibrary, LoadsOnlyPluginLibrariesNamedSo)
{
    temp_folder folder("ffgl_refused");
    namespace fs = std::filesystem;
    // Copies of a plug-in that loads under its own name, so only the file name can be the reason
    // for refusing them. The ending must be exactly .so, in lower case and last.
    fs::copy_file(plugin_path("invert"), folder.path() + "/copy.so.1");
    fs::copy_file(plugin_path("invert"), folder.path() + "/copy.SO");
    fs::copy_file(plugin_path("invert"), folder.path() + "/copy.dll");
    // The folder and the text file have a proper name, so they pass the name check and fail only
    // at loading, with the other message.
    fs::create_directory(folder.path() + "/folder.so");
    std::ofstream(folder.path() + "/words.so") << "not a library";
    struct refusal {
        std::string path;
        std::string reason_start;
    };
    // The first case is a bare name without a folder, and "/.so" has nothing before its ending;
    // both are refused by name. The last one loads but has no plugMain.
    const refusal cases[] = {
        {"ffgl_invert.so", "not a plug-in library"},
        {folder.path() + "/copy.so.1", "not a plug-in library"},
        {folder.path() + "/copy.SO", "not a plug-in library"},
        {folder.path() + "/copy.dll", "not a plug-in library"},
        {folder.path() + "/.so", "not a plug-in library"},
        {folder.path() + "/folder.so", "cannot load"},
        {folder.path() + "/words.so", "cannot load"},
        {folder.path() + "/missing.so", "cannot load"},
        {plugin_path("noentry"), "no plugMain in"},
    };
    for (const refusal& c : cases) {
        std::string reason;
        EXPECT_FALSE(ffgl::library::open(c.path, reason)) << c.path;
        EXPECT_EQ(reason.rfind(c.reason_start, 0), 0u) << c.path << ": " << reason;
        // An instance has to refuse the same file with the same reason as library::open, and
        // cannot be instantiated afterwards.
        ffgl::instance instance;
        EXPECT_EQ(instance.load(c.path), ffgl::fail) << c.path;
        EXPECT_EQ(instance.error_text(), reason);
        EXPECT_EQ(instance.instantiate_gl({0, 0, 8, 8}), ffgl::fail);
    }
    // The library without entry point is let go again.
    EXPECT_FALSE(loaded_now("noentry"));
}

TEST(FfglLibrary, OneLibraryPerFileInitialisedOnceUntilItsLastInstanceGoes)
{
    {
        // The inner block ends both instances before the last check, so second lets go of the
        // library through its destructor, without an unload call.
        ffgl::instance first;
        ffgl::instance second;
        ASSERT_EQ(first.load(plugin_path("invert")), ffgl::success);
        ASSERT_EQ(second.load(plugin_path("invert")), ffgl::success);
        // Still 1 after two loads: the second instance shares the library that the first one
        // opened.
        EXPECT_EQ(plugin_variable("invert", "ffgl_test_initialised", 0), 1);
        // Unloading one of two users must not end the library: second still reads its parameter
        // name, while first reports no parameters.
        first.unload();
        EXPECT_EQ(plugin_variable("invert", "ffgl_test_initialised", 0), 1);
        EXPECT_EQ(second.parameter_name(0), "Amount");
        EXPECT_EQ(first.parameter_count(), 0);
    }
    EXPECT_FALSE(loaded_now("invert"));
}

// Gives each test a 4 by 2 picture in textures[0] and an empty texture of the same size,
// textures[1], attached to fbo as the drawing target. SetUp leaves fbo bound, and process relies
// on that for clearing, drawing and reading back.
class FfglInstanceTest : public gl_test {
protected:
    static constexpr int width = 4;
    static constexpr int height = 2;

    void SetUp() override
    {
        gl_test::SetUp();
        // When the base class has skipped the test, no GL call may follow. fbo then stays 0, which
        // tells TearDown that there is nothing to delete.
        if (IsSkipped()) {
            return;
        }
        glGenTextures(2, textures);
        for (GLuint texture : textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            // The default minifying filter expects mipmaps, and with level 0 alone the texture
            // would be incomplete. GL_NEAREST also keeps neighbouring texels from mixing.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // With nullptr the second texture gets storage but undefined contents, so process
            // clears it before each drawing.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texture == textures[0] ? picture.data() : nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffersEXT(1, &fbo);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, textures[1], 0);
        glViewport(0, 0, width, height);
    }

    void TearDown() override
    {
        // The GL objects go before the base class tears down its part.
        if (fbo) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glDeleteFramebuffersEXT(1, &fbo);
            glDeleteTextures(2, textures);
        }
        gl_test::TearDown();
    }

    // Runs the instance on the picture and reads what it drew.
    std::vector<uint8_t> process(ffgl::instance& instance, uint32_t& result)
    {
        // Cleared to zero in all four channels, so a plug-in that draws nothing leaves only zero
        // bytes. The failed instantiation test depends on this.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // The 77 is passed as the host's framebuffer and comes out again in
        // ffgl_test_last_host_fbo. It is never bound here.
        result = instance.process_opengl({width, height, width, height, textures[0]}, 77);
        return read_framebuffer_pixels(0, 0, width, height, GL_RGBA);
    }

    // Eight RGBA texels, 32 bytes; glTexImage2D reads width * height * 4 bytes from here, so the
    // size has to follow width and height. The third and fourth texels have alpha 128 and 0, which
    // shows whether alpha is left alone.
    const std::vector<uint8_t> picture = {0,   10,  20,  255, 30,  40,  50,  255, 60,  70,  80,  128, 90,  100, 110, 0,
                                          120, 130, 140, 255, 150, 160, 170, 255, 200, 220, 240, 255, 255, 255, 255, 255};
    GLuint textures[2] = {0, 0};
    GLuint fbo = 0;
};

TEST_F(FfglInstanceTest, InvertsByItsAmountAndHearsTheTime)
{
    ffgl::instance instance;
    ASSERT_EQ(instance.load(plugin_path("invert")), ffgl::success);
    ASSERT_EQ(instance.instantiate_gl({0, 0, width, height}), ffgl::success);
    EXPECT_EQ(plugin_variable("invert", "ffgl_test_instances", 0), 1);
    uint32_t result = ffgl::fail;
    struct step {
        float amount;
        int (*expected)(int);
    };
    // The amount moves a colour from v towards 255 - v. For v = 10 that is 245 at 1, 10 at 0 and
    // 127.5 at 0.5; halfway is 127.5 for any v, hence the constant 128.
    const step steps[] = {
        {1.0f, [](int v) { return 255 - v; }},
        {0.0f, [](int v) { return v; }},
        {0.5f, [](int) { return 128; }},
    };
    for (const step& s : steps) {
        instance.set_float_parameter(0, s.amount);
        const std::vector<uint8_t> drawn = process(instance, result);
        EXPECT_EQ(result, ffgl::success);
        for (size_t i = 0; i < drawn.size(); ++i) {
            // Every fourth byte is alpha and has to come through unchanged: byte 11 stays 128 at
            // each amount.
            const int expected = i % 4 == 3 ? picture[i] : s.expected(picture[i]);
            // One step either way is allowed for rounding, as 127.5 may be stored as 127 or 128.
            EXPECT_NEAR(drawn[i], expected, 1) << "amount " << s.amount << " byte " << i;
        }
    }
    EXPECT_EQ(plugin_variable("invert", "ffgl_test_last_host_fbo", 0u), 77u);
    instance.set_time(2.5);
    EXPECT_DOUBLE_EQ(plugin_variable("invert", "ffgl_test_time", 0.0), 2.5);
    instance.deinstantiate_gl();
    // The library is still loaded here, since deinstantiating does not unload it. The fallback of
    // -1 keeps a library that is gone from passing as a count of 0.
    EXPECT_EQ(plugin_variable("invert", "ffgl_test_instances", -1), 0);
    EXPECT_EQ(instance.process_opengl({width, height, width, height, textures[0]}, 0), ffgl::fail);
}

TEST_F(FfglInstanceTest, FailedInstantiationLeavesAnInstanceThatDrawsNothing)
{
    ffgl::instance instance;
    // Loading works for this plug-in; the failure comes only with instantiate_gl.
    ASSERT_EQ(instance.load(plugin_path("failing")), ffgl::success);
    EXPECT_EQ(instance.instantiate_gl({0, 0, width, height}), ffgl::fail);
    EXPECT_FALSE(instance.is_instantiated());
    EXPECT_EQ(instance.error_text().find("failed to instantiate") != std::string::npos, true);
    // Neither call may reach the plug-in without an instance; the counters and the time below show
    // that.
    instance.set_float_parameter(0, 0.0f);
    instance.set_time(1.0);
    uint32_t result = ffgl::success;
    const std::vector<uint8_t> drawn = process(instance, result);
    EXPECT_EQ(result, ffgl::fail);
    EXPECT_EQ(drawn, std::vector<uint8_t>(drawn.size(), 0));
    EXPECT_EQ(plugin_variable("failing", "ffgl_test_processed", -1), 0);
    EXPECT_EQ(plugin_variable("failing", "ffgl_test_value_sets", -1), 0);
    // The plug-in's time still reads -1, not the 1.0 passed above. The fallback 0.0 would mean
    // that the library was not loaded.
    EXPECT_DOUBLE_EQ(plugin_variable("failing", "ffgl_test_time", 0.0), -1.0);
}

TEST_F(FfglInstanceTest, ValuesReachOnlyNumericParametersThatExist)
{
    ffgl::instance instance;
    ASSERT_EQ(instance.load(plugin_path("many")), ffgl::success);
    instance.set_float_parameter(0, 0.5f);  // not instantiated yet: not sent
    ASSERT_EQ(instance.instantiate_gl({0, 0, width, height}), ffgl::success);
    // Index 1 is the text parameter, and -1, 64 and 69 lie outside the 64 that the host knows, so
    // only 0, 2 and 63 may arrive.
    for (int index : {-1, 0, 1, 2, 63, 64, 69}) {
        instance.set_float_parameter(index, 0.75f);
    }
    // Opened by hand because whole arrays are read; the pointers are used only until dlclose
    // below.
    void* handle = dlopen(plugin_path("many").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const int* sets = static_cast<const int*>(dlsym(handle, "ffgl_test_value_sets"));
    const float* values = static_cast<const float*>(dlsym(handle, "ffgl_test_values"));
    // All 70 counters are compared, so a value wrongly sent to 64 or 69 would show.
    std::vector<int> sent(sets, sets + 70);
    std::vector<int> expected(70, 0);
    // Index 0 was set twice but counts 1, because the call before instantiate_gl was dropped.
    expected[0] = expected[2] = expected[63] = 1;
    EXPECT_EQ(sent, expected);
    EXPECT_FLOAT_EQ(values[63], 0.75f);
    dlclose(handle);
}
