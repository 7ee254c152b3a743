// The capture graph over a fake backend (device choice, formats, states, failures) and the
// system's backend with its synthetic test pattern and device nodes that do not open.
#include "platform/capture_graph.h"

#include "platform/class_registry.h"
#include "platform/log_sink.h"
#include "tests/support/fake_video_capture.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::video_capture_format;

// Polls the condition until it holds or two seconds have passed.
template <typename Condition>
bool eventually(Condition condition)
{
    // A condition that already holds returns true without sleeping. The deadline is looked at only
    // after a failed check, on a steady clock that changes of the system time do not move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps the first byte of every picture handed to the sink.
struct sink_record {
    // Guards blues: the graph's streaming thread appends to it while the test's thread reads it.
    std::mutex lock;
    std::vector<int> blues;
    // The returned function points back to this record, so the record has to stay alive for as
    // long as the graph may still call it.
    CGraph::sample_sink sink()
    {
        return [this](const platform::video_capture_frame& frame) {
            std::lock_guard<std::mutex> guard(lock);
            // Pixels are in BGRA order, so byte 0 is the blue of the top left pixel, the value the
            // tests pass to feed() to tell pictures apart.
            blues.push_back(frame.pixels[0]);
        };
    }
    // Returns a copy made under the lock, so a comparison works on one fixed state while more
    // pictures may arrive.
    std::vector<int> values()
    {
        std::lock_guard<std::mutex> guard(lock);
        return blues;
    }
};

// Guards error_lines, since a failure while streaming can be logged from a thread other than the
// test's.
std::mutex log_lock;
std::vector<std::string> error_lines;
void keep_error_line(platform::log_level level, const char* text)
{
    std::lock_guard<std::mutex> guard(log_lock);
    if (level == platform::log_level::error) {
        error_lines.push_back(text);
    }
}

TEST(CaptureRates, RoundedFromTheAverageFrameTimeWithTwentyFiveWhenUnknown)
{
    // Frame times count 100 ns units, so the rate is 10,000,000 / frame_time, rounded to nearest:
    // 333667 gives 29.97 and so 30, and 166667 gives 59.9999 and so 60, where cutting off would
    // give 29 and 59. 200000000 is one picture in 20 seconds, which would round to 0, but the
    // lowest rate is 1. Zero and negative times count as unknown.
    const struct {
        int64_t frame_time;
        int32_t rate;
    } cases[] = {{0, 25}, {-400000, 25}, {333333, 30}, {333667, 30}, {666666, 15}, {166667, 60}, {400000, 25},
                 {10000001, 1}, {200000000, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::frames_per_second(c.frame_time), c.rate) << c.frame_time;
    }
    // The inverse is rounded too: 10,000,000 / 30 = 333333.3 goes down and 10,000,000 / 60 =
    // 166666.7 goes up. A rate of 0 gives 0, which frames_per_second() in turn reads as unknown.
    EXPECT_EQ(platform::average_frame_time_of(30), 333333);
    EXPECT_EQ(platform::average_frame_time_of(60), 166667);
    EXPECT_EQ(platform::average_frame_time_of(0), 0);
}

TEST(CGraphDevices, DevicesAreBoundByTheirPosition)
{
    fake_video_capture fake;
    // Two devices share a name, so a name alone cannot tell which one is meant.
    fake.devices = {{"Cam"}, {"Cam"}, {"Other"}};
    CGraph graph(&fake);
    // The list starts with an entry to show that enumerating replaces the contents and does not
    // append to them.
    std::vector<std::string> names{"left over"};
    graph.EnumerateCaptureDevices(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Cam", "Cam", "Other"}));

    // Valid positions are 0 to 2, so 3 is the first one past the end. The refusal must leave
    // neither a filter nor a device location behind.
    EXPECT_FALSE(graph.AddCaptureDevice(3, "Nothing"));
    EXPECT_FALSE(graph.HasFilter("Nothing"));
    EXPECT_EQ(graph.GetDeviceLocation(), "");
    ASSERT_TRUE(graph.AddCaptureDevice(1, "Cam"));
    EXPECT_TRUE(graph.HasFilter("Cam"));
    // The location tells the two equal names apart: position 1 has to bind the second "Cam", not
    // the first match by name.
    EXPECT_EQ(graph.GetDeviceLocation(), "fake:1");
}

TEST(CGraphStreaming, PauseHandsOnOnePictureRunAllAndStopClosesTheDevice)
{
    fake_video_capture fake;
    fake.devices = {{"Cam", {8, 4, 400000}}};
    CGraph graph(&fake);
    ASSERT_TRUE(graph.AddCaptureDevice(0, "Cam"));
    video_capture_format current;
    ASSERT_TRUE(graph.GetCurrentFormat(current));
    EXPECT_EQ(current.width, 8);
    // The format has to be set before Connect(), which opens the device with it: the open record
    // below shows 4 x 2 and not the device's current 8 x 4.
    graph.SetFormat({4, 2, 200000});
    sink_record record;
    graph.Connect(record.sink());
    ASSERT_EQ(fake.open_records().size(), 1u);
    EXPECT_EQ(fake.open_records()[0].wanted.width, 4);
    EXPECT_EQ(fake.open_records()[0].wanted.average_frame_time, 200000);
    EXPECT_EQ(graph.GetConnectionFormat().height, 2);
    EXPECT_EQ(graph.GetState(), CGraph::state_stopped);

    graph.Pause();
    for (uint8_t blue : {1, 2, 3}) {
        fake.feed(0, blue, 0, 0, 255);
    }
    // Pictures pass through another thread, so the test first waits until all three have been
    // received. Only then does a delivered count of 1 prove that two were held back, and not
    // merely late.
    ASSERT_TRUE(eventually([&] { return graph.GetReceivedCount() == 3; }));
    EXPECT_EQ(graph.GetDeliveredCount(), 1);
    graph.Run();
    fake.feed(0, 4, 0, 0, 255);
    fake.feed(0, 5, 0, 0, 255);
    // Waits for the graph's count and for the sink's own record, so the test does not depend on
    // which of them is updated first. The three are one picture from the pause and two from the
    // run.
    ASSERT_TRUE(eventually([&] { return graph.GetDeliveredCount() == 3 && record.values().size() == 3; }));
    // Pictures 2 and 3, received while paused, are dropped and not handed on later.
    EXPECT_EQ(record.values(), (std::vector<int>{1, 4, 5}));

    EXPECT_TRUE(graph.Stop(5000));
    EXPECT_EQ(graph.GetState(), CGraph::state_stopped);
    // Checked without polling: once Stop() has returned true, the device must already be closed.
    EXPECT_EQ(fake.open_sources(), 0);
    // Running again opens the device again with the same format.
    graph.Run();
    fake.feed(0, 6, 0, 0, 255);
    ASSERT_TRUE(eventually([&] { return record.values().size() == 4; }));
    EXPECT_EQ(record.values().back(), 6);
    ASSERT_EQ(fake.open_records().size(), 2u);
    EXPECT_EQ(fake.open_records()[1].wanted.width, 4);
    graph.StopWhenReady();
    // Unlike after Stop(), the device may still be open when StopWhenReady() returns, so its
    // closing is polled for.
    EXPECT_TRUE(eventually([&] { return fake.open_sources() == 0; }));
}

TEST(CGraphStreaming, FailuresNameTheOperationThatFailed)
{
    fake_video_capture fake;
    fake.devices = {{"Cam"}, {"Busy"}};
    fake.devices[1].open_failure = "the device is busy";

    CGraph unbound(&fake);
    try {
        unbound.Connect(nullptr);
        ADD_FAILURE() << "connected without a device";
    } catch (const Exception& failure) {
        // rfind() with position 0 can match only at the start, so this tests a prefix; the rest of
        // the message is left open.
        EXPECT_EQ(failure.message.rfind("In CGraph::Connect()\n", 0), 0u) << failure.message;
    }
    try {
        unbound.Run();
        ADD_FAILURE() << "ran without a chain";
    } catch (const Exception& failure) {
        EXPECT_EQ(failure.message.rfind("In CGraph::Run()\n", 0), 0u) << failure.message;
    }

    CGraph busy(&fake);
    ASSERT_TRUE(busy.AddCaptureDevice(1, "Busy"));
    try {
        busy.Connect(nullptr);
        ADD_FAILURE() << "a busy device connected";
    } catch (const Exception& failure) {
        // The whole message is compared: the operation, then the two ends of the connection, then
        // the backend's own reason unchanged.
        EXPECT_EQ(failure.message, "In CGraph::Connect()\nConnect 'Busy' to 'DSMem' failed\nthe device is busy");
        EXPECT_EQ(failure.code, Exception::unexpected_failure);
    }
    EXPECT_FALSE(busy.IsConnected());

    // A device that fails while streaming is reported once and leaves the graph stopped.
    platform::set_log_sink(keep_error_line);
    CGraph graph(&fake);
    ASSERT_TRUE(graph.AddCaptureDevice(0, "Cam"));
    graph.Connect(nullptr);
    graph.Run();
    fake.fail("unplugged");
    // Both conditions are awaited together, because the state change and the closing of the source
    // need not be seen at the same moment.
    EXPECT_TRUE(eventually([&] { return graph.GetState() == CGraph::state_stopped && fake.open_sources() == 0; }));
    // Stopping a graph that the failure has already stopped still counts as a success.
    EXPECT_TRUE(graph.Stop(5000));
    platform::set_log_sink(nullptr);
    std::lock_guard<std::mutex> guard(log_lock);
    // Comparing the whole list, not searching it, is what shows that the failure was logged
    // exactly once.
    EXPECT_EQ(error_lines, std::vector<std::string>{"CGraph - the capture device Cam stopped: unplugged"});
}

TEST(SystemCapture, TheTestPatternMovesAtTheAskedSizeAndRate)
{
    temp_folder no_devices("capture_pattern");
    const std::unique_ptr<platform::video_capture_backend> backend =
        platform::make_system_video_capture_backend(no_devices.path());
    const std::vector<platform::video_capture_device_info> devices = backend->list_devices();
    ASSERT_FALSE(devices.empty());
    // The pattern is taken from the end of the list because it comes after device nodes and
    // registered filters, whatever their number.
    const platform::video_capture_device_info pattern = devices.back();
    EXPECT_EQ(pattern.friendly_name, platform::synthetic_capture_device_name);
    video_capture_format current;
    ASSERT_TRUE(backend->current_format(pattern, current));
    EXPECT_EQ(current.width, 640);
    EXPECT_EQ(platform::frames_per_second(current.average_frame_time), 30);

    std::string error;
    std::unique_ptr<platform::video_capture_source> source = backend->open(pattern, {160, 120, 200000}, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->format().width, 160);
    EXPECT_EQ(source->format().height, 120);
    EXPECT_EQ(source->format().average_frame_time, 200000);

    // Four bytes a pixel and no padding between rows: 76,800 bytes a picture.
    const size_t bytes = 160 * 120 * 4;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int64_t> stamps;
    const auto start = std::chrono::steady_clock::now();
    while (pictures.size() < 10) {
        platform::video_capture_frame frame;
        ASSERT_EQ(source->read_frame(frame, 2000), 1) << source->error();
        ASSERT_EQ(frame.width, 160);
        // The pixels are copied so that the first and last pictures can still be compared after
        // later reads.
        pictures.emplace_back(frame.pixels, frame.pixels + bytes);
        stamps.push_back(frame.timestamp);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 50 pictures a second by the source's clock, and paced in real time rather than made as
    // fast as they can be (nine intervals of 20 ms; a loaded machine only makes it slower).
    for (size_t k = 1; k < stamps.size(); ++k) {
        EXPECT_EQ(stamps[k] - stamps[k - 1], 200000) << k;
    }
    // Nine intervals of 20 ms come to 180 ms. Half of that is enough to tell paced pictures from
    // ones made at full speed.
    EXPECT_GE(elapsed, std::chrono::milliseconds(90));
    EXPECT_NE(pictures.front(), pictures.back());
    // Opaque BGRA pixels.
    for (size_t at = 3; at < bytes; at += 4) {
        ASSERT_EQ(pictures.front()[at], 255) << at;
    }
}

// Adjacent rows against rows two apart, summed over the picture's brightness (blue + green + red):
// about 0.6 for a progressive picture of the pattern, about 0.9 where two moments are woven into
// one (combing).
double combing(const uint8_t* pixels, int width, int height)
{
    const auto brightness = [&](int x, int y) {
        const uint8_t* pixel = pixels + (static_cast<size_t>(y) * width + x) * 4;
        return pixel[0] + pixel[1] + pixel[2];
    };
    double adjacent = 0;
    double two_apart = 0;
    // Stops two rows early so that both neighbours exist, and both sums cover the same rows: 0 to
    // 237 for a height of 240.
    for (int y = 0; y + 2 < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int here = brightness(x, y);
            // In a woven picture the next row shows another moment while the row after it shows
            // the same one, so movement raises this sum more than the other. In a smooth
            // progressive picture one row of distance changes less than two.
            adjacent += std::abs(here - brightness(x, y + 1));
            two_apart += std::abs(here - brightness(x, y + 2));
        }
    }
    // A picture with no change between rows two apart, or with fewer than three rows, gives 0
    // instead of a division by zero.
    return two_apart > 0 ? adjacent / two_apart : 0;
}

TEST(SystemCapture, TheInterlacedPatternCombsAndDeinterlacingRemovesIt)
{
    temp_folder no_devices("capture_interlaced");
    const std::unique_ptr<platform::video_capture_backend> backend =
        platform::make_system_video_capture_backend(no_devices.path());
    const platform::video_capture_device_info pattern = backend->list_devices().back();
    std::vector<platform::video_capture_control> controls = backend->controls(pattern);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].name, "Interlaced");
    EXPECT_EQ(controls[0].kind, platform::video_capture_control::boolean_control);
    EXPECT_EQ(controls[0].value, 0);
    std::string error;
    // An id that the pattern does not have is refused.
    EXPECT_FALSE(backend->set_control(pattern, 99, 1, error));
    // The switch is set on the backend before any source is opened, and both measurements below
    // open their sources with it on.
    ASSERT_TRUE(backend->set_control(pattern, platform::pattern_interlaced_control, 1, error)) << error;
    EXPECT_EQ(backend->controls(pattern)[0].value, 1);

    // The mean combing of pictures 3 to 6 (the deinterlacer needs a neighbour on each side), and
    // their rate.
    const auto measure = [&](bool deinterlace, double& rate) {
        video_capture_format wanted{320, 240, 400000};
        wanted.deinterlace = deinterlace;
        std::unique_ptr<platform::video_capture_source> source = backend->open(pattern, wanted, error);
        // EXPECT and an explicit return, because a fatal ASSERT returns no value and cannot be
        // used in a lambda that returns a double.
        EXPECT_NE(source, nullptr) << error;
        if (!source) {
            return 0.0;
        }
        double sum = 0;
        int64_t first_stamp = 0;
        int64_t last_stamp = 0;
        for (int n = 0; n < 7; ++n) {
            platform::video_capture_frame frame;
            EXPECT_EQ(source->read_frame(frame, 2000), 1) << source->error();
            EXPECT_EQ(frame.width, 320);
            EXPECT_EQ(frame.height, 240);
            // The stamp just before the measured pictures is the start, so the four pictures 3 to
            // 6 span four whole intervals.
            if (n == 2) {
                first_stamp = frame.timestamp;
            }
            if (n >= 3) {
                sum += combing(frame.pixels, frame.width, frame.height);
                last_stamp = frame.timestamp;
            }
        }
        // Stamps count 100 ns units, 1e7 to the second: four intervals of 400000 make 1,600,000,
        // and 4e7 / 1,600,000 = 25.
        rate = 4 * 1e7 / static_cast<double>(last_stamp - first_stamp);
        return sum / 4;
    };
    double woven_rate = 0;
    double deinterlaced_rate = 0;
    const double woven = measure(false, woven_rate);
    const double deinterlaced = measure(true, deinterlaced_rate);
    // The limits lie between the typical values of about 0.9 for woven and 0.6 for progressive
    // pictures, with some room on either side.
    EXPECT_GT(woven, 0.8);
    EXPECT_LT(deinterlaced, 0.7);
    // One picture out for each picture in, at the rate asked for.
    EXPECT_NEAR(woven_rate, 25, 0.5);
    // One picture for each field would show up here as a rate of 50.
    EXPECT_NEAR(deinterlaced_rate, 25, 0.5);
}

TEST(SystemCapture, DevicesThatCannotOpenSayWhy)
{
    temp_folder folder("capture_nodes");
    // Set before the filter is registered, so that what is kept under the user's configuration
    // folder goes to the temporary one during this test.
    scoped_environment_variable config_home("XDG_CONFIG_HOME", folder.path());
    const std::string node = folder.path() + "/video3";
    // An ordinary empty file: it has the name of a device node but cannot answer as a capture
    // device. "videos" below starts the same way but has no number, and must not be listed.
    std::ofstream(node) << "";
    std::ofstream(folder.path() + "/videos") << "";
    platform::registered_filter filter;
    filter.class_id = "{11111111-2222-3333-4444-555555555555}";
    filter.friendly_name = "Other Program Camera";
    ASSERT_TRUE(platform::class_registry().register_filter(platform::video_input_device_category, filter));

    const std::unique_ptr<platform::video_capture_backend> backend =
        platform::make_system_video_capture_backend(folder.path());
    const std::vector<platform::video_capture_device_info> devices = backend->list_devices();
    // The three are the node, the registered filter and the test pattern, which leaves no place
    // for "videos".
    ASSERT_EQ(devices.size(), 3u);
    // A node that does not answer is listed under its own name.
    EXPECT_EQ(devices[0].friendly_name, "video3");
    EXPECT_EQ(devices[0].location, node);
    EXPECT_EQ(devices[1].friendly_name, "Other Program Camera");
    EXPECT_EQ(devices[2].friendly_name, platform::synthetic_capture_device_name);

    // The camera went away after it was listed.
    std::remove(node.c_str());
    video_capture_format current;
    EXPECT_FALSE(backend->current_format(devices[0], current));
    std::string error;
    EXPECT_EQ(backend->open(devices[0], {}, error), nullptr);
    // The message has to name the node as well as the system's reason, so that a user can tell
    // which device is gone.
    EXPECT_NE(error.find(node), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // Emptied so that the text checked next can only come from the second open().
    error.clear();
    // A filter registered by another program is listed, but opening it here fails with a message
    // that names it.
    EXPECT_EQ(backend->open(devices[1], {}, error), nullptr);
    EXPECT_NE(error.find("Other Program Camera"), std::string::npos) << error;
}

}  // namespace
