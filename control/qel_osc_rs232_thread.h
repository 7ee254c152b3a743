#pragma once
// The serial bridge: controllers without a network drive the server over a serial line. Each text
// line ("/qel/render/opacity 0.5", ended by a line feed) becomes an OSC message queued on the hub
// as if it had been received (qel_osc::translate_text_command); the hub writes its livesign to the
// line ("/qel/reply " and the frame clock, once a second, with "receive_osc_rs232_send_reply").
//
// Settings under "/osc/rs232/": "device" (the serial device; empty: /dev/ttyS<n - 1> for the
// "comport_number" n, so COM1 is /dev/ttyS0), "baud_rate" (9600), "translate_int".
//
// A line is handed on as soon as its line feed has arrived; several lines arriving together stay
// several messages. A line longer than a packet can carry (8192 bytes) is dropped whole, and the
// drop is logged. The line is opened once, at start; when it cannot be opened that is logged and
// the bridge stays idle for the run.

#include "platform/serial_port.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class qel_osc;

class qel_osc_rs232_thread {
public:
    // Opens the line the settings name and, when that works, starts reading it.
    explicit qel_osc_rs232_thread(qel_osc& hub);
    // Stops the reader and closes the line.
    ~qel_osc_rs232_thread();
    qel_osc_rs232_thread(const qel_osc_rs232_thread&) = delete;
    qel_osc_rs232_thread& operator=(const qel_osc_rs232_thread&) = delete;

    bool running() const { return reader.joinable(); }
    const std::string& device() const { return device_path; }
    // GUI thread: writes the bytes as they are; nothing when the line is not open.
    void write_text(const std::string& text);

    // The device for the settings: the text when it is not empty, else /dev/ttyS<n - 1>.
    static std::string device_name(int comport_number, const std::string& device);

    // Cuts received bytes into lines at line feeds. A line is everything before its line feed;
    // the bytes after the last line feed wait for theirs. A line that grows beyond the limit is
    // dropped up to its line feed.
    class line_splitter {
    public:
        explicit line_splitter(size_t limit) : limit(limit) {}
        // Appends the bytes; the complete lines among them are added to lines.
        void feed(const char* data, size_t size, std::vector<std::string>& lines);
        // Lines dropped for their length so far.
        uint64_t dropped() const { return dropped_lines; }

    private:
        size_t limit;
        std::string pending;
        bool skipping = false;
        uint64_t dropped_lines = 0;
    };

private:
    void read_loop();

    qel_osc& hub;
    std::string device_path;
    platform::serial_port port;
    std::atomic<bool> stopping{false};
    std::thread reader;
};
