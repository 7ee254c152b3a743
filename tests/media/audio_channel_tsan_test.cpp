// The sound path between threads: decoder threads push and reset their sources while the
// device's thread mixes. Built a second time with ThreadSanitizer.

#include "media/qel_channelaudiobuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AudioChannelThreads, PushesResetsAndMixesRunSideBySide)
{
    qel_channelaudiobuffer buffer(4096);
    std::atomic<bool> done{false};
    std::vector<std::thread> producers;
    for (uint64_t source = 1; source <= 3; ++source) {
        producers.emplace_back([&buffer, source] {
            std::vector<int16_t> samples(300, static_cast<int16_t>(100 * source));
            for (int round = 0; round < 400; ++round) {
                buffer.read(source, 0.5, samples.data(), samples.size());
                if (round % 50 == 49) {
                    buffer.reset_source(source);
                }
                std::this_thread::yield();
            }
        });
    }
    std::thread mixer([&] {
        std::vector<int16_t> out(1024);
        while (!done) {
            buffer.mix(out.data(), 1024);
            for (int16_t value : out) {
                // Three sources at half volume never go past 300.
                ASSERT_LE(value, 300);
                ASSERT_GE(value, 0);
            }
        }
    });
    for (std::thread& producer : producers) {
        producer.join();
    }
    done = true;
    mixer.join();
    EXPECT_LE(buffer.source_count(), 3u);
}

}  // namespace
