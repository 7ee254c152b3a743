/*
 * Carries text between a serial line and the OSC hub. The constructor opens the device and starts
 * the reader thread only when that works, so a failed open leaves an object that does nothing. The
 * reader cuts the received bytes into lines and hands each one to the hub, which queues it for
 * dispatch; write_text goes the other way, on its caller's thread. The destructor ends the reader
 * before it closes the port.
 */
#include "control/qel_osc_rs232_thread.h"

#include "control/qel_osc.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <chrono>
#include <cinttypes>

namespace {

// The longest line a packet can carry.
constexpr size_t longest_line = 8192;

}  // namespace

std::string qel_osc_rs232_thread::device_name(int comport_number, const std::string& device)
{
    if (!device.empty()) {
        return device;
    }
    // Port numbers count from 1, device names from 0: 3 gives /dev/ttyS2, while 0 or a negative
    // number gives /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(comport_number > 0 ? comport_number - 1 : 0);
}

qel_osc_rs232_thread::qel_osc_rs232_thread(qel_osc& hub) : hub(hub)
{
    int number = 1;
    int baud = 9600;
    std::string device;
    {
        singleton_ref<qel_config> config;
        number = config->get_int("/osc/rs232/", "comport_number", 1);
        baud = config->get_int("/osc/rs232/", "baud_rate", 9600);
        device = config->get_string("/osc/rs232/", "device", "").utf8_string();
    }
    device_path = device_name(number, device);
    std::string error;
    if (!port.open(device_path, baud, error)) {
        log_printf("Open RS232 Port %i NOT successful (%s)", number, error.c_str());
        return;
    }
    log_printf("Open RS232 Port %i successful (%s)", number, device_path.c_str());
    reader = std::thread([this] { read_loop(); });
}

qel_osc_rs232_thread::~qel_osc_rs232_thread()
{
    // The flag goes up before the wake, so a reader brought back by it finds the flag set and
    // leaves its loop. The port closes only after the join, when nothing reads from it.
    stopping = true;
    port.wake();
    if (reader.joinable()) {
        reader.join();
    }
    port.close();
}

void qel_osc_rs232_thread::write_text(const std::string& text)
{
    if (port.is_open()) {
        port.write_all(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 100);
    }
}

void qel_osc_rs232_thread::line_splitter::feed(const char* data, size_t size, std::vector<std::string>& lines)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (!skipping && !pending.empty()) {
                lines.push_back(pending);
            }
            pending.clear();
            skipping = false;
            continue;
        }
        if (skipping) {
            continue;
        }
        // Tested before the byte is added, so a line of exactly the limit passes: with a limit of
        // 4, "abcd" is kept, while the "e" of "abcde" discards it. Skipping then lasts to the line
        // feed and counts the line once, however long it is.
        if (pending.size() >= limit) {
            pending.clear();
            skipping = true;
            ++dropped_lines;
            continue;
        }
        pending.push_back(c);
    }
}

void qel_osc_rs232_thread::read_loop()
{
    // Lives across reads, so a line split between two of them is joined again.
    line_splitter splitter(longest_line);
    uint64_t reported = 0;
    uint8_t buffer[1024];
    std::vector<std::string> lines;
    while (!stopping.load()) {
        const long got = port.read_some(buffer, sizeof buffer, 200);
        if (got < 0) {
            // A line that hung up (a pseudo-terminal whose peer closed, a device unplugged) is
            // asked again after a pause; it may come back.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (got == 0) {
            continue;
        }
        lines.clear();
        splitter.feed(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got), lines);
        for (const std::string& line : lines) {
            hub.translate_text_command(line);
        }
        if (splitter.dropped() != reported) {
            reported = splitter.dropped();
            log_printf("RS232: a line longer than %zu bytes was dropped (%" PRIu64 " so far)", longest_line, reported);
        }
    }
}
