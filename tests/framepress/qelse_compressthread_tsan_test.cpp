// Encoding jobs on fake movies: cache folders, chunk files, frame timing, kept and replaced chunks,
// unfinished chunks removed, the worker loop. Also run with ThreadSanitizer.

#include "framepress/qelse_compressthread.h"
#include "framepress/qelse_framecompressor.h"
#include "media/qel_cache_chunk.h"
#include "tests/framepress/dxt1_pictures.h"
#include "tests/framepress/fake_decoder.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A configuration file with the given attributes of "filecache" (and another setting beside them).
std::string config_text(const std::string& filecache_attributes)
{
    // The attributes go in as they stand, so the caller writes the quotes. An empty string gives a
    // "filecache" element with nothing stored in it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
           "<VantorellConfiguration20><Configuration0>"
           "<filecache " + filecache_attributes + " />"
           "<performance framerate=\"25\" />"
           "</Configuration0></VantorellConfiguration20>\n";
}

// Reads four bytes, lowest first, as a signed number. There is no bounds check: offset + 4 must
// not pass the end of the bytes.
int32_t le32(const std::string& bytes, size_t offset)
{
    return static_cast<int32_t>(get_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset));
}

// Every file of a folder that is not a finished chunk or the video information file.
std::vector<std::string> stray_files(const std::string& folder)
{
    std::vector<std::string> names;
    // With the error code a missing folder gives an empty list instead of an exception, as for
    // jobs that fail before their folder is made. An empty result therefore does not show that the
    // folder exists.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // A chunk passes by its name alone, whatever it holds, so tests that expect a chunk to be
        // gone also ask for it by name.
        if (name != qelse_video_info_name && !(name.rfind("__", 0) == 0 && entry.path().extension() == ".qlc")) {
            names.push_back(name);
        }
    }
    return names;
}

// Keeps everything a job reports as lines of text in the order of arrival. The worker's thread
// writes while the test's thread reads, so the log is touched only under the lock.
class recording_events : public qelse_events {
public:
    void jobs_changed() override { note("jobs_changed"); }
    void job_error() override { note("job_error"); }
    void all_done() override
    {
        // The entry is logged before running is cleared, so a test woken by it may still find the
        // list running. It has to end the worker before it looks at that flag.
        note("all_done");
        if (list) {
            list->running = false;  // as the window does
        }
    }
    void progress_text(const std::string& text) override { note(text); }
    void remaining_time(const std::string& text) override { note("remaining " + text); }

    std::vector<std::string> seen()
    {
        // Hands out a copy, so callers go through the entries without holding the lock.
        std::lock_guard<std::mutex> guard(lock);
        return log;
    }
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : seen()) {
            // rfind from position 0 matches only at the start of a line, so "Compress, Frame "
            // counts the reports of all frame numbers.
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // Waits up to a minute for an entry; false when it did not come.
    bool wait_for(const std::string& entry)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested before the first wait, so an entry logged before the call is
        // found too. The whole line must match here, not just its beginning.
        return changed.wait_for(guard, std::chrono::seconds(60), [&] {
            return std::find(log.begin(), log.end(), entry) != log.end();
        });
    }

    qelse_joblist* list = nullptr;

private:
    void note(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            log.push_back(line);
        }
        // Notified after the lock is released, so a woken waiter can take it at once.
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> log;
};

// Runs jobs over fake movies into a cache root inside a temporary folder. SetUp writes the
// configuration the jobs read, encode runs one job on the calling thread, and expect_chunk reads a
// finished file back and compares it with the colours the fake movie computes.
class CompressJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = folder.path() + "/cacheroot/";
        write_file_text("config/config.xml", config_text("usecache=\"2\" abspath=\"" + root + "\""));
        // The fake decoders ignore this path and no such file is made; it serves to name the cache
        // folder, where show.mov becomes showmov.
        movie_path = folder.path() + "/clips/show.mov";
        cache = root + "showmov/";
    }

    // Runs one job over the fake movie and returns its message.
    std::string encode(const fake_movie& movie, qelse_job* job_out = nullptr, int quality = qelse_quality_fast,
                       bool overwrite = false, int processors = 4)
    {
        qelse_compress_settings settings;
        settings.processors = processors;
        // The factory takes a copy of the movie, so later changes to it do not reach the job. The
        // decode counter is shared between the copies, which is how the test sees the count
        // afterwards.
        settings.decoders = movie.factory();
        qelse_compressthread thread(list, events, settings);
        qelse_job job;
        job.path = movie_path;
        job.quality = quality;
        job.overwrite = overwrite;
        // Set for every job, because a test that pauses leaves it false and the next job would be
        // cancelled.
        list.running = true;
        const std::string message = thread.encode_job(job);
        if (job_out) {
            *job_out = job;
        }
        return message;
    }

    // Checks a chunk file against the fake movie: header, record chain and every frame decoded.
    void expect_chunk(const fake_movie& movie, int first_frame, int frames)
    {
        SCOPED_TRACE("chunk " + std::to_string(first_frame));
        const std::string path = cache + "__" + std::to_string(first_frame) + ".qlc";
        const std::string bytes = read_file_text(path);
        // The header takes 333 bytes and the first record follows it directly. The checks below
        // read fixed offsets, so a shorter file has to stop here.
        ASSERT_GE(bytes.size(), 333u);
        // The length is given because the terminating zero belongs to the ten bytes compared.
        EXPECT_EQ(std::string(bytes.data(), 10), std::string("vantorell\0", 10));
        EXPECT_EQ(le32(bytes, 0x20), 4);
        EXPECT_EQ(le32(bytes, 0x24), 1918);
        EXPECT_EQ(le32(bytes, 0x2C), frames);
        EXPECT_EQ(le32(bytes, 0x30), 333);
        EXPECT_EQ(bytes.substr(0x34, 4), "qel2");
        EXPECT_EQ(le32(bytes, 0x38), movie.width);
        EXPECT_EQ(le32(bytes, 0x3C), movie.height);
        // Reads up to the first zero: the header names the chunk's own final path. The field
        // starts at 0x44 (68) and the next one at 0x144 (324), which leaves it 256 bytes.
        EXPECT_EQ(std::string(bytes.data() + 0x44), path);
        EXPECT_EQ(bytes.substr(0x144, 8), std::string("win32\0\0\0", 8));
        EXPECT_EQ(bytes[332], 0);

        const uint64_t dxt_size = qelse_framecompressor::dxt_size(movie.width, movie.height);
        size_t offset = 333;
        for (int i = 0; i < frames; ++i) {
            ASSERT_LE(offset + 4, bytes.size());
            // A record is the offset of the following record, counted from the start of the file,
            // and then the packed frame.
            const size_t next = static_cast<size_t>(le32(bytes, offset));
            // The chain must move forward with at least one packed byte and stay inside the file;
            // the length passed to the unpacker below relies on both.
            ASSERT_GT(next, offset + 4);
            ASSERT_LE(next, bytes.size());
            std::vector<uint8_t> dxt(dxt_size);
            ASSERT_EQ(lzf_unpack(bytes.data() + offset + 4, next - offset - 4, dxt.data(), dxt.size()), dxt_size);
            const std::vector<uint8_t> rgba = decode_dxt1(dxt.data(), movie.width, movie.height);
            // Stored bottom row first, red first; solid blocks come back within 565 precision.
            for (int y = 0; y < movie.height; ++y) {
                for (int x = 0; x < movie.width; ++x) {
                    uint8_t expected[4];
                    // The fake movie counts rows from the top and the chunk from the bottom, so
                    // with a height of 6 the decoded row 0 is compared with the movie's row 5.
                    movie.pixel(first_frame + i, x, movie.height - 1 - y, expected);
                    const uint8_t* got = &rgba[(static_cast<size_t>(y) * movie.width + x) * 4];
                    // Decoded pixels are red first and the movie's are blue first, hence index 0
                    // against 2. One step of a 5-bit channel is about 8 (255 / 31) and of 6-bit
                    // green about 4 (255 / 63), which gives the tolerances.
                    ASSERT_NEAR(got[0], expected[2], 8) << "frame " << first_frame + i << " x " << x << " y " << y;
                    ASSERT_NEAR(got[1], expected[1], 4);
                    ASSERT_NEAR(got[2], expected[0], 8);
                }
            }
            offset = next;
        }
        // The last record points at the end of the file, so neither a further record nor stray
        // bytes follow the expected frames.
        EXPECT_EQ(offset, bytes.size());
    }

    temp_folder folder{"framepress_job"};
    std::string root;
    std::string movie_path;
    std::string cache;
    qelse_joblist list;
    recording_events events;
};

}  // namespace

TEST(CacheFolder, FromTheSettingsWithoutWritingThem)
{
    temp_folder folder("framepress_folder");
    const std::string base = folder.path();
    const std::string movie = base + "/clips/a.avi";
    fs::create_directories(base + "/clips");
    const struct {
        const char* what;
        std::string attributes;  // of "filecache"; "-" for no configuration file at all
        std::string folder;
    } rows[] = {
        {"no file: absolute mode without a root", "-", ""},
        {"nothing stored", "", ""},
        {"absolute root", "abspath=\"" + base + "/root\"", base + "/root/aavi/"},
        {"mode 0 writes into the root too", "usecache=\"0\" abspath=\"" + base + "/root/\"", base + "/root/aavi/"},
        {"empty root", "usecache=\"2\" abspath=\"\"", ""},
        {"beside the movie", "usecache=\"1\"", base + "/clips/cache/aavi/"},
        {"beside the movie, named", "usecache=\"1\" relpath=\"frames\"", base + "/clips/frames/aavi/"},
        {"unreadable mode counts as 2", "usecache=\"x\" abspath=\"" + base + "/r2\"", base + "/r2/aavi/"},
        {"other modes: the working folder", "usecache=\"7\"", "aavi/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts without a configuration, so nothing is left over from the row before.
        fs::remove_all("config");
        if (row.attributes != "-") {
            write_file_text("config/config.xml", config_text(row.attributes));
        }
        const std::string before = read_file_text("config/config.xml");
        // The result ends in a slash whether or not the stored root does, and the movie's folder
        // drops the dot: a.avi gives aavi/.
        EXPECT_EQ(qelse_compressthread::cache_folder(movie, "./config/config.xml"), row.folder);
        if (!row.folder.empty()) {
            // Asking for the folder also creates it, though the settings stay as they were.
            EXPECT_TRUE(fs::is_directory(row.folder));
        }
        // Read only: missing settings are not written, a missing file is not created.
        EXPECT_EQ(read_file_text("config/config.xml"), before);
        // Comparing texts alone could not tell a missing file from one created empty, so its
        // existence is checked as well.
        EXPECT_EQ(fs::exists("config/config.xml"), row.attributes != "-");
    }

    // A root that cannot be made is handed back; the job fails on its first chunk.
    write_file_text(base + "/blocker", "x");
    write_file_text("config/config.xml", config_text("abspath=\"" + base + "/blocker/root\""));
    // "blocker" is a plain file, so no folder can be made below it. What comes back is the root
    // with a slash, without the movie's own folder.
    EXPECT_EQ(qelse_compressthread::cache_folder(movie, "./config/config.xml"), base + "/blocker/root/");
}

TEST(ChunkHeader, NameCutAtACharacterBoundary)
{
    // 253 bytes, then a 3-byte character: only the first 253 bytes fit before the terminator.
    const std::string path = "/" + std::string(252, 'p') + "\xE2\x82\xAC" + "/__0.qlc";
    const qel_cache_chunk_header header = qelse_compressthread::chunk_header(path, 320, 240, 40000);
    // strnlen stops at the end of the field, so a name without a terminator would show as a wrong
    // length instead of being read past.
    EXPECT_EQ(strnlen(header.source_name, sizeof header.source_name), 253u);
    EXPECT_EQ(std::string(header.source_name), path.substr(0, 253));
    // A new header counts no frames; finished chunks carry their real number, which expect_chunk
    // checks.
    EXPECT_EQ(header.frames, 0);
    EXPECT_EQ(header.us_per_frame, 40000);
    EXPECT_EQ(std::memcmp(header.tag, "qel2", 4), 0);

    const std::string shorter = "/clips/\xC3\xA9t\xC3\xA9/__50.qlc";
    // A name that fits is kept whole, its two-byte characters included.
    EXPECT_EQ(std::string(qelse_compressthread::chunk_header(shorter, 1, 1, 1).source_name), shorter);
}

TEST(VideoInfo, XmlWithoutDeclaration)
{
    temp_folder folder("framepress_info");
    ASSERT_TRUE(qelse_compressthread::write_video_info(folder.path(), 160, 120, 120, 40));
    const std::string text = read_file_text(folder.path() + "/qelvideoinfo.qelvideoinfo");
    // The text has to begin with the root element itself, so a declaration in front of it would
    // fail here.
    EXPECT_EQ(text.rfind("<QELVideoinfo", 0), 0u) << text;
    TiXmlDocument document;
    ASSERT_TRUE(document.Parse(text.c_str()));
    const TiXmlElement* root = document.RootElement();
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->Value(), "QELVideoinfo");
    EXPECT_STREQ(root->Attribute("qelversion"), "1918");
    const TiXmlElement* info = root->FirstChildElement("videoinfo");
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->Attribute("width"), "160");
    EXPECT_STREQ(info->Attribute("height"), "120");
    EXPECT_STREQ(info->Attribute("length"), "120");
    EXPECT_STREQ(info->Attribute("millisperframe"), "40");
}

TEST_F(CompressJob, ChunksOfFiftyFramesAndTheVideoInformation)
{
    fake_movie movie;
    movie.frames = 120;
    qelse_job job;
    EXPECT_EQ(encode(movie, &job), qelse_message_no_error);
    EXPECT_EQ(job.state, qelse_state_ready);
    expect_chunk(movie, 0, 50);
    expect_chunk(movie, 50, 50);
    expect_chunk(movie, 100, 20);
    // Microseconds per frame: 1000000 / 25 gives 40000, which the video information shows as 40
    // milliseconds.
    EXPECT_EQ(le32(read_file_text(cache + "__0.qlc"), 0x40), 40000);
    EXPECT_FALSE(fs::exists(cache + "__150.qlc"));
    EXPECT_TRUE(stray_files(cache).empty());
    const std::string info = read_file_text(cache + qelse_video_info_name);
    EXPECT_NE(info.find("length=\"120\""), std::string::npos) << info;
    EXPECT_NE(info.find("millisperframe=\"40\""), std::string::npos) << info;

    // Every frame decoded once (and the read that meets the end); "Fast" reports every tenth
    // frame with the remaining time.
    EXPECT_EQ(*movie.decodes, 120 + 1);
    EXPECT_EQ(events.count("Prerun, Frame "), 0);
    // At 25 frames a second the frames are not counted beforehand, so there is no first pass to
    // report.
    EXPECT_EQ(events.count("Compress, Frame "), 12);
    EXPECT_EQ(events.count("remaining "), 12);
    // Nothing is reported before the first tenth frame, and its progress text comes ahead of its
    // remaining time.
    EXPECT_EQ(events.seen().front(), "Compress, Frame 10");
}

TEST_F(CompressJob, QualityModesReportEverySecondFrame)
{
    fake_movie movie;
    movie.frames = 12;
    EXPECT_EQ(encode(movie, nullptr, qelse_quality_ultra, false, 3), qelse_message_no_error);
    expect_chunk(movie, 0, 12);
    // Twelve frames with a report at every second one make six.
    EXPECT_EQ(events.count("Compress, Frame "), 6);
}

// The end of a 100-frame movie is met only after the third chunk was begun: that chunk would
// hold no frame and is not kept.
TEST_F(CompressJob, NoEmptyChunkAfterTheLastFrame)
{
    fake_movie movie;
    movie.frames = 100;
    EXPECT_EQ(encode(movie), qelse_message_no_error);
    expect_chunk(movie, 0, 50);
    expect_chunk(movie, 50, 50);
    EXPECT_FALSE(fs::exists(cache + "__100.qlc"));
    // Would also find the third chunk if it had been left behind under an unfinished name.
    EXPECT_TRUE(stray_files(cache).empty());
    EXPECT_TRUE(fs::exists(cache + qelse_video_info_name));
}

TEST_F(CompressJob, FrameTiming)
{
    // Each row gives a movie's timing and the outcome: the job's message, and for a good job the
    // microseconds in the chunk header and the milliseconds in the information file. For the 150
    // frames a second row, 10000 ms over 120 counted frames give 83333 and 83. With 1000 ms the
    // same 120 frames are still above 100 a second, so the movie is refused.
    const struct {
        double rate;
        int64_t duration_ms;  // -1: from the frames
        int frames;
        std::string message;
        int32_t us;
        std::string ms;
    } rows[] = {
        {25.0, -1, 60, qelse_message_no_error, 40000, "40"},
        {30000.0 / 1001.0, -1, 60, qelse_message_no_error, 33367, "33"},
        {12.5, -1, 60, qelse_message_no_error, 80000, "80"},
        // Above 100 frames a second the duration decides, over the frames counted first.
        {150.0, 10000, 120, qelse_message_no_error, 83333, "83"},
        {120.0, 1000, 120, qelse_message_fast_video, 0, ""},
        {120.0, 0, 10, qelse_message_fast_video, 0, ""},
        {0.0, 2000, 10, qelse_message_no_frame_rate, 0, ""},
        {25.0, -1, 0, "FFMPeg decoding error: No frame", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        // Jobs here do not overwrite, so a chunk from the row before would be kept and its old
        // timing read.
        fs::remove_all(cache);
        fake_movie movie;
        movie.rate = row.rate;
        movie.duration_ms = row.duration_ms;
        movie.frames = row.frames;
        qelse_job job;
        EXPECT_EQ(encode(movie, &job), row.message);
        if (row.message != qelse_message_no_error) {
            EXPECT_EQ(job.state, qelse_state_error);
            EXPECT_FALSE(fs::exists(cache + "__0.qlc"));
            continue;
        }
        EXPECT_EQ(le32(read_file_text(cache + "__0.qlc"), 0x40), row.us);
        EXPECT_NE(read_file_text(cache + qelse_video_info_name).find("millisperframe=\"" + row.ms + "\""), std::string::npos);
    }
}

TEST_F(CompressJob, ExistingChunksAreKeptUnlessOverwritten)
{
    fake_movie first;
    first.frames = 120;
    ASSERT_EQ(encode(first), qelse_message_no_error);
    // Removed so that its absence or return shows whether a later job wrote it.
    fs::remove(cache + qelse_video_info_name);
    const std::string chunk0 = read_file_text(cache + "__0.qlc");

    // Overwrite off: every frame read past, nothing written, Ready.
    fake_movie second = first;
    // Changes blue and red in every block, so a replaced chunk differs from the kept one.
    second.colour_seed = 100;
    // The copy shares the first movie's counter, which already stands at 121; a new one counts
    // this movie's decodes alone.
    second.decodes = std::make_shared<int>(0);
    qelse_job job;
    EXPECT_EQ(encode(second, &job), qelse_message_no_error);
    EXPECT_EQ(job.state, qelse_state_ready);
    EXPECT_EQ(read_file_text(cache + "__0.qlc"), chunk0);
    EXPECT_FALSE(fs::exists(cache + qelse_video_info_name));
    EXPECT_EQ(*second.decodes, 120 + 1);

    // Overwrite on: every chunk is replaced.
    EXPECT_EQ(encode(second, &job, qelse_quality_fast, true), qelse_message_no_error);
    EXPECT_NE(read_file_text(cache + "__0.qlc"), chunk0);
    expect_chunk(second, 0, 50);
    expect_chunk(second, 100, 20);
    EXPECT_TRUE(fs::exists(cache + qelse_video_info_name));
    EXPECT_TRUE(stray_files(cache).empty());
}

// Pausing, cancelling and failing jobs remove the chunk being filled; complete chunks stay.
TEST_F(CompressJob, UnfinishedChunksAreRemoved)
{
    // Frames count from 0, and the frame being decoded when the pause comes still goes into its
    // chunk. A pause at frame 48 leaves 49 frames and the chunk is removed, while at frame 49 it
    // has its 50 and stays. Pass 2 is the encoding pass of a fast movie, whose first pass only
    // counts.
    const struct {
        const char* what;
        double rate;
        int pass;              // pause before this pass's frame ...
        int frame;             // ... (-1: no pause)
        int fail_at;           // decode error at this frame (-1: none)
        int open_result;
        std::string message;
        bool first_chunk_kept;
    } rows[] = {
        {"pause while counting the frames of a fast movie", 150.0, 1, 7, -1, movie_ok, qelse_message_cancel_first, false},
        {"pause in the first chunk", 25.0, 1, 9, -1, movie_ok, qelse_message_cancel_second, false},
        {"pause before the first chunk's second last frame", 25.0, 1, 48, -1, movie_ok, qelse_message_cancel_second, false},
        {"pause before the first chunk's last frame", 25.0, 1, 49, -1, movie_ok, qelse_message_cancel_second, true},
        {"pause in a fast movie's first chunk", 150.0, 2, 9, -1, movie_ok, qelse_message_cancel_second, false},
        {"pause in the second chunk", 25.0, 1, 61, -1, movie_ok, qelse_message_cancel_second, true},
        {"decoding error", 25.0, -1, -1, 70, movie_ok, "FFMPeg decoding error: Decoder generic error", true},
        {"movie that does not open", 25.0, -1, -1, -1, movie_file_open_error, "FFMPeg open error: File open error", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(cache);
        fake_movie movie;
        movie.frames = 120;
        movie.rate = row.rate;
        // Matters for the rows at 150 frames a second: 60000 ms over 120 frames is 500 ms a frame,
        // slow enough to be encoded after the count.
        movie.duration_ms = 60000;
        movie.fail_at = row.fail_at;
        movie.open_result = row.open_result;
        qelse_joblist* jobs = &list;
        // Pausing from inside the decoder ties the pause to an exact frame, whatever the timing of
        // the threads. Passes are 1 or 2, so a row with -1 never pauses.
        movie.before_decode = [jobs, row](int pass, int frame) {
            if (pass == row.pass && frame == row.frame) {
                jobs->running = false;
            }
        };
        qelse_job job;
        EXPECT_EQ(encode(movie, &job), row.message);
        EXPECT_EQ(job.state, qelse_state_error);
        EXPECT_EQ(fs::exists(cache + "__0.qlc"), row.first_chunk_kept);
        if (row.first_chunk_kept) {
            expect_chunk(movie, 0, 50);
        }
        EXPECT_FALSE(fs::exists(cache + "__50.qlc"));
        // A job that ends early leaves no information file, even where a complete chunk stays.
        EXPECT_FALSE(fs::exists(cache + qelse_video_info_name));
        EXPECT_TRUE(stray_files(cache).empty());
    }
}

TEST_F(CompressJob, FailuresBeforeTheFirstChunk)
{
    fake_movie movie;
    movie.frames = 10;
    // Mode 2 needs a root and none is stored, so the cache folder comes back empty and the job
    // ends with its own message for that.
    write_file_text("config/config.xml", config_text("usecache=\"2\""));
    EXPECT_EQ(encode(movie), qelse_message_no_cache_path);

    write_file_text(folder.path() + "/blocker", "x");
    // Here a root is stored but lies below a plain file, so the job gets as far as creating its
    // first chunk and fails there.
    write_file_text("config/config.xml", config_text("abspath=\"" + folder.path() + "/blocker/root\""));
    EXPECT_EQ(encode(movie), qelse_message_cannot_create);

    // A fast movie's frames are counted first; failing to go back to the first one ends the job.
    write_file_text("config/config.xml", config_text("abspath=\"" + root + "\""));
    movie.rate = 150.0;
    movie.duration_ms = 60000;
    movie.rewind_result = movie_frame_action_error;
    EXPECT_EQ(encode(movie), "FFMPeg decoding error: Frame action error");
}

// The worker runs the waiting jobs in list order, passes the others by, reports failures and
// pauses the window when nothing is left.
TEST_F(CompressJob, WorkerRunsTheWaitingJobs)
{
    fake_movie movie;
    movie.frames = 12;
    fake_movie broken = movie;
    broken.open_result = movie_no_video_stream;
    qelse_compress_settings settings;
    settings.processors = 2;
    settings.idle = std::chrono::milliseconds(20);
    // Chooses the movie by the job's path, so one worker meets both good and failing files. The
    // movies are captured by reference and must outlive the worker, which ends in the inner block
    // below.
    settings.decoders = [&](const std::string& path) {
        return (path.find("broken") != std::string::npos ? broken : movie).factory()(path);
    };
    list.add({folder.path() + "/a.mov", folder.path() + "/b.mov", folder.path() + "/broken.mov",
              folder.path() + "/d.mov"});
    // Neither a disabled job nor one still changing to waiting may be picked up; both must keep
    // their state to the end.
    list.jobs[1].state = qelse_state_disabled;
    list.jobs[3].state = qelse_state_trans_to_wait;
    // Lets all_done clear the running flag, which the test expects to be off at the end.
    events.list = &list;
    {
        // The block ends the worker before the checks, so the list and the flag are read when
        // nothing changes them any more.
        qelse_compressthread thread(list, events, settings);
        // Started while the list is not running, so the worker first has to idle and then notice
        // the flag.
        thread.start();
        list.running = true;
        ASSERT_TRUE(events.wait_for("all_done"));
    }
    const std::vector<qelse_job> jobs = list.copy();
    EXPECT_EQ(jobs[0].state, qelse_state_ready);
    EXPECT_EQ(jobs[1].state, qelse_state_disabled);
    EXPECT_EQ(jobs[2].state, qelse_state_error);
    EXPECT_EQ(jobs[3].state, qelse_state_trans_to_wait);
    EXPECT_EQ(list.last_error, "FFMPeg open error: No video stream found");
    // Rows count from 0: the failing job in row 2 was the last to run, since row 3 was passed by.
    EXPECT_EQ(list.running_row, 2);
    EXPECT_FALSE(list.running);
    EXPECT_EQ(events.count("job_error"), 1);
    EXPECT_EQ(events.count("jobs_changed"), 4);
    EXPECT_TRUE(fs::exists(root + "amov/__0.qlc"));
    // A job passed by does not even get its cache folder.
    EXPECT_FALSE(fs::exists(root + "bmov"));
}

// Stopping the worker while it encodes ends the job through its cancel check and joins every
// thread; the chunk being filled is removed.
TEST_F(CompressJob, StopEndsARunningJob)
{
    // Declared before the movie because its hook refers to this pointer, which is filled before
    // the worker starts and calls the hook.
    std::unique_ptr<qelse_compressthread> thread;
    fake_movie movie;
    movie.frames = 400;
    // Frame 20 waits until the worker is asked to stop.
    movie.before_decode = [&](int, int frame) {
        // Holding the decoder at frame 20 keeps the first chunk short of its 50 frames, so the job
        // cannot finish before the stop. The deadline keeps the test from hanging if the stop is
        // never asked for.
        if (frame == 20) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!thread->stop_asked() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    qelse_compress_settings settings;
    settings.processors = 2;
    settings.idle = std::chrono::milliseconds(1);
    settings.decoders = movie.factory();
    list.add({movie_path});
    thread = std::make_unique<qelse_compressthread>(list, events, settings);
    thread->start();
    list.running = true;
    // Shows that the job is really encoding; a stop before that could find no job to end.
    ASSERT_TRUE(events.wait_for("Compress, Frame 10"));
    thread->stop();
    // stop returns once the threads are joined, so the job's state and files are final here.
    EXPECT_EQ(list.copy()[0].state, qelse_state_error);
    EXPECT_EQ(list.last_error, qelse_message_cancel_second);
    EXPECT_FALSE(fs::exists(cache + "__0.qlc"));
    EXPECT_TRUE(stray_files(cache).empty());
}
