/*
 * Speaks the panel's serial protocol: it builds packets, sends them, waits for their
 * acknowledgement and restores the link after errors. synchronise must succeed first, because
 * send_packet refuses to work until connected is set. Failures go to on_error, which may close and
 * reopen the port and synchronise again before it returns, so a caller's next attempt can run on a
 * renewed link. Key reports can arrive between a packet and its answer and are passed to on_key
 * from inside that wait. The class does no locking around the port or the recovering flag.
 */
#include "control/optimus_mini.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The white point of the displays: the sRGB colour of a black body at 8500 K.
constexpr int white_red = 220;
constexpr int white_green = 229;
constexpr int white_blue = 255;
constexpr double display_gamma = 0.65;
constexpr int sync_attempts = 300;
// From this attempt on the panel gets time to answer each zero byte: it answers once it has a
// whole packet's worth (197 bytes); ten milliseconds a byte leave a busy machine (or a USB adapter
// that holds bytes back) a second to pass the answer on.
constexpr int sync_patient_attempt = 190;
constexpr int sync_patient_wait_ms = 10;

uint8_t checksum_of(const uint8_t* bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return static_cast<uint8_t>(sum & 0xFF);
}

}  // namespace

COptimusMini::COptimusMini()
{
    // The gamma is held to 0.1 to 10 before it is inverted. With 0.65 the exponent is about 1.54,
    // which darkens the middle tones: level 128 becomes 88, while 0 and 255 stay as they are.
    const double exponent = 1.0 / std::min(10.0, std::max(0.1, display_gamma));
    for (int i = 0; i < 256; ++i) {
        gamma_table[i] = static_cast<uint8_t>(std::floor(std::pow(i / 255.0, exponent) * 255.0 + 0.5));
        // The white point scales each colour linearly, rounding down: 88 becomes 75 in red, 79 in
        // green and stays 88 in blue.
        red_table[i] = static_cast<uint8_t>(i * white_red / 255);
        green_table[i] = static_cast<uint8_t>(i * white_green / 255);
        blue_table[i] = static_cast<uint8_t>(i * white_blue / 255);
    }
}

COptimusMini::~COptimusMini()
{
    close_port();
}

bool COptimusMini::open_port(const std::string& path)
{
    std::string error;
    // Kept even if opening fails, since on_error reopens the port by this path.
    port_path = path;
    return port.open(path, 1000000, error);
}

void COptimusMini::close_port()
{
    port.close();
}

int COptimusMini::read_byte(uint8_t& byte, int timeout_ms)
{
    if (!port.is_open()) {
        return -1;
    }
    // A wake-up of the port (new work for the thread) is no answer: the wait goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The read comes before the check for expiry, so a timeout of 0 still picks up a byte that
        // has already arrived. The remaining time is clamped because it can turn negative between
        // two rounds.
        const long got = port.read_some(&byte, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (got > 0) {
            return 1;
        }
        if (got < 0) {
            return -1;
        }
        if (left <= 0) {
            return 0;
        }
    }
}

void COptimusMini::read_key()
{
    uint8_t key = 0;
    const int got = read_byte(key, answer_timeout_ms);
    if (got < 0) {
        on_error(error_read);
    } else if (got == 0) {
        on_error(error_no_answer);
    } else if (key >= 1 && key <= 3) {
        on_key(key);
    } else {
        on_error(error_bad_key);
    }
}

// On failure this returns false even if on_error has meanwhile recovered the link; connected holds
// the final outcome.
bool COptimusMini::synchronise()
{
    // What the panel said before does not answer this exchange.
    port.purge_input();
    bool answered = false;
    for (int attempt = 0; attempt < sync_attempts && !answered; ++attempt) {
        const uint8_t zero = 0;
        if (!port.write_all(&zero, 1, answer_timeout_ms)) {
            on_error(error_write);
            return false;
        }
        uint8_t answer = 0xFF;
        // The first 190 attempts only look for a byte; the other 110 wait up to 10 ms each, about
        // 1.1 s in all.
        const int got = read_byte(answer, attempt < sync_patient_attempt ? 0 : sync_patient_wait_ms);
        if (got < 0) {
            on_error(error_read);
            return false;
        }
        // Bytes other than zero are discarded and the exchange goes on.
        answered = got > 0 && answer == 0x00;
    }
    if (!answered) {
        on_error(error_no_sync);
        return false;
    }
    uint8_t acknowledgement = 0;
    const int got = read_byte(acknowledgement, answer_timeout_ms);
    if (got <= 0) {
        on_error(got < 0 ? error_read : error_no_answer);
        return false;
    }
    set_connected(true);
    return true;
}

COptimusMini::packet COptimusMini::command_packet(uint8_t command, uint8_t argument1, uint8_t argument2,
                                                  uint8_t argument3)
{
    packet bytes{};
    bytes[0] = command;
    bytes[1] = argument1;
    bytes[2] = argument2;
    bytes[3] = argument3;
    // The sum covers everything but its own byte: command 4 with first argument 2 gives 6.
    bytes[packet_size - 1] = checksum_of(bytes.data(), packet_size - 1);
    return bytes;
}

// Packs blue into the top five bits, green into the middle six and red into the low five. Gamma
// comes before the white point, as the tables were built for that order. A grey of 128 in all
// three colours corrects to 75, 79 and 88 and gives 0x5A69.
uint16_t COptimusMini::pixel_word(uint8_t r, uint8_t g, uint8_t b) const
{
    const unsigned red = red_table[gamma_table[r]];
    unsigned green = green_table[gamma_table[g]];
    const unsigned blue = blue_table[gamma_table[b]];
    // Green keeps six bits, so levels 4 to 7 would still show as 1 where red and blue have already
    // dropped to 0; a near-black pixel would turn green.
    if (green < 8) {
        green = 0;
    }
    return static_cast<uint16_t>(((blue >> 3) << 11) | ((green >> 2) << 5) | (red >> 3));
}

COptimusMini::packet COptimusMini::image_line_packet(int key, int line, const uint8_t* image) const
{
    packet bytes{};
    const unsigned offset = static_cast<unsigned>(payload_size) * static_cast<unsigned>(line);
    bytes[0] = 0x01;
    bytes[1] = static_cast<uint8_t>(key);
    bytes[2] = static_cast<uint8_t>(offset >> 8);
    bytes[3] = static_cast<uint8_t>(offset & 0xFF);
    // Rows and columns both run backwards, which turns the image by 180 degrees. The caller must
    // pass a key image of the full 27648 bytes and a line from 0 to 95.
    const uint8_t* row = image + static_cast<size_t>(key_side - 1 - line) * row_bytes;
    for (int i = 0; i < key_side; ++i) {
        const uint8_t* pixel = row + static_cast<size_t>(key_side - 1 - i) * 3;
        const uint16_t word = pixel_word(pixel[0], pixel[1], pixel[2]);
        bytes[4 + 2 * i] = static_cast<uint8_t>(word >> 8);
        bytes[5 + 2 * i] = static_cast<uint8_t>(word & 0xFF);
    }
    bytes[packet_size - 1] = checksum_of(bytes.data(), packet_size - 1);
    return bytes;
}

int COptimusMini::send_packet(const packet& bytes)
{
    if (!connected.load() || !port.is_open()) {
        return -1;
    }
    if (!port.write_all(bytes.data(), bytes.size(), answer_timeout_ms)) {
        on_error(error_write);
        return -1;
    }
    const uint8_t checksum = bytes[packet_size - 1];
    const bool value_request = bytes[0] == 8;
    // Loops because key reports and stray bytes may precede the answer. The timeout applies to
    // each byte, not to the whole exchange.
    while (true) {
        uint8_t answer = 0;
        const int got = read_byte(answer, answer_timeout_ms);
        if (got <= 0) {
            on_error(got < 0 ? error_read : error_no_answer);
            return -1;
        }
        if (answer == 0x00) {
            uint8_t second = 0;
            const int more = read_byte(second, answer_timeout_ms);
            if (more <= 0) {
                on_error(more < 0 ? error_read : error_no_answer);
                return -1;
            }
            if (second != checksum) {
                on_error(error_bad_acknowledge);
                return -1;
            }
            return 0;
        }
        // A lone checksum byte acknowledges unless it could mean something else: 0x01 also starts
        // a key report, and 0x02 starts the value of command 8. Packets with such a checksum need
        // the longer form, 0x00 followed by the checksum.
        if (answer == checksum && answer != 0x01 && !(value_request && answer == 0x02)) {
            return 0;
        }
        if (answer == 0x01) {
            read_key();
            continue;
        }
        if (answer == 0x02 && value_request) {
            uint8_t high = 0;
            uint8_t low = 0;
            const int first = read_byte(high, answer_timeout_ms);
            const int second = first > 0 ? read_byte(low, answer_timeout_ms) : first;
            if (first <= 0 || second <= 0) {
                on_error((first < 0 || second < 0) ? error_read : error_no_answer);
                return -1;
            }
            // High byte first: 0x01 and 0x2C give 300.
            return high * 256 + low;
        }
        // Anything else is no part of an answer.
    }
}

int COptimusMini::send_command(uint8_t command, uint8_t argument1, uint8_t argument2, uint8_t argument3)
{
    const packet bytes = command_packet(command, argument1, argument2, argument3);
    int result = -1;
    // A failed attempt has already gone through on_error, so the next one uses the recovered link,
    // or returns -1 at once if the connection is gone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = send_packet(bytes);
        if (result == 0 || (command == 8 && result >= 0)) {
            return result;
        }
    }
    return result;
}

bool COptimusMini::send_image_line(int key, int line, const uint8_t* image)
{
    const packet bytes = image_line_packet(key, line, image);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (send_packet(bytes) == 0) {
            return true;
        }
    }
    return false;
}

void COptimusMini::on_error(int code)
{
    if (code < error_write || code > error_bad_acknowledge) {
        return;
    }
    // Reached when synchronise fails inside the recovery below. Giving up here ends the recursion
    // between the two methods.
    if (recovering) {
        close_port();
        set_connected(false);
        return;
    }
    // The line itself still works and only the exchange is out of step, so the port stays open.
    if (code == error_bad_acknowledge) {
        synchronise();
        return;
    }
    // Must be set before synchronise runs and cleared on each way out; left set, it would make the
    // next error drop the connection without a recovery.
    recovering = true;
    close_port();
    std::this_thread::sleep_for(std::chrono::milliseconds(recovery_pause_ms));
    if (!open_port(port_path)) {
        recovering = false;
        set_connected(false);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(recovery_pause_ms));
    synchronise();
    recovering = false;
}
