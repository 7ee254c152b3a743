// The matrix-server grabber's hand-over under bad servers. A frame loop paced at 60 Hz builds a
// 256 x 256 frame message each frame (as the grabber does after its read-back) and hands it to the
// connection's thread, against: no server, a server that reads everything, one that connects and
// never reads, and one that closes in the middle of a frame. Each phase runs on its own server.
//
// Printed per phase: the frame rate reached, the longest hand-over of one frame (building the
// message plus submit), frames written and dropped. Aim: the rate the same in all phases (60) and
// the longest hand-over far below one frame's 16.7 ms.
//
// Usage: olma_sender_bench [seconds per phase, default 3]

#include "keystone/qel_olma_grabber_protocol.h"
#include "keystone/qel_olma_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int grab_width = 256;
constexpr int grab_height = 256;
constexpr double rate_hz = 60.0;

enum class server_kind { none, reading, never_reading, closing_mid_frame };

// A loopback server of the kind on its own thread, until stop.
struct bench_server {
    explicit bench_server(server_kind kind) : kind(kind)
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        if (kind == server_kind::none) {
            close(listener);
            listener = -1;
            return;
        }
        worker = std::thread([this] { serve(); });
    }
    ~bench_server()
    {
        stop = true;
        if (worker.joinable()) {
            worker.join();
        }
        if (listener >= 0) {
            close(listener);
        }
    }
    void serve()
    {
        pollfd p{listener, POLLIN, 0};
        while (!stop && poll(&p, 1, 50) == 0) {
        }
        if (stop) {
            return;
        }
        int peer = accept(listener, nullptr, nullptr);
        const uint8_t greeting[6] = {0, 1, 0, 16, 0, 8};
        [[maybe_unused]] ssize_t n = write(peer, greeting, sizeof greeting);
        std::vector<uint8_t> sink(1 << 16);
        size_t total = 0;
        while (!stop && peer >= 0) {
            if (kind == server_kind::never_reading) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd q{peer, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = read(peer, sink.data(), sink.size());
            if (got <= 0) {
                break;
            }
            total += size_t(got);
            // Half-way through the third frame.
            if (kind == server_kind::closing_mid_frame &&
                total > qel_olma_grabber_protocol::frame_size(grab_width, grab_height) * 5 / 2) {
                close(peer);
                peer = -1;
            }
        }
        if (peer >= 0) {
            close(peer);
        }
    }

    server_kind kind;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread worker;
};

void run_phase(const char* name, server_kind kind, double seconds)
{
    bench_server server(kind);
    qel_olma_sender sender;
    sender.connect_to("127.0.0.1", server.port);
    const auto period = std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(1.0 / rate_hz));
    const auto start = clock_type::now();
    auto next = start;
    int frames = 0;
    double longest_ms = 0.0;
    while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
        const auto work_start = clock_type::now();
        if (sender.connected()) {
            std::vector<uint8_t> frame = sender.take_spare();
            uint8_t* pixels = qel_olma_grabber_protocol::begin_frame(frame, uint32_t(frames), grab_width, grab_height);
            std::memset(pixels, frames & 0xff, size_t(grab_width) * grab_height * 3);
            qel_olma_grabber_protocol::end_frame(frame, grab_width, grab_height);
            sender.submit(std::move(frame));
        }
        sender.take_messages();
        longest_ms = std::max(longest_ms,
                              std::chrono::duration<double, std::milli>(clock_type::now() - work_start).count());
        ++frames;
        next += period;
        std::this_thread::sleep_until(next);
    }
    const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    std::printf("%-20s %6.2f fps  longest hand-over %6.3f ms  written %6llu  dropped %6llu\n", name,
                frames / elapsed, longest_ms, static_cast<unsigned long long>(sender.frames_sent()),
                static_cast<unsigned long long>(sender.frames_dropped()));
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::printf("matrix-server hand-over, %dx%d grab, paced at %.0f Hz, %.1f s per phase\n", grab_width, grab_height,
                rate_hz, seconds);
    run_phase("no server", server_kind::none, seconds);
    run_phase("reading server", server_kind::reading, seconds);
    run_phase("never reading", server_kind::never_reading, seconds);
    run_phase("closes mid-frame", server_kind::closing_mid_frame, seconds);
    return 0;
}
