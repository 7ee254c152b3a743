#pragma once
// Where the time of a drawn frame goes, for benchmarks. Off unless a benchmark sets
// frame_split_timing in the running program (it writes the program's memory, as it reads
// drawn_frame_count). While on, each part waits for its GL work to finish and adds its wall time
// to frame_split_ns, so the split shows what the software renderer spends on each part; the waits
// slow the frame, so a benchmark measures the frame rate with the timing off.

#include <atomic>
#include <chrono>
#include <cstdint>

enum frame_part : int {
    // The output's own passes: tracks, renderer, keystone pass, virtual outputs.
    frame_part_output = 0,
    // The output window's picture and its swap.
    frame_part_output_window,
    // The main window's interface: the widget tree with its previews.
    frame_part_interface,
    // The main window's swap.
    frame_part_interface_swap,
    // Parts of frame_part_output: the clips' pictures and the tracks' mixing, the renderer
    // combining the tracks, the keystone pass, the virtual outputs (camera, recorder, SDI).
    frame_part_tracks,
    frame_part_combine,
    frame_part_keystone,
    frame_part_virtual_outputs,
    frame_part_count
};

extern std::atomic<int32_t> frame_split_timing;
extern std::atomic<int64_t> frame_split_ns[frame_part_count];

// Times one part of a frame while frame_split_timing is on (GL context current); otherwise
// nothing.
class frame_split_scope {
public:
    explicit frame_split_scope(frame_part part);
    ~frame_split_scope();
    frame_split_scope(const frame_split_scope&) = delete;
    frame_split_scope& operator=(const frame_split_scope&) = delete;

private:
    frame_part part;
    bool timing;
    std::chrono::steady_clock::time_point start;
};
