// The memory budget: the budget from the settings, the levels, and which loaded chunks a media
// keeps when the budget is exceeded.
#include "media/qel_memorybudget.h"

#include "media/qel_frameslot.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t mib = int64_t{1} << 20;

class memory_budget : public ::testing::Test {
protected:
    // Lets go of the configuration while the temporary folder still exists.
    void TearDown() override { config.reset(); }

    // Takes the reference at the first call and keeps it until TearDown, so values set earlier in
    // a test are still there when the budget is computed. The two stars go through the unique_ptr
    // and then through the singleton_ref.
    qel_config& settings()
    {
        if (!config) {
            config = std::make_unique<singleton_ref<qel_config>>();
        }
        return **config;
    }

    // Declared before config, so it is destroyed after it.
    temp_folder folder{"memorybudget_test"};
    std::unique_ptr<singleton_ref<qel_config>> config;
};

TEST_F(memory_budget, fixed_scheme_is_the_default_and_counts_in_mebibytes)
{
    // Takes the configuration without setting anything, so the next check sees the defaults: 512
    // MiB, regardless of the 16 GiB passed as physical memory.
    settings();
    EXPECT_DOUBLE_EQ(memory_budget_bytes(int64_t{16} << 30), 512.0 * mib);
    // A fixed amount beyond 32 bits.
    settings().set_int("/memory/fixed/", "amount", 8192);
    // 8192 MiB are 2^33 bytes. Physical memory is given as 0 to show that the fixed scheme does
    // not depend on it.
    EXPECT_DOUBLE_EQ(memory_budget_bytes(0), 8192.0 * mib);
    // A negative amount is no memory at all (it was shifted as a negative number).
    settings().set_int("/memory/fixed/", "amount", -1);
    EXPECT_DOUBLE_EQ(memory_budget_bytes(0), 0.0);
    settings().set_string("/memory/", "scheme", "relative");
    settings().set_int("/memory/relative/", "amount", -20);
    EXPECT_DOUBLE_EQ(memory_budget_bytes(int64_t{16} << 30), 0.0);
    // With a budget of zero, a single used byte already means the highest level.
    EXPECT_EQ(memory_level_of(1, memory_budget_bytes(int64_t{16} << 30)), 4);
}

TEST_F(memory_budget, any_other_scheme_text_selects_the_relative_budget)
{
    const int64_t physical = int64_t{16} << 30;
    for (const char* scheme : {"FIXED", "Fixed", "relative"}) {
        settings().set_string("/memory/", "scheme", scheme);
        // No relative amount is set yet, so the default share of three quarters applies: 12 GiB of
        // 16. "FIXED" and "Fixed" land here too because the scheme text is compared with its case.
        EXPECT_DOUBLE_EQ(memory_budget_bytes(physical), 0.75 * static_cast<double>(physical)) << scheme;
    }
    settings().set_int("/memory/relative/", "amount", 50);
    EXPECT_DOUBLE_EQ(memory_budget_bytes(physical), 8.0 * (1 << 30));
}

TEST(memory_level, levels_by_share_of_the_budget)
{
    const double budget = 512.0 * mib;
    struct row {
        int64_t used;
        int level;
    };
    // The steps lie at 0.5, 1, 1.5 and 2 times the budget, here 256, 512, 768 and 1024 MiB. A
    // value exactly on a step belongs to the higher level, and usage far beyond the last step
    // stays at 4.
    const std::vector<row> rows = {
        {0, 0},         {255 * mib, 0}, {256 * mib, 1}, {300 * mib, 1}, {512 * mib, 2},
        {767 * mib, 2}, {768 * mib, 3}, {1024 * mib, 4}, {int64_t{64} << 30, 4},
    };
    for (const row& r : rows) {
        EXPECT_EQ(memory_level_of(r.used, budget), r.level) << r.used / mib << " MiB";
    }
}

TEST(memory_level, a_budget_of_zero_or_less_never_divides)
{
    // Without a budget the level depends on whether anything is used: 0 for nothing, 4 for one
    // byte.
    EXPECT_EQ(memory_level_of(0, 0.0), 0);
    EXPECT_EQ(memory_level_of(1, 0.0), 4);
    EXPECT_EQ(memory_level_of(1, -5.0), 4);
}

TEST_F(memory_budget, compute_memory_level_counts_frame_memory)
{
    settings().set_int("/memory/fixed/", "amount", 1);
    const int64_t before = frame_memory_total.load();
    // The counter is shared by the whole process, so the test adds to it and takes the same amount
    // off again, which keeps whatever was counted before.
    frame_memory_total += mib;
    const qel_memory_level level = compute_memory_level(0);
    frame_memory_total -= mib;
    EXPECT_DOUBLE_EQ(level.budget, 1.0 * mib);
    EXPECT_EQ(level.used, before + mib);
    // The added MiB alone fills the budget of 1 MiB, which is level 2. Memory counted earlier can
    // raise it further, hence no exact value.
    EXPECT_GE(level.level, 2);
}

TEST(memory_level, physical_memory_matches_the_system)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kib = 0;
    // The first line of the file holds the key, the amount in KiB and a unit. The unit is left
    // unread.
    meminfo >> key >> kib;
    ASSERT_EQ(key, "MemTotal:");
    const int64_t bytes = physical_memory_bytes();
    // Both name the whole memory; the kernel's own count may leave out a little of what it reserves.
    EXPECT_GT(bytes, int64_t{1} << 28);
    EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(kib * 1024), 0.05 * static_cast<double>(bytes));
}

TEST(loaded_chunk_ranges, chunks_the_clips_need_next_stay_loaded)
{
    std::vector<qel_loaded_chunk_range> ranges = {
        {nullptr, 0, 49, 1000}, {nullptr, 50, 99, 2000}, {nullptr, 100, 149, 4000}, {nullptr, 150, 199, 8000}};
    std::vector<qel_loaded_chunk_range> unload;
    int64_t over = 500;
    // The needed frames 100 and 150 fall into the third and fourth range. Frame 200 lies past the
    // last range and matches nothing. The two other ranges move to unload in their old order, and
    // their 1000 + 2000 bytes come off the excess.
    split_needed_ranges(ranges, {100, 150, 200}, unload, over);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first_frame, 100);
    EXPECT_EQ(ranges[1].first_frame, 150);
    ASSERT_EQ(unload.size(), 2u);
    EXPECT_EQ(unload[0].first_frame, 0);
    EXPECT_EQ(unload[1].first_frame, 50);
    // Every unneeded chunk of the media goes, even past the point where the excess is covered.
    EXPECT_EQ(over, 500 - 3000);
}

}  // namespace
