#pragma once
// A pseudo-terminal for tests: the program opens the device at path() as its serial line, the
// test speaks on the other side. Header only.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class pty_pair {
public:
    pty_pair()
    {
        fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
            throw std::runtime_error("pty_pair: no pseudo-terminal");
        }
        char name[256] = {};
        ::ptsname_r(fd, name, sizeof name);
        device = name;
        termios settings{};
        ::tcgetattr(fd, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
        // The other side stays open here too, so the line never hangs up while the program
        // reopens it.
        keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~pty_pair()
    {
        if (keeper >= 0) {
            ::close(keeper);
        }
        ::close(fd);
    }
    pty_pair(const pty_pair&) = delete;
    pty_pair& operator=(const pty_pair&) = delete;

    const std::string& path() const { return device; }

    void write_bytes(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }
    void write_text(const std::string& text) { write_bytes(std::vector<uint8_t>(text.begin(), text.end())); }

    // What arrives within the time (at least one byte when any comes), up to the count.
    std::vector<uint8_t> read_bytes(size_t most, std::chrono::milliseconds wait)
    {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) {
            return {};
        }
        std::vector<uint8_t> data(most);
        const ssize_t n = ::read(fd, data.data(), data.size());
        data.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return data;
    }

    int master_fd() const { return fd; }

private:
    int fd = -1;
    int keeper = -1;
    std::string device;
};
