#include "app/main_window_damage.h"
#include "shell/frame_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct frame {
    int64_t now_ms;
    uint64_t fingerprint;
    bool pictures_moving;
    bool input_before;    // note_input(now_ms) before the decision
    bool request_before;  // request() before the decision
    bool due;
};

// Frames numbered from 1 (frame 25 is a refresh frame); each row is one frame, in order.
TEST(MainWindowDamage, DrawsOnlyWhatCanHaveChanged)
{
    const std::vector<frame> frames = {
        {0, 7, false, false, false, true},        // the first frame is always drawn
        {40, 7, false, false, false, false},      // nothing changed
        {80, 8, false, false, false, true},       // a widget changed
        {120, 8, false, false, false, false},
        {160, 8, true, false, false, true},       // a moving picture was drawn in the frame before
        {200, 8, false, false, false, false},
        {240, 8, false, true, false, true},       // pointer or key
        {280, 8, false, false, false, true},      // ... and for a second after it
        {1239, 8, false, false, false, true},
        {1240, 8, false, false, false, false},    // the second is over
        {1280, 8, false, false, true, true},      // exposed or resized
        {1320, 8, false, false, false, false},
    };
    main_window_damage damage;
    int64_t number = 1;
    for (const frame& f : frames) {
        if (f.input_before) {
            damage.note_input(f.now_ms);
        }
        if (f.request_before) {
            damage.request();
        }
        EXPECT_EQ(damage.frame_due(f.now_ms, number, f.fingerprint, f.pictures_moving), f.due) << "frame " << number;
        ++number;
    }
}

TEST(MainWindowDamage, ARefreshFrameIsDrawnWhateverHappenedOnceASecond)
{
    for (const int rate : {25, 60}) {
        refresh_period = rate;
        main_window_damage damage;
        int drawn = 0;
        for (int64_t number = 1; number <= 4 * rate; ++number) {
            if (damage.frame_due(100000 + number * 1000 / rate, number, 1, false)) {
                ++drawn;
                EXPECT_TRUE(number == 1 || number % rate == 0) << "frame " << number << " at " << rate;
            }
        }
        EXPECT_EQ(drawn, 1 + 4) << rate;
    }
    refresh_period = 25;
}

}  // namespace
