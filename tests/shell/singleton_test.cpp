/*
 * Checks that a shared instance lives as long as references to it are held, whether they are taken
 * by hand with get_instance and release_instance or by a scoped singleton_ref. Instances of
 * counted report their construction and destruction through static counters, which the fixture
 * zeroes before each test. Other types cover a constructor that throws and a class derived from
 * its own singleton. The last tests go to the upper end of the reference count and let eight
 * threads take and release at once.
 */
#include "shell/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Counts constructions and destructions, so a test sees exactly when instances come and go.
struct counted {
    // Static, because a test reads the counts after the instance is gone, and atomic, because the
    // worker threads of the last test may construct and destroy instances.
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> destroyed{0};
    counted() { ++constructed; }
    ~counted() { ++destroyed; }
    int value = 0;
};

// Fails its construction while fail is set.
struct fragile {
    static inline bool fail = true;
    static inline int constructed = 0;
    fragile()
    {
        if (fail) {
            throw std::runtime_error("cannot make it");
        }
        // Reached only when nothing was thrown, so failed attempts are not counted.
        ++constructed;
    }
};

// Derives from its singleton as an empty base, like the configuration store.
struct self_counted : Singleton<self_counted> {
    int payload = 0;
};
// Has the same member as self_counted but no base, as the yardstick for the size check below.
struct plain {
    int payload = 0;
};

// Holds while the base is empty: a data member or a virtual function in Singleton would make
// self_counted larger than its one int.
static_assert(sizeof(self_counted) == sizeof(plain), "the singleton base adds no data");
static_assert(sizeof(singleton_ref<counted>) == sizeof(counted*), "the holder is one pointer");

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An instance left over from before would be destroyed after the counters are zeroed and
        // spoil the counts.
        ASSERT_FALSE(Singleton<counted>::exists());
        counted::constructed = 0;
        counted::destroyed = 0;
    }
    void TearDown() override
    {
        // Each call gives back one reference, so the loop also clears up after a test that stopped
        // halfway with several still held.
        while (Singleton<counted>::exists()) {
            Singleton<counted>::release_instance();
        }
    }
};

// The count runs 1, 2, 1, 0, and the instance is destroyed only at the last step. The 7 written
// through the inner holder is read back through the outer one.
TEST_F(SingletonTest, NestedHoldersShareOneInstance)
{
    counted* outer_instance = nullptr;
    {
        singleton_ref<counted> outer;
        outer_instance = outer.get();
        EXPECT_EQ(Singleton<counted>::reference_count(), 1);
        {
            singleton_ref<counted> inner;
            EXPECT_EQ(inner.get(), outer_instance);
            EXPECT_EQ(Singleton<counted>::reference_count(), 2);
            inner->value = 7;
        }
        EXPECT_EQ(Singleton<counted>::reference_count(), 1);
        EXPECT_EQ((*outer).value, 7);
        EXPECT_EQ(counted::destroyed, 0);
    }
    EXPECT_EQ(Singleton<counted>::reference_count(), 0);
    EXPECT_FALSE(Singleton<counted>::exists());
    EXPECT_EQ(counted::constructed, 1);
    EXPECT_EQ(counted::destroyed, 1);
}

TEST_F(SingletonTest, LongLivedReferenceKeepsTheInstanceAcrossScopes)
{
    // This reference has no holder and stays until the release_instance call below. Without it,
    // each round of the loop would make and destroy an instance of its own.
    counted* kept = Singleton<counted>::get_instance();
    for (int i = 0; i < 3; ++i) {
        singleton_ref<counted> scoped;
        EXPECT_EQ(scoped.get(), kept);
        EXPECT_EQ(Singleton<counted>::reference_count(), 2);
    }
    EXPECT_EQ(Singleton<counted>::reference_count(), 1);
    EXPECT_EQ(counted::constructed, 1);
    Singleton<counted>::release_instance();
    EXPECT_EQ(counted::destroyed, 1);
}

TEST_F(SingletonTest, ExceptionLeavingTheScopeGivesTheReferenceBack)
{
    try {
        singleton_ref<counted> holder;
        // Unwinding destroys the holder before the handler runs, so the reference is already back
        // when the checks below look.
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Singleton<counted>::reference_count(), 0);
    EXPECT_FALSE(Singleton<counted>::exists());
    EXPECT_EQ(counted::destroyed, 1);
}

TEST_F(SingletonTest, ReleaseWithoutReferenceChangesNothing)
{
    Singleton<counted>::release_instance();
    EXPECT_EQ(Singleton<counted>::reference_count(), 0);
    EXPECT_EQ(counted::destroyed, 0);

    singleton_ref<counted> holder;
    // The instance is destroyed here, so holder now points at nothing usable and must not be
    // dereferenced. Its destructor still runs at the end of the test, with the count already at 0.
    Singleton<counted>::release_instance();  // gives back the holder's reference early
    Singleton<counted>::release_instance();  // unmatched: nothing happens
    EXPECT_EQ(counted::constructed, 1);
    EXPECT_EQ(counted::destroyed, 1);
    EXPECT_EQ(Singleton<counted>::reference_count(), 0);
}

TEST_F(SingletonTest, TakingAgainAfterTheLastReleaseMakesAFreshInstance)
{
    {
        singleton_ref<counted> first;
        first->value = 5;
    }
    singleton_ref<counted> second;
    // The value tells a new object from the old one. Comparing addresses would not, since the
    // freed memory may be used again.
    EXPECT_EQ(second->value, 0);
    EXPECT_EQ(counted::constructed, 2);
    EXPECT_EQ(counted::destroyed, 1);
}

TEST_F(SingletonTest, FailedConstructionLeavesNoInstanceAndNoLock)
{
    fragile::fail = true;
    EXPECT_THROW(Singleton<fragile>::get_instance(), std::runtime_error);
    EXPECT_FALSE(Singleton<fragile>::exists());
    EXPECT_EQ(Singleton<fragile>::reference_count(), 0);
    // When the holder's constructor throws, its destructor never runs, so no release could make up
    // for a reference counted too early.
    EXPECT_THROW(singleton_ref<fragile> holder, std::runtime_error);
    EXPECT_EQ(Singleton<fragile>::reference_count(), 0);

    fragile::fail = false;  // the lock was given back: the next take succeeds
    {
        singleton_ref<fragile> holder;
        EXPECT_NE(holder.get(), nullptr);
        EXPECT_EQ(Singleton<fragile>::reference_count(), 1);
    }
    EXPECT_EQ(fragile::constructed, 1);
    EXPECT_FALSE(Singleton<fragile>::exists());
}

TEST_F(SingletonTest, ADerivedClassIsItsOwnSingleton)
{
    // The static functions come from the base class, and calls made by hand have to be paired: two
    // takes, two releases.
    self_counted* first = self_counted::get_instance();
    EXPECT_EQ(self_counted::get_instance(), first);
    EXPECT_EQ(self_counted::reference_count(), 2);
    self_counted::release_instance();
    self_counted::release_instance();
    EXPECT_FALSE(self_counted::exists());
}

TEST_F(SingletonTest, HoldsTheFullSixteenBitCount)
{
    // The largest value of an unsigned 16-bit number, 2^16 - 1. Both loops start at 1 and run
    // 65534 times, which leaves the first reference in place until the single release after them.
    const int most = 65535;
    counted* first = Singleton<counted>::get_instance();
    for (int i = 1; i < most; ++i) {
        ASSERT_EQ(Singleton<counted>::get_instance(), first);
    }
    EXPECT_EQ(Singleton<counted>::reference_count(), most);
    for (int i = 1; i < most; ++i) {
        Singleton<counted>::release_instance();
    }
    EXPECT_TRUE(Singleton<counted>::exists());
    EXPECT_EQ(counted::destroyed, 0);
    Singleton<counted>::release_instance();
    EXPECT_FALSE(Singleton<counted>::exists());
    EXPECT_EQ(counted::constructed, 1);
    EXPECT_EQ(counted::destroyed, 1);
}

TEST_F(SingletonTest, ThreadsTakingAndReleasingNeverSeeTwoInstances)
{
    // Holds the workers back until all eight exist, so that their loops overlap.
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 2000; ++i) {
                // While a is held the instance cannot go away, so b has to get the same one.
                // Between rounds the count may drop to 0 and the next take makes a new instance.
                singleton_ref<counted> a;
                singleton_ref<counted> b;
                if (a.get() != b.get()) {
                    ++mismatches;
                }
            }
        });
    }
    go = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(Singleton<counted>::exists());
    // How many instances were made depends on how the threads interleave, so only the balance is
    // exact, with at least one construction.
    EXPECT_EQ(counted::constructed.load(), counted::destroyed.load());
    EXPECT_GE(counted::constructed, 1);
}

}  // namespace
