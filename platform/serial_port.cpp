/*
 * Runs a serial line on a non-blocking descriptor and does its waiting in poll. A second
 * descriptor, an event counter, is polled together with the line in read_some, so wake can end
 * that wait from another thread. open makes both descriptors or keeps neither, and close resets
 * both to -1, which the other methods take as not open.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

speed_t speed_of(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return B57600;
    }
}

}  // namespace

serial_port::~serial_port()
{
    close();
}

bool serial_port::open(const std::string& path, int baud, std::string& error)
{
    close();
    // O_NOCTTY keeps the line from becoming the program's controlling terminal; O_NONBLOCK lets
    // write_all and read_some keep their time-outs.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        // The text is built before close, which may change errno.
        error = path + " is no serial line: " + std::strerror(errno);
        close();
        return false;
    }
    cfmakeraw(&settings);
    // CLOCAL ignores the modem's carrier line, and CREAD switches the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CSTOPB | CRTSCTS);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed_of(baud));
    cfsetospeed(&settings, speed_of(baud));
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = path + ": " + std::strerror(errno);
        close();
        return false;
    }
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        error = std::string("no event descriptor: ") + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

void serial_port::close()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (wake_fd >= 0) {
        ::close(wake_fd);
        wake_fd = -1;
    }
}

bool serial_port::write_all(const uint8_t* data, size_t size, int timeout_ms)
{
    if (fd < 0) {
        return false;
    }
    // One deadline for the whole buffer: with 100 ms given and 40 ms used, the next poll waits at
    // most 60 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A full output queue (EAGAIN) or an interruption leads to another try until the deadline;
        // other errors end the write, perhaps with part of the data already gone.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd wait{fd, POLLOUT, 0};
        ::poll(&wait, 1, static_cast<int>(left.count()));
    }
    return true;
}

long serial_port::read_some(uint8_t* data, size_t size, int timeout_ms)
{
    if (fd < 0) {
        return -1;
    }
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(waits, 2, timeout_ms);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    // Waking goes before data, which stays in the line for the next call. The read sets the
    // counter to zero, so three wakes before it end only one read_some.
    if (waits[1].revents & POLLIN) {
        uint64_t count = 0;
        ssize_t got = ::read(wake_fd, &count, sizeof count);
        (void)got;
        return 0;
    }
    if (ready == 0) {
        return 0;
    }
    // size must not be 0: a read of nothing returns 0, which counts as a hang-up below.
    const ssize_t n = ::read(fd, data, size);
    if (n > 0) {
        return n;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    // Nothing to read although the line said so: it hung up.
    return -1;
}

void serial_port::purge_input()
{
    if (fd >= 0) {
        tcflush(fd, TCIFLUSH);
    }
}

void serial_port::purge_output()
{
    if (fd >= 0) {
        tcflush(fd, TCOFLUSH);
    }
}

void serial_port::wake()
{
    if (wake_fd >= 0) {
        const uint64_t one = 1;
        ssize_t written = ::write(wake_fd, &one, sizeof one);
        (void)written;
    }
}

}  // namespace platform
