/*
 * Receives UDP datagrams on a thread of its own and hands each one to the handler on that thread.
 * The constructor opens and binds the socket, makes an eventfd for waking the thread and starts
 * the thread last; when a step it depends on fails, it leaves a text in failure and no thread
 * running. The loop sleeps in poll on both descriptors and fetches waiting datagrams in batches.
 * The destructor signals the eventfd, joins the thread and only then closes the descriptors.
 */
#include "control/osc_udp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Datagrams taken from the socket per system call, and the largest a UDP datagram can be.
constexpr unsigned int batch_size = 16;
constexpr size_t datagram_capacity = 65536;
// The kernel's queue in front of the thread; the system may grant less.
constexpr int socket_buffer_bytes = 4 << 20;

// Reads errno, so it must run before any further system call, such as close, can change it.
std::string system_error_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

osc_udp_receiver::osc_udp_receiver(int32_t address, int port_number, packet_handler on_packet)
    : handler(std::move(on_packet))
{
    socket_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) {
        failure = system_error_text("socket");
        return;
    }
    const int buffer = socket_buffer_bytes;
    ::setsockopt(socket_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port_number));
    local.sin_addr.s_addr = address == -1 ? htonl(INADDR_ANY) : htonl(static_cast<uint32_t>(address));
    // The range is tested before binding because the 16-bit cast above wraps: 65537 would
    // otherwise bind port 1.
    if (port_number < 0 || port_number > 65535 ||
        ::bind(socket_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        failure = port_number < 0 || port_number > 65535 ? "bind: port out of range" : system_error_text("bind");
        ::close(socket_fd);
        socket_fd = -1;
        return;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Port 0 lets the kernel choose a free port, so the real number is read back from the socket.
    if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        port = ntohs(bound.sin_port);
    }
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        failure = system_error_text("eventfd");
        ::close(socket_fd);
        socket_fd = -1;
        port = 0;
        return;
    }
    worker = std::thread([this] { receive_loop(); });
}

osc_udp_receiver::~osc_udp_receiver()
{
    if (worker.joinable()) {
        // A nonzero count makes the eventfd readable, which ends the poll without a timeout.
        const uint64_t one = 1;
        const ssize_t written = ::write(wake_fd, &one, sizeof one);
        (void)written;
        worker.join();
    }
    if (wake_fd >= 0) {
        ::close(wake_fd);
    }
    if (socket_fd >= 0) {
        ::close(socket_fd);
    }
}

void osc_udp_receiver::receive_loop()
{
    std::vector<char> buffers(batch_size * datagram_capacity);
    mmsghdr messages[batch_size];
    iovec vectors[batch_size];
    sockaddr_in senders[batch_size];
    while (true) {
        pollfd watched[2] = {{socket_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Tested before the socket, so stopping does not wait for a steady stream of packets to
        // end; datagrams still queued are left unread.
        if (watched[1].revents != 0) {
            return;
        }
        // Set up afresh each round, since recvmmsg overwrites the name lengths and flags in the
        // headers.
        std::memset(messages, 0, sizeof messages);
        for (unsigned int i = 0; i < batch_size; ++i) {
            vectors[i].iov_base = buffers.data() + i * datagram_capacity;
            vectors[i].iov_len = datagram_capacity;
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        }
        // Takes what is waiting, up to 16 datagrams, without blocking for a full batch; on failure
        // the count is -1 and the loop below does nothing.
        const int count = ::recvmmsg(socket_fd, messages, batch_size, MSG_DONTWAIT, nullptr);
        for (int i = 0; i < count; ++i) {
            const osc_sender sender{ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port)};
            // The bytes lie in a buffer the next round reuses, so a handler must copy what it
            // wants to keep.
            handler(sender, buffers.data() + static_cast<size_t>(i) * datagram_capacity, messages[i].msg_len);
        }
    }
}
