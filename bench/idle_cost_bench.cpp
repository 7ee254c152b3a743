// What an idle program costs: the real program (an empty show) beside our minimal GLX reference
// (glx_reference, the same two window sizes at the same rate), each on a private Xvfb, one after
// the other. The reference runs twice: presenting both windows every frame, and presenting as
// often as the program did (the program keeps its windows' pixels while nothing changes, so it
// swaps far less): the matched reference wakes every frame and presents every n-th, n chosen from
// the program's swaps. Per frame rate it prints each one's CPU (percent of one core, and the X
// server's beside it), swaps per second (counted by the preloaded swap_counter), the frames the
// program drew per second and the rate the program measured itself (drawn frames over their frame
// times, read from the running process), then the ratios of the program to each reference, of the
// processes alone and with the X server's time added. The machine's load is printed before and
// after. Aims: at most 1.5 against the reference presenting every frame, at most 2 against the
// matched one; frames drawn equal to the rate.
//
//   idle_cost_bench [seconds per measurement, default 30] [frame rates, default 25 30 60]

#include "bench/running_program.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace running_program;

struct measurement {
    double cpu_percent = 0;
    double server_cpu_percent = 0;
    double swaps_per_second = 0;
    double drawn_per_second = -1;
    double measured_rate = -1;
};

struct sample {
    clock_type::time_point when;
    double cpu;
    double server_cpu;
    uint64_t swaps;
    int64_t drawn = 0;
    int64_t frame_time = 0;
};

sample take(pid_t pid, pid_t server, const swap_count& swaps, program_value* drawn, program_value* time)
{
    sample s{clock_type::now(), cpu_seconds(pid), cpu_seconds(server), swaps.read()};
    if (drawn) {
        drawn->read(s.drawn);
    }
    if (time) {
        time->read(s.frame_time);
    }
    return s;
}

measurement compare(const sample& a, const sample& b)
{
    const double seconds = std::chrono::duration<double>(b.when - a.when).count();
    measurement m;
    m.cpu_percent = 100.0 * (b.cpu - a.cpu) / seconds;
    m.server_cpu_percent = 100.0 * (b.server_cpu - a.server_cpu) / seconds;
    m.swaps_per_second = static_cast<double>(b.swaps - a.swaps) / seconds;
    if (b.drawn > a.drawn) {
        m.drawn_per_second = static_cast<double>(b.drawn - a.drawn) / seconds;
        if (b.frame_time > a.frame_time) {
            m.measured_rate = 1000.0 * static_cast<double>(b.drawn - a.drawn) / static_cast<double>(b.frame_time - a.frame_time);
        }
    }
    return m;
}

// Runs the reference with the windows and rate given, presenting every period-th frame.
measurement measure_reference(const std::string& reference, const std::vector<std::string>& environment,
                              const std::string& log, pid_t server, const swap_count& swaps, int windows[4], int fps,
                              int period, int seconds)
{
    const pid_t ref = spawn({reference, std::to_string(windows[0]), std::to_string(windows[1]),
                             std::to_string(windows[2]), std::to_string(windows[3]), std::to_string(fps),
                             std::to_string(period)},
                            environment, log);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const sample before = take(ref, server, swaps, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const measurement theirs = compare(before, take(ref, server, swaps, nullptr, nullptr));
    end(ref);
    return theirs;
}

double ratio(double ours, double theirs)
{
    return theirs > 0 ? ours / theirs : 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::vector<int> rates;
    for (int i = 2; i < argc; ++i) {
        rates.push_back(std::atoi(argv[i]));
    }
    if (rates.empty()) {
        rates = {25, 30, 60};
    }
    const std::string here = self_folder();
    const std::string program = folder_of(here) + "/orvella";
    const std::string reference = here + "/glx_reference";
    const std::string preload = here + "/libswap_counter.so";
    for (const std::string& needed : {program, reference, preload}) {
        if (access(needed.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "missing %s\n", needed.c_str());
            return 1;
        }
    }
    x_server server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    std::printf("load before: %s; %d s per measurement, CPU in %% of one core (the X server's in brackets)\n",
                load_average().c_str(), seconds);
    for (int fps : rates) {
        installation installed;
        const std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                                   "<VantorellConfiguration20>\n    <Configuration0>\n        <performance framerate=\"" +
                                   std::to_string(fps) +
                                   "\" />\n        <windows><misc showsplash=\"0\" /></windows>\n"
                                   "    </Configuration0>\n</VantorellConfiguration20>\n";
        if (!installed.make(program, config)) {
            std::fprintf(stderr, "cannot set up %s\n", installed.folder.c_str());
            return 1;
        }
        const std::string& folder = installed.folder;
        const swap_count swaps(folder + "/swaps");
        const std::vector<std::string> environment = {"LD_PRELOAD=" + preload, "QEL_SWAP_COUNTER=" + swaps.path,
                                                      "HOME=" + folder, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"};

        // The program: wait until it has drawn past the first 101 frames (the output window
        // draws from then on) and a little more, then measure.
        const pid_t pid = spawn({installed.program}, environment, folder + "/orvella.log");
        program_value drawn(pid, installed.program, "drawn_frame_count");
        program_value frame_time(pid, installed.program, "frame_time");
        int windows[4] = {0, 0, 0, 0};
        if (!wait_for_frames(drawn, 101 + 2 * fps, std::chrono::seconds(120)) ||
            !canvas_size("Vantorell Orvella", windows[0], windows[1]) ||
            !canvas_size("Vantorell Output Window", windows[2], windows[3])) {
            std::fprintf(stderr, "the program did not get going at %d fps (log in %s)\n", fps, folder.c_str());
            installed.keep = true;
            end(pid);
            return 1;
        }
        const sample before = take(pid, server.pid, swaps, &drawn, &frame_time);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const measurement ours = compare(before, take(pid, server.pid, swaps, &drawn, &frame_time));
        end(pid);

        const measurement every = measure_reference(reference, environment, folder + "/reference.log", server.pid,
                                                    swaps, windows, fps, 1, seconds);
        // Both windows present in a presenting frame: 2 x fps / period swaps a second.
        const int period = ours.swaps_per_second > 0
                               ? std::max(1, static_cast<int>(2.0 * fps / ours.swaps_per_second + 0.5))
                               : fps;
        const measurement matched = measure_reference(reference, environment, folder + "/matched.log", server.pid,
                                                      swaps, windows, fps, period, seconds);

        std::printf("%d fps, windows %dx%d and %dx%d; the program's own rate %.3f\n", fps, windows[0], windows[1],
                    windows[2], windows[3], ours.measured_rate);
        const auto row = [](const char* name, const measurement& m) {
            std::printf("  %-36s cpu %6.2f (%5.2f)  swaps/s %6.2f", name, m.cpu_percent, m.server_cpu_percent,
                        m.swaps_per_second);
        };
        row("program", ours);
        std::printf("  drawn/s %6.2f\n", ours.drawn_per_second);
        row("reference, every frame", every);
        std::printf("  ratio %5.2f, with X %5.2f\n", ratio(ours.cpu_percent, every.cpu_percent),
                    ratio(ours.cpu_percent + ours.server_cpu_percent, every.cpu_percent + every.server_cpu_percent));
        const std::string matched_name = "reference, every " + std::to_string(period) + ". frame";
        row(matched_name.c_str(), matched);
        std::printf("  ratio %5.2f, with X %5.2f\n", ratio(ours.cpu_percent, matched.cpu_percent),
                    ratio(ours.cpu_percent + ours.server_cpu_percent,
                          matched.cpu_percent + matched.server_cpu_percent));
        std::fflush(stdout);
    }
    std::printf("load after: %s\n", load_average().c_str());
    return 0;
}
