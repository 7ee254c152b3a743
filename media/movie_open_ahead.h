#pragma once
// Opens movie readers ahead of use, on a thread of its own, for files listed in the order they
// will be opened (a preload bank filling its places in the background). Opening a movie reads its
// header, decodes its first picture and looks at its last seconds, which takes a good part of a
// second for a large movie: done here, the media that opens the file afterwards takes the ready
// reader and the GUI thread does not wait. Each waiting reader holds a decoder, so at most
// `ahead` wait at a time; the thread opens the next listed file once one is taken or forgotten.
// The thread runs at a low priority, so that the frames go first.
//
// Any thread may call; the readers it hands out belong to the caller.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class movie_reader;

class movie_open_ahead {
public:
    using reader_factory = std::function<std::unique_ptr<movie_reader>(const std::string& path)>;
    enum class state { not_listed, opening, ready, failed };

    // Readers are made by the factory (plain movie readers without one).
    explicit movie_open_ahead(size_t ahead = 1, reader_factory factory = nullptr);
    // Ends the thread (after the open it is in) and closes the waiting readers.
    ~movie_open_ahead();
    movie_open_ahead(const movie_open_ahead&) = delete;
    movie_open_ahead& operator=(const movie_open_ahead&) = delete;

    // Adds the files (full paths, as the media opens them) to the end of the list.
    void want(const std::deque<std::string>& paths);
    // Where the file stands: opening also while it waits for its turn.
    state state_of(const std::string& path) const;
    // The reader opened for the file, which leaves the list; null when it is not (yet) open.
    std::unique_ptr<movie_reader> take(const std::string& path);
    // The file leaves the list; its reader, when one waits, is closed.
    void forget(const std::string& path);
    // Every file leaves the list.
    void forget_all();
    // Readers opened and waiting to be taken.
    size_t waiting_readers() const;

private:
    struct entry {
        std::string path;
        state now = state::opening;
        bool started = false;
        std::unique_ptr<movie_reader> reader;
    };
    void run();
    // The first listed file not started yet, when fewer than `ahead` readers wait; lock held.
    entry* next_to_open();
    std::deque<entry>::iterator find(const std::string& path);
    std::deque<entry>::const_iterator find(const std::string& path) const;

    const size_t ahead;
    reader_factory make;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<entry> listed;
    bool ending = false;
    std::thread thread;
};
