/*
 * Talks to a widget over a serial port: connect exchanges requests and replies on the caller's
 * thread, and start_reading then hands the port's input to a reader thread. Both ways of reading
 * feed the same parser, so they must not run together; connect ensures this by closing, and so
 * joining any reader, first. Senders share write_lock, and close stops the reader before it sends
 * its last message and shuts the port.
 */
#include "control/enttec_pro_widget.h"

#include "shell/log.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int write_timeout_ms = 500;

}  // namespace

enttec_pro_widget::enttec_pro_widget(dmx_handler on_dmx) : on_dmx(std::move(on_dmx)) {}

enttec_pro_widget::~enttec_pro_widget()
{
    close();
}

bool enttec_pro_widget::send_message(uint8_t label, const uint8_t* data, size_t size)
{
    // The message is built before the lock is taken, so the lock covers only the write.
    const std::vector<uint8_t> message = build_enttec_message(label, data, size);
    std::lock_guard<std::mutex> guard(write_lock);
    return port.write_all(message.data(), message.size(), write_timeout_ms);
}

bool enttec_pro_widget::await_message(uint8_t label, std::vector<uint8_t>& data, int timeout_ms)
{
    // The deadline is fixed once, so a stream of other messages can't prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    uint8_t buffer[256];
    bool found = false;
    while (!found && !cancelled.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        const long got = port.read_some(buffer, sizeof buffer, static_cast<int>(left));
        if (got < 0) {
            return false;
        }
        dropped += parser.feed(buffer, static_cast<size_t>(got), [&](const enttec_message_parser::message& message) {
            // One read may complete several messages; the first with the label is kept, and later
            // ones don't overwrite it.
            if (!found && message.label == label) {
                data = message.data;
                found = true;
            }
        });
    }
    return found;
}

bool enttec_pro_widget::connect(const std::string& path, int reply_timeout_ms)
{
    close();
    std::string error;
    log_printf("------ Enttec Pro ------- Opening [%s]", path.c_str());
    if (!port.open(path, 57600, error)) {
        log_printf("Enttec Pro: cannot open %s", error.c_str());
        return false;
    }
    // Bytes left from earlier, in the port or half parsed, must not be taken for the start of a
    // reply.
    port.purge_input();
    parser.reset();
    const uint8_t none[2] = {0, 0};
    if (send_message(enttec_label_parameters, none, 2)) {
        log_printf("PRO Connected Succesfully");
    } else {
        port.purge_output();
        if (!send_message(enttec_label_parameters, none, 2)) {
            log_printf("GET_WIDGET_PARAMS: got no response ... ");
            port.close();
            return false;
        }
    }
    std::vector<uint8_t> reply;
    // The second call waits again without repeating the request, so a silent widget costs up to
    // twice reply_timeout_ms.
    if (!await_message(enttec_label_parameters, reply, reply_timeout_ms) &&
        !await_message(enttec_label_parameters, reply, reply_timeout_ms)) {
        log_printf("GET_WIDGET_PARAMS_REPLY: got no response ... ");
        port.close();
        return false;
    }
    // A short reply is filled up with zeros, which keeps the five reads below in range.
    reply.resize(5, 0);
    params.firmware_low = reply[0];
    params.firmware_high = reply[1];
    params.break_time = reply[2];
    params.mark_after_break = reply[3];
    params.refresh_rate = reply[4];
    serial.clear();
    std::vector<uint8_t> number;
    // The serial number is optional: without a usable answer it stays empty and connect still
    // succeeds.
    if (send_message(enttec_label_serial_number, none, 2) &&
        await_message(enttec_label_serial_number, number, reply_timeout_ms) && number.size() >= 4) {
        char text[16];
        // The number arrives lowest byte first, so bytes 78 56 34 12 (hex) print as "12345678".
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", number[3], number[2], number[1], number[0]);
        serial = text;
    }
    log_printf("-----------::PRO Connected [Information Follows]::------------");
    log_printf("\t\t  FIRMWARE VERSION: %d.%d", params.firmware_high, params.firmware_low);
    // The widget counts in units of 10.67 microseconds: a break time of 9 gives 96, logged as 196
    // with the 100 added.
    log_printf("\t\t  BREAK TIME: %d micro sec ", 100 + static_cast<int>(params.break_time * 10.67));
    log_printf("\t\t  MAB TIME: %d micro sec", static_cast<int>(params.mark_after_break * 10.67));
    log_printf("\t\t  SEND REFRESH RATE: %d packets/sec", params.refresh_rate);
    log_printf("\t\t  SERIAL: %s \n", serial.c_str());
    // Set last, so a connect that failed leaves start_reading and send_dmx without effect.
    is_running.store(true);
    return true;
}

void enttec_pro_widget::start_reading()
{
    // A reader that ended by itself after a read error still counts as joinable, so reading
    // resumes only after close and a new connect.
    if (!is_running.load() || reader.joinable()) {
        return;
    }
    // An earlier close leaves this true, which would end the new reader at once.
    stopping.store(false);
    reader = std::thread([this] { read_loop(); });
}

bool enttec_pro_widget::send_dmx(const uint8_t* levels)
{
    if (!is_running.load()) {
        return false;
    }
    uint8_t data[513];
    data[0] = 0;
    std::memcpy(data + 1, levels, 512);
    return send_message(enttec_label_send_dmx, data, sizeof data);
}

void enttec_pro_widget::read_loop()
{
    uint8_t buffer[1024];
    uint8_t levels[512];
    while (!stopping.load()) {
        // The 200 ms limit lets the loop look at stopping even when the widget sends nothing.
        const long got = port.read_some(buffer, sizeof buffer, 200);
        if (got < 0) {
            log_printf("Enttec Pro: the widget is gone; its input stops");
            return;
        }
        dropped += parser.feed(buffer, static_cast<size_t>(got), [&](const enttec_message_parser::message& message) {
            const uint8_t* received = nullptr;
            size_t count = 0;
            if (message.label != enttec_label_received_dmx || !enttec_received_levels(message.data, received, count)) {
                return;
            }
            std::memcpy(levels, received, count);
            // levels is reused between messages, so without this a shorter message would show old
            // values in its tail.
            std::memset(levels + count, 0, sizeof levels - count);
            if (on_dmx) {
                on_dmx(levels);
            }
        });
    }
}

void enttec_pro_widget::cancel()
{
    // The flag is set before the wake, so a wait that is woken finds it and gives up.
    cancelled.store(true);
    port.wake();
}

void enttec_pro_widget::close()
{
    // Must not be called from the on_dmx handler: that runs on the reader thread, which can't join
    // itself.
    if (reader.joinable()) {
        stopping.store(true);
        port.wake();
        reader.join();
    }
    // The exchange lets the message go out once per successful connect, and it has to precede
    // closing the port.
    if (is_running.exchange(false)) {
        const uint8_t on_change = 1;
        send_message(enttec_label_receive_on_change, &on_change, 1);
    }
    port.close();
}
