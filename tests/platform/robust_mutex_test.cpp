/*
 * Exercises a named mutex in shared memory through several objects and threads of one process.
 * Ownership is tried from other threads, which open the same name themselves, and the last test
 * starts from an object that exists but was never set up as a mutex.
 */
#include "platform/robust_mutex.h"

#include "platform/posix_shared_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <string>

namespace {

using lock_result = platform::robust_mutex::lock_result;

class RobustMutexTest : public ::testing::Test {
protected:
    // The name outlives the objects that opened it, so it is unlinked after each test; the process
    // id in it keeps parallel runs apart.
    void TearDown() override { platform::posix_shared_memory::unlink(name); }
    const std::string name = "/orvella_test_" + std::to_string(::getpid()) + "_mutex";
};

TEST_F(RobustMutexTest, OwnedPerThreadAndTakenAgainByItsOwner)
{
    platform::robust_mutex first;
    platform::robust_mutex second;
    ASSERT_TRUE(first.open(name));
    ASSERT_TRUE(second.open(name));
    ASSERT_EQ(first.lock(100), lock_result::acquired);
    EXPECT_EQ(second.lock(100), lock_result::acquired);  // same thread: counted again

    auto other_thread = [&] {
        platform::robust_mutex mutex;
        if (!mutex.open(name)) {
            return lock_result::failed;
        }
        const lock_result result = mutex.lock(50);
        if (result == lock_result::acquired) {
            mutex.unlock();
        }
        return result;
    };
    // The other thread's wait of 50 runs out because this thread holds the mutex twice.
    EXPECT_EQ(std::async(std::launch::async, other_thread).get(), lock_result::timed_out);
    EXPECT_TRUE(second.unlock());
    // One unlock of two leaves the mutex owned; it takes the second, through the other object, to
    // free it.
    EXPECT_EQ(std::async(std::launch::async, other_thread).get(), lock_result::timed_out);
    EXPECT_TRUE(first.unlock());
    EXPECT_EQ(std::async(std::launch::async, other_thread).get(), lock_result::acquired);
    EXPECT_FALSE(first.unlock());  // not held any more
}

TEST_F(RobustMutexTest, AnObjectWhoseMakerNeverFinishedIsMadeByTheNextLocker)
{
    // An empty object, as left by a process that ended right after creating it.
    platform::posix_shared_memory leftover;
    ASSERT_TRUE(leftover.open(name, 4096));
    ASSERT_FALSE(leftover.existed());

    platform::robust_mutex mutex;
    ASSERT_TRUE(mutex.open(name));
    EXPECT_EQ(mutex.lock(platform::robust_mutex::wait_forever), lock_result::acquired);
    EXPECT_TRUE(mutex.unlock());
}

}  // namespace
