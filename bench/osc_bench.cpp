// OSC receive throughput. A second process (this program started again with --send) sends OSC
// messages over loopback at rising steady rates. Each rate runs twice in the same run:
//
//   hub:  the program's OSC hub, its receive thread and queue, dispatched once per frame by the frame
//         timer at 25 fps on the "GUI thread" (this program's main thread) into the values of 64
//         addressed widgets;
//   bare: a bare oscpack receiver (UdpListeningReceiveSocket) that only counts the messages.
//
// Printed per rate and receiver: messages sent, received (dispatched into widget values for the
// hub), lost, the received rate, and the 50th and 99th percentile of the interval between frames on
// the GUI thread (the hub phase) or of the frame timer alone (the bare phase). The first line is
// the frame timer without any traffic. Aims: at least 100,000 messages a second dispatched, none
// lost at 20,000 a second, and the frame interval's 99th percentile as without traffic.
//
// Usage: osc_bench [seconds per phase, default 3]

#include "control/qel_osc.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "shell/qel_timer.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <oscpack/ip/PacketListener.h>
#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int widget_count = 64;

// ---- The sending process ----

std::vector<std::vector<char>> bench_messages()
{
    std::vector<std::vector<char>> messages;
    for (int i = 0; i < widget_count; ++i) {
        char buffer[128];
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        const std::string address = "/qel/bench/" + std::to_string(i);
        packet << osc::BeginMessage(address.c_str()) << static_cast<float>(i) / widget_count << osc::EndMessage;
        messages.emplace_back(packet.Data(), packet.Data() + packet.Size());
    }
    return messages;
}

// Sends at a steady rate for the time, in batches every millisecond; prints how many were sent.
int run_sender(int port, double rate, double seconds)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        return 1;
    }
    const std::vector<std::vector<char>> messages = bench_messages();
    const auto start = clock_type::now();
    const auto end = start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    uint64_t sent = 0;
    constexpr unsigned int batch = 64;
    mmsghdr headers[batch];
    iovec vectors[batch];
    for (auto now = start; now < end; now = clock_type::now()) {
        const uint64_t target = static_cast<uint64_t>(std::chrono::duration<double>(now - start).count() * rate);
        uint64_t due = target > sent ? target - sent : 0;
        while (due > 0) {
            const unsigned int n = static_cast<unsigned int>(std::min<uint64_t>(due, batch));
            std::memset(headers, 0, sizeof headers);
            for (unsigned int i = 0; i < n; ++i) {
                const std::vector<char>& m = messages[(sent + i) % messages.size()];
                vectors[i].iov_base = const_cast<char*>(m.data());
                vectors[i].iov_len = m.size();
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int done = ::sendmmsg(fd, headers, n, 0);
            if (done <= 0) {
                break;
            }
            sent += static_cast<uint64_t>(done);
            due -= static_cast<uint64_t>(done);
        }
        std::this_thread::sleep_until(now + std::chrono::milliseconds(1));
    }
    std::printf("%llu\n", static_cast<unsigned long long>(sent));
    return 0;
}

// Starts this program as the sender; returns a handle to read its count from.
struct sender_process {
    pid_t pid = -1;
    FILE* output = nullptr;

    uint64_t wait_for_count()
    {
        unsigned long long count = 0;
        if (output && std::fscanf(output, "%llu", &count) != 1) {
            count = 0;
        }
        if (output) {
            ::pclose(output);
        }
        return count;
    }
};

sender_process start_sender(int port, double rate, double seconds)
{
    char command[512];
    std::snprintf(command, sizeof command, "/proc/%d/exe --send %d %.0f %.3f", static_cast<int>(::getpid()), port,
                  rate, seconds);
    sender_process process;
    process.output = ::popen(command, "r");
    return process;
}

// ---- The receiving side ----

class counting_widget : public qel_widget {
public:
    int type_id() const override { return 3; }
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override
    {
        ++taken;
        return qel_widget::receive_remote_value(message, text);
    }
    uint64_t taken = 0;
};

// The frame timer's client: hands one tick at a time to the main thread, as the canvas does.
class frame_ticks : public qel_timer_client {
public:
    bool has_main_frame() override { return true; }
    bool has_main_canvas() override { return true; }
    bool events_waiting() override { return false; }
    void update_clock() override {}
    tick_delivery post_frame_tick(bool) override
    {
        std::lock_guard<std::mutex> guard(lock);
        timer_ticks.push_back(clock_type::now());
        pending = true;
        wake.notify_one();
        return tick_delivery::queued;
    }

    // Waits for the next tick; false when none came within a second.
    bool wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        const bool ticked = wake.wait_for(guard, std::chrono::seconds(1), [this] { return pending; });
        pending = false;
        return ticked;
    }

    std::vector<clock_type::time_point> take_timer_ticks()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<clock_type::time_point> taken;
        taken.swap(timer_ticks);
        return taken;
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;
    std::vector<clock_type::time_point> timer_ticks;
};

struct percentiles {
    double p50 = 0.0;
    double p99 = 0.0;
};

percentiles interval_percentiles(const std::vector<clock_type::time_point>& times)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < times.size(); ++i) {
        intervals.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    }
    percentiles result;
    if (intervals.empty()) {
        return result;
    }
    std::sort(intervals.begin(), intervals.end());
    result.p50 = intervals[intervals.size() / 2];
    result.p99 = intervals[static_cast<size_t>(0.99 * static_cast<double>(intervals.size() - 1))];
    return result;
}

// A UDP port nobody uses on loopback just now.
int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

class bare_counter : public PacketListener {
public:
    void ProcessPacket(const char* data, int size, const IpEndpointName&) override
    {
        try {
            osc::ReceivedPacket packet(data, size);
            if (packet.IsMessage()) {
                osc::ReceivedMessage message(packet);
                counted.fetch_add(1, std::memory_order_relaxed);
            }
        } catch (const osc::Exception&) {
        }
    }
    std::atomic<uint64_t> counted{0};
};

void print_row(const char* receiver, double rate, uint64_t sent, uint64_t received, double seconds,
               const percentiles& frames)
{
    std::printf("%-5s %9.0f %10llu %10llu %8llu %11.0f %8.1f %8.1f\n", receiver, rate,
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(sent > received ? sent - received : 0), received / seconds, frames.p50,
                frames.p99);
    std::fflush(stdout);
}

// Runs in a temporary working folder, which holds the settings store.
int measure(double seconds)
{
    singleton_ref<qel_config> config;
    config->set_int("/performance/", "framerate", 25);
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", 0);
    config->set_int("/osc/receiving/", "address", 0x7F000001);

    qel_widgetregistry registry;
    std::vector<std::unique_ptr<counting_widget>> widgets;
    for (int i = 0; i < widget_count; ++i) {
        widgets.push_back(std::make_unique<counting_widget>());
        widgets.back()->set_address("/qel/bench/" + std::to_string(i));
    }
    auto hub = std::make_unique<qel_osc>();
    const int hub_port = hub->receive_port();
    if (hub_port <= 0) {
        std::fprintf(stderr, "the hub could not bind a port\n");
        return 1;
    }
    auto dispatched = [&widgets] {
        uint64_t sum = 0;
        for (const auto& widget : widgets) {
            sum += widget->taken;
        }
        return sum;
    };

    frame_ticks ticks;
    qel_timer timer(ticks);
    timer.Notify();
    // Runs frames on this thread for the time: each frame drains and dispatches the hub's queue.
    auto run_frames = [&](clock_type::duration length) {
        std::vector<clock_type::time_point> frames;
        const auto end = clock_type::now() + length;
        while (clock_type::now() < end) {
            if (!ticks.wait()) {
                continue;
            }
            frames.push_back(clock_type::now());
            frame_time = std::chrono::duration_cast<std::chrono::milliseconds>(frames.back().time_since_epoch()).count();
            hub->update();
        }
        return frames;
    };
    const auto phase = std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    const auto drain = std::chrono::milliseconds(500);

    std::printf("receiver  rate/s       sent   received     lost  received/s  p50 ms   p99 ms\n");
    ticks.take_timer_ticks();
    print_row("idle", 0, 0, 0, seconds, interval_percentiles(run_frames(phase)));

    const double rates[] = {20000, 50000, 100000, 200000, 400000};
    for (double rate : rates) {
        // The hub: dispatched into widget values once per frame.
        const uint64_t before = dispatched();
        sender_process sender = start_sender(hub_port, rate, seconds);
        // Frames go on while the sender finishes and says how much it sent.
        std::atomic<uint64_t> sent{0};
        std::atomic<bool> sender_done{false};
        std::thread waiting([&] {
            sent = sender.wait_for_count();
            sender_done = true;
        });
        std::vector<clock_type::time_point> frames = run_frames(phase);
        while (!sender_done) {
            run_frames(std::chrono::milliseconds(40));
        }
        waiting.join();
        run_frames(drain);
        print_row("hub", rate, sent, dispatched() - before, seconds, interval_percentiles(frames));

        // The bare oscpack receiver, counting only; the frame timer runs beside it.
        bare_counter counter;
        const int bare_port = free_port();
        UdpListeningReceiveSocket socket(IpEndpointName("127.0.0.1", bare_port), &counter);
        std::thread listening([&socket] { socket.Run(); });
        ticks.take_timer_ticks();
        sender_process bare_sender = start_sender(bare_port, rate, seconds);
        const uint64_t bare_sent = bare_sender.wait_for_count();
        std::this_thread::sleep_for(drain);
        socket.AsynchronousBreak();
        listening.join();
        print_row("bare", rate, bare_sent, counter.counted.load(), seconds, interval_percentiles(ticks.take_timer_ticks()));
    }
    timer.Stop();

    // The GUI thread's share alone: one frame's drain of a full queue.
    const std::vector<std::vector<char>> messages = bench_messages();
    for (size_t i = 0; i < osc_packet_queue::default_max_packets; ++i) {
        const std::vector<char>& m = messages[i % messages.size()];
        hub->enqueue_packet(osc_sender{0x7F000001, 9000}, m.data(), m.size());
    }
    const auto drain_start = clock_type::now();
    hub->update();
    const double drain_ms = std::chrono::duration<double, std::milli>(clock_type::now() - drain_start).count();
    std::printf("one frame dispatching %zu queued messages: %.1f ms (%.2f us a message)\n",
                osc_packet_queue::default_max_packets, drain_ms,
                1000.0 * drain_ms / static_cast<double>(osc_packet_queue::default_max_packets));

    const qel_osc::statistics counted = hub->counters();
    std::printf("hub counters: received %llu, dropped by the full queue %llu, malformed %llu, dispatched %llu\n",
                static_cast<unsigned long long>(counted.packets_received),
                static_cast<unsigned long long>(counted.packets_dropped),
                static_cast<unsigned long long>(counted.packets_malformed),
                static_cast<unsigned long long>(counted.messages_dispatched));
    return 0;
}

int run_benchmark(double seconds)
{
    char folder_template[] = "/tmp/orvella-osc-bench-XXXXXX";
    const char* folder = ::mkdtemp(folder_template);
    if (!folder || ::chdir(folder) != 0) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const int result = measure(seconds);
    const std::string remove = std::string("rm -rf ") + folder;
    return std::system(remove.c_str()) == 0 ? result : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--send") == 0) {
        return run_sender(std::atoi(argv[2]), std::atof(argv[3]), std::atof(argv[4]));
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    return run_benchmark(seconds > 0.1 ? seconds : 3.0);
}
