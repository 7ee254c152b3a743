// AVI recordings, checked with tools of their own: ffprobe counts and sizes the frames, ffmpeg
// decodes them (also seeking, which goes through the file's index), and a Python reader
// (avi_structure.py) walks the RIFF segments and every index.

#include "compositing/qel_render_avirecorder.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include <sched.h>

namespace {

// Runs a shell command; its standard output, and its exit status in status.
std::string run(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    status = pclose(pipe);
    return out;
}

// ffprobe's view of the file's video stream, frames counted by decoding them.
std::map<std::string, std::string> probe(const std::string& path)
{
    int status = 0;
    const std::string out = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 '" +
                                    path + "'",
                                status);
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    values["status"] = std::to_string(status);
    return values;
}

// One frame decoded by ffmpeg as RGB bytes, top row first: the frame at index `frame`, or with
// seek_seconds >= 0 the first frame at that time, found by seeking.
std::string decode(const std::string& path, int frame, double seek_seconds = -1)
{
    int status = 0;
    std::string command = "ffmpeg -v error ";
    if (seek_seconds >= 0) {
        command += "-ss " + std::to_string(seek_seconds) + " -i '" + path + "' ";
    } else {
        command += "-i '" + path + "' -vf 'select=eq(n\\," + std::to_string(frame) + ")' ";
    }
    command += "-frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    const std::string out = run(command, status);
    return status == 0 ? out : std::string();
}

// What avi_structure.py finds: "segments=N frames=M width=W height=H", or the fault.
std::string structure(const std::string& path, uint64_t segment_limit = uint64_t(1) << 30)
{
    int status = 0;
    const std::string out = run("python3 '" ORVELLA_TEST_SOURCE_DIR "/tests/compositing/avi_structure.py' '" + path +
                                    "' " + std::to_string(segment_limit),
                                status);
    return out.substr(0, out.find('\n'));
}

// A 24-bit bottom-up frame whose upright picture has blue rising to the right, green rising
// downwards and red telling the frame number.
std::vector<uint8_t> make_frame(uint32_t width, uint32_t height, int number)
{
    const uint32_t stride = dib_stride(width);
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = frame.data() + static_cast<size_t>(height - 1 - y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(x * 255 / (width - 1));
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / (height - 1));
            row[3 * x + 2] = static_cast<uint8_t>((number * 8) % 256);
        }
    }
    return frame;
}

// The same picture as ffmpeg's RGB output: top row first, no padding.
std::string expected_rgb(uint32_t width, uint32_t height, int number)
{
    const std::vector<uint8_t> frame = make_frame(width, height, number);
    const uint32_t stride = dib_stride(width);
    std::string rgb;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = frame.data() + static_cast<size_t>(height - 1 - y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            rgb += static_cast<char>(row[3 * x + 2]);
            rgb += static_cast<char>(row[3 * x + 1]);
            rgb += static_cast<char>(row[3 * x + 0]);
        }
    }
    return rgb;
}

double mean_difference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty()) {
        return 1e9;
    }
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<int>(static_cast<uint8_t>(b[i])));
    }
    return sum / static_cast<double>(a.size());
}

qel_aviwriter::codec_chooser choose(avi_codec codec)
{
    return [codec](avi_codec& chosen) {
        chosen = codec;
        return true;
    };
}

// In a child process: records into `folder`/disk/full.avi until the disk is full, on a private disk
// of 1 MiB (a tmpfs in a mount namespace of its own; without the rights for one, a file that may
// not grow past 1 MiB), in segments of 512 KiB. Exits with 0 when the failure was reported once,
// saying the frames written are kept, ended the recording, and the finished file could be copied
// out of the private disk to `folder`/full.avi.
void record_until_the_disk_is_full(const std::string& folder)
{
    const std::string disk = folder + "/disk";
    std::filesystem::create_directory(disk);
    const bool private_disk = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!private_disk) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    log_capture child_log;
    qel_render_avirecorder recorder;
    recorder.set_codec_chooser(choose(avi_codec::uncompressed));
    recorder.set_segment_limit(512 * 1024);
    const std::string path = disk + "/full.avi";
    if (recorder.start(path, 320, 240, 25) != qel_render_avirecorder::start_result::started) {
        std::exit(2);
    }
    for (int n = 0; n < 40 && !recorder.failed(); ++n) {
        const std::vector<uint8_t> frame = make_frame(320, 240, n);
        recorder.post_frame(frame.data(), frame.size());
        recorder.wait_until_written(std::chrono::seconds(30));
    }
    const std::vector<std::string> errors = child_log.texts(wxLOG_Error);
    const bool reported = errors.size() == 1 && errors[0].rfind("Capture AVI FAILED: ", 0) == 0 &&
                          errors[0].find("frames written before are kept in " + path) != std::string::npos;
    const bool stopped = recorder.failed() && !recorder.recording() && recorder.stop();
    std::error_code copied;
    std::filesystem::copy_file(path, folder + "/full.avi", copied);
    std::exit(reported && stopped && !copied ? 0 : 1);
}

// In a child process: 5 frames written, then the file may not grow past `limit` bytes, too few
// for the indexes; finishing keeps the frames there is room to index. Exits with 0 when finishing
// said it failed and the file remains.
void finish_with_too_little_room(const std::string& path, uint64_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    qel_aviwriter writer;
    writer.choose_codec = choose(avi_codec::uncompressed);
    writer.set_file_name(path);
    writer.frame_rate = 25;
    writer.bitmap_info = make_dib_format(160, 120);
    if (writer.open() != 0) {
        std::exit(2);
    }
    const rlimit room{static_cast<rlim_t>(limit), RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &room);
    for (int n = 0; n < 5; ++n) {
        const std::vector<uint8_t> frame = make_frame(160, 120, n);
        if (!writer.write_frame(frame.data())) {
            std::exit(3);
        }
    }
    const bool failed = !writer.close();
    std::exit(failed && writer.frames_in_file() == 4 && std::filesystem::exists(path) ? 0 : 1);
}

class AviRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "allerrcount", 0);
    }

    // Records frames 0 .. count-1 one by one, each written before the next is posted.
    void record(qel_render_avirecorder& recorder, const std::string& path, uint32_t width, uint32_t height, int count)
    {
        ASSERT_EQ(recorder.start(path, width, height, 25), qel_render_avirecorder::start_result::started);
        for (int n = 0; n < count; ++n) {
            const std::vector<uint8_t> frame = make_frame(width, height, n);
            ASSERT_TRUE(recorder.post_frame(frame.data(), frame.size()));
            ASSERT_TRUE(recorder.wait_until_written(std::chrono::seconds(30)));
        }
        ASSERT_TRUE(recorder.stop());
    }

    temp_folder folder{"orvella_avi"};
    log_capture log;
};

TEST(AviFrameFormat, RowsArePaddedToFourBytes)
{
    EXPECT_EQ(dib_stride(160), 480u);
    EXPECT_EQ(dib_stride(322), 968u);
    EXPECT_EQ(dib_stride(1), 4u);
    const bitmap_info_header header = make_dib_format(322, 10);
    EXPECT_EQ(header.biSizeImage, 9680u);
    const std::vector<uint8_t> bytes = header.bytes();
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes[0], 40);
    EXPECT_EQ(bytes[14], 24);  // bits per pixel
}

TEST(AviFileName, AviIsAppendedOnlyWhenTheNameLacksIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"take", "take.avi"},
        {"/shows/take.avi", "/shows/take.avi"},
        {"gravity", "gravity"},       // "avi" inside a word counts
        {"TAKE.AVI", "TAKE.AVI.avi"}, // the search minds case
    };
    for (const auto& [name, expected] : cases) {
        qel_aviwriter writer;
        writer.set_file_name(name);
        EXPECT_EQ(writer.get_file_name(), expected) << name;
    }
}

// Ten seconds at 25 frames per second in each codec: the right count, size and rate, and the
// first frame decoded upright and like the recorded picture within the codec's error.
TEST_F(AviRecordingTest, TenSecondsInEveryCodec)
{
    struct codec_case {
        avi_codec codec;
        const char* ffmpeg_name;
        double tolerance;
    };
    const codec_case cases[] = {
        {avi_codec::uncompressed, "rawvideo", 0.0},
        {avi_codec::mjpeg, "mjpeg", 3.0},
        {avi_codec::ffv1, "ffv1", 0.0},
    };
    qel_render_avirecorder recorder;
    for (const codec_case& item : cases) {
        SCOPED_TRACE(item.ffmpeg_name);
        recorder.set_codec_chooser(choose(item.codec));
        const std::string path = folder.path() + "/" + item.ffmpeg_name + ".avi";
        record(recorder, path, 160, 120, 250);
        EXPECT_EQ(recorder.frames_written(), 250u);
        EXPECT_EQ(recorder.frames_dropped(), 0u);

        std::map<std::string, std::string> stream = probe(path);
        EXPECT_EQ(stream["status"], "0");
        EXPECT_EQ(stream["codec_name"], item.ffmpeg_name);
        EXPECT_EQ(stream["width"], "160");
        EXPECT_EQ(stream["height"], "120");
        EXPECT_EQ(stream["r_frame_rate"], "25/1");
        EXPECT_EQ(stream["nb_read_frames"], "250");
        EXPECT_LE(mean_difference(decode(path, 0), expected_rgb(160, 120, 0)), item.tolerance);
        EXPECT_EQ(structure(path), "segments=1 frames=250 width=160 height=120");
    }
}

// Begin and end with no frame between them: a file ffprobe opens, the stream of the chosen size
// and rate with no frames.
TEST_F(AviRecordingTest, ARecordingEndedBeforeItsFirstFrameIsAnEmptyReadableFile)
{
    for (const avi_codec codec : {avi_codec::uncompressed, avi_codec::mjpeg, avi_codec::ffv1}) {
        SCOPED_TRACE(static_cast<int>(codec));
        qel_render_avirecorder recorder;
        recorder.set_codec_chooser(choose(codec));
        const std::string path = folder.path() + "/empty" + std::to_string(static_cast<int>(codec)) + ".avi";
        record(recorder, path, 160, 120, 0);
        std::map<std::string, std::string> stream = probe(path);
        EXPECT_EQ(stream["status"], "0");
        EXPECT_EQ(stream["width"], "160");
        EXPECT_EQ(stream["height"], "120");
        EXPECT_EQ(stream["r_frame_rate"], "25/1");
        EXPECT_EQ(stream["nb_read_frames"], "N/A");  // ffprobe's word for no frame decoded
        EXPECT_EQ(structure(path), "segments=1 frames=0 width=160 height=120");
    }
}

// Small segments: the recording goes on in "AVIX" segments, every index stays right, and a
// frame far into the file is found by seeking. Rows of 322 pixels carry 2 bytes of padding.
TEST_F(AviRecordingTest, LongRecordingsContinueInFurtherSegments)
{
    qel_render_avirecorder recorder;
    recorder.set_codec_chooser(choose(avi_codec::uncompressed));
    recorder.set_segment_limit(1 << 20);
    const std::string path = folder.path() + "/segments.avi";
    record(recorder, path, 322, 40, 100);

    EXPECT_EQ(structure(path, 1 << 20), "segments=4 frames=100 width=322 height=40");
    std::map<std::string, std::string> stream = probe(path);
    EXPECT_EQ(stream["nb_read_frames"], "100");
    EXPECT_EQ(decode(path, -1, 97 / 25.0), expected_rgb(322, 40, 97));
}

// The recorder keeps the newest waiting frame: every posted frame is written or counted as
// dropped, and the last one posted is the last one in the file.
TEST_F(AviRecordingTest, AFrameWaitingForTheWriterIsReplacedByTheNewest)
{
    qel_render_avirecorder recorder;
    recorder.set_codec_chooser(choose(avi_codec::ffv1));
    const std::string path = folder.path() + "/drops.avi";
    ASSERT_EQ(recorder.start(path, 320, 240, 25), qel_render_avirecorder::start_result::started);
    const int posted = 30;
    for (int n = 0; n < posted; ++n) {
        const std::vector<uint8_t> frame = make_frame(320, 240, n);
        ASSERT_TRUE(recorder.post_frame(frame.data(), frame.size()));
    }
    ASSERT_TRUE(recorder.wait_until_written(std::chrono::seconds(30)));
    const uint64_t written = recorder.frames_written();
    EXPECT_EQ(written + recorder.frames_dropped(), static_cast<uint64_t>(posted));
    ASSERT_TRUE(recorder.stop());
    // The count of dropped frames is logged at the end.
    const std::string summary = "Recording to " + path + " ended: " + std::to_string(written) + " frames written, " +
                                std::to_string(recorder.frames_dropped()) + " dropped";
    const std::vector<std::string> notes = log.texts(wxLOG_Status);
    EXPECT_NE(std::find(notes.begin(), notes.end(), summary), notes.end()) << summary;

    std::map<std::string, std::string> stream = probe(path);
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(written));
    EXPECT_EQ(decode(path, static_cast<int>(written) - 1), expected_rgb(320, 240, posted - 1));
    // A frame of another size than the recording's is refused.
    const std::vector<uint8_t> other = make_frame(16, 16, 0);
    EXPECT_FALSE(recorder.post_frame(other.data(), other.size()));
}

TEST_F(AviRecordingTest, AFailedOrCancelledStartLeavesNothingBehind)
{
    qel_render_avirecorder recorder;
    recorder.set_codec_chooser([](avi_codec&) { return false; });
    const std::string cancelled = folder.path() + "/cancelled.avi";
    EXPECT_EQ(recorder.start(cancelled, 160, 120, 25), qel_render_avirecorder::start_result::cancelled);
    EXPECT_FALSE(std::filesystem::exists(cancelled));
    EXPECT_FALSE(recorder.recording());

    recorder.set_codec_chooser(choose(avi_codec::mjpeg));
    EXPECT_EQ(recorder.start(folder.path() + "/missing/take.avi", 160, 120, 25),
              qel_render_avirecorder::start_result::failed);
    EXPECT_FALSE(recorder.recording());
    const std::vector<std::string> errors = log.texts(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("AVI Engine failed to initialize. Check filename " + folder.path() + "/missing/take.avi.", 0), 0u)
        << errors[0];
    const std::vector<uint8_t> frame = make_frame(160, 120, 0);
    EXPECT_FALSE(recorder.post_frame(frame.data(), frame.size()));
}

// A disk that runs full mid-recording: the failure is reported, and the file keeps every frame
// that reached the disk, finished with its indexes so that other programs read it.
TEST_F(AviRecordingTest, ARecordingThatRunsOutOfDiskKeepsTheFramesWritten)
{
    EXPECT_EXIT(record_until_the_disk_is_full(folder.path()), ::testing::ExitedWithCode(0), "");
    const std::string path = folder.path() + "/full.avi";
    std::map<std::string, std::string> stream = probe(path);
    EXPECT_EQ(stream["status"], "0");
    const int frames = std::atoi(stream["nb_read_frames"].c_str());
    // 1 MiB holds four 225 KiB frames with the header; the last may be cut short and dropped.
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, 4);
    EXPECT_EQ(structure(path, 512 * 1024), "segments=2 frames=" + std::to_string(frames) + " width=320 height=240");
    EXPECT_LT(mean_difference(decode(path, frames - 1), expected_rgb(320, 240, frames - 1)), 0.01);

    // The disk runs full while the indexes are written at the end: a frame is given up for them.
    const std::string reference = folder.path() + "/reference.avi";
    {
        qel_aviwriter writer;
        writer.choose_codec = choose(avi_codec::uncompressed);
        writer.set_file_name(reference);
        writer.frame_rate = 25;
        writer.bitmap_info = make_dib_format(160, 120);
        ASSERT_EQ(writer.open(), 0);
        for (int n = 0; n < 5; ++n) {
            const std::vector<uint8_t> frame = make_frame(160, 120, n);
            ASSERT_TRUE(writer.write_frame(frame.data()));
        }
        ASSERT_TRUE(writer.close());
    }
    const std::string tight = folder.path() + "/tight.avi";
    EXPECT_EXIT(finish_with_too_little_room(tight, std::filesystem::file_size(reference) - 100),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(structure(tight), "segments=1 frames=4 width=160 height=120");
    EXPECT_EQ(probe(tight)["nb_read_frames"], "4");
    EXPECT_TRUE(decode(tight, 3) == expected_rgb(160, 120, 3));
}

// Past 1 GiB: 180 uncompressed 1920 x 1080 frames (about 1.1 GB) written straight through the
// writer. The file stays readable: every frame counted, the last one found by seeking.
TEST_F(AviRecordingTest, ARecordingPastOneGibibyteStaysReadable)
{
    struct statvfs space {};
    ASSERT_EQ(statvfs(folder.path().c_str(), &space), 0);
    const uint64_t available = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    if (available < (uint64_t(3) << 30)) {
        GTEST_SKIP() << "only " << (available >> 20) << " MiB free in " << folder.path() << "; 3 GiB needed";
    }
    const uint32_t width = 1920;
    const uint32_t height = 1080;
    const int count = 180;
    qel_aviwriter writer;
    writer.choose_codec = choose(avi_codec::uncompressed);
    writer.set_file_name(folder.path() + "/large.avi");
    writer.frame_rate = 25;
    writer.bitmap_info = make_dib_format(width, height);
    ASSERT_EQ(writer.open(), 0) << writer.get_error_text();
    std::vector<uint8_t> frame(writer.bitmap_info.biSizeImage);
    for (int n = 0; n < count; ++n) {
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(n));
        ASSERT_TRUE(writer.write_frame(frame.data())) << writer.get_error_text();
    }
    ASSERT_TRUE(writer.close()) << writer.get_error_text();
    const std::string path = writer.get_file_name();
    EXPECT_GT(std::filesystem::file_size(path), uint64_t(1) << 30);

    EXPECT_EQ(structure(path), "segments=2 frames=180 width=1920 height=1080");
    std::map<std::string, std::string> stream = probe(path);
    EXPECT_EQ(stream["nb_read_frames"], "180");
    const std::string last = decode(path, -1, 179 / 25.0);
    ASSERT_EQ(last.size(), static_cast<size_t>(width) * height * 3);
    EXPECT_EQ(last.find_first_not_of(static_cast<char>(179)), std::string::npos);
    std::filesystem::remove(path);
}

}  // namespace
