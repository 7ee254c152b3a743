#pragma once
// An Enttec DMX USB Pro widget on a serial line (the USB-serial device the system makes for it).
// connect asks the widget for its parameters and serial number; then a reader thread of its own
// takes the DMX the widget receives and hands its levels on, and send_dmx sends levels out.
// Every message is written whole under one lock, so messages never interleave on the line.

#include "control/enttec_message_parser.h"
#include "platform/serial_port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class enttec_pro_widget {
public:
    // Called on the reader thread with 512 levels (beyond the received count all 0).
    using dmx_handler = std::function<void(const uint8_t* levels)>;

    explicit enttec_pro_widget(dmx_handler on_dmx);
    // Closes the widget.
    ~enttec_pro_widget();
    enttec_pro_widget(const enttec_pro_widget&) = delete;
    enttec_pro_widget& operator=(const enttec_pro_widget&) = delete;

    // Opens the line and asks the widget for its parameters (a second time when the first request
    // cannot be written) and its serial number, waiting reply_timeout_ms for each answer. Logs
    // what the widget says; false, with the line closed, when it does not answer.
    bool connect(const std::string& path, int reply_timeout_ms);
    // Starts the reader thread.
    void start_reading();
    // Sends start code 0 and the 512 levels; false when the line took them not.
    bool send_dmx(const uint8_t* levels);
    // Ends the reader, tells the widget to send received DMX only on change, closes the line.
    void close();
    // Any thread: makes a connect in progress give up at once (and every later one).
    void cancel();

    bool running() const { return is_running.load(); }

    struct parameters {
        int firmware_low = 0, firmware_high = 0, break_time = 0, mark_after_break = 0, refresh_rate = 0;
    };
    const parameters& widget_parameters() const { return params; }
    const std::string& serial_number() const { return serial; }
    // Bytes the reader skipped or dropped as no part of a message.
    uint64_t dropped_bytes() const { return dropped.load(); }

private:
    bool send_message(uint8_t label, const uint8_t* data, size_t size);
    // Reads until a message of the label arrives (others are skipped) or the time-out passes.
    bool await_message(uint8_t label, std::vector<uint8_t>& data, int timeout_ms);
    void read_loop();

    dmx_handler on_dmx;
    platform::serial_port port;
    std::mutex write_lock;
    enttec_message_parser parser;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> is_running{false};
    std::atomic<uint64_t> dropped{0};
    parameters params;
    std::string serial;
};
