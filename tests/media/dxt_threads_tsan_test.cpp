// The threaded DXT driver: the band split, the same image from any number of workers with and
// without the process's worker pool, the pool under calls from several threads, its workers, and
// how a call's bands are shared out among them. Also run with ThreadSanitizer.

#include "media/dxt_compressor.h"
#include "media/dxt_worker_pool.h"
#include "media/qel_dxtthread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using image = std::vector<uint8_t>;

image random_picture(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    image px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        // Runs of similar pixels with some alpha: blocks of every span.
        px[i] = static_cast<uint8_t>((i / 4 % 7) * 30 + rng() % 24);
    }
    return px;
}

// The image encoded in one piece on this thread.
image in_one_piece(const image& px, int w, int h, int kind)
{
    image out(static_cast<size_t>(dxt_image_size(w, h, kind == 1 ? 0x83F0 : 0x83F3)));
    const int64_t written = kind == 1 ? encode_dxt1_band(w, h, px.data(), out.data())
                                      : encode_dxt5_band(w, h, px.data(), out.data());
    out.resize(static_cast<size_t>(written));
    return out;
}

TEST(dxt_threads, band_heights)
{
    struct split_case {
        int height;
        int workers;
        std::vector<int> heights;
    };
    const split_case cases[] = {
        {1080, 1, {1080}},
        {1080, 2, {540, 540}},
        {1080, 4, {272, 272, 268, 268}},
        {1080, 8, {136, 136, 136, 136, 136, 136, 132, 132}},
        {1083, 4, {272, 272, 268, 271}}, // the last band also takes the partial block row
        {12, 4, {4, 4, 4, 0}},           // fewer block rows than workers: the last bands are empty
        {7, 2, {4, 3}},
        {2, 3, {0, 0, 2}},
    };
    for (const split_case& c : cases) {
        EXPECT_EQ(dxt_band_heights(c.height, c.workers), c.heights) << c.height << " rows, " << c.workers << " workers";
    }
}

// Runs the body once with the process's pool running and once without it (the caller alone).
template <class Body>
void with_and_without_pool(Body body)
{
    dxt_worker_pool::start_shared(3);
    ASSERT_TRUE(dxt_worker_pool::shared());
    EXPECT_EQ(dxt_worker_pool::shared()->size(), 3);
    body("pool");
    dxt_worker_pool::stop_shared();
    ASSERT_FALSE(dxt_worker_pool::shared());
    body("no pool");
}

TEST(dxt_threads, workers_give_the_same_image)
{
    struct image_case {
        int w;
        int h;
    };
    const image_case sizes[] = {{36, 1080}, {22, 1083}, {9, 12}, {8, 7}, {5, 1}};
    with_and_without_pool([&](const char* pool) {
        for (const image_case& s : sizes) {
            const image px = random_picture(s.w, s.h, 21);
            for (int kind : {1, 2}) {
                const image expected = in_one_piece(px, s.w, s.h, kind);
                ASSERT_EQ(int64_t(expected.size()), int64_t((s.w + 3) / 4) * ((s.h + 3) / 4) * (kind == 1 ? 8 : 16));
                for (int workers : {1, 2, 3, 4, 8, dxt_all_workers}) {
                    image out(expected.size() + 16, 0xCD);
                    testing::internal::CaptureStderr();
                    const int64_t written = compress_dxt_threaded(s.w, s.h, px.data(), out.data(), kind, workers);
                    const std::string err = testing::internal::GetCapturedStderr();
                    EXPECT_EQ(written, int64_t(expected.size()));
                    EXPECT_TRUE(std::all_of(out.begin() + expected.size(), out.end(), [](uint8_t b) { return b == 0xCD; }))
                        << "wrote past the image";
                    out.resize(expected.size());
                    EXPECT_EQ(out, expected) << s.w << "x" << s.h << " DXT" << kind << " on " << workers << " workers, "
                                             << pool;
                    EXPECT_EQ(err, "") << "any number of workers is fine";
                }
            }
        }
    });
}

// Calls on several threads at once, each with its own buffers, sharing one worker that serves
// them in turn: every call gets exactly its own image.
TEST(dxt_threads, calls_run_side_by_side)
{
    const image px = random_picture(64, 200, 51);
    const image expected = in_one_piece(px, 64, 200, 2);
    with_and_without_pool([&](const char* pool) {
        dxt_worker_pool::stop_shared();
        if (std::string(pool) == "pool") {
            dxt_worker_pool::start_shared(1);
        }
        std::vector<image> results(6, image(expected.size()));
        std::vector<std::thread> callers;
        for (size_t i = 0; i < results.size(); ++i) {
            callers.emplace_back([&, i] {
                for (int repeat = 0; repeat < 20; ++repeat) {
                    compress_dxt_threaded(64, 200, px.data(), results[i].data(), 2, i == 0 ? 1 : 4);
                }
            });
        }
        for (std::thread& t : callers) {
            t.join();
        }
        for (const image& r : results) {
            EXPECT_EQ(r, expected) << pool;
        }
    });
}

// The pool's workers stay the same threads from call to call, the caller only waits, and the
// workers run below the caller's priority (8 steps nicer, as far as the system allows).
TEST(dxt_threads, pool_workers_live_between_calls)
{
    dxt_worker_pool pool(2);
    ASSERT_EQ(pool.size(), 2);
    std::vector<std::thread::id> seen;
    std::vector<int> worker_nice;
    std::mutex lock;
    static std::vector<std::thread::id>* record = nullptr;
    static std::vector<int>* record_nice = nullptr;
    static std::mutex* record_lock = nullptr;
    static std::thread::id caller;
    record = &seen;
    record_nice = &worker_nice;
    record_lock = &lock;
    caller = std::this_thread::get_id();
    const dxt_band_function note_thread = [](dxt_band*) {
        std::lock_guard<std::mutex> guard(*record_lock);
        record->push_back(std::this_thread::get_id());
        if (std::this_thread::get_id() != caller) {
            record_nice->push_back(getpriority(PRIO_PROCESS, 0));
        }
    };
    for (int call = 0; call < 50; ++call) {
        std::vector<dxt_band> bands(3);
        pool.run(bands, note_thread);
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    // The two workers and no other thread, however many calls.
    EXPECT_LE(seen.size(), 2u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::this_thread::get_id()), 0);
    const int expected_nice = std::min(19, getpriority(PRIO_PROCESS, 0) + 8);
    ASSERT_FALSE(worker_nice.empty());
    for (int nice : worker_nice) {
        EXPECT_EQ(nice, expected_nice);
    }
}

// A call's bands go to whichever of its workers is free: while one worker is held up on its band,
// the other encodes all the rest (a split fixed in advance would leave half of them waiting); and
// a call takes no more workers than it asks for, however many the pool has.
struct band_sharing {
    static std::mutex lock;
    static std::condition_variable changed;
    static size_t done;
    static size_t total;
    static bool waited_too_long;
    static std::set<std::thread::id> threads;

    static void start(size_t bands)
    {
        std::lock_guard<std::mutex> guard(lock);
        done = 0;
        total = bands;
        waited_too_long = false;
        threads.clear();
    }
    // A band of width 1 waits until every other band is done; the others take a millisecond.
    static void encode(dxt_band* band)
    {
        std::unique_lock<std::mutex> guard(lock);
        threads.insert(std::this_thread::get_id());
        if (band->width == 1) {
            waited_too_long = !changed.wait_for(guard, std::chrono::seconds(20), [] { return done + 1 == total; });
        } else {
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            guard.lock();
        }
        ++done;
        changed.notify_all();
    }
};
std::mutex band_sharing::lock;
std::condition_variable band_sharing::changed;
size_t band_sharing::done = 0;
size_t band_sharing::total = 0;
bool band_sharing::waited_too_long = false;
std::set<std::thread::id> band_sharing::threads;

TEST(dxt_threads, free_workers_take_the_bands_left_and_a_call_uses_the_workers_it_asks_for)
{
    dxt_worker_pool pool(3);
    ASSERT_EQ(pool.size(), 3);
    for (size_t held : {size_t(0), size_t(7)}) {
        std::vector<dxt_band> bands(16);
        for (dxt_band& band : bands) {
            band.width = 4;
        }
        bands[held].width = 1;
        band_sharing::start(bands.size());
        pool.run(bands, band_sharing::encode, 2);
        EXPECT_FALSE(band_sharing::waited_too_long) << "band " << held << " held up";
        EXPECT_EQ(band_sharing::done, bands.size());
        EXPECT_EQ(band_sharing::threads.size(), 2u) << "band " << held << " held up";
    }
}

} // namespace
