// The DMX device under threads (also built with ThreadSanitizer): while a peer floods the node with
// Art-Net, the frame keeps ticking, setting output levels and queueing universes; the receiver,
// the device's thread and the frame share the channel blocks without losing a change, and the
// last level set is the one that goes out.
#include "control/artnet_node.h"
#include "control/artnet_packet.h"
#include "control/qel_iodmx.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

int bound_socket(uint32_t address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    return fd;
}

// Reads back the port the system chose when the socket was bound to port 0.
uint16_t port_of(int fd)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

// A plain int is enough because events are entered in tick, on the test's own thread; a call from
// another thread would be a race for ThreadSanitizer to report.
class counting_listener : public qel_iolistener {
public:
    void on_io_event(int32_t, int32_t, float, int32_t, int32_t) override { ++heard; }
    int heard = 0;
};

}  // namespace

TEST(dmx_device_threads, a_flood_of_art_net_leaves_the_frame_and_the_output_going)
{
    temp_folder folder{"orvella_dmx_threads"};
    singleton_ref<qel_config> config;
    const int probe = bound_socket(0x7F000002, 0);
    const uint16_t port = port_of(probe);
    ::close(probe);
    const int peer = bound_socket(0x7F000002, port);
    // With the higher level winning, input can't lower channel 300, which lies beyond the 200
    // levels of the flood.
    config->set_int("/io/dmx/", "dmx_merge_mode", dmx_merge_higher);
    config->set_bool("/io/dmx/artnet/", "open_artnet", true);
    config->set_string("/io/dmx/artnet/", "networkinterface", "127.0.0.1");
    config->set_string("/io/dmx/artnet/", "destination", "127.0.0.2");
    config->set_int("/io/dmx/artnet/", "udp_port", port);
    config->set_int("/io/dmx/artnet/", "output_universe", 9);
    auto dmx = std::make_unique<qel_iodmx>();
    counting_listener listener;
    dmx->listeners.insert(&listener);
    ASSERT_TRUE(dmx->artnet_running());

    // Atomic because the flood thread reads it while this thread writes it.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const int out = bound_socket(0x7F000002, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(0x7F000001);
        std::array<uint8_t, artnet_max_dmx_packet> packet{};
        std::vector<uint8_t> levels(512);
        for (unsigned n = 0; flooding; ++n) {
            for (size_t i = 0; i < 200; ++i) {
                // Moves the ramp by one per packet, wrapping at 256 (n = 200, i = 100 gives 44),
                // so all 200 channels change each time.
                levels[i] = static_cast<uint8_t>(n + i);
            }
            // Sequence 0 means in Art-Net that the order isn't checked, so no packet counts as
            // late.
            const size_t size = write_artnet_dmx(packet, 0, 0, levels.data(), 200);
            ::sendto(out, packet.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            // Gives the other threads a turn without slowing the flood by a sleep.
            if (n % 64 == 0) {
                std::this_thread::yield();
            }
        }
        ::close(out);
    });

    // Frames at a good pace while the flood goes on, past the output's start.
    const uint8_t universe[512] = {};
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
    while (std::chrono::steady_clock::now() < end) {
        // Stays within 0 to 249, so 251 in the output can come from nothing but the final set
        // below.
        ASSERT_TRUE(dmx->set_output_channel(0, 300, frames % 250));
        dmx->queue_artnet_send(512, 40, universe);
        dmx->tick();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(dmx->set_output_channel(0, 300, 251));
    flooding = false;
    // The thread uses locals of this test by reference and must end before they do. The tick after
    // it enters input still pending.
    flood.join();
    dmx->tick();
    EXPECT_GT(listener.heard, 0);
    EXPECT_GT(dmx->node()->counters().dmx_taken, 0u);
    EXPECT_GT(dmx->artnet_items_sent(), 0u);

    // The last level set goes out as universe 9 (merged input keeps channels 1..200 busy).
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // Waits in short steps so that the deadline is checked again. Older frames and universe 40
        // are still queued here and are read past.
        pollfd wait{peer, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) {
            continue;
        }
        uint8_t buffer[2048];
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        artnet_dmx_view dmx_view;
        // The order counts: a failed recv gives -1, which must not be cast to a size, and the view
        // is read after parsing has reported ArtDmx.
        if (got > 0 && parse_artnet_packet(buffer, static_cast<size_t>(got), dmx_view) == artnet_packet_kind::dmx &&
            dmx_view.port_address == 9) {
            seen = dmx_view.levels[300] == 251;
        }
    }
    EXPECT_TRUE(seen);
    // The listener was declared after the device and would be destroyed first, so the device is
    // ended here while its listener still exists.
    dmx.reset();
    ::close(peer);
}
