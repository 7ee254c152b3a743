// The SDI output against the simulated board library (tests/platform/sim_sdi_board.cpp), which
// records the calls it receives, the configuration and every frame.

#include "compositing/qel_render_outputs.h"
#include "compositing/qel_sdi_output.h"
#include "shell/gl_draw.h"
#include "shell/qel_config.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The simulated board's controls, from the same library the output loads.
struct simulated_board {
    // Starts a new record and sets how the board behaves: the call that shall fail (empty for
    // none), the code it fails with, and the SDI class it reports, where 0 means a board without
    // SDI output.
    void (*reset)(const char* failing_call, int failure_code, int sdi_class) = nullptr;
    // The names of the calls received since the last reset, separated by spaces. Frames are not
    // listed here but counted by frames.
    const char* (*calls)() = nullptr;
    void (*config)(qel_sdi_board_configuration* config, int* width, int* height) = nullptr;
    // Returns the number of frames received and copies the newest one into the buffer; null with
    // size 0 asks for the count alone.
    uint64_t (*frames)(void* pixels, size_t size) = nullptr;
    void (*halt)() = nullptr;

    // Loading a library that is already loaded gives the same instance, so these functions see the
    // state the output's calls change. The handle is never closed, which keeps the record readable
    // after an output is destroyed. If loading fails, the pointers stay null.
    simulated_board()
    {
        void* library = dlopen(SIM_SDI_BOARD, RTLD_NOW);
        if (!library) {
            return;
        }
        reset = reinterpret_cast<decltype(reset)>(dlsym(library, "sim_sdi_board_reset"));
        calls = reinterpret_cast<decltype(calls)>(dlsym(library, "sim_sdi_board_calls"));
        config = reinterpret_cast<decltype(config)>(dlsym(library, "sim_sdi_board_config"));
        frames = reinterpret_cast<decltype(frames)>(dlsym(library, "sim_sdi_board_frames"));
        halt = reinterpret_cast<decltype(halt)>(dlsym(library, "sim_sdi_board_halt"));
    }
};

// Loaded at the first call and then shared by the tests of this process, which is why each test
// has to reset it.
simulated_board& board()
{
    static simulated_board value;
    return value;
}

// The settings the tests start with. The sync source is not 0, so external sync is on; the
// configuration test below sets it to 0 to see it switched off.
qel_sdi_settings stage_settings()
{
    qel_sdi_settings settings;
    settings.open_on_start = true;
    settings.signal_format = 1;  // 576i
    settings.data_format = 3;
    settings.sync_source = 2;
    settings.sync_type = 1;
    settings.safe_area = 2;
    return settings;
}

class SdiOutputTest : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A failed ASSERT leaves SetUp here, before the next line would call through a null
        // pointer.
        ASSERT_NE(board().reset, nullptr) << "cannot load " SIM_SDI_BOARD;
        board().reset("", 0, 1);
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "allerrcount", 0);
    }

    // Sends a frame whose left half is red and right half blue, drawn over the unit square.
    void send_frame(qel_sdi_output& output)
    {
        // One red and one blue texel, which the drawing stretches over the two halves of the
        // frame.
        const uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 255};
        const GLuint texture = make_rgba_texture(2, 1, pixels);
        output.send_frame(texture, [] { draw_multitexture_quad(1, 1, 1, 0, 1); });
        // The texture is needed only during the call: the tests read the frame back from the board
        // afterwards.
        glDeleteTextures(1, &texture);
    }

    temp_folder folder{"orvella_sdi"};
    // Failures of the output are checked through the error texts collected here, next to
    // started().
    log_capture log;
};

// Every set-up step in order, the configured signal and sync, every frame at the signal's size.
TEST_F(SdiOutputTest, TheBoardReceivesItsSettingsAndEveryFrame)
{
    {
        // The inner block destroys the output at its end, so that the calls made while closing can
        // be checked after it.
        qel_sdi_output output(SIM_SDI_BOARD);
        output.start(stage_settings());
        ASSERT_TRUE(output.started());
        EXPECT_STREQ(board().calls(), "caps open configure bind_video start");
        qel_sdi_board_configuration config{};
        int width = 0;
        int height = 0;
        board().config(&config, &width, &height);
        EXPECT_EQ(config.field_mask, 0x3Fu);
        EXPECT_EQ(config.signal_format, 1);
        EXPECT_EQ(config.data_format, 3);
        EXPECT_EQ(config.output_area, 2);
        // Not a setting of its own: it is 1 because the sync source is 2 and not 0.
        EXPECT_EQ(config.sync_enable, 1);
        EXPECT_EQ(config.sync_source, 2);
        EXPECT_EQ(config.composite_sync_type, 1);
        // Signal format 1 stands for 720 x 576, so a full frame takes 720 * 576 * 4 = 1658880
        // bytes.
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, 576);

        for (int n = 0; n < 5; ++n) {
            send_frame(output);
        }
        std::vector<uint8_t> frame(720 * 576 * 4);
        EXPECT_EQ(board().frames(frame.data(), frame.size()), 5u);
        EXPECT_EQ(output.frames_sent(), 5u);
        // Blue, green, red, alpha; the left half red, the right half blue.
        const uint8_t* left = &frame[(300 * 720 + 100) * 4];
        // The halves meet at column 360; columns 100 and 600 are far enough from it that filtering
        // between the two texels does not matter.
        const uint8_t* right = &frame[(300 * 720 + 600) * 4];
        // Compared as int so that a failure prints numbers and not characters.
        EXPECT_EQ((std::vector<int>{left[0], left[1], left[2], left[3]}), (std::vector<int>{0, 0, 255, 255}));
        EXPECT_EQ((std::vector<int>{right[0], right[1], right[2], right[3]}), (std::vector<int>{255, 0, 0, 255}));

        // A board that stops running is sent nothing.
        board().halt();
        send_frame(output);
        EXPECT_EQ(board().frames(nullptr, 0), 5u);
    }
    // Closing undoes the set-up in reverse: stop for start, release_video for bind_video, close
    // for open. The halted board adds no error to the log.
    EXPECT_STREQ(board().calls(), "caps open configure bind_video start stop release_video close");
    EXPECT_TRUE(log.texts(wxLOG_Error).empty());
}

// The first step that fails is reported and what was set up before it is undone; the output is
// not started and sends nothing.
TEST_F(SdiOutputTest, TheFirstFailingStepStopsTheOutputCleanly)
{
    // The first three members set up the simulated board, the last two are the calls and the error
    // text expected from it.
    struct failure_case {
        const char* failing;
        int code;
        int sdi_class;
        const char* calls;
        const char* report;
    };
    // The failing call itself is recorded, but only steps that succeeded are undone: a failing
    // bind_video is followed by close alone, a failing start by release_video and close but no
    // stop. The second case fails no call; its SDI class 0 ends the set-up after caps.
    const failure_case cases[] = {
        {"caps", qel_sdi_error_failed, 1, "caps", "SDI Init Failure: simulated failure of caps"},
        {"", 0, 0, "caps", "SDI Init Failure: the board has no SDI output"},
        {"open", qel_sdi_error_failed, 1, "caps open", "SDI Init Failure: simulated failure of open"},
        {"configure", qel_sdi_error_failed, 1, "caps open configure close",
         "SDI Init Failure: simulated failure of configure"},
        {"bind_video", qel_sdi_error_resource_not_available, 1, "caps open configure bind_video close",
         "SDI Init Failure: Number of video devices requested are not available. simulated failure of bind_video"},
        {"start", qel_sdi_error_failed, 1, "caps open configure bind_video start release_video close",
         "SDI Init Failure: simulated failure of start"},
    };
    for (const failure_case& item : cases) {
        SCOPED_TRACE(item.report);
        // Calls and log texts add up, so both are emptied for each case to allow exact
        // comparisons.
        board().reset(item.failing, item.code, item.sdi_class);
        log.clear();
        qel_sdi_output output(SIM_SDI_BOARD);
        output.start(stage_settings());
        EXPECT_FALSE(output.started());
        // The output still exists here, so the undoing is shown to happen within start and not in
        // the destructor.
        EXPECT_STREQ(board().calls(), item.calls);
        EXPECT_EQ(log.texts(wxLOG_Error), std::vector<std::string>{item.report});
        // There is no texture and no drawing function to use: an output that is not started has to
        // return before it needs either.
        output.send_frame(0, nullptr);
        EXPECT_EQ(board().frames(nullptr, 0), 0u);
        // The same list as before, so sending a frame neither retries the set-up nor undoes it
        // twice.
        EXPECT_STREQ(board().calls(), item.calls);
    }
}

TEST_F(SdiOutputTest, ARefusedFrameIsReported)
{
    // Only send_frame fails, so the whole set-up succeeds and the output counts as started.
    board().reset("send_frame", qel_sdi_error_invalid_data, 1);
    qel_sdi_output output(SIM_SDI_BOARD);
    output.start(stage_settings());
    ASSERT_TRUE(output.started());
    send_frame(output);
    // This text comes from the error code alone; the board's "simulated failure of" text that the
    // set-up reports carry is not added.
    EXPECT_EQ(log.texts(wxLOG_Error), std::vector<std::string>{"SDI Output: Incorrect pbuffer size."});
}

TEST_F(SdiOutputTest, WithoutABoardLibraryTheOutputSaysSo)
{
    // The temporary folder holds no such file, so loading itself fails.
    qel_sdi_output missing(folder.path() + "/no-board.so");
    missing.start(stage_settings());
    EXPECT_FALSE(missing.started());

    // A library that is not a board library.
    Dl_info info{};
    // Finds the file that printf was loaded from: a real library that loads but has none of the
    // board's functions. dladdr returns 0 when it fails.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::printf), &info), 0);
    qel_sdi_output other(info.dli_fname);
    other.start(stage_settings());
    EXPECT_FALSE(other.started());

    const std::vector<std::string> errors = log.texts(wxLOG_Error);
    // Has to stop the test on a mismatch, since the next lines index both entries.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "No SDI Api found on this System");
    // rfind from position 0 can match only at the very start, so this checks the prefix. The rest
    // of the text is not compared whole, only searched for the missing function's name.
    EXPECT_EQ(errors[1].rfind("cannot init the SDI board library: ", 0), 0u) << errors[1];
    EXPECT_NE(errors[1].find("qel_sdi_board_caps"), std::string::npos) << errors[1];
}

// Off (the default), the output loads nothing; the settings page's store is what start reads.
TEST_F(SdiOutputTest, TheOutputOpensAtStartOnlyWhenSoConfigured)
{
    qel_sdi_output output(SIM_SDI_BOARD);
    output.start_if_configured();
    EXPECT_FALSE(output.started());
    EXPECT_STREQ(board().calls(), "");
    EXPECT_FALSE(qel_sdi_settings::read().open_on_start);

    qel_sdi_settings settings = stage_settings();
    settings.sync_source = 0;
    // Needs no output object. The values go to the configuration, where read finds them again; the
    // same output, made before they were stored, then opens with them.
    qel_sdi_output::store_settings(settings);
    const qel_sdi_settings stored = qel_sdi_settings::read();
    EXPECT_EQ((std::vector<int>{stored.open_on_start, stored.signal_format, stored.data_format, stored.sync_source,
                                stored.sync_type, stored.safe_area}),
              (std::vector<int>{1, 1, 3, 0, 1, 2}));
    output.start_if_configured();
    EXPECT_TRUE(output.started());
    qel_sdi_board_configuration config{};
    int width = 0;
    int height = 0;
    board().config(&config, &width, &height);
    EXPECT_EQ(config.sync_enable, 0);  // sync source 0: no external sync
    EXPECT_EQ(config.sync_source, 0);
}

// The renderer's frame: the board gets the picture after the keystone pass when one ran, else the
// output; only the used part of the texture reaches the board.
TEST_F(SdiOutputTest, TheBoardGetsTheOutputAfterTheKeystonePass)
{
    // 4 x 4 textures, the used part 2 x 2: red output, green keystone picture, blue outside.
    auto make_texture = [](uint8_t r, uint8_t g) {
        std::vector<uint8_t> pixels(4 * 4 * 4);
        for (int row = 0; row < 4; ++row) {
            for (int x = 0; x < 4; ++x) {
                uint8_t* pixel = &pixels[(row * 4 + x) * 4];
                // Two of four texels each way are used, which matches the max_u and max_v of 0.5
                // below. The blue around them would show up in the frame if more of the texture
                // were drawn.
                const bool used = x < 2 && row < 2;
                pixel[0] = used ? r : 0;
                pixel[1] = used ? g : 0;
                pixel[2] = used ? 0 : 255;
                pixel[3] = 255;
            }
        }
        return make_rgba_texture(4, 4, pixels.data());
    };
    const GLuint output = make_texture(255, 0);
    const GLuint warped = make_texture(0, 255);
    qel_render_outputs outputs(SIM_SDI_BOARD);
    outputs.sdi.start(stage_settings());
    ASSERT_TRUE(outputs.sdi.started());

    struct keystone_case {
        GLuint keystone;
        std::vector<int> bgra;
    };
    // Keystone texture 0 means that no keystone pass ran, so the red output is expected; otherwise
    // the green picture. The colours are in the board's order of blue, green, red, alpha.
    const keystone_case cases[] = {{0, {0, 0, 255, 255}}, {warped, {0, 255, 0, 255}}};
    std::vector<uint8_t> frame(720 * 576 * 4);
    for (const keystone_case& item : cases) {
        qel_output_frame sent;
        sent.output_texture = output;
        sent.keystone_texture = item.keystone;
        sent.max_u = 0.5;
        sent.max_v = 0.5;
        outputs.send_sdi_frame(sent);
        board().frames(frame.data(), frame.size());
        // The first and last pixel are opposite corners of the frame, one of them next to the
        // unused blue part; the third lies inside.
        for (const size_t pixel : {size_t(0), size_t(720 * 576 - 1), size_t(300 * 720 + 400)}) {
            const uint8_t* p = &frame[pixel * 4];
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), item.bgra) << "keystone " << item.keystone << ", pixel " << pixel;
        }
    }
    glDeleteTextures(1, &output);
    glDeleteTextures(1, &warped);
}

TEST(SdiFrameSize, FollowsTheSignalFormat)
{
    // Each row is a signal format with its width and height. The last one shows that a format of
    // -1 gets 1920 x 1080.
    const int cases[][3] = {{0, 720, 487}, {1, 720, 576}, {2, 1280, 720},   {4, 1920, 1035},
                            {9, 1920, 1080}, {21, 1280, 720}, {26, 1920, 1080}, {-1, 1920, 1080}};
    for (const auto& item : cases) {
        // Starting from 0 makes a size that was left unset fail the checks.
        int width = 0;
        int height = 0;
        qel_sdi_output::frame_size(item[0], width, height);
        EXPECT_EQ(width, item[1]) << item[0];
        EXPECT_EQ(height, item[2]) << item[0];
    }
}

}  // namespace
