#include "shell/qel_streamtexture.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/support/gl_test_context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A frame whose every byte depends on its index and position, so that a frame read back can be
// told apart from any other frame and from a torn mixture of two.
std::vector<uint8_t> make_frame(int index, size_t size)
{
    std::vector<uint8_t> frame(size);
    for (size_t i = 0; i < size; ++i) {
        frame[i] = static_cast<uint8_t>((i * 31u + (i >> 7) + static_cast<size_t>(index) * 97u + 11u) & 0xFFu);
    }
    return frame;
}

// The texture source used by the tests: the plain one, counting what is handed out and given back.
int textures_out = 0;

GLuint counting_get(int width, int height, GLenum format)
{
    const GLuint texture = default_stream_texture_source().get(width, height, format);
    ++textures_out;
    return texture;
}

void counting_give_back(GLuint& texture)
{
    --textures_out;
    default_stream_texture_source().give_back(texture);
}

GLuint counting_black()
{
    return default_stream_texture_source().black();
}

// Runs upload_data on a thread of its own, one frame per request, so that every frame crosses
// from a producer thread to the GUI thread as in the program.
class producer_thread {
public:
    explicit producer_thread(qel_streamtexture& target) : stream(target), worker([this] { run(); }) {}
    ~producer_thread()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    // Hands the frame in on the producer thread and returns upload_data's answer.
    bool upload(const std::vector<uint8_t>& frame, int byte_count, int frame_number)
    {
        std::unique_lock<std::mutex> guard(mutex);
        job = [&] { return stream.upload_data(frame.data(), byte_count, frame_number); };
        has_job = true;
        wake.notify_all();
        wake.wait(guard, [this] { return !has_job; });
        return result;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard(mutex);
        for (;;) {
            wake.wait(guard, [this] { return has_job || stopping; });
            if (has_job) {
                result = job();
                has_job = false;
                wake.notify_all();
            } else if (stopping) {
                return;
            }
        }
    }

    qel_streamtexture& stream;
    std::mutex mutex;
    std::condition_variable wake;
    std::function<bool()> job;
    bool has_job = false;
    bool result = false;
    bool stopping = false;
    std::thread worker;
};

class qel_streamtexture_test : public gl_test {
protected:
    // The producer's wait reads the configuration store: keep one store open for the whole suite in
    // a folder of its own.
    static void SetUpTestSuite()
    {
        original_folder = std::filesystem::current_path();
        char pattern[] = "/tmp/qel_streamtexture_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_folder = pattern;
        std::filesystem::current_path(work_folder);
        qel_config::get_instance();
    }

    static void TearDownTestSuite()
    {
        qel_config::release_instance();
        std::filesystem::current_path(original_folder);
        std::error_code ignored;
        std::filesystem::remove_all(work_folder, ignored);
    }

    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        textures_out = 0;
        set_stream_texture_source({counting_get, counting_give_back, counting_black});
        qel_streamtexture::force_no_fence(false);
        frame_time.store(0);
    }

    void TearDown() override
    {
        if (gl_test_context::instance()) {
            set_stream_texture_source(default_stream_texture_source());
            qel_streamtexture::force_no_fence(false);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        gl_test::TearDown();
    }

    static std::vector<uint8_t> read_back(GLuint texture, const qel_streamtexture& stream)
    {
        return read_texture_image(texture, stream.get_components() == 4 ? GL_BGRA : GL_BGR, stream.get_width(),
                                  stream.get_height());
    }

    static std::filesystem::path original_folder;
    static std::filesystem::path work_folder;
};

std::filesystem::path qel_streamtexture_test::original_folder;
std::filesystem::path qel_streamtexture_test::work_folder;

struct path_case {
    const char* name;
    bool force_no_fence;
    bool has_alpha;
    int width;
    int height;
};

// Frames from a producer thread arrive byte-exact. With sync objects the first frame travels
// through the staging buffer and every later one through the two pixel buffers; without them
// every frame travels through the staging buffer. Odd-sized BGR frames have rows that are not
// multiples of four bytes.
TEST_F(qel_streamtexture_test, producer_frames_arrive_byte_exact_on_every_path)
{
    ASSERT_TRUE(GLEW_ARB_sync) << "the test driver is expected to offer sync objects";
    const path_case cases[] = {
        {"pixel buffers, BGRA", false, true, 64, 64},
        {"pixel buffers, odd BGR", false, false, 61, 37},
        {"no fences, BGRA", true, true, 64, 64},
        {"no fences, odd BGR", true, false, 61, 37},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.name);
        qel_streamtexture::force_no_fence(c.force_no_fence);
        {
            qel_streamtexture stream;
            EXPECT_EQ(stream.uses_fences(), !c.force_no_fence);
            EXPECT_EQ(static_cast<GLuint>(stream), 0u) << "no texture before init";
            stream.init(c.width, c.height, c.has_alpha, false);
            ASSERT_EQ(stream.get_byte_size(), c.width * c.height * (c.has_alpha ? 4 : 3));
            EXPECT_EQ(static_cast<GLuint>(stream), counting_black()) << "black before the first frame";

            producer_thread producer(stream);
            for (int index = 1; index <= 5; ++index) {
                SCOPED_TRACE(index);
                const std::vector<uint8_t> frame = make_frame(index, static_cast<size_t>(stream.get_byte_size()));
                const bool through_staging = stream.staging_in_use();
                EXPECT_EQ(through_staging, index == 1 || c.force_no_fence);
                ASSERT_TRUE(producer.upload(frame, 0, index));
                EXPECT_EQ(stream.frames_uploaded(), index);
                const GLuint texture = stream;
                EXPECT_EQ(texture, stream.texture());
                EXPECT_TRUE(read_back(texture, stream) == frame);
            }
            EXPECT_EQ(stream.staging_in_use(), c.force_no_fence);
            EXPECT_EQ(textures_out, 1);
        }
        EXPECT_EQ(textures_out, 0) << "the texture goes back to its source";
    }
}

// The producer runs freely while the GUI thread keeps asking for the texture: every picture read
// back is one whole frame, frames never go backwards, and the last accepted frame ends up shown.
TEST_F(qel_streamtexture_test, free_running_producer_never_shows_a_torn_or_stale_frame)
{
    for (bool no_fence : {false, true}) {
        SCOPED_TRACE(no_fence ? "no fences" : "pixel buffers");
        qel_streamtexture::force_no_fence(no_fence);
        qel_streamtexture stream;
        stream.init(32, 32, true, false);
        const size_t size = static_cast<size_t>(stream.get_byte_size());
        constexpr int frame_count = 150;
        std::vector<std::vector<uint8_t>> frames;
        for (int index = 0; index < frame_count; ++index) {
            frames.push_back(make_frame(index, size));
        }

        std::atomic<int> last_accepted{-1};
        std::atomic<bool> done{false};
        std::thread producer([&] {
            for (int index = 0; index < frame_count; ++index) {
                if (stream.upload_data(frames[index].data(), 0, index)) {
                    last_accepted.store(index);
                }
            }
            done.store(true);
        });

        int newest_seen = -1;
        int distinct_seen = 0;
        bool stop = false;
        while (!stop) {
            stop = done.load();
            const GLuint texture = stream;
            if (texture == counting_black()) {
                continue;
            }
            const std::vector<uint8_t> picture = read_back(texture, stream);
            int shown = -1;
            for (int index = std::max(newest_seen, 0); index < frame_count && shown < 0; ++index) {
                if (picture == frames[index]) {
                    shown = index;
                }
            }
            ASSERT_GE(shown, 0) << "a picture that is no whole frame, or an older one than already shown";
            if (shown != newest_seen) {
                ++distinct_seen;
            }
            newest_seen = shown;
        }
        producer.join();
        const GLuint texture = stream;
        ASSERT_GE(last_accepted.load(), 0);
        EXPECT_TRUE(read_back(texture, stream) == frames[last_accepted.load()]);
        EXPECT_GT(distinct_seen, 0);
    }
}

TEST_F(qel_streamtexture_test, sizes_and_byte_counts)
{
    struct yuv_case {
        int height;
        int texture_height;
    };
    for (const yuv_case& c : {yuv_case{1080, 544}, yuv_case{576, 288}, yuv_case{8, 8}}) {
        qel_streamtexture stream;
        stream.init(16, c.height, true, true);
        EXPECT_EQ(stream.get_height(), c.texture_height) << c.height;
        EXPECT_EQ(stream.get_byte_size(), 16 * c.texture_height * 4) << c.height;
    }

    // More bytes than a frame holds: only the frame's worth is copied. Fewer: the rest keeps what
    // the previous frame left.
    qel_streamtexture stream;
    stream.init(64, 64, true, false);
    const size_t size = static_cast<size_t>(stream.get_byte_size());
    std::vector<uint8_t> oversized = make_frame(3, size + 4096);
    ASSERT_TRUE(stream.upload_data(oversized.data(), static_cast<int>(oversized.size()), 0));
    oversized.resize(size);
    EXPECT_TRUE(read_back(stream, stream) == oversized);

    // Through the staging buffer (no fences) a short frame overwrites only its own bytes.
    qel_streamtexture::force_no_fence(true);
    qel_streamtexture staged;
    staged.init(64, 64, true, false);
    const std::vector<uint8_t> full = make_frame(4, size);
    ASSERT_TRUE(staged.upload_data(full.data(), 0, 0));
    EXPECT_TRUE(read_back(staged, staged) == full);
    const std::vector<uint8_t> head = make_frame(5, 1000);
    ASSERT_TRUE(staged.upload_data(head.data(), static_cast<int>(head.size()), 1));
    std::vector<uint8_t> expected = full;
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_TRUE(read_back(staged, staged) == expected);

    // Bad calls drop the frame instead of copying anything.
    EXPECT_FALSE(staged.upload_data(nullptr, 0, 2));
    EXPECT_FALSE(staged.upload_data(full.data(), -1, 2));
    qel_streamtexture never_initialised;
    EXPECT_FALSE(never_initialised.upload_data(full.data(), 0, 0));
    // A size whose frame would not fit a byte count leaves the texture uninitialised.
    never_initialised.init(70000, 70000, true, false);
    EXPECT_EQ(never_initialised.get_byte_size(), 0);
    EXPECT_EQ(static_cast<GLuint>(never_initialised), 0u);
}

// Ring semantics, driven step by step (the test thread plays the producer; upload_data makes no
// GL call). Capacity 3 fed four frames drops the oldest at the next request, and asking for the
// dropped frame answers with the texture delivered last.
TEST_F(qel_streamtexture_test, ring_keeps_the_newest_frames_up_to_its_capacity)
{
    {
        qel_ringstreamtexture ring;
        ring.init(64, 64, true, false);
        ring.set_ring_off(false);
        const size_t size = static_cast<size_t>(ring.get_byte_size());
        EXPECT_EQ(ring.texture_for_frame(0, 2), counting_black()) << "nothing delivered yet";
        EXPECT_EQ(ring.ring_capacity(), 3);

        std::vector<GLuint> delivered;
        for (int frame = 10; frame < 14; ++frame) {
            frame_time.store(1000 + frame);
            ASSERT_TRUE(ring.upload_data(make_frame(frame, size).data(), 0, frame));
            const GLuint texture = ring.texture_for_frame(frame, 2);
            EXPECT_TRUE(read_back(texture, ring) == make_frame(frame, size)) << frame;
            delivered.push_back(texture);
        }
        EXPECT_EQ(std::set<GLuint>(delivered.begin(), delivered.end()).size(), 4u) << "one texture per frame";
        // Frame 11 is still held; asking for it makes it the texture delivered last.
        EXPECT_EQ(ring.texture_for_frame(11, 2), delivered[1]);
        // That request trimmed the oldest frame (10); asking for it gives the texture delivered last.
        EXPECT_EQ(ring.texture_for_frame(10, 2), delivered[1]);
        EXPECT_TRUE(read_back(ring.texture_for_frame(13, 2), ring) == make_frame(13, size));
        EXPECT_EQ(ring.texture_for_frame(99, 2), delivered[3]) << "unknown frame: the texture delivered last";

        // The dropped texture goes back to the source when the next frame is taken in: the plain
        // texture and four ring entries stay out.
        EXPECT_EQ(textures_out, 5);
        frame_time.store(2000);
        ASSERT_TRUE(ring.upload_data(make_frame(14, size).data(), 0, 14));
        EXPECT_TRUE(read_back(ring.texture_for_frame(14, 2), ring) == make_frame(14, size));
        EXPECT_EQ(textures_out, 5);
    }
    EXPECT_EQ(textures_out, 0) << "every ring texture goes back to its source";

    // With the ring off (as constructed) it behaves as a plain streamed texture.
    qel_ringstreamtexture plain;
    plain.init(64, 64, false, false);
    const std::vector<uint8_t> frame = make_frame(7, static_cast<size_t>(plain.get_byte_size()));
    ASSERT_TRUE(plain.upload_data(frame.data(), 0, 7));
    const GLuint texture = plain.texture_for_frame(123, 0);
    EXPECT_EQ(texture, plain.texture());
    EXPECT_TRUE(read_back(texture, plain) == frame);
}

// A producer being stopped: a frame waiting for the GUI thread to take the one before gives up at
// once, and later frames are dropped, for the plain texture and the ring alike.
TEST_F(qel_streamtexture_test, uploads_stopped_drop_frames_and_end_a_waiting_one)
{
    qel_ringstreamtexture ring;
    ring.init(64, 64, true, false);
    ring.set_ring_off(false);
    const size_t size = static_cast<size_t>(ring.get_byte_size());
    ASSERT_TRUE(ring.upload_data(make_frame(1, size).data(), 0, 1));
    // Frame 1 was never taken: frame 2 waits until the uploads are stopped.
    std::atomic<int> waiting_result{-1};
    std::thread producer([&] { waiting_result = ring.upload_data(make_frame(2, size).data(), 0, 2) ? 1 : 0; });
    ring.stop_uploads();
    producer.join();
    EXPECT_EQ(waiting_result, 0);
    // Taken now, the frame before shows; frames handed in afterwards are dropped.
    EXPECT_TRUE(read_back(ring.texture_for_frame(1, 2), ring) == make_frame(1, size));
    EXPECT_FALSE(ring.upload_data(make_frame(3, size).data(), 0, 3));
    EXPECT_EQ(ring.frames_uploaded(), 1);

    qel_streamtexture plain;
    plain.init(64, 64, true, false);
    plain.stop_uploads();
    EXPECT_FALSE(plain.upload_data(make_frame(4, size).data(), 0, 4));
    EXPECT_EQ(plain.frames_uploaded(), 0);
}

// A consumer one frame ahead of the producer (a frame was skipped under load) with the least
// capacity: every request answers with the frame taken in last, never with black.
TEST_F(qel_streamtexture_test, ring_behind_the_consumer_shows_the_newest_frame)
{
    qel_ringstreamtexture ring;
    ring.init(64, 64, true, false);
    ring.set_ring_off(false);
    const size_t size = static_cast<size_t>(ring.get_byte_size());
    for (int frame = 0; frame < 6; ++frame) {
        frame_time.store(3000 + 40 * frame);
        ASSERT_TRUE(ring.upload_data(make_frame(frame, size).data(), 0, frame));
        const GLuint texture = ring.texture_for_frame(frame + 1, 0);
        ASSERT_NE(texture, counting_black()) << frame;
        EXPECT_TRUE(read_back(texture, ring) == make_frame(frame, size)) << frame;
    }
}

// A decoder working ahead on its own thread: every frame number handed in arrives with that
// frame's pixels, whatever the timing between the threads.
TEST_F(qel_streamtexture_test, ring_frames_from_a_producer_thread_match_their_numbers)
{
    for (bool no_fence : {false, true}) {
        SCOPED_TRACE(no_fence ? "no fences" : "pixel buffers");
        qel_streamtexture::force_no_fence(no_fence);
        qel_ringstreamtexture ring;
        ring.init(32, 16, true, false);
        ring.set_ring_off(false);
        const size_t size = static_cast<size_t>(ring.get_byte_size());
        constexpr int frame_count = 60;
        std::vector<std::vector<uint8_t>> frames;
        for (int index = 0; index < frame_count; ++index) {
            frames.push_back(make_frame(index, size));
        }
        std::atomic<int> refused{0};
        std::thread producer([&] {
            for (int index = 0; index < frame_count; ++index) {
                if (!ring.upload_data(frames[index].data(), 0, index)) {
                    refused.fetch_add(1);
                }
            }
        });

        GLuint previous = counting_black();
        for (int wanted = 0; wanted < frame_count && !HasFailure(); ++wanted) {
            // The ring answers with the previous frame's texture until the wanted one is in.
            GLuint texture = previous;
            for (int attempt = 0; texture == previous && attempt < 200000; ++attempt) {
                frame_time.store(wanted);
                texture = ring.texture_for_frame(wanted, 2);
                if (texture == previous) {
                    std::this_thread::yield();
                }
            }
            ASSERT_NE(texture, previous) << "frame " << wanted << " never arrived";
            EXPECT_TRUE(read_back(texture, ring) == frames[wanted]) << "frame " << wanted;
            previous = texture;
        }
        producer.join();
        EXPECT_EQ(refused.load(), 0);
    }
}

}  // namespace
