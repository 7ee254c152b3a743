#pragma once
// The key panel's driver: the serial link of COptimusMini run by an I/O thread of its own, which
// finds and opens the panel's port on request, keeps the link alive (a command every second),
// sends queued commands and the key images, reads key presses, and tells its event handler
// (on its thread) about keys and the connection.
//
// Images are handed over under the driver's lock; only the rows that differ from what the panel
// shows are sent, one key per round so that key presses and keep-alives are not held up.

#include "control/optimus_mini.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class COptimusMiniHelper : public COptimusMini {
public:
    // Starts the I/O thread, which waits for requests.
    COptimusMiniHelper();
    // Stops the thread, which closes the port.
    ~COptimusMiniHelper() override;

    // Set before the open request; called on the I/O thread.
    void set_event_handler(CEventHandler* handler);
    // Finds and opens the panel's port (the device given, else every USB-serial port of the
    // panel's adapter in turn) and synchronises.
    void request_open(const std::string& device);
    // The key's next image (27648 bytes); 0, or -1 for a key outside 1..3 or no image.
    int set_key_image(int key, const uint8_t* image);
    // The next round sends every row of all three keys.
    void request_full_upload();
    void queue_command(uint8_t command, uint8_t argument);

    void on_key(int key) override;
    void set_connected(bool flag) override;

private:
    struct upload_slot {
        bool clean = true;
        int first_row = 0;
        int last_row = 0;  // one past the last dirty row
        std::vector<uint8_t> image = std::vector<uint8_t>(image_bytes, 0);
        std::vector<uint8_t> sent = std::vector<uint8_t>(image_bytes, 0);
    };

    void run();
    void signal_work();
    void open_and_synchronise();
    void do_work();
    // Sends the dirty rows of the key, last first, then command 4; false when a line failed.
    bool upload_key(int key);

    std::mutex lock;
    std::condition_variable wake;
    bool open_requested = false;
    bool stop_requested = false;
    bool work_requested = false;
    std::string device;
    std::deque<uint16_t> commands;
    bool full_upload = false;
    int last_uploaded = 0;
    upload_slot slots[3];
    CEventHandler* handler = nullptr;
    std::thread io;
};
