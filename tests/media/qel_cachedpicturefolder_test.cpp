// Picture folders as movies: which files make a sequence, the operator's answer per folder, the
// frames shown (bar codes read back from the textures), the rate, pictures added while it plays,
// unreadable pictures, and the sequence compressed into the frame cache and played from it.

#include <GL/glew.h>

#include "media/compression_settings.h"
#include "media/qel_cachedpicturefolder.h"
#include "media/qel_compressthread.h"
#include "media/qel_loadedchunk.h"
#include "media/qel_mediamanager.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/support/gl_test_context.h"
#include "tests/media/texture_bar_codes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_movies.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"
#include "tests/support/media_test_seams.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct answering_dialogs : modal_dialogs {
    int show_message_box(const message_box_request& request) override
    {
        questions.push_back(std::string(request.text.utf8_str()));
        return answer;
    }
    // Yes by default, so a folder is taken as a sequence unless a test or a stored setting decides
    // otherwise.
    int answer = wxID_YES;
    // Kept in the order asked; the tests use the count to prove that a question was not repeated.
    std::vector<std::string> questions;
};

using owned_clip = owned_test_clip<test_media_clip>;

// Filled by SetUpTestSuite, which is static and so cannot store them in the fixture object.
std::string sequences;  // folder of the generated sequences
std::string outside;    // a folder beside it

// Both texts are pasted into a line of Python inside a shell command, so the arguments must be
// Python string literals in single quotes, and the pattern may contain no quotes itself. Each call
// makes 50 pictures.
void make_sequence(const std::string& pattern, const std::string& arguments)
{
    const std::string script = std::string(ORVELLA_TEST_SOURCE_DIR) + "/tests/support";
    command_output("python3 -c \"import sys; sys.path.insert(0, '" + script +
                   "'); import make_test_movies as m; m.make_bar_code_movie('" + pattern + "', [" + arguments +
                   "], '25', 50, False)\"");
}

class PictureFolderTest : public gl_test {
protected:
    static void SetUpTestSuite()
    {
        // The process number keeps test runs going on at the same time out of each other's
        // folders.
        const fs::path root = fs::temp_directory_path() / ("picture_folder_" + std::to_string(::getpid()));
        sequences = (root / "seq").string();
        outside = (root / "outside").string();
        fs::create_directories(sequences + "/sub");
        fs::create_directories(outside);
        // File numbers start at 1 but bar codes at 0, so shot0001 shows code 0 and shot0050 code
        // 49.
        make_sequence(sequences + "/shot%04d.png", "'-start_number', '1'");
        // Same stem and digits beside the PNG files: only the extension tells the two sequences
        // apart.
        make_sequence(sequences + "/shot%04d.jpg", "'-start_number', '1', '-q:v', '2'");
        // Not of the sequence: two digits, a subfolder, a link leading out of the folder.
        fs::copy_file(sequences + "/shot0010.png", sequences + "/shot42.png");
        fs::copy_file(sequences + "/shot0010.png", sequences + "/sub/shot0052.png");
        fs::copy_file(sequences + "/shot0010.png", outside + "/shot0053.png");
        fs::create_symlink(outside + "/shot0053.png", sequences + "/shot0053.png");
        // Of the sequence by its name, but no picture.
        std::ofstream(sequences + "/shot0051.png") << "not a picture";
    }

    // Both folders lie under one root, so removing the parent of the sequences clears everything.
    static void TearDownTestSuite() { fs::remove_all(fs::path(sequences).parent_path()); }

    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("picture_folder_config");
        config = std::make_unique<singleton_ref<qel_config>>();
        heap = std::make_unique<singleton_ref<qel_heapmanager>>();
        // From here on message boxes are answered by the fixture's own object and no window waits
        // for a user.
        dialogs_in_place = std::make_unique<qel_seam_filling<modal_dialogs>>(modal_dialogs_seam, &dialogs);
    }

    // Runs in full even after a skip, since resetting an empty pointer does nothing. The dialogs
    // are put back before the objects they were used with go away.
    void TearDown() override
    {
        dialogs_in_place.reset();
        heap.reset();
        config.reset();
        folder.reset();
        toolkit.reset();
        // A cache left by the compression test would let the next test find the sequence already
        // compressed. Removing a folder that does not exist is no error.
        fs::remove_all(sequences + "/cache");
        gl_test::TearDown();
    }

    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<singleton_ref<qel_config>> config;
    std::unique_ptr<singleton_ref<qel_heapmanager>> heap;
    answering_dialogs dialogs;
    std::unique_ptr<qel_seam_filling<modal_dialogs>> dialogs_in_place;
};

TEST_F(PictureFolderTest, SequenceIsTheFolderOwnFilesOfTheSameStemDigitsAndExtension)
{
    std::vector<std::string> files;
    // Returns the number of digits. The 51 files are the 50 pictures and shot0051.png, which
    // belongs by its name: the content is not looked at here.
    EXPECT_EQ(qel_cachedpicturefolder::collect_sequence_files(files, sequences + "/shot0042.png"), 4);
    ASSERT_EQ(files.size(), 51u);
    // The files are sorted here so that the check does not depend on the order in which the folder
    // lists them.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(fs::path(files.front()).filename(), "shot0001.png");
    EXPECT_EQ(fs::path(files.back()).filename(), "shot0051.png");
    files.clear();
    EXPECT_EQ(qel_cachedpicturefolder::collect_sequence_files(files, sequences + "/shot42.png"), 2);
    EXPECT_EQ(files, std::vector<std::string>{sequences + "/shot42.png"});

    // The question is asked once per folder and its answer kept; no digits, or fewer than three
    // pictures, is never a sequence.
    EXPECT_TRUE(qel_cachedpicturefolder::accepts_file(sequences + "/shot0003.png"));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    // The digits are replaced by as many X, so the question names the whole sequence and not the
    // file that was opened.
    EXPECT_EQ(dialogs.questions[0], "Image sequence of 51 images found: shotXXXX.png\nDo You want to import this as a sequence?");
    // The JPEG files are a sequence of their own, but in the same folder, so the answer given for
    // the PNG files holds for them too.
    EXPECT_TRUE(qel_cachedpicturefolder::accepts_file(sequences + "/shot0007.jpg"));
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_FALSE(qel_cachedpicturefolder::accepts_file(sequences + "/shot42.png"));

    const std::string key = "/media/mediafilesettings/" + std::string(make_config_key(wxString::FromUTF8(sequences)).utf8_str());
    (*config)->set_string(key, "internal_externalcodec", "read_as_pic");
    // The stored setting of the folder decides over the yes given before, again without a
    // question.
    EXPECT_FALSE(qel_cachedpicturefolder::accepts_file(sequences + "/shot0003.png"));
    EXPECT_EQ(dialogs.questions.size(), 1u);

    // A remote load asks nobody: a folder not decided yet is no sequence, and stays undecided for
    // the operator.
    const std::string fresh = outside + "/undecided";
    fs::create_directories(fresh);
    // Three pictures are the smallest number that can make a sequence, and one digit is enough.
    for (const char* name : {"c0.png", "c1.png", "c2.png"}) {
        fs::copy_file(sequences + "/shot0010.png", fresh + "/" + name, fs::copy_options::overwrite_existing);
    }
    {
        // Marks the calls in this block as coming from outside; the mark ends with the block, so
        // the same file asked about afterwards is the operator's own request.
        outside_cause packet("OSC");
        EXPECT_FALSE(qel_cachedpicturefolder::accepts_file(fresh + "/c0.png"));
    }
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(qel_cachedpicturefolder::accepts_file(fresh + "/c0.png"));
    // The second question proves that the refusal above was not stored as the folder's answer.
    EXPECT_EQ(dialogs.questions.size(), 2u);

    const struct {
        int index;
        // Index 0 is 25 pictures a second, 3 is 60 and 5 is 100. From index 6 on there is no rate,
        // shown as a duration of 0.
        float ms;
    } rates[] = {{0, 40.0f}, {3, 16.666666f}, {5, 10.0f}, {6, 0.0f}, {7, 0.0f}};
    for (const auto& row : rates) {
        EXPECT_FLOAT_EQ(qel_cachedpicturefolder::frame_duration_of_index(row.index), row.ms) << row.index;
    }
}

// 50 PNG and 50 JPEG pictures play as two movies at the folder's rate; the unreadable picture is
// left out with a report; a picture added while it plays changes nothing.
TEST_F(PictureFolderTest, PicturesPlayAsAMovieAtTheFolderRate)
{
    log_capture log;
    qel_widgetregistry registry;
    qel_mediamanager manager;
    owned_clip clip;
    (*config)->set_int("/compression/", "framespersecond", 7);
    EXPECT_EQ(manager.open_media(sequences + "/shot0001.png"), nullptr) << "a rate index of 7 is refused";
    (*config)->set_int("/compression/", "framespersecond", 1);
    // Opening number 20 still gives the whole sequence: frame 0 below is the first picture, not
    // the one named here.
    for (const char* name : {"/shot0020.png", "/shot0020.jpg"}) {
        SCOPED_TRACE(name);
        qel_cached_media* media = manager.open_media(sequences + name);
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->get_type_id(), media_type_picturefolder);
        // The PNG folder holds 51 matching names, but the unreadable one takes no frame, so both
        // movies have 50.
        EXPECT_EQ(media->get_frame_count(), 50u);
        EXPECT_FLOAT_EQ(media->get_ms_per_frame(), 33.333332f);
        EXPECT_FALSE(media->cached);
        std::vector<int> shown;
        std::vector<int> expected;
        for (int frame = 0; frame < 50; ++frame) {
            // The new file fits the sequence by name. The movie must keep the list it was opened
            // with, or the frames after this point and the count would shift.
            if (frame == 25) {
                fs::copy_file(sequences + "/shot0050.png", sequences + "/shot0054.png");
            }
            shown.push_back(shown_code(media, clip, frame));
            expected.push_back(frame);
            manager.recycle_frame_textures();
        }
        // Removed at once, as the PNG sequence is counted as exactly 51 files by another test.
        fs::remove(sequences + "/shot0054.png");
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(media->get_frame_count(), 50u);
        // One past the end clamps to the last picture, code 49.
        EXPECT_EQ(shown_code(media, clip, 50), 49);
        media->set_clip_user(false, clip.ptr());
    }
    int reports = 0;
    for (const std::string& text : log.texts(wxLOG_Error)) {
        // Counts the messages that begin with this text: find gives 0 only for a match at the
        // start, and the comparison adds 1 or 0.
        reports += text.find("1 unreadable pictures left out of the sequence, the first: " + sequences + "/shot0051.png") == 0;
    }
    EXPECT_EQ(reports, 2);  // the refused open and the PNG movie
}

TEST_F(PictureFolderTest, ARemoteLoadPlaysTheSequenceUncompressedWithoutAsking)
{
    (*config)->set_int("/stability/", "runcount", 1);
    // The folder's answer is stored beforehand, because a remote load would not ask and would not
    // treat an undecided folder as a sequence.
    const std::string key = "/media/mediafilesettings/" + std::string(make_config_key(wxString::FromUTF8(sequences)).utf8_str());
    (*config)->set_string(key, "internal_externalcodec", "read_as_img_sequence");
    int asked = 0;
    // Would confirm the compression if it were asked, so the movie could come out compressed; the
    // count shows that it never was.
    answer_compression_settings([&asked](const compression_settings_request&) {
        ++asked;
        compression_settings_answer answer;
        answer.confirmed = true;
        return answer;
    });
    qel_widgetregistry registry;
    qel_mediamanager manager;
    log_capture log;
    qel_cached_media* media = nullptr;
    {
        outside_cause packet("OSC");
        media = manager.open_media(sequences + "/shot0001.png");
    }
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(media->cached);
    EXPECT_GT(media->get_frame_count(), 1u);
    const std::vector<std::string> lines = log.texts(wxLOG_Status);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("it plays uncompressed") != std::string::npos; }),
              lines.end());
    // The function refers to the local counter, so it must be gone before the test returns.
    answer_compression_settings(nullptr);
}

TEST_F(PictureFolderTest, CompressedSequencePlaysFromTheFrameCache)
{
    (*config)->set_int("/stability/", "runcount", 1);
    answer_compression_settings([](const compression_settings_request&) {
        compression_settings_answer answer;
        answer.confirmed = true;
        return answer;
    });
    qel_widgetregistry registry;
    qel_mediamanager manager;
    owned_clip clip;
    qel_cached_media* media = manager.open_media(sequences + "/shot0001.png");
    ASSERT_NE(media, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Two conditions, because the movie may be marked as cached while the thread still has work.
    // Frame textures are recycled on each turn as in a running program, and the deadline turns a
    // hang into a failure.
    while (!(media->cached && manager.compress_thread()->is_idle()) && std::chrono::steady_clock::now() < deadline) {
        manager.recycle_frame_textures();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(media->cached);
    // The cache folder is named after the first picture with the dot of the extension left out,
    // which keeps PNG and JPEG sequences of the same stem apart.
    EXPECT_TRUE(fs::exists(sequences + "/cache/shot0001png/__0.qlc"));
    std::vector<int> shown;
    for (int frame = 0; frame < 50; ++frame) {
        if (frame == 0) {
            // The chunk is loaded directly, so frame 0 does not depend on how fast the cache
            // threads are. It is asked for once, before the first picture is shown.
            ASSERT_EQ(qel_cached_media::load_cache_chunk(media, 0), 1);
        }
        shown.push_back(shown_code(media, clip, frame));
        manager.recycle_frame_textures();
    }
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    // The codes must be 0 to 49 in order, so compression neither lost, doubled nor swapped a
    // picture.
    EXPECT_EQ(shown, expected);
    // The clip gives up the media before the loaded chunks are cleared, so nothing is still
    // playing from them.
    media->set_clip_user(false, clip.ptr());
    clear_loaded_chunks();
    answer_compression_settings(nullptr);
}

}  // namespace
