#pragma once
// The serial link to the three-key USB panel with 96 x 96 key displays (a PL2303 USB-serial
// adapter inside, USB 067b:2303), at 1,000,000 baud: packets, the displays' colour correction,
// synchronisation and recovery from transmission errors. COptimusMiniHelper (optimus_mini_helper.h)
// adds the thread that runs it.
//
// Everything the host sends is a packet of 197 bytes: a 4-byte header, 192 bytes of payload and
// the sum of the 196 bytes before it (modulo 256). A command packet carries the command and its
// three arguments in the header and zeros as payload; an image line carries 0x01, the key (1..3)
// and 192 x the line number (high byte first), then 96 pixels of 16 bits. The panel acknowledges a
// packet with its checksum (or 0x00 and the checksum) and reports a key press as 0x01 and the key,
// at any time. Answers are checked byte by byte before use: only a correct checksum acknowledges,
// only keys 1..3 are keys.
//
// Key images are 96 x 96 pixels of red, green and blue bytes, top row first (27648 bytes).

#include "platform/serial_port.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// What the panel reports to its user: key presses and the connection.
class CEventHandler {
public:
    virtual ~CEventHandler() = default;
    virtual void on_key(int key) = 0;
    virtual void on_device_state_changed(bool connected) = 0;
};

class COptimusMini {
public:
    static constexpr size_t packet_size = 197;
    static constexpr size_t payload_size = 192;
    static constexpr int key_side = 96;
    static constexpr size_t row_bytes = 288;
    static constexpr size_t image_bytes = 27648;
    using packet = std::array<uint8_t, packet_size>;

    // Error codes of on_error.
    enum : int {
        error_bad_key = 1,
        error_no_port = 2,
        error_write = 16,
        error_no_sync = 17,
        error_read = 18,
        error_no_answer = 19,
        error_bad_acknowledge = 20,
    };

    COptimusMini();
    virtual ~COptimusMini();
    COptimusMini(const COptimusMini&) = delete;
    COptimusMini& operator=(const COptimusMini&) = delete;

    // Transmission errors: 1 and 2 are ignored; 16 to 20 synchronise again (16 to 19 after opening
    // the port anew); an error while recovering closes the port and reports the panel gone.
    virtual void on_error(int code);
    virtual void on_key(int /*key*/) {}
    virtual void set_connected(bool flag) { connected = flag; }
    bool is_connected() const { return connected.load(); }

    // Opens the port at 1,000,000 baud, 8 data bits.
    bool open_port(const std::string& path);
    void close_port();
    bool port_open() const { return port.is_open(); }
    // Zero bytes until the panel answers one (at most 300), then its acknowledgement within 4 s:
    // connected. False, with the error reported, otherwise.
    bool synchronise();

    // The packets.
    static packet command_packet(uint8_t command, uint8_t argument1 = 0, uint8_t argument2 = 0, uint8_t argument3 = 0);
    // Line 0..95 of the key's display: image row 95 - line, its pixels from column 95 down to 0.
    packet image_line_packet(int key, int line, const uint8_t* image) const;
    // The display's 16-bit word for a pixel, after gamma and white-point correction.
    uint16_t pixel_word(uint8_t r, uint8_t g, uint8_t b) const;

    // Sends a packet and reads its answer: 0 acknowledged (for command 8, its 16-bit value); -1
    // without a connection or on an error (reported).
    int send_packet(const packet& bytes);
    // A command, sent up to three times until acknowledged; -1 when it never is.
    int send_command(uint8_t command, uint8_t argument1 = 0, uint8_t argument2 = 0, uint8_t argument3 = 0);
    // An image line, sent up to three times until acknowledged.
    bool send_image_line(int key, int line, const uint8_t* image);

    // Pauses of the recovery (500 ms each); tests make them shorter.
    int recovery_pause_ms = 500;
    // How long an answer byte may take (4000 ms).
    int answer_timeout_ms = 4000;

protected:
    // One byte within the time: 1 read, 0 none came, -1 the line failed.
    int read_byte(uint8_t& byte, int timeout_ms);
    // After a 0x01 from the panel: the key byte; 1..3 goes to on_key.
    void read_key();

    platform::serial_port port;
    std::string port_path;
    std::atomic<bool> connected{false};
    bool recovering = false;
    uint8_t gamma_table[256];
    uint8_t red_table[256];
    uint8_t green_table[256];
    uint8_t blue_table[256];
};
