// A stand-in for orvella's virtual output step in capture tests. It publishes frames in the
// virtual-camera block exactly as the renderer does: the size read once from the virtual-camera
// settings, each side clamped to 2048, for every frame the block locked (waiting at most 1000 ms),
// width x height pixels of blue, green, red, alpha written from offset 0 with the bottom row of the
// picture first, and the block unlocked.
//
// The picture of frame f is upright: its pixel (x, y), with y = 0 the top row, has blue x % 256,
// green y % 256, red f % 256 and alpha 255.
//
// usage: vcam_test_producer [--fps N]. Prints "ready" once the block is open. On SIGUSR1 it
// finishes the frame in hand, takes the block's mutex, prints "holding" and keeps the mutex until
// it is killed.

#include "shell/interprocess_memory.h"
#include "shell/virtual_camera_block.h"
#include "shell/virtual_camera_settings.h"

#include "platform/log_sink.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t hold_requested = 0;

void request_hold(int)
{
    hold_requested = 1;
}

void draw_frame(std::vector<uint8_t>& frame, int width, int height, int64_t number)
{
    for (int y = 0; y < height; ++y) {
        // The block's first row is the picture's bottom row.
        uint8_t* row = frame.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = row + static_cast<size_t>(x) * 4;
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = static_cast<uint8_t>(number);
            pixel[3] = 255;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    platform::set_log_sink([](platform::log_level, const char* text) { std::fprintf(stderr, "%s\n", text); });
    using settings = qel_virtual_camera_settings;
    long fps = settings::read(settings::fps_path, settings::default_fps, true);
    if (argc == 3 && std::strcmp(argv[1], "--fps") == 0) {
        fps = std::atol(argv[2]);
    }
    fps = std::max(1L, fps);
    const int width = static_cast<int>(std::min(settings::read(settings::width_path, settings::default_width, true), settings::max_side));
    const int height = static_cast<int>(std::min(settings::read(settings::height_path, settings::default_height, true), settings::max_side));
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "vcam_test_producer: unusable size %d x %d\n", width, height);
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = request_hold;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);

    interprocess_memory block;
    if (!block.open(virtual_camera_block_name, virtual_camera_block_size, 1000)) {
        std::fprintf(stderr, "vcam_test_producer: cannot create inter process memory\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<uint8_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    const auto period = std::chrono::nanoseconds(1000000000LL / fps);
    auto due = std::chrono::steady_clock::now();
    for (int64_t number = 0; !hold_requested; ++number) {
        draw_frame(frame, width, height, number);
        if (void* view = block.lock()) {
            std::memcpy(view, frame.data(), frame.size());
            block.unlock();
        } else {
            std::fprintf(stderr, "Cannot open capture driver. - Please re-open capturing applications.\n");
        }
        due += period;
        std::this_thread::sleep_until(due);
    }

    // Waits for the capture's copy to end, a second at a time.
    while (!block.lock()) {
    }
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
