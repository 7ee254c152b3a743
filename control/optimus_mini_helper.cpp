/*
 * Runs the panel link on a thread of its own. Callers leave key images, commands and open requests
 * under the mutex and wake the thread; it takes the request flags once per round, then stops,
 * opens or works. It waits in a port read while connected and on the condition variable otherwise,
 * so a request raises both wake-ups. The mutex is not held while packets travel or the handler is
 * called, which keeps callers from waiting on the serial line.
 */
#include "control/optimus_mini_helper.h"

#include "platform/usb_serial_ports.h"

#include <chrono>
#include <cstring>

namespace {

// The panel's USB-serial adapter.
constexpr uint16_t adapter_vendor = 0x067B;
constexpr uint16_t adapter_product = 0x2303;

}  // namespace

COptimusMiniHelper::COptimusMiniHelper()
{
    // Started in the constructor's body, when the members that run uses have been constructed.
    io = std::thread([this] { run(); });
}

COptimusMiniHelper::~COptimusMiniHelper()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock so that the thread cannot check its wait condition, miss the flag and
        // then sleep through the notification.
        stop_requested = true;
    }
    wake.notify_all();
    port.wake();
    if (io.joinable()) {
        // The join must come before the members and the base class's port are destroyed, as run
        // uses them to its end.
        io.join();
    }
}

void COptimusMiniHelper::set_event_handler(CEventHandler* given)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the pointer is kept. The thread may have fetched the previous handler just before this
    // change and still call it afterwards.
    handler = given;
}

void COptimusMiniHelper::request_open(const std::string& given)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        device = given;
        open_requested = true;
    }
    wake.notify_all();
    port.wake();
}

void COptimusMiniHelper::signal_work()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        work_requested = true;
    }
    wake.notify_all();
    port.wake();
}

int COptimusMiniHelper::set_key_image(int key, const uint8_t* image)
{
    if (key < 1 || key > 3 || !image) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        upload_slot& slot = slots[key - 1];
        // Finds the span of rows that differ from the copy in sent, the end exclusive: if only
        // rows 10 and 20 differ, the span is 10 to 21 and the rows between go too. No difference
        // leaves the slot clean.
        int first = -1;
        int last = -1;
        for (int row = 0; row < key_side; ++row) {
            if (std::memcmp(image + row * row_bytes, slot.sent.data() + row * row_bytes, row_bytes) != 0) {
                if (first < 0) {
                    first = row;
                }
                last = row + 1;
            }
        }
        std::memcpy(slot.image.data(), image, image_bytes);
        slot.clean = first < 0;
        slot.first_row = first < 0 ? 0 : first;
        slot.last_row = last < 0 ? 0 : last;
    }
    signal_work();
    return 0;
}

void COptimusMiniHelper::request_full_upload()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        full_upload = true;
    }
    signal_work();
}

void COptimusMiniHelper::queue_command(uint8_t command, uint8_t argument)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Command in the low byte, argument in the high one: command 5 with argument 3 is stored
        // as 0x0305.
        commands.push_back(static_cast<uint16_t>(command | (argument << 8)));
    }
    signal_work();
}

void COptimusMiniHelper::on_key(int key)
{
    CEventHandler* told = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        told = handler;
    }
    // Called without the lock, so the handler may call back into methods that take it, such as
    // set_key_image.
    if (told) {
        told->on_key(key);
    }
}

void COptimusMiniHelper::set_connected(bool flag)
{
    // Reports changes only. A recovery that succeeds leaves the flag true throughout, so the
    // handler hears nothing of it.
    if (flag == is_connected()) {
        return;
    }
    COptimusMini::set_connected(flag);
    CEventHandler* told = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        told = handler;
    }
    if (told) {
        told->on_device_state_changed(flag);
    }
}

void COptimusMiniHelper::open_and_synchronise()
{
    std::string given;
    {
        std::lock_guard<std::mutex> guard(lock);
        given = device;
    }
    // With the port already open only the synchronisation is repeated. A given path is the sole
    // candidate; otherwise the first matching adapter that opens is used.
    if (!port_open()) {
        const std::vector<std::string> candidates =
            given.empty() ? platform::usb_serial_ports(adapter_vendor, adapter_product) : std::vector<std::string>{given};
        for (const std::string& candidate : candidates) {
            if (open_port(candidate)) {
                break;
            }
        }
    }
    if (!port_open()) {
        on_error(error_no_port);
        return;
    }
    synchronise();
}

bool COptimusMiniHelper::upload_key(int key)
{
    std::vector<uint8_t> image;
    int first = 0;
    int last = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        upload_slot& slot = slots[key - 1];
        // Works on a copy, so that set_key_image can store a newer image during the slow transfer.
        // Its changes are then measured against sent and wait for a later round.
        image = slot.image;
        first = slot.first_row;
        last = slot.last_row;
        slot.clean = true;
        slot.sent = slot.image;
    }
    for (int row = last - 1; row >= first; --row) {
        if (!send_image_line(key, key_side - 1 - row, image.data())) {
            return false;
        }
    }
    return send_command(4, static_cast<uint8_t>(key)) == 0;
}

void COptimusMiniHelper::do_work()
{
    // Queued commands go out before images, in the order they were queued. The lock is taken anew
    // for each, so more can be added meanwhile.
    while (true) {
        uint16_t command = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (commands.empty()) {
                break;
            }
            command = commands.front();
            commands.pop_front();
        }
        send_command(static_cast<uint8_t>(command & 0xFF), static_cast<uint8_t>(command >> 8));
    }
    bool full = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        full = full_upload;
        // Read and cleared under one lock: a request made during the upload stays for the next
        // round.
        full_upload = false;
        if (full) {
            for (upload_slot& slot : slots) {
                slot.clean = false;
                slot.first_row = 0;
                slot.last_row = key_side;
            }
        }
    }
    if (full) {
        for (int key = 1; key <= 3; ++key) {
            upload_key(key);
        }
        return;
    }
    int next = 0;
    bool more = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int step = 1; step <= 3; ++step) {
            // Starts with the key after the last one uploaded, so a key that changes constantly
            // cannot starve the others: after key 2 the order is 3, 1, 2.
            const int key = (last_uploaded + step - 1) % 3 + 1;
            if (!slots[key - 1].clean) {
                next = key;
                break;
            }
        }
    }
    if (next == 0) {
        return;
    }
    upload_key(next);
    {
        std::lock_guard<std::mutex> guard(lock);
        last_uploaded = next;
        for (const upload_slot& slot : slots) {
            more = more || !slot.clean;
        }
    }
    if (more) {
        // One key per round; the signal brings the thread straight back, with a chance to see a
        // stop or a new command in between.
        signal_work();
    }
}

void COptimusMiniHelper::run()
{
    using clock = std::chrono::steady_clock;
    while (true) {
        const clock::time_point round_start = clock::now();
        if (is_connected()) {
            // Key presses while nothing else is to do; new work or a stop wakes the wait.
            uint8_t byte = 0;
            const long got = port.read_some(&byte, 1, 1000);
            if (got < 0) {
                on_error(error_read);
            } else if (got > 0 && byte == 0x01) {
                read_key();
            }
        } else {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait_for(guard, std::chrono::milliseconds(1000),
                          [this] { return stop_requested || open_requested || work_requested; });
        }
        bool stop = false;
        bool open = false;
        bool work = false;
        {
            // Flags are taken and cleared together, so a request arriving later counts for the
            // next round.
            std::lock_guard<std::mutex> guard(lock);
            stop = stop_requested;
            open = open_requested;
            work = work_requested;
            open_requested = false;
            work_requested = false;
        }
        if (stop) {
            close_port();
            // The base version sets the flag without telling the handler, so stopping raises no
            // state change.
            COptimusMini::set_connected(false);
            return;
        }
        // Opening comes before work, so that images queued along with the request find a
        // connection.
        if (open) {
            open_and_synchronise();
        }
        if (work) {
            do_work();
        }
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - round_start).count();
        // A round that waited its full second sends command 0, one that took more than 8 s sends
        // command 2, and one cut short by new work sends neither.
        if (is_connected() && idle >= 1000) {
            send_command(idle > 8000 ? 2 : 0);
        }
    }
}
