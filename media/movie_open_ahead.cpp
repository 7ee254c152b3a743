/*
 * Keeps a list of movie files and opens their readers one at a time on a background thread. want()
 * adds entries, run() moves each from opening to ready or failed, and take() or the forget methods
 * remove them. The list is shared under one lock, which is released while a file is being opened,
 * and `changed` wakes the thread when the list changes or the object ends.
 */
#include "media/movie_open_ahead.h"

#include "media/movie_reader.h"
#include "platform/process.h"

#include <algorithm>

movie_open_ahead::movie_open_ahead(size_t readers_ahead, reader_factory factory)
    : ahead(std::max<size_t>(readers_ahead, 1)), make(std::move(factory))
{
    if (!make) {
        make = [](const std::string& path) { return std::make_unique<movie_reader>(path); };
    }
    // Started last, since run() uses the lock, the list and the factory at once.
    thread = std::thread([this] { run(); });
}

movie_open_ahead::~movie_open_ahead()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        ending = true;
    }
    changed.notify_all();
    thread.join();
}

std::deque<movie_open_ahead::entry>::iterator movie_open_ahead::find(const std::string& path)
{
    return std::find_if(listed.begin(), listed.end(), [&path](const entry& e) { return e.path == path; });
}

std::deque<movie_open_ahead::entry>::const_iterator movie_open_ahead::find(const std::string& path) const
{
    return std::find_if(listed.begin(), listed.end(), [&path](const entry& e) { return e.path == path; });
}

void movie_open_ahead::want(const std::deque<std::string>& paths)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string& path : paths) {
            // A path already listed keeps its place and state, so a failed file is not tried again
            // until it has been forgotten.
            if (find(path) == listed.end()) {
                listed.push_back(entry{path});
            }
        }
    }
    changed.notify_all();
}

movie_open_ahead::state movie_open_ahead::state_of(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto found = find(path);
    return found == listed.end() ? state::not_listed : found->now;
}

std::unique_ptr<movie_reader> movie_open_ahead::take(const std::string& path)
{
    std::unique_ptr<movie_reader> taken;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = find(path);
        if (found == listed.end() || found->now != state::ready) {
            return nullptr;
        }
        taken = std::move(found->reader);
        listed.erase(found);
    }
    changed.notify_all();
    return taken;
}

void movie_open_ahead::forget(const std::string& path)
{
    // Declared outside the locked block, so the reader is destroyed after the lock is released and
    // closing it holds up no other caller.
    std::unique_ptr<movie_reader> closed;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = find(path);
        if (found == listed.end()) {
            return;
        }
        closed = std::move(found->reader);
        listed.erase(found);
    }
    changed.notify_all();
}

void movie_open_ahead::forget_all()
{
    std::deque<entry> closed;
    {
        std::lock_guard<std::mutex> guard(lock);
        closed.swap(listed);
    }
    changed.notify_all();
}

size_t movie_open_ahead::waiting_readers() const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<size_t>(
        std::count_if(listed.begin(), listed.end(), [](const entry& e) { return e.now == state::ready; }));
}

// Only ready entries count against `ahead`; failed ones take no place. With `ahead` 1 and one
// reader ready the result is null until that reader is taken or forgotten.
movie_open_ahead::entry* movie_open_ahead::next_to_open()
{
    size_t waiting = 0;
    entry* next = nullptr;
    for (entry& e : listed) {
        if (e.now == state::ready) {
            ++waiting;
        } else if (!e.started && !next) {
            next = &e;
        }
    }
    return waiting < ahead ? next : nullptr;
}

void movie_open_ahead::run()
{
    // Opening ahead is background work: the frames (and the pipelines playing) go first.
    platform::set_current_thread_priority(10);
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        entry* next = nullptr;
        changed.wait(guard, [&] { return ending || (next = next_to_open()) != nullptr; });
        if (ending) {
            return;
        }
        next->started = true;
        // A copy, because the entry may be erased while the lock is released; `next` must not be
        // used after that.
        const std::string path = next->path;
        guard.unlock();
        std::unique_ptr<movie_reader> reader;
        // An exception leaving the thread would end the program, so it counts as a failed open, as
        // does a null reader from the factory.
        try {
            reader = make(path);
            if (reader && reader->open() != movie_ok) {
                reader.reset();
            }
        } catch (...) {
            reader.reset();
        }
        guard.lock();
        // The file may have been forgotten (or listed anew) meanwhile.
        const auto found = find(path);
        // A file forgotten and listed again during the open has a new entry, still in the opening
        // state, which gets this reader. Setting `started` then keeps the thread from opening it a
        // second time.
        if (found != listed.end() && found->now == state::opening) {
            found->now = reader ? state::ready : state::failed;
            found->started = true;
            found->reader = std::move(reader);
        } else if (reader) {
            // Not wanted any more: closed without holding the lock.
            guard.unlock();
            reader.reset();
            guard.lock();
        }
    }
}
