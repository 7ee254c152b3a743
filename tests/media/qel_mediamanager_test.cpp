// The media manager: type detection, sharing by name, reloading in place, failure reports, drops,
// live devices found at start, and the per-frame texture and budget steps.
#include <GL/glew.h>

#include "media/qel_mediamanager.h"

#include "compositing/qel_clip.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_cached_pic.h"
#include "media/qel_queueingcacheloader.h"
#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/media/picture_files.h"
#include "tests/support/fake_video_capture.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"
#include "tests/support/media_test_seams.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A movie of the frame-cached kind, entered into the manager's map by the tests.
class test_movie : public qel_cached_media {
public:
    // Tests put the object straight into the manager's map, so no open call runs on it and the
    // constructor itself has to set the type.
    test_movie() { type_id = media_type_avi; }
    int get_type_id() override { return media_type_avi; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    // Leaves the texture argument alone. The movie stands in for entries whose drawing no test
    // looks at; on_frame_end is what gets counted.
    void upload_frame(int&, qel_ptr<qel_media_clip>, int) override {}
    void on_frame_end() override { ++frame_ends; }
    int frame_ends = 0;
};

// A clip that will need the chunks it is given next.
class reading_clip : public qel_clip {
public:
    // The asked count is ignored and `next` is handed over whole, so a test decides exactly which
    // chunks look needed, whether or not they are loaded. The frames are appended, leaving what
    // the caller already collected in place.
    bool read_ahead(std::vector<int32_t>& first_frames, int count) override
    {
        first_frames.insert(first_frames.end(), next.begin(), next.end());
        return true;
    }
    std::vector<int32_t> next;
};

// A clip that notes each time the cache loader asks it what it needs (its letter, capital when
// it hurried the loader from there), and hurries the loader on the first ask when told to.
class noting_clip : public qel_clip {
public:
    // The string and the mutex are held by reference and shared with the test body, so both must
    // outlive the last ask from the loader.
    noting_clip(char name, std::string& log, std::mutex& log_lock) : letter(name), notes(log), lock(log_lock) {}
    // Runs on the loader's side while the test body reads the same string, hence the guard around
    // each look at the notes and each change. Frame 0 is reported as needed at every ask.
    bool read_ahead(std::vector<int32_t>& first_frames, int) override
    {
        first_frames.push_back(0);
        std::lock_guard<std::mutex> guard(lock);
        // The capital letter in the notes doubles as the flag that the hurry has happened. It is
        // written before hurry() is called, so later asks find it and add the small letter, and
        // each clip hurries the loader at most once.
        if (hurry_first && notes.find(static_cast<char>(std::toupper(letter))) == std::string::npos) {
            notes += static_cast<char>(std::toupper(letter));
            qel_mediamanager::instance()->cache_loader()->hurry();
        } else {
            notes += letter;
        }
        return true;
    }
    bool hurry_first = false;

private:
    const char letter;
    std::string& notes;
    std::mutex& lock;
};

// Records the file name before answering, so a declined drop still shows in `dropped`. The tests
// need that to tell a widget that was asked and refused from one that was never asked.
class drop_widget : public qel_widget {
public:
    int type_id() const override { return 99; }
    bool drop_file(const std::string& file_name) override
    {
        dropped.push_back(file_name);
        return accepts;
    }
    bool accepts = true;
    std::vector<std::string> dropped;
};

TEST(media_type, the_first_matching_rule_decides)
{
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"", media_type_unknown},
        {"/clips/a.png", media_type_picture},
        {"C.JPG", media_type_picture},
        {"x.tga", media_type_picture},
        {"x.tif", media_type_picture},
        {"x.gif", media_type_picture},
        {"x.bmp", media_type_picture},
        // A picture before any later rule.
        {"(qel_text)x.png", media_type_picture},
        {"x.qelbridge", media_type_videobridge},
        {"x.QelText", media_type_text},
        {"/f/(qel_text)hello.avi", media_type_text},
        {"x.swf", media_type_swf},
        {"x.AVI", media_type_avi},
        {"x.mpg", media_type_avi},
        {"x.mpeg", media_type_avi},
        {"show.MOV", media_type_quicktime},
        {"notes.txt", media_type_unknown},
        {"noextension", media_type_unknown},
    };
    // The checks are EXPECT and print the name, so one wrong row does not hide the rows after it.
    for (const auto& c : cases) {
        EXPECT_EQ(qel_mediamanager::media_type_of(c.name), c.type) << c.name;
    }
}

TEST(live_device_names, keys_and_known_devices)
{
    // The blanks, the '#' and the '|' each turn into one underscore, without merging neighbours: "
    // #" gives two, which is why the result has a double underscore before the 2.
    EXPECT_EQ(qel_mediamanager::live_device_key("My Cam #2|1"), "My_Cam__2_1");
    EXPECT_EQ(qel_mediamanager::live_device_key("Cam"), "Cam");

    temp_folder folder("media_live");
    // One name counts as known before this test has set any entry, while "Cam" needs an entry of
    // its own further down.
    EXPECT_TRUE(qel_mediamanager::live_device_is_known("Vantorell_01"));
    EXPECT_FALSE(qel_mediamanager::live_device_is_known("Cam"));
    EXPECT_FALSE(qel_mediamanager::should_open_live_device("Cam"));
    {
        singleton_ref<qel_config> config;
        // The device's own section, with its name passed through make_config_key, is what makes it
        // known. Being known is then enough for should_open_live_device as well.
        config->set_string("/media/live/" + make_config_key("Cam"), "opening_state", "known");
    }
    EXPECT_TRUE(qel_mediamanager::live_device_is_known("Cam"));
    EXPECT_TRUE(qel_mediamanager::should_open_live_device("Cam"));
    {
        singleton_ref<qel_config> config;
        // With ignoreunknown switched off, a device that has no entry may be opened too. Known and
        // openable are therefore separate questions.
        config->set_bool("/media/live/", "ignoreunknown", false);
    }
    EXPECT_TRUE(qel_mediamanager::should_open_live_device("Never seen"));
}

class media_manager : public gl_test {
protected:
    // The manager is built last because its constructor already lists the video devices, so the
    // fake capture has to be in place by then. The base set-up may skip the test, which only
    // returns from the base method; the IsSkipped check keeps the rest from running.
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("media_manager");
        log = std::make_unique<log_capture>();
        registry = std::make_unique<qel_widgetregistry>();
        capture = std::make_unique<scoped_video_capture>(devices);
        // Collects the media of each clip the manager asks for, in order. A clip without media
        // arrives as a null pointer and is recorded too.
        clip_maker.on_create = [this](qel_cached_media* media) { clips.push_back(media); };
        media_clip_maker_seam.fill(&clip_maker);
        manager = std::make_unique<qel_mediamanager>();
    }

    // Undoes SetUp in reverse, so the manager goes while everything it was built on still stands.
    // After a skip there is nothing to undo here, but the base class tear-down runs either way.
    void TearDown() override
    {
        if (!IsSkipped()) {
            manager.reset();
            media_clip_maker_seam.fill(nullptr);
            capture.reset();
            registry.reset();
            log.reset();
            folder.reset();
            toolkit.reset();
        }
        gl_test::TearDown();
    }

    std::string path_of(const std::string& name) const { return folder->path() + "/" + name; }

    // Writes the file and returns its full path. Calling it again with the same name and another
    // size replaces the picture, which the reload test relies on. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    std::string picture(const std::string& name, int width = 4, int height = 4)
    {
        EXPECT_TRUE(write_picture(path_of(name), width, height, quadrants(width, height)));
        return path_of(name);
    }

    // Pictures go on loading after open_media returns, so sizes are read only after this wait. The
    // dynamic_cast check also catches null and media of another class, and leaves the helper
    // before the static_cast would be reached.
    static void wait_loaded(qel_cached_media* media)
    {
        ASSERT_NE(dynamic_cast<qel_cached_pic*>(media), nullptr);
        static_cast<qel_cached_pic*>(media)->wait_for_loader();
    }

    // Goes round open_media: no file is needed and the name lists stay as they are. No test
    // deletes the returned pointer. The name should be a new one, since the assignment would
    // overwrite an earlier entry.
    test_movie* add_movie(const std::string& name)
    {
        auto* movie = new test_movie;
        manager->media[name] = movie;
        return movie;
    }

    std::vector<std::string> errors() const { return log->texts(wxLOG_Error); }

    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_widgetregistry> registry;
    // No video input devices unless a test lists some.
    fake_video_capture devices;
    std::unique_ptr<scoped_video_capture> capture;
    std::unique_ptr<qel_mediamanager> manager;
    std::vector<qel_cached_media*> clips;
    // Declared after the manager, so it would be destroyed before it. TearDown therefore has to
    // drop the manager and empty the seam itself rather than leave that to member destruction.
    test_clip_maker clip_maker;
};

TEST_F(media_manager, starts_with_the_black_texture_and_the_new_text_entry)
{
    EXPECT_EQ(qel_mediamanager::instance(), manager.get());
    EXPECT_NE(pool_black_texture(), 0u);
    EXPECT_EQ(manager->text_names, std::vector<std::string>{"New .."});
    // The bound is 1,048,576, far below what a real machine has; it only shows that an amount was
    // found at all.
    EXPECT_GT(manager->physical_memory, int64_t{1} << 20);
    ASSERT_NE(manager->compress_thread(), nullptr);
    EXPECT_TRUE(manager->compress_thread()->is_running());
    EXPECT_TRUE(manager->cache_loader()->is_running());
}

TEST_F(media_manager, null_names_give_null_without_a_report)
{
    for (const char* name : {"null", "NULL", "Null"}) {
        EXPECT_EQ(manager->open_media(name), nullptr) << name;
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(manager->media.empty());
}

TEST_F(media_manager, unknown_and_not_yet_openable_kinds_are_reported)
{
    EXPECT_EQ(manager->open_media("notes.txt"), nullptr);
    // The call gave a bare file name, but the report carries the full path, so the name is
    // resolved against the working folder before the type is turned down.
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot open this media type: " + path_of("notes.txt")});

    // Off the GUI thread an unknown type gives null silently.
    log->clear();
    // Starts as a non-null value that is never dereferenced, so the null seen afterwards must have
    // been written by the call on the thread.
    qel_cached_media* from_thread = reinterpret_cast<qel_cached_media*>(1);
    std::thread([&] { from_thread = manager->open_media("other.txt"); }).join();
    EXPECT_EQ(from_thread, nullptr);
    EXPECT_TRUE(errors().empty());

    // Recognised kinds without their media class yet, and frame-cached movies that are not there:
    // the reason follows on its own line.
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"clip.avi", "file does not exist"},
                 {"clip.mov", "File does not exist"}};
    for (const auto& c : cases) {
        log->clear();
        EXPECT_EQ(manager->open_media(c.name), nullptr);
        // The text is compared whole, including the blank before the line break. The reasons
        // differ by kind: the .mov one starts with a capital letter, the .avi one does not.
        EXPECT_EQ(errors(), std::vector<std::string>{"not opening " + path_of(c.name) + " \n" + c.reason});
    }
    EXPECT_TRUE(manager->media.empty());
    EXPECT_TRUE(manager->all_names.empty());
}

TEST_F(media_manager, a_failed_open_leaves_no_trace_and_is_tried_again)
{
    EXPECT_EQ(manager->open_media("later.png"), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"not opening " + path_of("later.png") + " \nfile does not exist"});
    EXPECT_TRUE(manager->media.empty());
    EXPECT_TRUE(manager->picture_names.empty());

    picture("later.png");
    // Same name, second try: had the failure been remembered in the map, this call would find the
    // stale entry instead of the file that now exists.
    qel_cached_media* opened = manager->open_media("later.png");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->get_type_id(), media_type_picture);
    // The opening flag is already down when open_media returns, even though the picture's loader
    // may still be at work, as the wait below shows.
    EXPECT_FALSE(opened->opening.load());
    wait_loaded(opened);
}

TEST_F(media_manager, media_are_shared_by_name_and_by_normalised_path)
{
    const std::string full = picture("p.png");
    // The folder is really created so that the path through `sub` and back, used below, is valid
    // on disk as well as in its text.
    ASSERT_EQ(::mkdir(path_of("sub").c_str(), 0777), 0);

    qel_cached_media* first = manager->open_media(full);
    ASSERT_NE(first, nullptr);
    // The working folder is the test folder: relative names find the same media.
    EXPECT_EQ(manager->open_media("p.png"), first);
    EXPECT_EQ(manager->open_media("./sub/../p.png"), first);
    EXPECT_EQ(manager->media.size(), 1u);
    // Three calls with three spellings leave one entry, listed under the full path whichever
    // spelling was used.
    EXPECT_EQ(manager->picture_names, std::vector<std::string>{full});
    EXPECT_EQ(manager->all_names, std::vector<std::string>{full});
    EXPECT_TRUE(manager->movie_names.empty());

    // The program's own pictures are shared too, but stay out of the name lists.
    const std::string skin = picture("skin.png");
    qel_cached_media* internal = manager->open_media(skin, true);
    ASSERT_NE(internal, nullptr);
    EXPECT_TRUE(internal->internal);
    EXPECT_EQ(manager->find_media(skin), internal);
    // Still the one entry from before: the internal picture can be found by name but was not added
    // to the list.
    EXPECT_EQ(manager->picture_names.size(), 1u);
    wait_loaded(first);
    wait_loaded(internal);
}

TEST_F(media_manager, name_lists_are_sorted_by_file_name_ignoring_case)
{
    const std::string b = picture("b.png");
    const std::string upper_a = picture("A.png");
    const std::string c = picture("c.gif");
    // The files are opened in the order b, A, c, so the expected A, b, c cannot simply be the
    // order of opening.
    for (const std::string& name : {b, upper_a, c}) {
        wait_loaded(manager->open_media(name));
    }
    EXPECT_EQ(manager->picture_names, (std::vector<std::string>{upper_a, b, c}));
    EXPECT_EQ(manager->all_names, manager->picture_names);
}

TEST_F(media_manager, reloading_rebuilds_a_picture_at_its_address)
{
    const std::string full = picture("p.png", 4, 4);
    qel_cached_media* opened = manager->open_media(full);
    ASSERT_NE(opened, nullptr);
    wait_loaded(opened);
    EXPECT_EQ(opened->width, 4);

    picture("p.png", 8, 2);
    // The result must be the very same pointer, because clips hold plain addresses of their media.
    // The new size below proves that the content behind that address was read again.
    EXPECT_EQ(manager->reload_media(full.c_str()), opened);
    wait_loaded(opened);
    EXPECT_EQ(opened->width, 8);
    EXPECT_EQ(opened->height, 2);
    EXPECT_EQ(manager->media.size(), 1u);
    EXPECT_EQ(manager->picture_names.size(), 1u);

    // A name that is not open: nothing opens.
    EXPECT_EQ(manager->reload_media(path_of("other.png").c_str()), nullptr);
    EXPECT_EQ(manager->media.size(), 1u);

    // A movie is not reloadable: the same object, untouched.
    test_movie* movie = add_movie("/clips/m.avi");
    // 77 is a marker: an object built anew at this address would not carry it.
    movie->width = 77;
    EXPECT_EQ(manager->reload_media("/clips/m.avi"), movie);
    EXPECT_EQ(movie->width, 77);
    EXPECT_TRUE(errors().empty());
}

TEST_F(media_manager, a_failed_reload_keeps_a_closed_placeholder_at_the_address)
{
    const std::string full = picture("p.png");
    qel_cached_media* opened = manager->open_media(full);
    ASSERT_NE(opened, nullptr);
    wait_loaded(opened);
    int texture = 0;
    // Draws once while the picture is good, so that the failed reload starts from a media that has
    // already been in use.
    opened->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);

    ASSERT_EQ(std::remove(full.c_str()), 0);
    // Unlike a failed first open, which leaves no entry, a failed reload still returns the old
    // address and keeps it in the map, now with the reason in error_text.
    EXPECT_EQ(manager->reload_media(full.c_str()), opened);
    EXPECT_EQ(manager->find_media(full), opened);
    EXPECT_EQ(opened->error_text, "file does not exist");
    EXPECT_EQ(errors(), std::vector<std::string>{"not opening " + full + " \nfile does not exist"});

    // Clips still holding the pointer find a media that shows nothing.
    texture = 0;
    opened->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    // The variable was set back to 0 just before, so the black texture's name must come from this
    // upload and not from the earlier one. The cast is there because upload_frame takes an int
    // while the pool's names are unsigned.
    EXPECT_EQ(uint32_t(texture), pool_black_texture());
    manager->recycle_frame_textures();
}

TEST_F(media_manager, dropped_files_go_to_the_widget_under_the_point_or_become_clips)
{
    const std::string a = picture("a.png");
    const std::string b = picture("b.png");

    // Nothing under the point: one clip per file; a file that does not open is skipped.
    manager->open_files({a, path_of("missing.png"), b}, 5, 5);
    // ASSERT rather than EXPECT, since the lines below index the list. Two clips from three names
    // show that the missing file neither made an empty clip nor stopped the files after it.
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0], manager->find_media(a));
    EXPECT_EQ(clips[1], manager->find_media(b));

    // A widget that takes files gets both.
    clips.clear();
    auto widget = std::make_unique<drop_widget>();
    // The widget is found through this record and not through its own geometry. The point (5, 5)
    // used for the drops lies inside the rectangle, (500, 500) outside.
    registry->add_pick_record({qel_rect{0, 0, 100, 100}, 0.5, widget->id});
    manager->open_files({a, b}, 5, 5);
    EXPECT_EQ(widget->dropped, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(clips.empty());

    // A widget that declines: clips again; elsewhere the widget is not asked.
    widget->accepts = false;
    widget->dropped.clear();
    manager->open_files({a}, 5, 5);
    // The widget was asked once and refused, and the same file then became a clip: an offer to a
    // widget does not use the file up.
    EXPECT_EQ(widget->dropped.size(), 1u);
    EXPECT_EQ(clips.size(), 1u);
    manager->open_files({b}, 500, 500);
    // The count is unchanged from the drop before, so the widget was not asked at all for the far
    // point.
    EXPECT_EQ(widget->dropped.size(), 1u);
    EXPECT_EQ(clips.size(), 2u);

    // An empty drop makes one clip without media.
    clips.clear();
    manager->open_files({}, 5, 5);
    EXPECT_EQ(clips, std::vector<qel_cached_media*>{nullptr});
    wait_loaded(manager->find_media(a));
    wait_loaded(manager->find_media(b));
}

TEST_F(media_manager, the_default_clip_opens_when_it_exists)
{
    // No default clip is set yet, and the call still makes one clip, without media.
    manager->open_media_dialog(false);
    EXPECT_EQ(clips, std::vector<qel_cached_media*>{nullptr});

    clips.clear();
    const std::string clip = picture("default.png");
    {
        singleton_ref<qel_config> config;
        // Only the file name is stored. The check below expects the media under its full path, so
        // the name is resolved in the working folder like those passed to open_media.
        config->set_string("/windows/misc/", "defaultclip", "default.png");
    }
    manager->open_media_dialog(false);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0], manager->find_media(clip));
    wait_loaded(clips[0]);
}

TEST_F(media_manager, devices_of_one_name_are_numbered_at_start)
{
    // The first manager has to go before the second is built: a plain assignment would construct
    // the new one while the old one still lived. The device list is filled in between because the
    // constructor reads it.
    manager.reset();
    devices.devices = {{"Cam"}, {"Cam"}, {"Other"}, {"Cam"}};
    manager = std::make_unique<qel_mediamanager>();
    // The first device of a name keeps it plain and later ones get |1, |2 and so on. Each name is
    // counted on its own, so "Other" in between does not disturb the count and the last Cam
    // becomes "Cam|2".
    EXPECT_EQ(manager->live_devices, (std::vector<std::string>{"Cam", "Cam|1", "Other", "Cam|2"}));
    // None is known, so none was tried.
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(manager->live_names.empty());
}

TEST_F(media_manager, frame_end_returns_frame_textures_and_reaches_every_media)
{
    test_movie* first = add_movie("/clips/one.avi");
    test_movie* second = add_movie("/clips/two.avi");
    const uint32_t frame_texture = get_texture(16, 16, texture_kind_frame, texture_type_plain, GL_RGBA);
    const uint32_t long_lived = get_texture(16, 16, texture_kind_long_lived, texture_type_plain, GL_RGBA);
    // Counted after both textures are taken, so the expected drop of one below is due to recycling
    // alone.
    const size_t in_use = texture_pool().in_use_count();
    manager->recycle_frame_textures();
    EXPECT_EQ(first->frame_ends, 1);
    EXPECT_EQ(second->frame_ends, 1);
    // Only the frame's texture came back.
    EXPECT_EQ(texture_pool().in_use_count(), in_use - 1);
    EXPECT_EQ(texture_pool().find(long_lived)->kind, texture_kind_long_lived);
    // The same size, kind and format gives back the same texture name: the texture went back to
    // the pool for reuse and was not deleted.
    EXPECT_EQ(get_texture(16, 16, texture_kind_frame, texture_type_plain, GL_RGBA), frame_texture);
}

// A clip whose frame is missing hurries the loader while a pass has gone by its media already:
// the next pass starts at once and without pauses, so that media is not left for a paused pass.
TEST_F(media_manager, a_hurried_loader_goes_over_every_media_at_once)
{
    // The expected notes are "Aab": the ask that hurries, then a new pass over both media. A pass
    // that simply carried on after the hurry would give "Ab" at the start instead.
    qel_queueingcacheloader* loader = manager->cache_loader();
    std::mutex lock;
    std::string notes;
    noting_clip early('a', notes, lock);
    noting_clip late('b', notes, lock);
    early.hurry_first = true;
    // The map is changed while the loader waits at its pause point.
    loader->request_pause();
    // request_pause only asks. The map may be touched only once the loader reports that it has
    // stopped, otherwise it could be walking the map while entries are added.
    while (!loader->is_paused()) {
        std::this_thread::yield();
    }
    test_movie* first = add_movie("/clips/a.avi");
    test_movie* second = add_movie("/clips/b.avi");
    for (auto [movie, clip] : {std::pair{first, &early}, std::pair{second, &late}}) {
        // These movies never go through a real open, so the test gives them their length itself.
        movie->frame_count = 100;
        movie->set_clip_user(true, qel_ptr<qel_media_clip>(clip));
    }
    // Comes after both movies and both clips are in place, so the first pass that asks "early" can
    // also reach "late".
    loader->resume();

    // A time limit, so that a loader that never gets there ends in a failed check and not in a
    // test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            seen = notes;
        }
        const size_t hurried = seen.find('A');
        // Waits for three letters counted from the capital one. Small letters noted before it, if
        // there are any, do not matter.
        if ((hurried != std::string::npos && seen.size() >= hurried + 3) ||
            std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The pass that was hurried from the first media ends there and a whole one follows.
    const size_t hurried = seen.find('A');
    ASSERT_NE(hurried, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(hurried, 3), "Aab") << seen;
    // The clips are local objects, so they are taken off their movies before they go out of scope;
    // the loader keeps running until TearDown drops the manager.
    first->set_clip_user(false, qel_ptr<qel_media_clip>(&early));
    second->set_clip_user(false, qel_ptr<qel_media_clip>(&late));
}

class media_budget : public media_manager {
protected:
    void SetUp() override
    {
        media_manager::SetUp();
        // frame_time is a global that these tests set by hand. The old value is kept so that later
        // tests do not start with an invented time.
        saved_time = frame_time.load();
    }
    void TearDown() override
    {
        frame_time = saved_time;
        media_manager::TearDown();
    }

    // The amount is in MiB: 4 makes a budget of 4 << 20 = 4,194,304 bytes. 0 makes any use at all
    // count as over budget.
    void set_budget_mib(int amount)
    {
        singleton_ref<qel_config> config;
        config->set_int("/memory/fixed/", "amount", amount);
    }

    std::vector<int32_t> first_frames(qel_cached_media* media)
    {
        std::vector<int32_t> frames;
        for (const qel_loaded_chunk_range& range : manager->loaded_chunk_ranges(media)) {
            frames.push_back(range.first_frame);
        }
        return frames;
    }

    int64_t saved_time = 0;
};

TEST_F(media_budget, over_budget_only_the_chunks_clips_need_next_stay)
{
    test_movie* idle = add_movie("/clips/idle.avi");
    test_movie* playing = add_movie("/clips/playing.avi");
    auto clip = std::make_unique<reading_clip>();
    // Frame 200 is needed but not loaded, and 0 and 150 are loaded but not needed. Of this movie's
    // chunks only 100 is both, so it is the one that should survive.
    clip->next = {100, 200};
    playing->set_clip_user(true, qel_ptr<qel_media_clip>(clip.get()));
    for (int32_t first : {0, 50}) {
        manager->register_loaded_chunk(idle, first, first + 49, 1000);
    }
    for (int32_t first : {0, 100, 150}) {
        manager->register_loaded_chunk(playing, first, first + 49, 1000);
    }

    // Below half the budget nothing is unloaded, however idle the media.
    frame_time = 10000;
    // The chunks add up to 5 x 1000 bytes, far below the limit. The call unloads nothing but still
    // counts as a pass: the second that the next step runs into starts here, at 10000.
    manager->unload_over_budget();
    EXPECT_EQ(first_frames(idle), (std::vector<int32_t>{0, 50}));
    EXPECT_EQ(first_frames(playing), (std::vector<int32_t>{0, 100, 150}));

    // Over budget, but within a second of the last pass: nothing yet.
    set_budget_mib(0);
    // 500 after the last pass, so the over-budget state is not acted on yet; at 11000 the full
    // 1000 have gone by.
    frame_time = 10500;
    manager->unload_over_budget();
    EXPECT_EQ(first_frames(idle).size(), 2u);

    frame_time = 11000;
    manager->unload_over_budget();
    EXPECT_TRUE(first_frames(idle).empty());
    EXPECT_EQ(first_frames(playing), std::vector<int32_t>{100});
    playing->set_clip_user(false, qel_ptr<qel_media_clip>(clip.get()));
}

// Level 1 (from half the budget) unloads idle chunks once a second; free textures are purged
// every frame only from level 2 (the full budget) on.
TEST_F(media_budget, levels_act_from_their_boundaries)
{
    set_budget_mib(4);
    const int64_t budget = int64_t{4} << 20;
    test_movie* idle = add_movie("/clips/idle.avi");
    // Taken and released at once, so the pool holds a free texture that a purge can remove. It is
    // fetched only once, so the purging row has to come last in the table.
    const uint32_t free_texture = get_texture(16, 16, texture_kind_frame, texture_type_plain, GL_RGBA);
    release_textures_of_kind(texture_kind_frame);
    const int64_t saved_total = frame_memory_total.load();
    // Makes frame memory and pool bytes add up to `used`.
    auto use = [&](int64_t used) {
        // Shifts the total by the gap between the wanted and the present use, whatever the pool
        // holds. With 3,000 in use and 5,000 wanted, the total grows by 2,000 and the sum is
        // exactly 5,000.
        frame_memory_total = frame_memory_total.load() + used - manager->compute_memory_level().used;
    };

    const struct {
        int64_t used;
        int level;
        bool unloads;
        bool purges;
    } rows[] = {
        {budget / 2 - 1, 0, false, false},
        {budget / 2, 1, true, false},
        {budget - 1, 1, true, false},
        {budget, 2, true, true},
    };
    int64_t now = 100000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.used);
        // Registered anew for each row, since an earlier row may have unloaded it. Where it was
        // kept, the same range is replaced and not doubled.
        manager->register_loaded_chunk(idle, 0, 49, 1000);
        use(row.used);
        ASSERT_EQ(manager->compute_memory_level().level, row.level);
        manager->recycle_frame_textures();
        EXPECT_EQ(texture_pool().find(free_texture) == nullptr, row.purges);
        // Set again because the recycling just before may have purged the free texture, and its
        // bytes would then be gone from the sum.
        use(row.used);
        // Each row moves the clock by 1000, so the once-a-second limit never holds a pass back and
        // the level alone decides whether chunks go.
        frame_time = now += 1000;
        manager->unload_over_budget();
        EXPECT_EQ(first_frames(idle).empty(), row.unloads);
    }
    // The total is shared by the whole program and not owned by the manager, so it is put back by
    // hand.
    frame_memory_total = saved_total;
}

// A chunk read again (the file was rebuilt) replaces its range: counted twice, its bytes would end
// the pass before the next media gives up its chunks.
TEST_F(media_budget, a_chunk_loaded_again_is_counted_once)
{
    test_movie* first = add_movie("/clips/a.avi");
    test_movie* second = add_movie("/clips/b.avi");
    // Its `next` stays empty: both movies have a user, but none of their chunks is needed, so all
    // may be unloaded.
    auto clip = std::make_unique<reading_clip>();
    first->set_clip_user(true, qel_ptr<qel_media_clip>(clip.get()));
    second->set_clip_user(true, qel_ptr<qel_media_clip>(clip.get()));
    set_budget_mib(0);
    const int64_t saved_total = frame_memory_total.load();
    frame_memory_total += int64_t{10} << 20;
    const int64_t over = manager->compute_memory_level().used;
    // With 100 over budget, the first movie's chunk is entered with 50 and then again with 60.
    // Counted once it frees 60, which leaves 40 and makes the pass go on to the second movie.
    // Counted twice it would seem to free 110, and the second movie would keep its chunk.
    const int64_t bytes = over * 6 / 10;

    manager->register_loaded_chunk(first, 0, 49, over / 2);
    manager->register_loaded_chunk(first, 0, 49, bytes);
    manager->register_loaded_chunk(second, 0, 49, bytes);
    const std::vector<qel_loaded_chunk_range> ranges = manager->loaded_chunk_ranges(first);
    ASSERT_EQ(ranges.size(), 1u);
    // The later byte count wins: the second registration replaces the half-sized first one and is
    // not added to it.
    EXPECT_EQ(ranges[0].bytes, bytes);

    // Far more than the 1000 a new pass needs, whatever the clock showed before.
    frame_time = frame_time.load() + 100000;
    manager->unload_over_budget();
    EXPECT_TRUE(first_frames(first).empty());
    EXPECT_TRUE(first_frames(second).empty());
    frame_memory_total = saved_total;
    // One clip serves both movies, so it is taken off both before its owner destroys it at the end
    // of the test.
    first->set_clip_user(false, qel_ptr<qel_media_clip>(clip.get()));
    second->set_clip_user(false, qel_ptr<qel_media_clip>(clip.get()));
}

}  // namespace
