// What the allocator keeps of memory that long-lived threads free in turns, as the program's
// movie threads do: each of 12 threads in its turn allocates 8 MiB in 64 KiB blocks, touches
// them and frees all but its last block. Built without the sanitizers, whose allocator would
// stand in for the C library's.
//
//   allocator_probe [arenas]   (0 or none: the allocator's default)
//
// Prints "arenas <n> resident_kb <kB>".
//
// With "frames" (and "keep" for the program's heap setting) it does what the GL driver does in
// every frame instead, 400 times: allocates blocks of 100 KiB to 3 MiB, writes them and frees
// them again; prints "minor_faults <n>", the page faults of the last 200 frames.

#include "platform/memory_allocator.h"

#include <malloc.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The allocator's arenas: the "<heap nr=" entries of its own report.
int arena_count()
{
    char* text = nullptr;
    size_t length = 0;
    FILE* report = open_memstream(&text, &length);
    if (!report) {
        return -1;
    }
    malloc_info(0, report);
    std::fclose(report);
    int count = 0;
    for (const char* at = text; at && (at = std::strstr(at, "<heap nr=")) != nullptr; at += 9) {
        ++count;
    }
    std::free(text);
    return count;
}

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

int frames(bool keep)
{
    if (keep && !platform::keep_heap_top(64u << 20, 4u << 20)) {
        std::fprintf(stderr, "the allocator refused the heap setting\n");
        return 1;
    }
    const size_t sizes[] = {300u << 10, 1u << 20, 2u << 20, 100u << 10, 3u << 20};
    long start = 0;
    for (int frame = 0; frame < 400; ++frame) {
        if (frame == 200) {
            start = minor_faults();
        }
        std::vector<void*> taken;
        for (size_t size : sizes) {
            void* p = std::malloc(size);
            std::memset(p, frame, size);
            taken.push_back(p);
        }
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            std::free(*it);
        }
    }
    std::printf("minor_faults %ld\n", minor_faults() - start);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "frames") == 0) {
        return frames(argc > 2 && std::strcmp(argv[2], "keep") == 0);
    }
    const int arenas = argc > 1 ? std::atoi(argv[1]) : 0;
    if (arenas > 0 && !platform::limit_allocator_arenas(arenas)) {
        std::fprintf(stderr, "the allocator refused the arena limit\n");
        return 1;
    }
    constexpr int threads = 12;
    constexpr size_t block = 64 * 1024;
    constexpr int blocks = 128;
    std::mutex lock;
    std::condition_variable changed;
    int turn = -1;
    int started = 0;
    std::vector<std::thread> workers;
    std::vector<void*> pins(threads, nullptr);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Every thread allocates once while all others are alive, as the program's do.
            void* first = std::malloc(64);
            std::unique_lock<std::mutex> guard(lock);
            ++started;
            changed.notify_all();
            changed.wait(guard, [&] { return turn == t; });
            std::vector<void*> taken;
            for (int i = 0; i < blocks; ++i) {
                void* p = std::malloc(block);
                std::memset(p, i, block);
                taken.push_back(p);
            }
            for (int i = 0; i + 1 < blocks; ++i) {
                std::free(taken[static_cast<size_t>(i)]);
            }
            pins[static_cast<size_t>(t)] = taken.back();
            std::free(first);
            ++turn;
            changed.notify_all();
            changed.wait(guard, [&] { return turn == threads + 1; });
        });
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return started == threads; });
        turn = 0;
        changed.notify_all();
        changed.wait(guard, [&] { return turn == threads; });
    }
    const int arenas_used = arena_count();
    const long kept = resident_kb();
    {
        std::lock_guard<std::mutex> guard(lock);
        turn = threads + 1;
        changed.notify_all();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (void* pin : pins) {
        std::free(pin);
    }
    std::printf("arenas %d resident_kb %ld\n", arenas_used, kept);
    return 0;
}
