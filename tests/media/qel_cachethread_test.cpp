// The frame-cache threads: started, paused by handshake, resumed and ended.
#include "media/qel_cachethread.h"
#include "media/qel_compressthread.h"
#include "media/qel_queueingcacheloader.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
#include <thread>

namespace {

// Counts the rounds of its body; each round waits at the pause point first.
class counting_thread : public qel_cachethread {
public:
    // Stops the thread while rounds and this Entry() still exist; by the time the base destructor
    // ran, the body could be counting into a destroyed member.
    ~counting_thread() override { stop(); }
    std::atomic<int> rounds{0};

protected:
    ExitCode Entry() override
    {
        // keep_running() holds a paused body and turns false after stop(), so the loop needs no
        // other check.
        while (keep_running()) {
            ++rounds;
            std::this_thread::yield();
        }
        return 0;
    }
};

void wait_until_paused(qel_cachethread& thread)
{
    while (!thread.is_paused()) {
        std::this_thread::yield();
    }
}

TEST(cache_threads, a_paused_body_does_nothing_until_resumed)
{
    wxInitializer toolkit;
    counting_thread thread;
    EXPECT_TRUE(thread.is_paused());  // not running yet
    ASSERT_TRUE(thread.start(10));
    // At least one round must have run, so that the pause meets a working body and not one yet to
    // begin.
    while (thread.rounds.load() == 0) {
        std::this_thread::yield();
    }
    thread.request_pause();
    wait_until_paused(thread);
    // The count is read after the handshake: a round finished between request_pause() and the
    // pause is allowed, one during the thousand yields below is not.
    const int rounds = thread.rounds.load();
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_EQ(thread.rounds.load(), rounds);
    EXPECT_TRUE(thread.is_paused());

    thread.resume();
    while (thread.rounds.load() == rounds) {
        std::this_thread::yield();
    }
    thread.stop();
    EXPECT_FALSE(thread.is_running());
    // A stopped thread counts as paused again, as it did before start().
    EXPECT_TRUE(thread.is_paused());
}

TEST(cache_threads, the_idle_threads_pause_and_end_on_request)
{
    wxInitializer toolkit;
    qel_compressthread compressor;
    qel_queueingcacheloader loader;
    ASSERT_TRUE(compressor.start(10));
    ASSERT_TRUE(loader.start(20));
    compressor.request_pause();
    loader.request_pause();
    wait_until_paused(compressor);
    wait_until_paused(loader);
    // Ending works from the paused state too.
    compressor.stop();
    loader.stop();
    EXPECT_FALSE(compressor.is_running());
    EXPECT_FALSE(loader.is_running());
}

}  // namespace
