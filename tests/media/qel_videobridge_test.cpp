// Video and Jitter bridges against a peer written in Python (tests/media/bridge_peer.py), which
// lays the blocks out by the documented offsets rather than by our structures.
#include <GL/glew.h>

#include "media/qel_videobridge.h"

#include "media/qel_mediaclassjitter.h"
#include "media/qel_mediamanager.h"
#include "platform/posix_shared_memory.h"
#include "shell/interprocess_memory.h"
#include "shell/qel_config.h"
#include "tests/support/fake_video_capture.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the peer with the arguments; its output, or "failed" when it did not succeed.
std::string peer(const std::string& arguments)
{
    // The arguments go to the shell unquoted, so one string carries several words. The peer's
    // error output is merged into its normal output, so a Python traceback shows up in the text of
    // the failed expectation.
    const std::string command =
        "python3 " ORVELLA_TEST_SOURCE_DIR "/tests/media/bridge_peer.py " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return "failed";
    }
    std::string output;
    std::array<char, 256> buffer{};
    // A line longer than 255 characters arrives in several pieces, which the appending joins
    // again.
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) {
        output += buffer.data();
    }
    // The exit status decides: a peer that ends with an error never returns the empty string. A
    // comparison with "" therefore checks both that the command succeeded and that it printed
    // nothing.
    return ::pclose(pipe) == 0 ? output : "failed: " + output;
}

// The peer's test bytes: byte i of a picture with seed s is (7 i + s) mod 256.
std::vector<uint8_t> test_bytes(size_t count, int seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // Keeps the low eight bits: with seed 3, byte 36 is 252 + 3 = 255 and byte 37 is 259 + 3 =
        // 262, which wraps to 6.
        bytes[i] = static_cast<uint8_t>((7 * i + static_cast<size_t>(seed)) & 255);
    }
    return bytes;
}

// A block leaves two shared memory names behind, its own and one ending in ".mutex". Both have to
// go, or a later open under the same name would meet the old one.
void remove_block(const std::string& name)
{
    platform::posix_shared_memory::unlink("/" + name);
    platform::posix_shared_memory::unlink("/" + name + ".mutex");
}

// Surroundings of each bridge test: a GL context from gl_test, the wx toolkit, a folder for
// description files, the captured log and a capture object without devices. Tests list their
// shared memory names through block(), and TearDown unlinks them even when an assertion ended the
// test early.
class bridges : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // The base class may skip the test. Nothing below is created then, and TearDown checks the
        // same condition.
        if (IsSkipped()) {
            return;
        }
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("bridges");
        log = std::make_unique<log_capture>();
        registry = std::make_unique<qel_widgetregistry>();
        capture = std::make_unique<scoped_video_capture>(no_devices);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            // The manager goes first, while the registry, capture and log it was built among still
            // exist, and before the block names are unlinked. The rest follows in the reverse
            // order of SetUp.
            manager.reset();
            for (const std::string& name : blocks) {
                remove_block(name);
            }
            capture.reset();
            registry.reset();
            log.reset();
            folder.reset();
            toolkit.reset();
        }
        gl_test::TearDown();
    }

    // A block name of this test run (removed at its end): the stem followed by the index.
    std::string stem(const char* tag) const { return "ob" + std::to_string(::getpid()) + tag; }
    // Lists the name before anything creates the block. The returned reference points into the
    // vector and ends with the next call that makes it grow, so callers that need the name for
    // longer copy it.
    const std::string& block(const std::string& name)
    {
        blocks.push_back(name);
        return blocks.back();
    }

    std::string description(const std::string& file, const std::string& text)
    {
        const std::string path = folder->path() + "/" + file;
        // The temporary stream closes at the end of this statement, so the text is completely
        // written before the path is handed out. A second call with the same file name replaces
        // the old text.
        std::ofstream(path) << text;
        return path;
    }

    // The media joins type and index to the block's name: type "ob123a" with index 2 means block
    // "ob123a2". The file is named after the type alone, so two indexes of one type share a file.
    std::string bridge_file(const std::string& type, int index, int size_x, int size_y, int channels)
    {
        return description(type + ".qelbridge", "<VantorellBridge><Bridge type=\"" + type + "\" name=\"feed\" index=\"" +
                                                    std::to_string(index) + "\" sizeX=\"" + std::to_string(size_x) +
                                                    "\" sizeY=\"" + std::to_string(size_y) + "\" channels=\"" +
                                                    std::to_string(channels) + "\"/></VantorellBridge>");
    }

    // Uploads one frame to a texture and reads that texture back, so a comparison covers the whole
    // way from the shared block to GL. The format must match the media's channels: GL_BGRA for 4,
    // GL_BGR for 3.
    static std::vector<uint8_t> shown(qel_cached_media* media, GLenum format)
    {
        int texture = 0;
        media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        return read_texture_image(static_cast<GLuint>(texture), format, media->width, media->height);
    }

    std::vector<std::string> errors() const { return log->texts(wxLOG_Error); }

    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_widgetregistry> registry;
    fake_video_capture no_devices;
    std::unique_ptr<scoped_video_capture> capture;
    // Left empty by SetUp, because the constructor already opens the configured Jitter bridges; a
    // test sets its configuration first and then creates the manager.
    std::unique_ptr<qel_mediamanager> manager;
    std::vector<std::string> blocks;
};

TEST_F(bridges, a_new_block_carries_our_header_and_shows_the_peers_pictures)
{
    manager = std::make_unique<qel_mediamanager>();
    const std::string type = stem("a");
    const std::string name = block(type + "2");
    const std::string file = bridge_file(type, 2, 8, 4, 4);
    qel_cached_media* media = manager->open_media(file);
    ASSERT_NE(media, nullptr) << testing::PrintToString(errors());
    EXPECT_EQ(media->get_type_id(), media_type_videobridge);
    EXPECT_EQ(manager->all_names, std::vector<std::string>{file});
    EXPECT_TRUE(manager->live_names.empty());

    // The header as the peer reads it: 8 x 4 x 4 + 120 bytes in all.
    EXPECT_EQ(peer("read-header " + name), name + " ThisIsAQELVideoIPC 4 8 4 248 120 248\n");
    // The numbers are offset, byte count and seed: the picture starts behind the 120-byte header
    // and has 8 x 4 x 4 = 128 bytes.
    ASSERT_EQ(peer("picture " + name + " 120 128 3"), "");
    EXPECT_EQ(shown(media, GL_BGRA), test_bytes(128, 3));
    // A second seed proves that each upload reads the block again instead of showing the first
    // picture.
    ASSERT_EQ(peer("picture " + name + " 120 128 40"), "");
    EXPECT_EQ(shown(media, GL_BGRA), test_bytes(128, 40));
    EXPECT_TRUE(errors().empty());
}

TEST_F(bridges, the_peers_sizes_win_and_its_last_picture_stays_when_it_goes)
{
    const std::string type = stem("b");
    const std::string name = block(type + "0");
    ASSERT_EQ(peer("header " + name + " --channels 3 --size-x 6 --size-y 2 --seed 5"), "");
    qel_videobridge media;
    // The description asks for 640 x 480 x 4, but the block already exists with 6 x 2 x 3 = 36
    // bytes of picture, and its header decides.
    ASSERT_TRUE(media.open(bridge_file(type, 0, 640, 480, 4))) << media.error_text;
    EXPECT_EQ(media.width, 6);
    EXPECT_EQ(media.height, 2);
    EXPECT_EQ(media.header.channels, 3);
    // A row has 6 x 3 = 18 bytes, not a multiple of 4, so an upload with GL's default row
    // alignment of 4 would take the second row from the wrong place.
    EXPECT_EQ(shown(&media, GL_BGR), test_bytes(36, 5));

    ASSERT_EQ(peer("picture " + name + " 120 36 9"), "");
    EXPECT_EQ(shown(&media, GL_BGR), test_bytes(36, 9));

    // While the producer holds the block's lock a frame keeps the last picture, after a short wait.
    std::promise<void> taken;
    std::promise<void> release;
    // The lock is held by another thread through its own mapping. The two promises fix the order:
    // lock taken, picture written and frame tried, lock released.
    std::thread producer([&] {
        interprocess_memory held;
        ASSERT_TRUE(held.open(name.c_str(), 1, interprocess_memory::wait_forever, true));
        ASSERT_NE(held.lock(), nullptr);
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    // The peer writes seed 21 while the lock is held, yet the next frame must still show seed 9;
    // seed 21 may appear only after the release.
    ASSERT_EQ(peer("picture " + name + " 120 36 21"), "");
    EXPECT_EQ(shown(&media, GL_BGR), test_bytes(36, 9));
    release.set_value();
    // Joining makes sure that the thread's mapping is gone before the next frame asks for the
    // lock.
    producer.join();
    EXPECT_EQ(shown(&media, GL_BGR), test_bytes(36, 21));

    // The producer cuts its block short and goes away: the last picture stays, nothing is read.
    ASSERT_EQ(peer("cut " + name + " 0"), "");
    ASSERT_EQ(peer("remove " + name), "");
    EXPECT_EQ(shown(&media, GL_BGR), test_bytes(36, 21));
}

TEST_F(bridges, damaged_headers_are_refused)
{
    // The tag gives each case a block of its own, the arguments spoil one header, and the reason
    // ends the expected message. Case "o" has a consistent header, 1000 x 1000 x 4 + 120 =
    // 4000120, so only the comparison with the real block of 248 bytes can refuse it.
    const struct {
        const char* tag;
        const char* peer_arguments;
        const char* reason;
    } cases[] = {
        {"m", "--magic SomethingElse", "the block is not a video bridge of this layout"},
        {"h", "--header-size 100", "the block is not a video bridge of this layout"},
        {"c", "--channels 2", "unknown pixel format: 2 bytes per pixel"},
        {"d", "--channels 5", "unknown pixel format: 5 bytes per pixel"},
        {"n", "--size-x -8", "unusable picture size -8 x 4"},
        {"o", "--size-x 1000 --size-y 1000 --total 4000120 --block-size 248",
         "a picture of 1000 x 1000 x 4 bytes does not fit the block's 248 bytes"},
        {"t", "--total 999", "the header's total size 999 does not match its picture size"},
        {"s", "--block-size 100", "the block holds 100 bytes, less than a header"},
    };
    for (const auto& c : cases) {
        const std::string type = stem(c.tag);
        const std::string name = block(type + "1");
        ASSERT_EQ(peer("header " + name + " " + c.peer_arguments), "") << c.tag;
        qel_videobridge media;
        EXPECT_FALSE(media.open(bridge_file(type, 1, 8, 4, 4))) << c.tag;
        EXPECT_EQ(media.error_text, "cannot create ipc\n" + name + ": " + c.reason);
        // A refused header must not get as far as creating a texture.
        EXPECT_EQ(media.stream_texture, nullptr);
    }

    // Through the manager the refusal is reported and nothing stays open.
    manager = std::make_unique<qel_mediamanager>();
    // Same type and index as case "m" above, whose spoiled block still exists because names are
    // unlinked only in TearDown. The direct opens only set error_text, so the log holds just the
    // manager's message.
    const std::string file = bridge_file(stem("m"), 1, 8, 4, 4);
    EXPECT_EQ(manager->open_media(file), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"not opening " + file + " \ncannot create ipc\n" + stem("m") +
                                                 "1: the block is not a video bridge of this layout"});
    EXPECT_TRUE(manager->media.empty());
}

TEST_F(bridges, bad_descriptions_are_refused_before_any_block_opens)
{
    const std::string long_type(30, 'x');
    // The row with -8 x -4 matters because the product of two negative sizes is positive: -8 x -4
    // x 4 = 128 would pass a check of the byte count alone.
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"not xml at all <", ""},
        {"<Other/>", "Malformed XML: VantorellBridge not defined"},
        {"<VantorellBridge/>", "Malformed XML: Bridge not defined"},
        {"<VantorellBridge><Bridge type=\"t\" sizeX=\"8\" sizeY=\"4\"/></VantorellBridge>",
         "No sizes, no type or typename too long"},
        {"<VantorellBridge><Bridge sizeX=\"8\" sizeY=\"4\" channels=\"4\"/></VantorellBridge>",
         "No sizes, no type or typename too long"},
        {"<VantorellBridge><Bridge type=\"t\" sizeX=\"-8\" sizeY=\"-4\" channels=\"4\"/></VantorellBridge>",
         "bridge description: unusable picture size -8 x -4"},
        {"<VantorellBridge><Bridge type=\"t\" sizeX=\"8\" sizeY=\"4\" channels=\"2\"/></VantorellBridge>",
         "bridge description: unknown pixel format: 2 bytes per pixel"},
    };
    for (const auto& c : cases) {
        qel_videobridge media;
        EXPECT_FALSE(media.open(description("bad.qelbridge", c.text))) << c.text;
        EXPECT_EQ(media.error_text, c.error) << c.text;
    }
    qel_videobridge too_long;
    EXPECT_FALSE(too_long.open(bridge_file(long_type, 10, 8, 4, 4)));
    EXPECT_EQ(too_long.error_text, "No sizes, no type or typename too long");
}

TEST_F(bridges, jitter_bridges_open_at_start_and_refuse_what_they_cannot_show)
{
    const std::string control = block(qel_mediaclassjitter::control_name);
    // A picture block is named by the control name followed by the bridge number, counted from 0.
    const std::string picture = block(std::string(qel_mediaclassjitter::control_name) + "0");
    // Bridge 0 sends 4 x 2 pictures; bridge 1 nothing yet; bridge 2 a size that cannot be.
    ASSERT_EQ(peer("jitter-control 4 2 0 0 -4 2"), "");
    ASSERT_EQ(peer("header " + picture + " --size-x 0 --block-size 32"), "");
    // Jitter pictures start at offset 0 without a header in front, so the block is exactly 4 x 2 x
    // 4 = 32 bytes; the size comes from the control segment.
    ASSERT_EQ(peer("picture " + picture + " 0 32 11"), "");
    {
        singleton_ref<qel_config> config;
        // Must be set before the manager exists. With 4, bridges 0 to 3 are tried: 0 opens, while
        // 1, 2 and 3 give the three errors below in that order, and a refusal does not stop the
        // next attempt.
        config->set_int("/media/jitter_bridges/", "open", 4);
    }
    manager = std::make_unique<qel_mediamanager>();
    EXPECT_EQ(errors(), (std::vector<std::string>{"jitter bridge: jitter must send video data before connect",
                                                  "jitter bridge: jitter announced an unusable picture size -4 x 2",
                                                  "jitter bridge: jitter must send video data before connect"}));
    // Shown names count from 1, so bridge 0 is "Jitter 1".
    EXPECT_EQ(manager->live_names, std::vector<std::string>{"Jitter 1"});
    EXPECT_EQ(manager->all_names, std::vector<std::string>{"Jitter 1"});
    qel_cached_media* jitter = manager->find_media("Jitter 1");
    ASSERT_NE(jitter, nullptr);
    EXPECT_EQ(jitter->get_type_id(), media_type_jitter);
    EXPECT_EQ(jitter->get_display_effect(), "sys_jitter");
    EXPECT_EQ(shown(jitter, GL_BGRA), test_bytes(32, 11));
    ASSERT_EQ(peer("picture " + picture + " 0 32 12"), "");
    EXPECT_EQ(shown(jitter, GL_BGRA), test_bytes(32, 12));

    log->clear();
    qel_mediaclassjitter beyond;
    // Index 3 above still got as far as the size check; 4 is the first index refused for being too
    // high.
    EXPECT_FALSE(beyond.open_bridge(4));
    EXPECT_EQ(errors(), std::vector<std::string>{"jitter bridge: jitter bridge index is too high"});

    // Without Jitter running nothing is left behind that would pass for its control segment.
    remove_block(control);
    log->clear();
    qel_mediaclassjitter early;
    EXPECT_FALSE(early.open_bridge(0));
    EXPECT_EQ(errors(), std::vector<std::string>{"jitter bridge: jitter must be started before vantorell"});
    // Linux lists shared memory objects under /dev/shm, so a segment created by the refused open
    // would be visible here.
    EXPECT_NE(::access(("/dev/shm/" + control).c_str(), F_OK), 0);
}

}  // namespace
