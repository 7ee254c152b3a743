#pragma once
// The Wii remote device: the buttons of a Wii remote and the positions of up to four infrared dots
// its camera sees become IO events ("wiimappings", device code 5).
//
// Buttons "Left" .. "Home" are (1..11, 0); a button going down enters 1.0. Every change of the
// buttons enters 1.0 again for each button held, and only the last one entered gets its 0.0,
// once all are up. The dots are "IR1X" .. "IR4X" (20, 0..3) and "IR1Y" .. "IR4Y" (21, 0..3):
// each visible dot enters its camera position, x / 1024 and y / 768.
//
// With "open_wii" under "/io/wii" on, a thread of the device looks for a remote (six tries, a
// second apart; start-up does not wait for it), lights its four lamps and looks at it every
// "polling_wait" ms (under "/io/wii/", default 10). No remote is a normal state: the device then
// stays idle for the run, and so it does when the remote goes away.

#include "control/qel_iobase.h"
#include "platform/wii_remote.h"
#include "shell/process_wide.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class qel_iowii : public qel_iobase, public process_wide<qel_iowii> {
public:
    using remote_maker = std::function<std::unique_ptr<platform::wii_remote>()>;

    // The remote from the system unless a maker is given (tests, with a shorter pause between the
    // tries to connect).
    explicit qel_iowii(remote_maker make_remote = platform::make_system_wii_remote,
                       std::chrono::milliseconds retry_pause = std::chrono::milliseconds(1000));
    // Stops the thread, then lets go of the remote.
    ~qel_iowii() override;

    std::string type_name() const override { return "Wii"; }
    // The table's name of the pair, "---" for any other.
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    // The pair of a name written as in the table; (-33, -33) for any other.
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;

    // Whether a remote is connected (the thread found one).
    bool is_open() const { return open.load(); }
    // Whether the thread has finished looking for a remote (found or not).
    bool search_done() const { return searched.load(); }

    // The events of one look at the remote: what changed of the state (wii_remote_change bits).
    void apply_remote_state(const platform::wii_remote_state& state, unsigned changes);

private:
    void run();
    // Waits the time or until the device stops; false when it stops.
    bool pause(std::chrono::milliseconds time);

    remote_maker make_remote;
    std::chrono::milliseconds retry_pause;
    std::unique_ptr<platform::wii_remote> remote;
    std::thread poller;
    std::mutex stop_lock;
    std::condition_variable stop_signal;
    bool stopping = false;
    std::atomic<bool> open{false};
    std::atomic<bool> searched{false};
    // The table index of the button entered last; -1 none.
    int last_button = -1;
};
