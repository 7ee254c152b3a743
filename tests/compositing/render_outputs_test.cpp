// The virtual camera's frames, the screenshots and the recordings, on a real GL context, from an output texture
// whose used part shows four coloured quarters; outside the used part it is magenta, which must
// never show. Screenshots are decoded by ffmpeg.

#include "compositing/qel_render_outputs.h"
#include "compositing/qel_screenshot.h"
#include "compositing/qel_virtual_camera_output.h"
#include "platform/posix_shared_memory.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"
#include "widgets/modal_dialogs.h"
#include "compositing/compositing_seams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

constexpr int texture_side = 256;
constexpr int used_width = 200;
constexpr int used_height = 100;

struct rgb {
    uint8_t r, g, b;
    bool operator==(const rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};

constexpr rgb red{255, 0, 0};
constexpr rgb green{0, 255, 0};
constexpr rgb blue{0, 0, 255};
constexpr rgb white{255, 255, 255};
constexpr rgb magenta{255, 0, 255};

// The upright picture's colour at (x, y), y = 0 the top row: blue | white over red | green.
rgb quarter(int x, int y, int width, int height)
{
    const bool right = x >= width / 2;
    const bool top = y < height / 2;
    return top ? (right ? white : blue) : (right ? green : red);
}

std::ostream& operator<<(std::ostream& out, const rgb& colour)
{
    return out << "(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ")";
}

std::string block_name()
{
    return "orvella-test-vcam-" + std::to_string(getpid());
}

class RenderOutputsTest : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        {
            singleton_ref<qel_config> config;
            config->set_int("/stability/", "allerrcount", 0);
        }
        // Texture rows go bottom row first.
        std::vector<uint8_t> pixels(static_cast<size_t>(texture_side) * texture_side * 4);
        for (int row = 0; row < texture_side; ++row) {
            for (int x = 0; x < texture_side; ++x) {
                const int y = used_height - 1 - row;
                const rgb colour = x < used_width && row < used_height ? quarter(x, y, used_width, used_height) : magenta;
                uint8_t* pixel = &pixels[(static_cast<size_t>(row) * texture_side + x) * 4];
                pixel[0] = colour.r;
                pixel[1] = colour.g;
                pixel[2] = colour.b;
                pixel[3] = 255;
            }
        }
        output = make_rgba_texture(texture_side, texture_side, pixels.data());
    }

    void TearDown() override
    {
        glDeleteTextures(1, &output);
        platform::posix_shared_memory::unlink("/" + block_name());
        platform::posix_shared_memory::unlink("/" + block_name() + ".mutex");
        gl_test::TearDown();
    }

    // A 16 x 16 camera on the test's block, its frame filled with 0x55 bytes.
    static bool open_filled_block(qel_virtual_camera_output& camera, uint32_t timeout_ms)
    {
        camera.set_size(16, 16, 25);
        if (!camera.open_block(block_name().c_str(), timeout_ms)) {
            return false;
        }
        std::memset(camera.block.lock(), 0x55, 16 * 16 * 4);
        camera.block.unlock();
        return true;
    }

    static constexpr double max_u = double(used_width) / texture_side;
    static constexpr double max_v = double(used_height) / texture_side;

    temp_folder folder{"orvella_outputs"};
    log_capture log;
    GLuint output = 0;
};

// The upright quarters at that size, as ffmpeg's RGB bytes.
std::string quarters_rgb(int width, int height)
{
    std::string expected;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const rgb colour = quarter(x, y, width, height);
            expected += {static_cast<char>(colour.r), static_cast<char>(colour.g), static_cast<char>(colour.b)};
        }
    }
    return expected;
}

// The block's first frame as ffmpeg reads it from the shared memory's file: raw blue, green, red,
// alpha rows turned upright, as RGB bytes, top row first.
std::string block_picture_upright(int width, int height)
{
    return command_output("ffmpeg -v error -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" +
                          std::to_string(height) + " -i '/dev/shm/" + block_name() +
                          "' -frames:v 1 -vf vflip -f rawvideo -pix_fmt rgb24 -");
}

// The block holds width x height pixels of blue, green, red, alpha from offset 0, the picture's
// bottom row first; the recorder reads the same picture as 24-bit bottom-up rows.
TEST_F(RenderOutputsTest, TheCameraFrameIsTheOutputScaledWithItsBottomRowFirst)
{
    const int width = 42;  // recorder rows of 126 bytes get 2 bytes of padding
    const int height = 20;
    qel_virtual_camera_output camera;
    camera.set_size(width, height, 25);
    ASSERT_TRUE(camera.open_block(block_name().c_str(), 1000));
    std::vector<uint8_t> recorded;
    camera.render(output, max_u, max_v, true, [&](int w, int h) {
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        read_dib_frame(w, h, recorded);
    });

    const uint8_t* block = static_cast<const uint8_t*>(camera.block.lock());
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(recorded.size(), 128u * height);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = block + (static_cast<size_t>(row) * width + x) * 4;
            const rgb expected = quarter(x, height - 1 - row, width, height);
            const rgb found{pixel[2], pixel[1], pixel[0]};
            ASSERT_EQ(found, expected) << "block pixel " << x << ", row " << row;
            ASSERT_EQ(pixel[3], 255);
            const uint8_t* dib = &recorded[static_cast<size_t>(row) * 128 + static_cast<size_t>(x) * 3];
            ASSERT_EQ((rgb{dib[2], dib[1], dib[0]}), expected) << "recorder pixel " << x << ", row " << row;
        }
    }
    // Nothing beyond the frame is written.
    EXPECT_EQ(block[width * height * 4], 0);
    camera.block.unlock();
    EXPECT_TRUE(log.texts(wxLOG_Error).empty());
    // A reader of its own sees the same: the frame upside down in the block.
    EXPECT_TRUE(block_picture_upright(width, height) == quarters_rgb(width, height));
}

TEST_F(RenderOutputsTest, AFrameKeptInsideTheProgramLeavesTheBlockAlone)
{
    qel_virtual_camera_output camera;
    ASSERT_TRUE(open_filled_block(camera, 1000));
    camera.render(output, max_u, max_v, false);
    const uint8_t* block = static_cast<const uint8_t*>(camera.block.lock());
    EXPECT_EQ(block[0], 0x55);
    EXPECT_EQ(block[16 * 16 * 4 - 1], 0x55);
    camera.block.unlock();
    // The camera picture itself is drawn.
    EXPECT_NE(camera.texture(), 0u);
}

// While the reader holds the mutex past the time-out the frame is skipped and reported; the next
// frame gets through.
TEST_F(RenderOutputsTest, AFrameIsSkippedWhileTheReaderHoldsTheBlock)
{
    qel_virtual_camera_output camera;
    ASSERT_TRUE(open_filled_block(camera, 50));

    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread reader([&] {
        interprocess_memory other;
        ASSERT_TRUE(other.open(block_name().c_str(), 16777216, 1000));
        ASSERT_NE(other.lock(), nullptr);
        std::unique_lock<std::mutex> guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        other.unlock();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return held; });
    }
    camera.render(output, max_u, max_v, true);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    reader.join();
    EXPECT_EQ(log.texts(wxLOG_Error),
              std::vector<std::string>{"Cannot open capture driver. - Please re-open capturing applications."});
    const uint8_t* block = static_cast<const uint8_t*>(camera.block.lock());
    EXPECT_EQ(block[0], 0x55);
    camera.block.unlock();

    camera.render(output, max_u, max_v, true);
    block = static_cast<const uint8_t*>(camera.block.lock());
    EXPECT_EQ((rgb{block[2], block[1], block[0]}), red);
    camera.block.unlock();
}

TEST_F(RenderOutputsTest, TheCameraSizeStaysWithinTheBlock)
{
    qel_virtual_camera_output camera;
    camera.set_size(4096, 0, 0);
    EXPECT_EQ(camera.width(), 2048);
    EXPECT_EQ(camera.height(), 1);
    EXPECT_EQ(camera.fps(), 1);
    // Once set, the size is kept for the run.
    camera.read_size_once();
    EXPECT_EQ(camera.width(), 2048);
}

// The first picture of a file (PNG or AVI) as RGB bytes, top row first, decoded by ffmpeg.
std::string decode_picture(const std::string& path)
{
    return command_output("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PNG is the render-sized lower-left part of the texture, upright.
TEST_F(RenderOutputsTest, AScreenshotIsTheOutputAndNeverReplacesAFile)
{
    qel_screenshot shot;
    shot.set_folder(folder.path());
    EXPECT_EQ(shot.get_folder(), folder.path() + "/");
    shot.request("");
    ASSERT_TRUE(shot.requested());
    std::string error;
    const std::string first = shot.save_from_texture(output, used_width, used_height, 1234, error);
    EXPECT_FALSE(shot.requested());
    ASSERT_EQ(first, folder.path() + "/Vantorell_Frame_1234.png") << error;

    const std::string expected = quarters_rgb(used_width, used_height);
    EXPECT_TRUE(decode_picture(first) == expected);

    // The same name again, and a named one twice: new names, the first files as they were.
    const std::string first_bytes = file_bytes(first);
    shot.request("");
    EXPECT_EQ(shot.save_from_texture(output, used_width, used_height, 1234, error),
              folder.path() + "/Vantorell_Frame_1234_2.png");
    shot.request("stage.png");
    EXPECT_EQ(shot.save_from_texture(output, used_width, used_height, 1, error), folder.path() + "/stage.png");
    shot.request("stage.png");
    EXPECT_EQ(shot.save_from_texture(output, used_width, used_height, 1, error), folder.path() + "/stage_2.png");
    EXPECT_EQ(file_bytes(first), first_bytes);
    EXPECT_TRUE(decode_picture(folder.path() + "/stage_2.png") == expected);
}

TEST_F(RenderOutputsTest, AScreenshotTakesPlainFileNamesOnly)
{
    qel_screenshot shot;
    shot.set_folder(folder.path() + "/shots");
    std::filesystem::create_directory(folder.path() + "/shots");
    for (const char* name : {"../escape.png", "/tmp/absolute.png", "sub/dir.png", "back\\slash.png", "..", "."}) {
        shot.request(name);
        std::string error;
        EXPECT_EQ(shot.save_from_texture(output, used_width, used_height, 1, error), "") << name;
        EXPECT_NE(error.find("is not a plain file name"), std::string::npos) << error;
        EXPECT_FALSE(shot.requested());
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/escape.png"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.png"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() + "/shots"));

    // A folder that does not exist: nothing written, the request cleared.
    shot.set_folder(folder.path() + "/missing");
    shot.request("shot.png");
    std::string error;
    EXPECT_EQ(shot.save_from_texture(output, used_width, used_height, 1, error), "");
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(shot.requested());
}

// The operator's answers: every question is recorded and answered as set here.
struct answering_dialogs : modal_dialogs {
    file_dialog_answer choose_file(const file_dialog_request& request) override
    {
        file_requests.push_back(request);
        file_dialog_answer answer;
        answer.confirmed = !file_answer.empty();
        answer.path = file_answer;
        return answer;
    }
    choice_answer choose_item(const choice_request& request) override
    {
        choice_requests.push_back(request);
        choice_answer answer;
        answer.confirmed = true;
        answer.selection = item_answer;
        return answer;
    }
    int show_message_box(const message_box_request& request) override
    {
        messages.push_back(request);
        return message_answer;
    }

    wxString file_answer;
    int item_answer = 0;
    int message_answer = wxID_OK;
    std::vector<file_dialog_request> file_requests;
    std::vector<choice_request> choice_requests;
    std::vector<message_box_request> messages;
};

class RenderOutputsStepTest : public RenderOutputsTest {
protected:
    // The capture menu: its check box and the state it was last shown.
    struct test_menu : qel_capture_menu {
        RenderOutputsStepTest* test = nullptr;
        bool record_before_keystone() override { return test->before_keystone; }
        void show_capture_state(bool capturing) override { test->menu_capturing = capturing; }
    } menu;
    void SetUp() override
    {
        RenderOutputsTest::SetUp();
        set_pure_internal(false);
        menu.test = this;
        capture_menu_seam.fill(&menu);
        outputs.camera.set_size(40, 20, 25);
        outputs.open(block_name().c_str());
        frame.output_texture = output;
        frame.max_u = max_u;
        frame.max_v = max_v;
        frame.render_width = used_width;
        frame.render_height = used_height;
        frame.frame_counter = 500;
    }
    void TearDown() override
    {
        capture_menu_seam.fill(nullptr);
        RenderOutputsTest::TearDown();
    }
    static void set_pure_internal(bool on)
    {
        singleton_ref<qel_config> config;
        config->set_bool("/media/virtual/", "pure_internal", on);
    }

    answering_dialogs dialogs;
    qel_seam_filling<modal_dialogs> answering{modal_dialogs_seam, &dialogs};
    bool before_keystone = true;
    bool menu_capturing = false;
    qel_render_outputs outputs{"/nonexistent/sdi-board.so"};
    qel_output_frame frame;
};

// A recording of what the output step draws: the codec the operator picks, the file the save
// dialog names, every frame at the camera's size, upright.
TEST_F(RenderOutputsStepTest, ARecordingHoldsTheCameraPictureOfEveryFrame)
{
    dialogs.file_answer = wxString::FromUTF8(folder.path() + "/show.avi");
    dialogs.item_answer = 2;  // FFV1
    outputs.begin_capture();
    ASSERT_TRUE(outputs.is_capturing());
    EXPECT_TRUE(menu_capturing);
    ASSERT_EQ(dialogs.file_requests.size(), 1u);
    EXPECT_FALSE(dialogs.file_requests[0].open);  // the save dialog, which asks before replacing
    EXPECT_EQ(dialogs.file_requests[0].default_file, "capturesession_00.avi");
    EXPECT_EQ(dialogs.file_requests[0].wildcard, "*.avi");
    ASSERT_EQ(dialogs.choice_requests.size(), 1u);
    EXPECT_EQ(dialogs.choice_requests[0].items.size(), 3u);

    for (int n = 0; n < 10; ++n) {
        outputs.render_virtual_output(frame);
        ASSERT_TRUE(outputs.recorder.wait_until_written(std::chrono::seconds(30)));
    }
    outputs.end_capture();
    EXPECT_FALSE(menu_capturing);
    EXPECT_EQ(outputs.recorder.frames_written(), 10u);
    EXPECT_TRUE(decode_picture(folder.path() + "/show.avi") == quarters_rgb(40, 20));

    // The next recording is offered the next default name.
    dialogs.file_answer.clear();
    outputs.begin_capture();
    EXPECT_FALSE(outputs.is_capturing());
    ASSERT_EQ(dialogs.file_requests.size(), 2u);
    EXPECT_EQ(dialogs.file_requests[1].default_file, "capturesession_01.avi");
    EXPECT_TRUE(log.texts(wxLOG_Error).empty());
}

TEST_F(RenderOutputsStepTest, RecordingIsRefusedWhileTheFrameStaysInsideTheProgram)
{
    set_pure_internal(true);
    outputs.begin_capture();
    EXPECT_FALSE(outputs.is_capturing());
    EXPECT_TRUE(dialogs.file_requests.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Message");
    EXPECT_EQ(dialogs.messages[0].text, "To record, please turn off pure internal feedback\nMedia->Virtual->Pure Internal");

    // The block is left alone, screenshots still work.
    std::memset(outputs.camera.block.lock(), 0x55, 40 * 20 * 4);
    outputs.camera.block.unlock();
    outputs.request_screenshot("inside.png");
    outputs.set_screenshot_folder(folder.path());
    outputs.render_virtual_output(frame);
    EXPECT_EQ(static_cast<const uint8_t*>(outputs.camera.block.lock())[0], 0x55);
    outputs.camera.block.unlock();
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/inside.png"));
}

// A chosen name that gets ".avi" added is asked about when that file exists.
TEST_F(RenderOutputsStepTest, AnExistingFileIsOnlyReplacedWhenTheOperatorSaysSo)
{
    const std::string existing = folder.path() + "/take.avi";
    std::ofstream(existing) << "earlier take";
    dialogs.file_answer = wxString::FromUTF8(folder.path() + "/take");
    dialogs.message_answer = wxID_NO;
    outputs.begin_capture();
    EXPECT_FALSE(outputs.is_capturing());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find("take.avi already exists"), wxString::npos);
    EXPECT_EQ(file_bytes(existing), "earlier take");
    EXPECT_TRUE(dialogs.choice_requests.empty());
}

// "Record before keystone" picks the output texture; unchecked, the keystone texture.
TEST_F(RenderOutputsStepTest, TheCameraShowsTheOutputBeforeOrAfterTheKeystonePass)
{
    // A keystone picture of one colour.
    std::vector<uint8_t> yellow(static_cast<size_t>(texture_side) * texture_side * 4, 255);
    for (size_t i = 2; i < yellow.size(); i += 4) {
        yellow[i] = 0;
    }
    const GLuint keystone = make_rgba_texture(texture_side, texture_side, yellow.data());
    frame.keystone_texture = keystone;

    for (const bool before : {true, false}) {
        before_keystone = before;
        outputs.render_virtual_output(frame);
        const uint8_t* pixel = static_cast<const uint8_t*>(outputs.camera.block.lock());
        const rgb found{pixel[2], pixel[1], pixel[0]};
        outputs.camera.block.unlock();
        EXPECT_EQ(found, before ? red : (rgb{255, 255, 0})) << before;
    }
    glDeleteTextures(1, &keystone);
}

// While nothing is recorded, a step whose picture is that of the step before leaves the camera
// picture and the block as they are; a changed picture, another source, a refresh frame and a
// picture of unknown history are drawn and published.
TEST_F(RenderOutputsStepTest, AnUnchangedPictureLeavesTheBlockAsItIs)
{
    const GLuint keystone = make_rgba_texture(texture_side, texture_side,
                                              std::vector<uint8_t>(size_t(texture_side) * texture_side * 4, 255).data());
    frame.keystone_texture = keystone;
    auto published = [&] {
        std::memset(outputs.camera.block.lock(), 0x55, 40 * 20 * 4);
        outputs.camera.block.unlock();
        outputs.render_virtual_output(frame);
        const bool changed = static_cast<const uint8_t*>(outputs.camera.block.lock())[0] != 0x55;
        outputs.camera.block.unlock();
        return changed;
    };
    drawn_frame_count = 1;
    frame.picture_changes = 7;
    EXPECT_TRUE(published()) << "the first step";
    EXPECT_FALSE(published()) << "the same picture";
    frame.picture_changes = 8;
    EXPECT_TRUE(published()) << "the picture changed";
    EXPECT_FALSE(published()) << "the same picture again";
    before_keystone = false;
    EXPECT_TRUE(published()) << "the keystone picture instead";
    drawn_frame_count = 25;
    EXPECT_TRUE(published()) << "a refresh frame";
    drawn_frame_count = 1;
    frame.picture_changes = 0;
    EXPECT_TRUE(published()) << "unknown";
    EXPECT_TRUE(published()) << "unknown again";
    drawn_frame_count = 0;
    glDeleteTextures(1, &keystone);
}

}  // namespace
