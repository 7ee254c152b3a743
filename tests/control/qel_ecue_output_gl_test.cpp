// The e:cue video output with a driver library the tests build (fake_dmx_drivers.c): the output
// picture, scaled on the GPU to the patch's section, reaches the driver as blue, green, red, alpha
// rows bottom up; switched off at start no driver is loaded; a patch that does not load, one of
// several sections and one with an empty edge are reported.
#include "control/qel_ecue_output.h"

#include "shell/qel_config.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

const std::string library = std::string(TEST_DRIVERS) + "/libfake_ecue.so";

using frame_reader = const unsigned char* (*)(int* count, uint32_t* record);

// The fake's reader while the output holds the library; null when nobody loaded it.
frame_reader reader()
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        return nullptr;
    }
    const auto function = reinterpret_cast<frame_reader>(dlsym(handle, "fake_ecue_last_frame"));
    dlclose(handle);
    return function;
}

class ecue_output_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        config->set_string("/io/dmx/ecue/", "driver_library", library);
        config->set_string("/io/dmx/ecue/", "patchelorfile", folder.path() + "/stage.patch");
    }
    std::vector<std::string> errors() const { return log.texts(wxLOG_Error); }

    temp_folder folder{"orvella_ecue"};
    singleton_ref<qel_config> config;
    log_capture log;
};

}  // namespace

TEST_F(ecue_output_test, the_output_picture_reaches_the_driver_at_the_section_size)
{
    // 16 x 8 pixels: the left half red, the right half blue, in the used part of a 32 x 16 texture.
    std::vector<uint8_t> rgba(32 * 16 * 4, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * 32 + static_cast<size_t>(x)) * 4];
            p[x < 8 ? 0 : 2] = 255;
            p[3] = 255;
        }
    }
    const GLuint texture = make_rgba_texture(32, 16, rgba.data());
    config->set_bool("/io/dmx/ecue/", "startRENDER2BUTLER", true);
    qel_ecue_output output;
    output.open();
    ASSERT_TRUE(output.running()) << (errors().empty() ? "" : errors().front());
    EXPECT_EQ(output.section_width(), 8);
    EXPECT_EQ(output.section_height(), 4);
    output.send_frame(texture, 0.5, 0.5);
    output.send_frame(texture, 0.5, 0.5);

    int count = 0;
    uint32_t record[8] = {};
    const unsigned char* pixels = reader()(&count, record);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(record[0], 24u);  // the record's size
    EXPECT_EQ(record[1], 2u);   // pixel format
    EXPECT_EQ(record[2], 8u);
    EXPECT_EQ(record[3], 4u);
    EXPECT_EQ(record[4], qel_ecue_output::program_code);
    EXPECT_EQ(record[7], 516u);  // the parameter block's first word
    // Blue, green, red, alpha: red on the left, blue on the right, on every row.
    for (int y = 0; y < 4; ++y) {
        const unsigned char* left = pixels + (static_cast<size_t>(y) * 8 + 1) * 4;
        const unsigned char* right = pixels + (static_cast<size_t>(y) * 8 + 6) * 4;
        EXPECT_EQ((std::vector<int>{left[0], left[1], left[2]}), (std::vector<int>{0, 0, 255})) << y;
        EXPECT_EQ((std::vector<int>{right[0], right[1], right[2]}), (std::vector<int>{255, 0, 0})) << y;
    }
    // Switched off, frames pause.
    config->set_bool("/io/dmx/ecue/", "startRENDER2BUTLER", false);
    output.send_frame(texture, 0.5, 0.5);
    reader()(&count, record);
    EXPECT_EQ(count, 2);
    output.close();
    reader()(&count, record);
    EXPECT_EQ(record[5], 1u);
    EXPECT_EQ(record[6], 1u);
    glDeleteTextures(1, &texture);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ecue_output_test, an_unusable_patch_leaves_the_output_off)
{
    {
        // Off at start: no driver is even loaded.
        qel_ecue_output off;
        off.open();
        EXPECT_FALSE(off.running());
        EXPECT_EQ(reader(), nullptr);
    }
    config->set_bool("/io/dmx/ecue/", "startRENDER2BUTLER", true);
    struct row {
        const char* patch;
        const char* sections;
        const char* width;
        bool running;
        const char* error;
    } rows[] = {
        {"stage.txt", "1", "8", false, "e:cue error:\nthe patch file is not there"},
        {"stage.patch", "2", "8", true, "Warning: this patch contains more than one section. Only the first section is supported."},
        {"stage.patch", "1", "0", false, "Error: this patch contains a zero-pixel edge"},
    };
    for (const row& r : rows) {
        log.clear();
        config->set_string("/stability/", "lasterror", "");
        config->set_string("/io/dmx/ecue/", "patchelorfile", folder.path() + "/" + r.patch);
        const scoped_environment_variable sections("FAKE_ECUE_SECTIONS", r.sections);
        const scoped_environment_variable width("FAKE_ECUE_WIDTH", r.width);
        qel_ecue_output output;
        output.open();
        EXPECT_EQ(output.running(), r.running) << r.patch;
        ASSERT_EQ(errors().size(), 1u) << r.patch;
        EXPECT_EQ(errors()[0].rfind(r.error, 0), 0u) << errors()[0];
        output.close();
    }
}
