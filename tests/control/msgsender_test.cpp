// The shutdown event pump: idle events reach the main frame every few milliseconds until the pump
// is asked to stop, and nothing is posted while there is no frame.
#include "control/msgsender.h"

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class counting_frame : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        if (event->GetEventType() == wxEVT_IDLE && event->GetId() == 0) {
            ++idle_events;
        }
        delete event;
    }
    std::atomic<int> idle_events{0};
};

template <class Predicate>
bool wait_until(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

TEST(msgsender, posts_idle_events_to_the_frame_until_asked_to_stop)
{
    wxInitializer toolkit;
    counting_frame frame;
    std::atomic<bool> frame_exists{false};
    std::atomic<int> looks{0};
    msgsender pump([&]() -> wxEvtHandler* {
        ++looks;
        return frame_exists ? &frame : nullptr;
    });
    ASSERT_EQ(pump.Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(pump.Run(), wxTHREAD_NO_ERROR);

    // No frame: the pump only looks and sleeps.
    ASSERT_TRUE(wait_until([&] { return looks >= 3; }));
    EXPECT_EQ(frame.idle_events, 0);

    frame_exists = true;
    EXPECT_TRUE(wait_until([&] { return frame.idle_events >= 3; }));
    // Delete waits for the thread to end.
    EXPECT_EQ(pump.Delete(), wxTHREAD_NO_ERROR);
    EXPECT_FALSE(pump.IsAlive());
}

}  // namespace
