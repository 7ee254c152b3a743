// The capture graph's state changes on the owner's thread while its streaming thread hands
// pictures on. Built also in the ThreadSanitizer configuration; keep it free of the toolkit and GL.
#include "platform/capture_graph.h"

#include "tests/support/fake_video_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(capture_graph_threads, state_changes_while_pictures_stream)
{
    fake_video_capture fake;
    fake.devices = {{"Cam", {4, 2, 400000}}};
    CGraph graph(&fake);
    ASSERT_TRUE(graph.AddCaptureDevice(0, "Cam"));
    std::atomic<int> handed_on{0};
    graph.Connect([&](const platform::video_capture_frame& frame) { handed_on += frame.pixels[0] == 7 ? 1 : 0; });

    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        while (feeding.load()) {
            fake.feed(0, 7, 0, 0, 255);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 20; ++round) {
        graph.Pause();
        graph.Run();
        // Each round streams for a while before the state changes again.
        const int64_t received = graph.GetReceivedCount();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (graph.GetReceivedCount() < received + 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (round % 2 == 0) {
            graph.StopWhenReady();
        } else {
            EXPECT_TRUE(graph.Stop(5000));
            EXPECT_EQ(graph.GetState(), CGraph::state_stopped);
        }
    }
    feeding = false;
    feeder.join();
    EXPECT_TRUE(graph.Stop(5000));
    EXPECT_EQ(fake.open_sources(), 0);
    EXPECT_GE(graph.GetReceivedCount(), 60);
    EXPECT_EQ(handed_on.load(), graph.GetDeliveredCount());
}
