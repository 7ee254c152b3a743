/*
 * Checks two small helpers of the shell as tables of input and expected result: which dropped
 * names count as set files, and how a wheel rotation changes a value.
 */
#include "shell/app/qel_app.h"
#include "shell/app/qel_droptarget.h"
#include "shell/app/qel_glcanvas.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(DropTarget, OnlyNamesEndingInQlsAreSetFiles)
{
    struct row {
        const char* name;
        bool set_file;
    };
    const row rows[] = {
        {"show.qls", true},
        {"/media/Live Show 2/opening.qls", true},
        {"show.qls.bak", false},    // a backup copy opens as media, not as a set
        {"show.qls~", false},
        {"/sets.qls/clip.avi", false},
        {"show.QLS", false},
        {"show.qlsx", false},
        {"qls", false},
        {"movie.avi", false},
    };
    // The match is case-sensitive and looks at the end of the whole name, so a folder called
    // sets.qls does not count.
    for (const row& r : rows) {
        EXPECT_EQ(is_set_file_name(r.name), r.set_file) << r.name;
    }
}

TEST(MouseWheel, OneStepInTheDirectionOfTheRotation)
{
    struct row {
        int rotation;
        double expected;
    };
    // The default step: "fadersensivity" 50 thousandths.
    const row rows[] = {
        {-120, 0.45}, {120, 0.55}, {240, 0.55}, {-360, 0.45}, {15, 0.55}, {-1, 0.45}, {INT_MIN, 0.45}, {0, 0.5},
    };
    for (const row& r : rows) {
        // Only the sign of the rotation matters: 240 moves 0.5 to 0.55 just as 15 does, and 0
        // leaves it alone. INT_MIN is included because negating it overflows an int.
        EXPECT_DOUBLE_EQ(wheel_adjusted_value(0.5, r.rotation, 0.05), r.expected) << "rotation " << r.rotation;
    }
}

}  // namespace
