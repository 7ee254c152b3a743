// Where a playing frame's time goes: the real program on a private Xvfb plays one movie (made
// with ffmpeg, looping) on the first layer of its one track, sent there over OSC as an operator's
// controller would, with the output window at the output size. First the program runs as it is:
// the frames it draws per second, its CPU (percent of one core, the X server's in brackets) and
// its swaps per window. Then the program's frame split timing is switched on (frame_split.h, by
// writing the running program's memory): each part of a frame waits for its GL work, and the
// milliseconds per drawn frame of the output's own passes (and of their parts), the output window,
// the main window's interface and its swap are printed, with the main window's share against the
// output's. The
// machine's load is printed before and after. Aims: the main window's part no larger than the
// output's (its passes and its window); the frames drawn equal to the rate.
//
//   playing_frame_bench [seconds per measurement, default 20] [output size, default 1920x1080]
//                       [movie size, default the output size] [runs, default 1]

#include "bench/running_program.h"
#include "shell/frame_split.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace running_program;

// An OSC message of string arguments.
std::string osc_message(const std::string& address, const std::vector<std::string>& strings)
{
    const auto padded = [](const std::string& text) {
        std::string out = text;
        out.push_back('\0');
        while (out.size() % 4 != 0) {
            out.push_back('\0');
        }
        return out;
    };
    std::string packet = padded(address) + padded("," + std::string(strings.size(), 's'));
    for (const std::string& s : strings) {
        packet += padded(s);
    }
    return packet;
}

bool send_osc(int port, const std::string& packet)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                      static_cast<ssize_t>(packet.size());
    close(fd);
    return sent;
}

// A UDP port nobody listens on now.
int free_udp_port()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0) {
        port = ntohs(at.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

bool parse_size(const char* text, int& width, int& height)
{
    return text && std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

struct playing_sample {
    clock_type::time_point when;
    double cpu = 0;
    double server_cpu = 0;
    uint64_t swaps = 0;
    int64_t drawn = 0;
    int64_t split[frame_part_count] = {};
};

playing_sample take(pid_t pid, pid_t server, const swap_count& swaps, program_value& drawn, program_value& split)
{
    playing_sample s;
    s.when = clock_type::now();
    s.cpu = cpu_seconds(pid);
    s.server_cpu = cpu_seconds(server);
    s.swaps = swaps.read();
    drawn.read(s.drawn);
    for (int part = 0; part < frame_part_count; ++part) {
        split.read(s.split[part], static_cast<size_t>(part));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    int out_width = 1920;
    int out_height = 1080;
    if (argc > 2 && !parse_size(argv[2], out_width, out_height)) {
        std::fprintf(stderr, "output size as WIDTHxHEIGHT\n");
        return 2;
    }
    int movie_width = out_width;
    int movie_height = out_height;
    if (argc > 3 && !parse_size(argv[3], movie_width, movie_height)) {
        std::fprintf(stderr, "movie size as WIDTHxHEIGHT\n");
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const std::string here = self_folder();
    const std::string program = folder_of(here) + "/orvella";
    const std::string preload = here + "/libswap_counter.so";
    for (const std::string& needed : {program, preload}) {
        if (access(needed.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "missing %s\n", needed.c_str());
            return 1;
        }
    }
    const std::string size_text = std::to_string(movie_width) + "x" + std::to_string(movie_height);
    const std::string movie = "/tmp/orvella-playing-" + size_text + ".mp4";
    if (access(movie.c_str(), R_OK) != 0) {
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size_text +
                                 ":rate=25 -t 12 -c:v libx264 -pix_fmt yuv420p -g 25 " + movie + ".part.mp4 && mv " +
                                 movie + ".part.mp4 " + movie;
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s\n", movie.c_str());
            return 1;
        }
    }
    x_server server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    std::printf("load before: %s; a %s movie on a %dx%d output, %d s per measurement\n", load_average().c_str(),
                size_text.c_str(), out_width, out_height, seconds);
    for (int run = 0; run < runs; ++run) {
        const int port = free_udp_port();
        const std::string config =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<VantorellConfiguration20>\n"
            "    <Configuration0>\n        <performance framerate=\"25\" />\n"
            "        <osc receive=\"1\" send=\"0\"><receiving port=\"" +
            std::to_string(port) +
            "\" address=\"2130706433\" /></osc>\n"
            "        <windows><misc showsplash=\"0\" track_count=\"1\" layer_default_fadein=\"0\" />"
            "<out sizeX=\"" +
            std::to_string(out_width) + "\" sizeY=\"" + std::to_string(out_height) +
            "\" posX=\"0\" posY=\"0\" /></windows>\n    </Configuration0>\n</VantorellConfiguration20>\n";
        installation installed;
        if (!installed.make(program, config)) {
            std::fprintf(stderr, "cannot set up %s\n", installed.folder.c_str());
            return 1;
        }
        const std::string& folder = installed.folder;
        // Room for the total and four windows' own counts.
        const swap_count swaps(folder + "/swaps", 1 + 2 * 4);
        const std::vector<std::string> environment = {"LD_PRELOAD=" + preload, "QEL_SWAP_COUNTER=" + swaps.path,
                                                      "HOME=" + folder, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"};
        const pid_t pid = spawn({installed.program}, environment, folder + "/orvella.log");
        program_value drawn(pid, installed.program, "drawn_frame_count");
        program_value split(pid, installed.program, "frame_split_ns");
        program_value timing(pid, installed.program, "frame_split_timing");
        if (!wait_for_frames(drawn, 101 + 50, std::chrono::seconds(120))) {
            std::fprintf(stderr, "the program did not get going (log in %s)\n", folder.c_str());
            installed.keep = true;
            end(pid);
            return 1;
        }
        send_osc(port, osc_message("/qel/fixture/1", {"load", movie}));
        // The movie plays from the next frames on; a few seconds for it to settle.
        std::this_thread::sleep_for(std::chrono::seconds(5));

        playing_sample before = take(pid, server.pid, swaps, drawn, split);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const playing_sample after = take(pid, server.pid, swaps, drawn, split);
        const double span = std::chrono::duration<double>(after.when - before.when).count();
        std::printf("run %d: drawn/s %6.2f  cpu %6.1f (%5.1f)  swaps/s %6.2f (", run + 1,
                    static_cast<double>(after.drawn - before.drawn) / span, 100.0 * (after.cpu - before.cpu) / span,
                    100.0 * (after.server_cpu - before.server_cpu) / span,
                    static_cast<double>(after.swaps - before.swaps) / span);
        for (int window = 0; window < 4; ++window) {
            const uint64_t count = swaps.window_count(static_cast<size_t>(window));
            if (count > 0) {
                std::printf("%s%llu", window ? " / " : "", static_cast<unsigned long long>(count));
            }
        }
        std::printf(" in all per window)\n");

        timing.write32(1);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        before = take(pid, server.pid, swaps, drawn, split);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const playing_sample timed = take(pid, server.pid, swaps, drawn, split);
        timing.write32(0);
        end(pid);
        const double frames = static_cast<double>(std::max<int64_t>(1, timed.drawn - before.drawn));
        double ms[frame_part_count];
        for (int part = 0; part < frame_part_count; ++part) {
            ms[part] = static_cast<double>(timed.split[part] - before.split[part]) / 1e6 / frames;
        }
        const double output = ms[frame_part_output] + ms[frame_part_output_window];
        const double interface = ms[frame_part_interface] + ms[frame_part_interface_swap];
        std::printf("        timed, ms per drawn frame (%.0f frames): output passes %.1f (clips and tracks %.1f, "
                    "combining %.1f, keystone %.1f, virtual outputs %.1f), output window %.1f, interface %.1f, "
                    "its swap %.1f; main window / output %.2f\n",
                    frames, ms[frame_part_output], ms[frame_part_tracks], ms[frame_part_combine],
                    ms[frame_part_keystone], ms[frame_part_virtual_outputs], ms[frame_part_output_window],
                    ms[frame_part_interface], ms[frame_part_interface_swap], output > 0 ? interface / output : 0.0);
        std::fflush(stdout);
    }
    std::printf("load after: %s\n", load_average().c_str());
    return 0;
}
