#pragma once
// A UDP socket on 127.0.0.1 for tests: receives what the program sends there, or sends packets to
// the program from loopback. Header only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

class udp_capture {
public:
    udp_capture()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            throw std::runtime_error("udp_capture: cannot bind");
        }
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~udp_capture() { ::close(fd); }
    udp_capture(const udp_capture&) = delete;
    udp_capture& operator=(const udp_capture&) = delete;

    // The next datagram, or an empty vector when none arrives within the time.
    std::vector<char> receive(std::chrono::milliseconds wait = std::chrono::milliseconds(5000))
    {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) {
            return {};
        }
        std::vector<char> data(65536);
        const ssize_t size = ::recv(fd, data.data(), data.size(), 0);
        data.resize(size > 0 ? static_cast<size_t>(size) : 0);
        return data;
    }

    // Sends a datagram from this socket to 127.0.0.1 at the port.
    void send_to(int to_port, const std::vector<char>& data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(to_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    int port = 0;

private:
    int fd = -1;
};
