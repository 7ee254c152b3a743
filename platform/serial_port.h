#pragma once
// A serial line through termios: raw bytes, no echo, no line discipline. Reads wait with a time-out
// and can be woken from another thread; writes never block for longer than their time-out. Used
// for USB-serial devices (DMX interfaces) and their pseudo-terminal peers in tests.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class serial_port {
public:
    serial_port() = default;
    ~serial_port();
    serial_port(const serial_port&) = delete;
    serial_port& operator=(const serial_port&) = delete;

    // Opens the device in raw mode at the speed (one of the termios speeds 1200 .. 230400, 460800,
    // 500000, 921600 or 1000000; others give 57600; the line of a USB device ignores it), 8 data
    // bits, no parity, one stop bit, no flow control. False with a reason when it cannot be opened.
    bool open(const std::string& path, int baud, std::string& error);
    void close();
    bool is_open() const { return fd >= 0; }

    // Writes all bytes, waiting at most timeout_ms for room; false when not all went.
    bool write_all(const uint8_t* data, size_t size, int timeout_ms);
    // Reads what is there, waiting at most timeout_ms for the first byte. Returns the count, 0 on
    // time-out or when woken, -1 when the line is gone (hung up or failed).
    long read_some(uint8_t* data, size_t size, int timeout_ms);
    // Drops bytes received and not read yet / written and not sent yet.
    void purge_input();
    void purge_output();
    // Ends a read_some waiting on another thread (and the next one, once).
    void wake();

private:
    int fd = -1;
    int wake_fd = -1;
};

}  // namespace platform
