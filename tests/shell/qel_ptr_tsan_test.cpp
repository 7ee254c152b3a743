// Tracking pointers made, copied, assigned and released from many threads at once. Built also in
// the ThreadSanitizer configuration; keep it free of the toolkit and of GL.
#include "shell/qel_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace {

class item : public qel_ptrbase {
public:
    ~item() { detach_all(); }
};

constexpr int thread_count = 8;
constexpr int rounds = 2000;

}  // namespace

TEST(qel_ptr_threads, concurrent_copy_assign_and_release_keep_the_referrer_set_exact)
{
    item a;
    item b;
    qel_strong_ptr<item> owner_a(&a);
    qel_strong_ptr<item> owner_b(&b);
    // Shared sources: only read while the workers run.
    const qel_ptr<item> source_a(&a);
    const qel_ptr<item> source_b(&b);

    std::atomic<int> ready{0};
    std::atomic<long> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < thread_count; ++t) {
        workers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < thread_count) {
                std::this_thread::yield();
            }
            std::vector<qel_ptr<item>> kept;
            std::list<qel_ptr<item>> linked;
            for (int i = 0; i < rounds; ++i) {
                qel_ptr<item> copy((i + t) % 2 ? source_a : source_b);
                qel_ptr<item> made(i % 3 ? &a : &b);
                kept.push_back(copy);  // reallocation copies and releases many at once
                linked.push_back(made);
                copy = made;
                if (copy.get() != made.get()) {
                    ++wrong;
                }
                if (i % 7 == 0) {
                    kept.clear();
                    linked.pop_front();
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(a.get_referrer_count(), 1u);
    EXPECT_EQ(b.get_referrer_count(), 1u);

    owner_a.release();
    EXPECT_EQ(source_a.get(), nullptr);
    EXPECT_EQ(source_b.get(), &b);
}

TEST(qel_ptr_threads, pointers_released_on_worker_threads_after_their_copies_were_emptied)
{
    // Workers hold copies while the object stays owned; once they are done, the owner lets go and
    // the pointers the workers handed back are empty.
    item target;
    auto owner = std::make_unique<qel_strong_ptr<item>>(&target);
    const qel_ptr<item> source(&target);
    std::vector<std::vector<qel_ptr<item>>> handed_back(thread_count);
    std::vector<std::thread> workers;
    for (int t = 0; t < thread_count; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds / 10; ++i) {
                handed_back[t].push_back(source);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(target.get_referrer_count(), 1u + thread_count * (rounds / 10));
    owner->release();
    EXPECT_EQ(target.get_referrer_count(), 0u);

    workers.clear();
    for (int t = 0; t < thread_count; ++t) {
        workers.emplace_back([&, t] {
            for (const auto& p : handed_back[t]) {
                if (p.get()) {
                    ADD_FAILURE() << "a pointer outlived its owner's release";
                }
            }
            handed_back[t].clear();
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
}
