/*
 * A worker thread runs one poll loop over the socket and an eventfd; connect_to, disconnect and
 * submit leave their work under the mutex and wake it. The socket, the frame being written and its
 * offset are locals of run, so they need no lock. After a failed, timed-out or lost connection the
 * loop stays idle until the next connect_to. Frame buffers circulate: take_spare hands one out,
 * submit queues it, and it returns to the spares once written or dropped, if there is room.
 */
#include "keystone/qel_olma_sender.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

// Starts a non-blocking connection to the first address of the host that accepts one; -1 when
// the name does not resolve or no socket could be made.
int start_connection(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (port <= 0 || port > 65535 || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        // EINPROGRESS is the usual answer of a non-blocking connect; run learns the outcome later
        // from poll and SO_ERROR.
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            break;
        }
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

}  // namespace

qel_olma_sender::qel_olma_sender(int connect_timeout_ms) : connect_timeout_ms(connect_timeout_ms)
{
    // The eventfd must exist before the thread starts, as run polls it. Starting the thread in the
    // body also means that members declared after worker, such as the mutex, are already built.
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    worker = std::thread([this] { run(); });
}

qel_olma_sender::~qel_olma_sender()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake();
    // The join comes before the close because run may still be polling wake_fd.
    worker.join();
    if (wake_fd >= 0) {
        close(wake_fd);
    }
}

void qel_olma_sender::wake()
{
    const uint64_t one = 1;
    // The write adds to the eventfd's counter, so several wakes before the worker reads it merge
    // into one. Nothing is lost by that, because run looks at the shared state afresh each round.
    [[maybe_unused]] const ssize_t written = write(wake_fd, &one, sizeof one);
}

void qel_olma_sender::connect_to(const std::string& host, int port)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        // A counter makes even a repeated request for the same host and port count as new;
        // requests made before run looks collapse into the last one.
        ++request;
        request_host = host;
        request_port = port;
    }
    wake();
}

void qel_olma_sender::disconnect()
{
    // The empty host tells run to close the connection and open none.
    connect_to(std::string(), 0);
}

bool qel_olma_sender::greeting(olma_greeting& out) const
{
    std::lock_guard<std::mutex> hold(lock);
    if (have_greeting) {
        out = received_greeting;
    }
    return have_greeting;
}

void qel_olma_sender::submit(std::vector<uint8_t>&& frame)
{
    if (frame.empty()) {
        return;
    }
    if (!connected()) {
        recycle(std::move(frame));
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        // With A and B queued, submitting C moves A's buffer to the spares, counts one drop and
        // leaves B, C. The frame being written has already left the queue, so it cannot be the one
        // dropped.
        while (queue.size() >= max_queued) {
            if (spares.size() <= max_queued) {
                spares.push_back(std::move(queue.front()));
            }
            queue.pop_front();
            dropped.fetch_add(1, std::memory_order_relaxed);
        }
        queue.push_back(std::move(frame));
    }
    wake();
}

std::vector<uint8_t> qel_olma_sender::take_spare()
{
    std::lock_guard<std::mutex> hold(lock);
    if (spares.empty()) {
        return {};
    }
    std::vector<uint8_t> spare = std::move(spares.back());
    spares.pop_back();
    return spare;
}

std::vector<qel_olma_sender::message> qel_olma_sender::take_messages()
{
    std::lock_guard<std::mutex> hold(lock);
    std::vector<message> taken;
    taken.swap(messages);
    return taken;
}

void qel_olma_sender::recycle(std::vector<uint8_t>&& buffer)
{
    std::lock_guard<std::mutex> hold(lock);
    // At most three buffers collect here: max_queued is 2, and sizes 0, 1 and 2 still accept one
    // more. Beyond that the caller's buffer is left unmoved.
    if (spares.size() <= max_queued) {
        spares.push_back(std::move(buffer));
    }
}

void qel_olma_sender::post(bool error, std::string text)
{
    std::lock_guard<std::mutex> hold(lock);
    // A server that keeps failing must not grow the list while nobody drains it.
    if (messages.size() < 64) {
        messages.push_back({error, std::move(text)});
    }
}

void qel_olma_sender::run()
{
    int fd = -1;
    bool connecting = false;
    steady::time_point deadline;
    uint64_t followed = 0;
    std::string host;
    int port = 0;
    uint8_t greeting_bytes[qel_olma_grabber_protocol::greeting_size];
    size_t greeting_count = 0;
    std::vector<uint8_t> current;
    size_t offset = 0;

    auto close_connection = [&] {
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
        connecting = false;
        is_connected.store(false, std::memory_order_release);
        if (!current.empty()) {
            // recycle takes the mutex, so it must run before the lock below. It leaves current as
            // it is when the spares are full, hence the clear.
            recycle(std::move(current));
            current.clear();
        }
        offset = 0;
        std::lock_guard<std::mutex> hold(lock);
        for (auto& queued : queue) {
            if (spares.size() <= max_queued) {
                spares.push_back(std::move(queued));
            }
        }
        queue.clear();
    };
    // The connection ended: before the greeting was whole, that is the server's fault.
    auto lost = [&] {
        close_connection();
        // close_connection leaves greeting_count, host and port alone, so they still describe the
        // lost connection here.
        if (greeting_count < sizeof greeting_bytes) {
            post(true, "qel_keystone2grabber_olma: socket read error, did not receive enough info");
        } else {
            post(true, "No connection to server " + host + ":" + std::to_string(port));
        }
    };

    for (;;) {
        bool new_request = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (stopping) {
                break;
            }
            if (request != followed) {
                followed = request;
                host = request_host;
                port = request_port;
                have_greeting = false;
                // Closing takes the lock itself: act on the request below.
                new_request = true;
            }
        }
        if (new_request) {
            close_connection();
            greeting_count = 0;
            if (!host.empty()) {
                fd = start_connection(host, port);
                connecting = fd >= 0;
                deadline = steady::now() + std::chrono::milliseconds(connect_timeout_ms);
            }
            // Start the round over before sending or polling: the name lookup can block, and a
            // newer request or a stop may have come meanwhile.
            continue;
        }

        if (fd >= 0 && !connecting && current.empty()) {
            std::lock_guard<std::mutex> hold(lock);
            if (!queue.empty()) {
                current = std::move(queue.front());
                queue.pop_front();
                offset = 0;
            }
        }
        // Write what the socket takes now; the rest waits for it to drain.
        while (fd >= 0 && !connecting && !current.empty()) {
            // If the socket takes 12 bytes of a 20-byte frame, offset becomes 12 and the next send
            // covers the other 8. MSG_NOSIGNAL turns a write to a closed connection into an error
            // instead of a SIGPIPE.
            const ssize_t n = send(fd, current.data() + offset, current.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                offset += size_t(n);
                if (offset == current.size()) {
                    sent.fetch_add(1, std::memory_order_relaxed);
                    recycle(std::move(current));
                    current.clear();
                    offset = 0;
                    std::lock_guard<std::mutex> hold(lock);
                    if (!queue.empty()) {
                        current = std::move(queue.front());
                        queue.pop_front();
                    }
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            lost();
            break;
        }

        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {fd, 0, 0}};
        nfds_t count = 1;
        int timeout = -1;
        if (fd >= 0) {
            // POLLOUT is asked for only while connecting or with bytes left to write; an idle
            // socket is usually writable and would make poll return at once, round after round.
            fds[1].events = short(connecting || !current.empty() ? POLLOUT : 0);
            fds[1].events = short(fds[1].events | (connecting ? 0 : POLLIN));
            count = 2;
            if (connecting) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
                timeout = left > 0 ? int(left) : 0;
            }
        }
        const int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = read(wake_fd, &value, sizeof value);
        }
        if (fd < 0 || count < 2) {
            continue;
        }
        if (connecting) {
            if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
                int error = 0;
                socklen_t size = sizeof error;
                // A failed connect also makes the socket ready, so SO_ERROR has to tell success
                // from failure.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error == 0) {
                    connecting = false;
                    is_connected.store(true, std::memory_order_release);
                } else {
                    close_connection();
                }
            } else if (steady::now() >= deadline) {
                close_connection();
            }
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint8_t scratch[4096];
            // The greeting may come in pieces: after 2 bytes, the next read goes to greeting_bytes
            // + 2 with room for 4. Once it is whole, later bytes go to scratch and are thrown
            // away; reading them stops poll from reporting them again and lets a recv of 0 show
            // that the server closed.
            uint8_t* into = greeting_count < sizeof greeting_bytes ? greeting_bytes + greeting_count : scratch;
            const size_t room = greeting_count < sizeof greeting_bytes ? sizeof greeting_bytes - greeting_count : sizeof scratch;
            const ssize_t n = recv(fd, into, room, MSG_DONTWAIT);
            if (n > 0) {
                if (into != scratch) {
                    greeting_count += size_t(n);
                    olma_greeting decoded;
                    if (qel_olma_grabber_protocol::decode_greeting(greeting_bytes, greeting_count, decoded)) {
                        // The greeting and its log line become visible together.
                        std::lock_guard<std::mutex> hold(lock);
                        have_greeting = true;
                        received_greeting = decoded;
                        // post would lock the mutex a second time, so the message is added
                        // directly.
                        messages.push_back({false, qel_olma_grabber_protocol::greeting_text(decoded)});
                    }
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                lost();
            }
        } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            lost();
        }
    }
    // Leaving the loop has released the lock, which close_connection takes itself.
    close_connection();
}
