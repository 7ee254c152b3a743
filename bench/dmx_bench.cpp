// Cost of the DMX device's Art-Net traffic. A second process (this program started again with
// --peer) sends 64 universes at 44 Hz to the device's node over loopback, every level changing in
// every packet (one universe is the node's own, whose 512 channels then become events each time),
// and counts the universes it receives back. This process runs the device with its frame work on
// the main thread at 44 Hz: each frame applies the events and queues 64 universes for Art-Net.
//
// Printed: the processor time of this process as a share of one core, first idle (the same frame
// loop without a device), then with the device and the traffic, and the difference; the universes
// received by the device and by the peer. Aim: the difference below 5% of a core.
//
// Usage: dmx_bench [seconds per phase, default 5]

#include "bench/bench_support.h"
#include "control/artnet_node.h"
#include "control/artnet_packet.h"
#include "control/qel_iodmx.h"
#include "platform/process_cpu_time.h"
#include "shell/qel_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int universes = 64;
constexpr double rate_hz = 44.0;

int udp_socket(uint32_t address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

// The peer: sends to 127.0.0.1:port from 127.0.0.2, receives on 127.0.0.2:port.
int run_peer(uint16_t port, double seconds)
{
    const int out = udp_socket(0x7F000002, 0);
    const int in = udp_socket(0x7F000002, port);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0x7F000001);
    std::array<uint8_t, artnet_max_dmx_packet> packet{};
    std::vector<uint8_t> levels(512);
    uint64_t received = 0;
    const auto start = clock_type::now();
    auto next = start;
    uint8_t sequence = 0;
    while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
        sequence = static_cast<uint8_t>(sequence == 255 ? 1 : sequence + 1);
        for (int u = 0; u < universes; ++u) {
            for (size_t i = 0; i < levels.size(); ++i) {
                levels[i] = static_cast<uint8_t>(i + sequence + u);
            }
            const size_t size = write_artnet_dmx(packet, static_cast<uint16_t>(u), sequence, levels.data(), levels.size());
            ::sendto(out, packet.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        next += std::chrono::microseconds(static_cast<int64_t>(1e6 / rate_hz));
        while (clock_type::now() < next) {
            pollfd wait{in, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock_type::now()).count();
            if (::poll(&wait, 1, static_cast<int>(std::max<int64_t>(left, 0))) > 0) {
                uint8_t buffer[2048];
                while (::recv(in, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    ++received;
                }
            }
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(received));
    return 0;
}

// Processor time of this process over a run of frames at 44 Hz, as a share of one core.
template <class Frame>
double frame_loop_load(double seconds, Frame frame)
{
    const uint64_t cpu_start = platform::process_cpu_time_ns().value_or(0);
    const auto start = clock_type::now();
    auto next = start;
    while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
        frame();
        next += std::chrono::microseconds(static_cast<int64_t>(1e6 / rate_hz));
        std::this_thread::sleep_until(next);
    }
    const double wall = seconds_since(start);
    const uint64_t cpu = platform::process_cpu_time_ns().value_or(0) - cpu_start;
    return static_cast<double>(cpu) / 1e9 / wall * 100.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--peer") {
        return run_peer(static_cast<uint16_t>(std::atoi(argv[2])), std::atof(argv[3]));
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::string folder = run("mktemp -d /tmp/dmx-bench-XXXXXX");
    while (!folder.empty() && folder.back() == '\n') {
        folder.pop_back();
    }
    if (folder.empty() || ::chdir(folder.c_str()) != 0) {
        return 1;
    }
    const uint16_t port = static_cast<uint16_t>(20000 + ::getpid() % 20000);
    {
        singleton_ref<qel_config> config;
        config->set_bool("/io/dmx/artnet/", "open_artnet", true);
        config->set_string("/io/dmx/artnet/", "networkinterface", "127.0.0.1");
        config->set_string("/io/dmx/artnet/", "destination", "127.0.0.2");
        config->set_int("/io/dmx/artnet/", "udp_port", port);
        config->set_int("/io/dmx/artnet/", "port", 0);
    }
    const double idle = frame_loop_load(seconds, [] {});

    auto dmx = std::make_unique<qel_iodmx>();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the output starts after a second
    char command[256];
    std::snprintf(command, sizeof command, "/proc/%d/exe --peer %d %.3f", static_cast<int>(::getpid()), port, seconds);
    FILE* peer = ::popen(command, "r");
    std::vector<uint8_t> block(universes * 512);
    uint8_t step = 0;
    const double busy = frame_loop_load(seconds, [&] {
        ++step;
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<uint8_t>(i + step);
        }
        dmx->queue_artnet_send(static_cast<int>(block.size()), 0, block.data());
        dmx->tick();
    });
    unsigned long long peer_received = 0;
    if (!peer || std::fscanf(peer, "%llu", &peer_received) != 1) {
        peer_received = 0;
    }
    if (peer) {
        ::pclose(peer);
    }
    const artnet_node::statistics counts = dmx->node()->counters();
    dmx.reset();
    run("rm -rf " + folder);

    std::printf("idle frame loop:                 %6.2f %% of a core\n", idle);
    std::printf("with 64 universes in and out:    %6.2f %% of a core\n", busy);
    std::printf("cost of the DMX traffic:         %6.2f %% of a core (aim: below 5 %%)\n", busy - idle);
    std::printf("universes taken by the node:     %llu (its own of %llu received)\n",
                static_cast<unsigned long long>(counts.dmx_taken),
                static_cast<unsigned long long>(counts.dmx_taken + counts.other_universe + counts.out_of_order));
    std::printf("universes sent / received back:  %llu / %llu\n", static_cast<unsigned long long>(counts.dmx_sent),
                peer_received);
    return 0;
}
