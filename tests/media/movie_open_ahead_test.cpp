// Movies opened ahead of their media: the listed files open in order on the opener's thread, never
// more than `ahead` readers wait to be taken, a file that does not open is known as failed, and
// readers nobody takes are closed. Then through the media manager: a movie opened ahead is the
// reader its media plays with, so the GUI thread opens nothing itself.
#include <GL/glew.h>

#include "media/movie_open_ahead.h"
#include "media/movie_reader.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_mediamanager.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using state = movie_open_ahead::state;

// Waits (at most ten seconds) until the condition holds.
template <class Condition>
bool eventually(Condition condition)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the fake readers saw: the files opened in order, how many readers waited to be taken when
// each opened, and how many are still open.
struct reader_log {
    std::mutex lock;
    std::vector<std::string> opened;
    std::vector<size_t> waiting_when_opened;
    std::atomic<int> alive{0};
    movie_open_ahead* opener = nullptr;
};

// A reader without a file: it opens unless its name says "broken".
class fake_reader : public movie_reader {
public:
    fake_reader(const std::string& path, reader_log& log) : movie_reader(path), log(log) { ++log.alive; }
    ~fake_reader() override { --log.alive; }
    int open() override
    {
        std::lock_guard<std::mutex> guard(log.lock);
        log.opened.push_back(path());
        log.waiting_when_opened.push_back(log.opener->waiting_readers());
        return path().find("broken") == std::string::npos ? movie_ok : movie_file_open_error;
    }

private:
    reader_log& log;
};

TEST(MovieOpenAhead, OpensInOrderWithAtMostTheReadersAheadWaiting)
{
    reader_log log;
    for (size_t ahead : {size_t{1}, size_t{2}}) {
        log.opened.clear();
        log.waiting_when_opened.clear();
        movie_open_ahead opener(ahead, [&log](const std::string& path) { return std::make_unique<fake_reader>(path, log); });
        log.opener = &opener;
        opener.want({"a.mp4", "b.mp4", "broken.mp4", "c.mp4", "d.mp4"});
        EXPECT_EQ(opener.state_of("e.mp4"), state::not_listed);

        // Taken in the order they were listed, each once open (the broken one known as failed).
        for (const char* name : {"a.mp4", "b.mp4", "broken.mp4", "c.mp4", "d.mp4"}) {
            ASSERT_TRUE(eventually([&] { return opener.state_of(name) != state::opening; })) << name;
            if (std::string(name) == "broken.mp4") {
                EXPECT_EQ(opener.state_of(name), state::failed);
                EXPECT_EQ(opener.take(name), nullptr);
                opener.forget(name);
                continue;
            }
            EXPECT_EQ(opener.state_of(name), state::ready);
            std::unique_ptr<movie_reader> reader = opener.take(name);
            ASSERT_NE(reader, nullptr) << name;
            EXPECT_EQ(reader->path(), name);
            EXPECT_EQ(opener.state_of(name), state::not_listed) << "a taken file leaves the list";
            EXPECT_EQ(opener.take(name), nullptr);
        }
        std::lock_guard<std::mutex> guard(log.lock);
        EXPECT_EQ(log.opened, (std::vector<std::string>{"a.mp4", "b.mp4", "broken.mp4", "c.mp4", "d.mp4"}));
        for (size_t waiting : log.waiting_when_opened) {
            EXPECT_LT(waiting, ahead) << "a reader opened while " << waiting << " waited";
        }
    }
    EXPECT_EQ(log.alive, 0);
}

TEST(MovieOpenAhead, ReadersNobodyTakesAreClosed)
{
    reader_log log;
    {
        movie_open_ahead opener(1, [&log](const std::string& path) { return std::make_unique<fake_reader>(path, log); });
        log.opener = &opener;
        opener.want({"a.mp4", "b.mp4"});
        ASSERT_TRUE(eventually([&] { return opener.state_of("a.mp4") == state::ready; }));
        // Forgotten: closed, and the next one opens in its place.
        opener.forget("a.mp4");
        ASSERT_TRUE(eventually([&] { return opener.state_of("b.mp4") == state::ready; }));
        EXPECT_EQ(log.alive, 1);
        // Listing a file twice opens it once.
        opener.want({"b.mp4", "c.mp4"});
        opener.forget_all();
        EXPECT_EQ(opener.state_of("c.mp4"), state::not_listed);
        EXPECT_TRUE(eventually([&] { return log.alive == 0; }));
        opener.want({"d.mp4"});
        ASSERT_TRUE(eventually([&] { return opener.state_of("d.mp4") == state::ready; }));
    }
    // The opener's end closes the reader still waiting.
    EXPECT_EQ(log.alive, 0);
    std::lock_guard<std::mutex> guard(log.lock);
    EXPECT_EQ(std::count(log.opened.begin(), log.opened.end(), "b.mp4"), 1);
}

class MovieOpenAheadMediaTest : public gl_test {};

TEST_F(MovieOpenAheadMediaTest, AMovieOpenedAheadIsTheReaderItsMediaPlaysWith)
{
    wxInitializer toolkit;
    temp_folder folder("open_ahead_media");
    const std::string movie = test_movie("h264_25.mp4");
    singleton_ref<qel_config> config;
    singleton_ref<qel_heapmanager> heap;
    std::atomic<int> made{0};
    qel_ffmpegmedia::set_reader_factory([&made](const std::string& path) {
        ++made;
        return std::make_unique<movie_reader>(path);
    });
    {
        qel_widgetregistry registry;
        qel_mediamanager manager;
        EXPECT_EQ(manager.opened_ahead(), nullptr) << "no opener before one is wanted";
        manager.open_movies_ahead({movie, folder.path() + "/still.png"});
        movie_open_ahead* ahead = manager.opened_ahead();
        ASSERT_NE(ahead, nullptr);
        EXPECT_EQ(ahead->state_of(folder.path() + "/still.png"), state::not_listed) << "pictures are no movies";
        ASSERT_TRUE(eventually([&] { return ahead->state_of(movie) == state::ready; }));
        EXPECT_EQ(made, 1);
        qel_cached_media* media = manager.open_media(movie);
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->get_type_id(), media_type_ffmpeg);
        EXPECT_EQ(ahead->state_of(movie), state::not_listed);
        // The spare pipeline plays with the reader opened ahead: no other was made.
        EXPECT_EQ(made, 1);
        EXPECT_EQ(qel_ffmpegmedia::live_pipelines(), 1);
        // A movie open already is not opened ahead again.
        manager.open_movies_ahead({movie});
        EXPECT_EQ(ahead->state_of(movie), state::not_listed);
    }
    qel_ffmpegmedia::set_reader_factory(nullptr);
    EXPECT_EQ(qel_ffmpegmedia::live_pipelines(), 0);
}

}  // namespace
