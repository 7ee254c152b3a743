// The Wii remote device with a fake remote: no remote is a normal state, the tries to connect,
// the buttons as the device enters them (re-entered while held, one release at the end), the
// infrared dots, and the event names.
#include "control/qel_iowii.h"

#include "shell/qel_config.h"
#include "tests/control/event_recorder.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The device number expected as the last field of each event of this device.
constexpr int32_t wii = 5;

// A remote that connects at the given try and then reports the states queued for it.
class fake_remote : public platform::wii_remote {
public:
    // The device owns the fakes it gets from the factory, so whatever the test sets or checks
    // lives here, outside them. The counters are atomic and the queue has a lock because the
    // device's thread and the test both use them.
    struct shared {
        std::atomic<int> tries{0};
        int connects_at = 1;  // 0: never
        std::atomic<unsigned> leds{0};
        std::atomic<int> report{0};
        std::mutex lock;
        std::vector<std::pair<platform::wii_remote_state, unsigned>> queued;
    };
    explicit fake_remote(shared& s) : s(s) {}
    // The comparison is for equality, so one try succeeds: with connects_at 3 the answers are
    // false, false, true. Zero never matches, as the first try already counts as 1.
    bool connect() override { return ++s.tries == s.connects_at; }
    void set_leds(unsigned bits) override { s.leds = bits; }
    bool extension_connected() override { return true; }
    void set_report_type(int report, bool) override { s.report = report; }
    unsigned refresh(platform::wii_remote_state& state) override
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // An empty queue reports no changes and leaves the caller's state as it was. A queued
        // state is handed out once, oldest first.
        if (s.queued.empty()) {
            return 0;
        }
        state = s.queued.front().first;
        const unsigned changes = s.queued.front().second;
        s.queued.erase(s.queued.begin());
        return changes;
    }

private:
    shared& s;
};

// The predicate runs at least once and may have side effects, such as a tick. After 20 seconds the
// answer is false, so a stuck thread fails the test and does not hang it.
template <class Predicate>
bool wait_until(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class wii_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        config->set_int("/io/wii/", "polling_wait", 1);
        registry = std::make_unique<qel_widgetregistry>();
    }
    void TearDown() override
    {
        // The device goes before the registry, and before the recorder it has among its listeners.
        device.reset();
        registry.reset();
    }
    void open(bool wanted)
    {
        config->set_bool("/io/wii", "open_wii", wanted);
        // The factory and its fakes refer to this fixture. When a test opens a second device, the
        // new one is built before the assignment deletes the old one.
        device = std::make_unique<qel_iowii>([this] { return std::make_unique<fake_remote>(remote); },
                                             std::chrono::milliseconds(1));
        device->listeners.insert(&recorder);
    }

    singleton_ref<qel_config> config;
    std::unique_ptr<qel_widgetregistry> registry;
    fake_remote::shared remote;
    std::unique_ptr<qel_iowii> device;
    event_recorder recorder;
};

TEST_F(wii_test, a_remote_is_looked_for_six_times_at_most_and_only_when_asked)
{
    open(false);
    // With open_wii off the search counts as done at once, without a single try.
    EXPECT_TRUE(device->search_done());
    EXPECT_EQ(remote.tries.load(), 0);

    remote.connects_at = 0;
    open(true);
    ASSERT_TRUE(wait_until([&] { return device->search_done(); }));
    EXPECT_EQ(remote.tries.load(), 6);
    EXPECT_FALSE(device->is_open());

    // The count has to start again: the fake compares it with connects_at, and going on from 6 it
    // would not meet 3.
    remote.tries = 0;
    remote.connects_at = 3;
    open(true);
    ASSERT_TRUE(wait_until([&] { return device->search_done(); }));
    EXPECT_TRUE(device->is_open());
    // Both values start at 0 in the fake, so they show that the device set up the remote after
    // connecting.
    EXPECT_EQ(remote.leds.load(), 0x0Fu);
    EXPECT_EQ(remote.report.load(), 0x37);

    // A state from the remote reaches the device's thread and then the frame.
    platform::wii_remote_state pressed;
    pressed.buttons = 0x0800;
    {
        std::lock_guard<std::mutex> guard(remote.lock);
        remote.queued.push_back({pressed, platform::wii_buttons_changed});
    }
    // The tick belongs inside the loop: the device's thread takes the state over at its own time,
    // and the event reaches the recorder in a later frame.
    ASSERT_TRUE(wait_until([&] {
        device->tick();
        return !recorder.events.empty();
    }));
    EXPECT_EQ(recorder.events[0], (recorded_event{9, 0, 1.0f, 1, wii}));
}

TEST_F(wii_test, held_buttons_enter_again_and_only_the_last_one_is_released)
{
    // No remote is looked for; the states are applied directly from the test's thread.
    open(false);
    auto buttons = [&](uint16_t bits) {
        platform::wii_remote_state state;
        state.buttons = bits;
        device->apply_remote_state(state, platform::wii_buttons_changed);
        device->tick();
    };
    buttons(0x0001);  // Left
    buttons(0x0801);  // and A
    buttons(0x0800);  // Left up
    buttons(0x0000);  // A up
    buttons(0x0000);
    // Left down enters 1. Left with A enters 1 again and then 9. Letting go of Left enters 9 again
    // but no release for 1. Letting go of A enters 9 with value 0, and the last empty state enters
    // nothing.
    const std::vector<recorded_event> expected = {
        {1, 0, 1.0f, 1, wii}, {1, 0, 1.0f, 1, wii}, {9, 0, 1.0f, 1, wii}, {9, 0, 1.0f, 1, wii}, {9, 0, 0.0f, 1, wii},
    };
    EXPECT_EQ(recorder.events, expected);
}

TEST_F(wii_test, visible_dots_enter_their_camera_position)
{
    open(false);
    platform::wii_remote_state state;
    state.dots[1] = {true, 512, 384};
    state.dots[3] = {true, 1023, 0};
    state.dots[2] = {false, 100, 100};
    device->apply_remote_state(state, platform::wii_ir_changed);
    device->tick();
    // x is divided by 1024 and y by 768, so 512 and 384 both give 0.5. The x events of the visible
    // dots come before their y events, and dot 2 enters nothing although it has coordinates.
    const std::vector<recorded_event> expected = {
        {20, 1, 0.5f, 1, wii}, {20, 3, 1023.0f / 1024.0f, 1, wii}, {21, 1, 0.5f, 1, wii}, {21, 3, 0.0f, 1, wii},
    };
    EXPECT_EQ(recorder.events, expected);
}

TEST_F(wii_test, event_names_and_their_keys)
{
    open(false);
    // The second key counts dots from zero and the name from one, so key 2 is IR3X. Key 4 is past
    // the last dot, and a button has key 0 alone; both misses give "---".
    EXPECT_EQ(device->event_name(20, 2), "IR3X");
    EXPECT_EQ(device->event_name(20, 4), "---");
    EXPECT_EQ(device->event_name(11, 0), "Home");
    EXPECT_EQ(device->event_name(11, 1), "---");
    EXPECT_EQ(device->parse_event_name("IR4Y"), std::make_pair(21, 3));
    EXPECT_EQ(device->parse_event_name("Minus"), std::make_pair(10, 0));
    // Names are matched with their case; an unknown one gives -33, -33.
    EXPECT_EQ(device->parse_event_name("minus"), std::make_pair(-33, -33));
}

}  // namespace
