// The media source base: frame slots, wrapping of frame numbers, geometry checks, clip users and
// the per-movie cache folders.
#include "media/qel_cached_media.h"

#include "compositing/qel_clip.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/modal_dialogs.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class test_media : public qel_cached_media {
public:
    // The kind is given by the caller because set_media_file records a file time for some kinds
    // and not for others.
    explicit test_media(int type = media_type_avi) { type_id = type; }
    int get_type_id() override { return type_id; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    void upload_frame(int&, qel_ptr<qel_media_clip>, int) override {}
    // Keeps each reported count in order, so a test can check how often the base calls this hook
    // as well as the final number.
    void on_user_count_changed(int users) override { counts.push_back(users); }
    std::vector<int> counts;
};

// A clip with an owner of its own, as the widget registry would give it.
struct owned_clip {
    // Must stay declared before owner: members are built in this order and destroyed in reverse,
    // so owner lets go of the clip while the clip still exists.
    qel_clip clip;
    qel_strong_ptr<qel_widget> owner{&clip};
    qel_ptr<qel_media_clip> ptr() { return qel_ptr<qel_media_clip>(&clip); }
};

TEST(cached_media, wrap_frame_index_counts_back_from_the_last_frame)
{
    test_media media;
    // frame_count is still zero here, so there is nothing to wrap by and the result is 0 whatever
    // the position.
    EXPECT_EQ(media.wrap_frame_index(5.0f), 0);
    media.frame_count = 100;
    // Wrapping happens before the fraction is dropped: -0.5 becomes 99.5 and gives 99, where
    // truncating first would give 0. Likewise 250.7 leaves 50.7 and gives 50. The value -1e9 is an
    // exact multiple of 100, so it lands on 0, and NAN also maps to 0 instead of reaching an
    // undefined integer conversion.
    const std::vector<std::pair<float, int>> rows = {
        {-1.0f, 99}, {100.0f, 0}, {250.7f, 50}, {-150.0f, 50}, {-0.5f, 99}, {99.9f, 99}, {-1e9f, 0}, {NAN, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(media.wrap_frame_index(row.first), row.second) << row.first;
    }
}

TEST(cached_media, frame_slots_are_made_on_first_use_and_indexes_clamp_to_the_last)
{
    test_media media;
    media.frame_count = 10;
    // Asking for one slot creates all ten, and each slot knows its own index and its media.
    qel_frameslot* slot = media.get_frame_slot(3);
    EXPECT_EQ(media.frame_slots.size(), 10u);
    EXPECT_EQ(slot->frame, 3);
    EXPECT_EQ(slot->media, &media);
    EXPECT_EQ(media.get_frame_slot(10)->frame, 9);
    // As an unsigned value, -1 is 4294967295, far past the end, so it gives the last slot. Unlike
    // wrap_frame_index, a slot index past the end never returns to 0.
    EXPECT_EQ(media.get_frame_slot(static_cast<uint32_t>(-1))->frame, 9);
    EXPECT_EQ(media.frame_slots.size(), 10u);
}

TEST(cached_media, deleting_a_media_takes_its_decoded_frames_out_of_the_total)
{
    // Declared ahead of the inner block so that this reference outlives the media and its stored
    // frames.
    singleton_ref<qel_heapmanager> heap;
    // The test compares against this starting value, so it does not depend on the total being zero
    // beforehand.
    const int64_t before = frame_memory_total.load();
    {
        test_media media;
        media.frame_count = 2;
        std::vector<uint8_t> frame(400, 1);
        media.get_frame_slot(0)->store_frame(400, frame.data(), 0x80E0);
        media.get_frame_slot(1)->store_frame(400, frame.data(), 0x80E0);
        // Two frames of 400 bytes each add 800. Leaving the block destroys the media, which must
        // subtract the same amount.
        EXPECT_EQ(frame_memory_total.load(), before + 800);
    }
    EXPECT_EQ(frame_memory_total.load(), before);
    EXPECT_EQ(decoded_frame_count(), 0u);
}

TEST(cached_media, check_open_refuses_no_frames_and_derives_the_sizes)
{
    temp_folder folder("cached_media_test");
    log_capture log;
    test_media media;
    // A refused call must leave the fields untouched: alpha stays false although 1 was passed for
    // it.
    EXPECT_FALSE(media.check_open(640, 480, 0, 40.0f, 1, 0));
    EXPECT_EQ(media.width, 0);
    EXPECT_EQ(media.frame_count, 0u);
    EXPECT_FALSE(media.alpha);

    // One frame: no frame-rate warning, whatever its duration.
    EXPECT_TRUE(media.check_open(1920, 1080, 1, 33.37f, 0, 0));
    EXPECT_TRUE(log.records().empty());
    // Both sides round up to the next power of two. The extents are the used share of that square:
    // 1920 / 2048 = 0.9375 and 1080 / 2048 = 0.52734375.
    EXPECT_EQ(media.pow2_width, 2048);
    EXPECT_EQ(media.pow2_height, 2048);
    EXPECT_FLOAT_EQ(media.u_extent, 0.9375f);
    EXPECT_FLOAT_EQ(media.v_extent, 0.52734375f);
    // Without alpha the size is half a byte per pixel: 1920 * 1080 / 2 = 1036800.
    EXPECT_EQ(media.dxt_size, 1036800);

    EXPECT_TRUE(media.check_open(1922, 1080, 2, 33.37f, 1, 1));
    EXPECT_FALSE(log.records().empty());
    EXPECT_TRUE(media.alpha);
    EXPECT_TRUE(media.format4);
    // With both flags set the size is one byte per pixel, and the width is first rounded up to a
    // multiple of four, so 1922 counts as 1924. The height 1080 is already such a multiple.
    EXPECT_EQ(media.dxt_size, 1924 * 1080);

    test_media empty;
    // Width and height are zero here, so the extents must come out as 0 instead of the result of
    // dividing by zero.
    empty.update_derived_sizes();
    EXPECT_EQ(empty.pow2_width, 0);
    EXPECT_EQ(empty.u_extent, 0.0f);
}

TEST(cached_media, clip_users_are_counted_under_the_lock_and_survive_their_clips)
{
    test_media media;
    auto a = std::make_unique<owned_clip>();
    owned_clip b;
    media.set_clip_user(true, a->ptr());
    media.set_clip_user(true, b.ptr());
    media.set_clip_user(true, a->ptr());
    EXPECT_EQ(media.get_user_count(), 2);
    media.set_clip_user(false, b.ptr());
    // Adding the same clip twice leaves the count at 2 but still calls the hook, hence the
    // repeated 2 in the sequence.
    EXPECT_EQ(media.counts, (std::vector<int>{1, 2, 2, 1}));

    media.register_clip(true, a->ptr());
    // Serves only as a map key once the clip is destroyed; it must not be dereferenced after the
    // reset.
    qel_clip* gone = &a->clip;
    a.reset();
    // The entries of a clip that went stay in place, with an empty pointer.
    ASSERT_EQ(media.registered_clips.count(gone), 1u);
    // Indexing a map inserts an absent key with an empty pointer, so this check means something
    // only because the assertion above proved the entry existed.
    EXPECT_EQ(media.registered_clips[gone].get(), nullptr);
    media.register_clip(false, b.ptr());
    // Removing b, which was never registered, neither adds an entry nor disturbs the one left by
    // a.
    EXPECT_EQ(media.registered_clips.size(), 1u);
}

class cache_folder_test : public ::testing::Test {
protected:
    void SetUp() override { chosen.clear(); }
    // The seam is global, so it is emptied here to keep the scripted dialogs from answering in
    // later tests.
    void TearDown() override { modal_dialogs_seam.fill(nullptr); }

    // The operator's answer to the folder question.
    struct choosing_dialogs : modal_dialogs {
        folder_dialog_answer choose_folder(const folder_dialog_request& request) override
        {
            folder_dialog_answer answer;
            answer.path = chooser(request.message);
            // An empty path counts as a cancelled dialog, which is the default because SetUp
            // clears chosen.
            answer.confirmed = !answer.path.empty();
            return answer;
        }
    };
    static void use_chooser()
    {
        // Static because the seam keeps a bare pointer that is used after this function returns.
        static choosing_dialogs dialogs;
        modal_dialogs_seam.fill(&dialogs);
    }

    void set_int(const char* key, int value)
    {
        singleton_ref<qel_config> config;
        config->set_int("/filecache/", key, value);
    }
    void set_string(const char* key, const wxString& value)
    {
        singleton_ref<qel_config> config;
        config->set_string("/filecache/", key, value);
    }

    static wxString chooser(const wxString& message)
    {
        messages.push_back(message.ToStdString());
        return chosen;
    }

    temp_folder folder{"cache_folder_test"};
    static inline std::vector<std::string> messages;
    static inline wxString chosen;
};

TEST_F(cache_folder_test, relative_mode_and_picture_folders)
{
    const wxFileName movie(folder.path() + "/clips/show.avi");
    set_int("usecache", 1);
    // The folder sits beside the movie and is named after the file without its dot, so show.avi
    // becomes showavi. With no "relpath" set here, the root is called cache.
    EXPECT_EQ(qel_cached_media::cache_folder(movie, media_type_avi).GetFullPath(),
              folder.path() + "/clips/cache/showavi/");
    set_string("relpath", "fc");
    EXPECT_EQ(qel_cached_media::cache_folder(movie, media_type_quicktime).GetFullPath(),
              folder.path() + "/clips/fc/showavi/");
    // Picture folders always use the relative root, whatever "usecache" says.
    set_int("usecache", 0);
    const wxFileName picture(folder.path() + "/clips/shot0001.png");
    EXPECT_EQ(qel_cached_media::cache_folder(picture, media_type_picturefolder).GetFullPath(),
              folder.path() + "/clips/fc/shot0001png/");
    set_int("usecache", 7);
    // No root at all: the movie's own folder name alone.
    EXPECT_EQ(qel_cached_media::cache_folder(movie, media_type_avi).GetFullPath(), "showavi/");
}

TEST_F(cache_folder_test, absolute_root_is_created_or_chosen_again)
{
    const wxFileName movie(folder.path() + "/show.mov");
    const std::string root = folder.path() + "/deep/root/";
    set_int("usecache", 0);
    set_string("abspath", root);
    EXPECT_EQ(qel_cached_media::cache_folder(movie, media_type_avi).GetFullPath(), root + "showmov/");
    EXPECT_TRUE(wxFileName::DirExists(root));
    // Later kinds: the root and one more separator.
    const wxString text_folder = qel_cached_media::cache_folder(movie, media_type_text).GetFullPath();
    // The root already ends in a separator, so adding one gives two. Either spelling is accepted,
    // but no per-movie folder may follow.
    EXPECT_TRUE(text_folder == root + "/" || text_folder == root) << text_folder;

    // A root that cannot be made: the operator is asked on the GUI thread.
    const std::string blocked = folder.path() + "/file";
    { std::ofstream(blocked) << "x"; }
    // The parent is a regular file, so no directory can be created beneath it and the root is sure
    // to fail.
    set_string("abspath", blocked + "/sub");
    use_chooser();
    chosen = folder.path() + "/picked";
    wxFileName::Mkdir(chosen, 0777, wxPATH_MKDIR_FULL);
    EXPECT_EQ(qel_cached_media::cache_folder(movie, media_type_avi).GetFullPath(),
              folder.path() + "/picked/showmov/");
    ASSERT_EQ(messages.size(), 1u);
    // The path was configured without a trailing separator, yet the message shows one: it is added
    // before the check.
    EXPECT_EQ(messages[0], "The previous cachepath '" + blocked + "/sub/' does not exist anymore. Please Choose another one.");
    singleton_ref<qel_config> config;
    // The answer is stored back with a separator added, so it replaces the unusable root in the
    // settings.
    EXPECT_EQ(config->get_string("/filecache/", "abspath", ""), folder.path() + "/picked/");
}

TEST_F(cache_folder_test, off_the_gui_thread_a_missing_root_is_reported_and_the_default_used)
{
    // The toolkit knows its main thread once it is initialised.
    wxInitializer toolkit;
    ASSERT_TRUE(toolkit.IsOk());
    log_capture log;
    const std::string blocked = folder.path() + "/file";
    { std::ofstream(blocked) << "x"; }
    set_int("usecache", 2);
    set_string("abspath", blocked + "/sub");
    use_chooser();
    // This list is static and SetUp does not clear it, so questions from earlier tests would
    // otherwise still be counted.
    messages.clear();
    wxString result;
    std::thread worker([&] { result = qel_cached_media::cache_folder(wxFileName("/m/show.avi"), media_type_avi).GetFullPath(); });
    // The worker writes result by reference, so it must be joined before the value is read.
    worker.join();
    wxLog::FlushActive();  // what other threads log arrives through the main thread
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(result, make_program_path("cache") + "/showavi/");
    bool reported = false;
    for (const auto& record : log.records()) {
        // A substring search, because the captured text may carry more than this message and other
        // records may be present.
        reported = reported || record.text.find("The previous cachepath '" + blocked +
                                                "/sub/' does not exist anymore. / cannot handle under remote "
                                                "control. serve default path. performance warning") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

TEST_F(cache_folder_test, set_media_file_creates_the_cache_folder)
{
    set_int("usecache", 1);
    const std::string movie = folder.path() + "/show.avi";
    { std::ofstream(movie) << "movie"; }
    // A writer that died before finishing its chunk left a temporary file in the cache folder:
    // opening the media again removes it; the chunks stay.
    const std::string cache = folder.path() + "/cache/showavi/";
    wxFileName::Mkdir(cache, 0777, wxPATH_MKDIR_FULL);
    { std::ofstream(cache + "__0.qlc") << "chunk"; }
    { std::ofstream(cache + "__50.qlc.k3Xq9Z") << "half a chunk"; }
    test_media media;
    media.set_media_file(movie);
    EXPECT_FALSE(wxFileName::FileExists(cache + "__50.qlc.k3Xq9Z"));
    EXPECT_TRUE(wxFileName::FileExists(cache + "__0.qlc"));
    EXPECT_EQ(media.get_full_name(), "show.avi");
    EXPECT_EQ(media.get_display_name(), "show.avi");
    EXPECT_TRUE(wxFileName::DirExists(folder.path() + "/cache/showavi"));
    EXPECT_EQ(media.get_cache_base().GetFullPath(), folder.path() + "/cache/showavi/");
    EXPECT_TRUE(media.file_time.IsValid());
    EXPECT_EQ(media.file_time, wxFileName(movie).GetModificationTime());

    // A file that cannot be opened for writing gets a time in 1970.
    test_media missing;
    missing.set_media_file(folder.path() + "/missing.avi");
    EXPECT_EQ(missing.file_time.GetYear(), 1970);

    // Other kinds record no file time.
    test_media picture(media_type_picture);
    // Uses the movie that exists on disk, so the invalid time can only come from the media kind
    // and not from a missing file.
    picture.set_media_file(movie);
    EXPECT_FALSE(picture.file_time.IsValid());
}

}  // namespace
