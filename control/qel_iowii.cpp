/*
 * Polls a Wii remote on a thread of its own and turns its buttons and infrared dots into IO
 * events. The constructor starts the thread when the setting asks for it; the thread connects,
 * sets the remote up and passes what changed to apply_remote_state until the destructor raises the
 * stop flag. Its waits go through pause, so stopping cuts them short. One button table serves both
 * name lookups and the button events.
 */
#include "control/qel_iowii.h"

#include "control/qel_iomapline.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <iterator>

namespace {

struct wii_button {
    const char* name;
    int32_t key_a;
    uint16_t bit;
};

// In the order buttons are entered.
const wii_button wii_buttons[] = {
    {"Left", 1, 0x0001}, {"Right", 2, 0x0002}, {"Down", 3, 0x0004}, {"Up", 4, 0x0008},
    {"Plus", 5, 0x0010}, {"Two", 6, 0x0100},   {"One", 7, 0x0200},  {"B", 8, 0x0400},
    {"A", 9, 0x0800},    {"Minus", 10, 0x1000}, {"Home", 11, 0x8000},
};

// The eleven buttons' bits.
constexpr uint16_t all_buttons = 0x9F1F;
constexpr int32_t ir_x_key = 20;
constexpr int32_t ir_y_key = 21;
// Counts the first try, made at once; five more follow, each after a pause.
constexpr int connect_attempts = 6;

}  // namespace

qel_iowii::qel_iowii(remote_maker make_remote, std::chrono::milliseconds retry_pause)
    : qel_iobase("wiimappings"), make_remote(std::move(make_remote)), retry_pause(retry_pause)
{
    bool wanted = false;
    {
        singleton_ref<qel_config> config;
        wanted = config->get_bool("/io/wii", "open_wii", false);
    }
    // The bare name would mean the constructor's parameter, which has already been moved from.
    if (!wanted || !this->make_remote) {
        searched = true;
        return;
    }
    // Started in the body, when all members exist: the lock and signal that run uses are declared
    // after the thread.
    poller = std::thread([this] { run(); });
}

qel_iowii::~qel_iowii()
{
    {
        std::lock_guard<std::mutex> guard(stop_lock);
        // Set under the lock, so the thread cannot test the flag, miss the notification and then
        // sleep its full time.
        stopping = true;
    }
    stop_signal.notify_all();
    if (poller.joinable()) {
        poller.join();
    }
    // Comes after the join because the thread uses the remote without a lock.
    remote.reset();
}

std::string qel_iowii::event_name(int32_t key_a, int32_t key_b) const
{
    if (key_b == 0) {
        for (const wii_button& button : wii_buttons) {
            if (button.key_a == key_a) {
                return button.name;
            }
        }
    }
    // Names count dots from 1, keys from 0: (20, 2) is "IR3X".
    if ((key_a == ir_x_key || key_a == ir_y_key) && key_b >= 0 && key_b <= 3) {
        return "IR" + std::to_string(key_b + 1) + (key_a == ir_x_key ? "X" : "Y");
    }
    return "---";
}

std::pair<int32_t, int32_t> qel_iowii::parse_event_name(const std::string& name) const
{
    for (const wii_button& button : wii_buttons) {
        if (name == button.name) {
            return {button.key_a, 0};
        }
    }
    if (name.size() == 4 && name.compare(0, 2, "IR") == 0 && name[2] >= '1' && name[2] <= '4' &&
        (name[3] == 'X' || name[3] == 'Y')) {
        return {name[3] == 'X' ? ir_x_key : ir_y_key, name[2] - '1'};
    }
    return {io_no_key, io_no_key};
}

bool qel_iowii::pause(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> guard(stop_lock);
    // wait_for returns the flag's value, so a full wait gives true here. A flag already set
    // returns at once, and a spurious wake-up goes on waiting.
    return !stop_signal.wait_for(guard, time, [this] { return stopping; });
}

void qel_iowii::run()
{
    remote = make_remote();
    bool connected = remote && remote->connect();
    for (int attempt = 1; remote && !connected && attempt < connect_attempts; ++attempt) {
        if (!pause(retry_pause)) {
            searched = true;
            return;
        }
        connected = remote->connect();
    }
    if (!connected) {
        log_printf("No Wii remote found");
        searched = true;
        return;
    }
    int wait_ms = 10;
    {
        singleton_ref<qel_config> config;
        // At least 1 ms, so that a zero or negative setting cannot make the loop spin.
        wait_ms = std::max(1, config->get_int("/io/wii/", "polling_wait", 10));
    }
    remote->set_leds(0x0F);
    remote->set_report_type(remote->extension_connected() ? 0x37 : 0x33, true);
    log_printf("Wii remote connected");
    // Set before searched, so whoever sees the search done also sees its result.
    open = true;
    searched = true;
    platform::wii_remote_state state;
    while (pause(std::chrono::milliseconds(wait_ms))) {
        const unsigned changes = remote->refresh(state);
        if (changes) {
            apply_remote_state(state, changes);
        }
    }
}

void qel_iowii::apply_remote_state(const platform::wii_remote_state& state, unsigned changes)
{
    if (changes & platform::wii_buttons_changed) {
        // The mask keeps bits outside the table from counting as a held button. With nothing held
        // and nothing entered before, the else branch finds no match and enters nothing.
        const bool pressed = (state.buttons & all_buttons) != 0;
        if (!pressed && last_button >= 0) {
            enter_event(wii_buttons[last_button].key_a, 0, 0.0f, io_kind_set, io_device_wii);
            last_button = -1;
        } else {
            for (int i = 0; i < static_cast<int>(std::size(wii_buttons)); ++i) {
                if (state.buttons & wii_buttons[i].bit) {
                    enter_event(wii_buttons[i].key_a, 0, 1.0f, io_kind_set, io_device_wii);
                    last_button = i;
                }
            }
        }
    }
    if (changes & platform::wii_ir_changed) {
        for (int32_t dot = 0; dot < 4; ++dot) {
            // A hidden dot enters nothing. A dot at x 512, y 384 enters 0.5 for both.
            if (state.dots[dot].visible) {
                enter_event(ir_x_key, dot, static_cast<float>(state.dots[dot].x) / 1024.0f, io_kind_set, io_device_wii);
                enter_event(ir_y_key, dot, static_cast<float>(state.dots[dot].y) / 768.0f, io_kind_set, io_device_wii);
            }
        }
    }
}
