// Flash movies as media: opening through the media manager and its settings, the frame a clip
// asks for (clamped past the end), short movies playing by themselves, reloading in place,
// pointer input, movie variables, and the caller's framebuffer surviving a draw.
#include <GL/glew.h>

#include "media/qel_cached_swf.h"

#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "media/swf/swf_instance.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/media/swf_test_files.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Plays small Flash movies through a real media manager and judges them by the pixels that reach
// the texture. Each test copies a movie into its own folder, opens it by path and asks for frames;
// in the bar-shaped movies a green square moves 8 pixels per frame, so its left edge tells which
// frame was drawn. Frames are separated by end_frame, which returns the frame textures to the pool
// and sets the shared frame_time that self-playing movies follow. Settings must be written before
// a movie is opened, as the choice of player and of stepping is checked on the opened media.
class swf_media : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Without the generated movies there is nothing to test. GTEST_SKIP returns from here, so
        // the members stay empty and TearDown leaves them alone.
        if (!swf_test_files::get().ok) {
            GTEST_SKIP() << swf_test_files::get().reason;
        }
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("swf_media");
        log = std::make_unique<log_capture>();
        // Created before the manager and released after it, so the registry is there for the
        // manager's whole life.
        registry = std::make_unique<qel_widgetregistry>();
        manager = std::make_unique<qel_mediamanager>();
        // The clock is shared by the whole program; a value left by an earlier test would start a
        // self-playing movie in mid-course.
        frame_time = 0;
    }

    // The manager goes first, while the registry, the log and the GL context still exist; the rest
    // follows in the reverse order of creation.
    void TearDown() override
    {
        if (!IsSkipped()) {
            manager.reset();
            registry.reset();
            log.reset();
            folder.reset();
            toolkit.reset();
        }
        gl_test::TearDown();
    }

    // A copy of a test movie in the test folder.
    std::string movie(const std::string& name, const std::string& as = "")
    {
        // A second name puts the same movie at another address, or puts another movie at an
        // address already in use, as the reload test does.
        const std::string target = folder->path() + "/" + (as.empty() ? name : as);
        std::filesystem::copy_file(swf_test_files::get().path(name), target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    static void set_setting(const char* key, int value)
    {
        singleton_ref<qel_config> config;
        config->set_int("/media/swf/", key, value);
    }

    // Gives null when the manager refuses the file and also when it opens it as some other kind of
    // media, so one check in the test covers both.
    qel_cached_swf* open(const std::string& path)
    {
        return dynamic_cast<qel_cached_swf*>(manager->open_media(path));
    }

    // Uploads the frame and gives the left edge (pixels) of the green square in the middle row of
    // the picture; -1 when there is none.
    static int square_at(qel_cached_swf& media, int frame)
    {
        // The integer carries the frame number in and the texture name out.
        int texture = frame;
        media.upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        const qel_texture_record* record = texture_pool().find(uint32_t(texture));
        EXPECT_NE(record, nullptr);
        // The failure is already recorded; returning here keeps the helper from reading through a
        // null record. An ASSERT is not possible in a function that returns a value.
        if (!record) {
            return -1;
        }
        EXPECT_EQ(record->kind, texture_kind_frame);
        const std::vector<uint8_t> image =
            read_texture_image(uint32_t(texture), GL_RGBA, record->width, record->height);
        // Counted from the bottom of the texture: for a movie 8 pixels high this is row 4.
        const int row = media.height / 2;
        for (int x = 0; x < media.width; ++x) {
            const uint8_t* p = &image[(size_t(row) * record->width + x) * 4];
            // Scanning from the left, the first pure green pixel is the left edge of the square.
            // The comparison is exact, so blended pixels do not count.
            if (p[0] == 0 && p[1] == 255 && p[2] == 0) {
                return x;
            }
        }
        return -1;
    }

    // Textures handed out before this call may be reused afterwards, so a test reads its pixels
    // first. Only then does the time move on to the next frame.
    void end_frame(int64_t next_time)
    {
        manager->recycle_frame_textures();
        frame_time = next_time;
    }

    std::vector<std::string> errors() const { return log->texts(wxLOG_Error); }

    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_mediamanager> manager;
};

TEST_F(swf_media, a_clip_gets_the_frame_it_asks_for_and_frames_past_the_end_clamp)
{
    const std::string path = movie("frames.swf");  // 12 frames at 25 per second: stepped
    qel_cached_swf* media = open(path);
    ASSERT_NE(media, nullptr) << (errors().empty() ? "" : errors().front());
    EXPECT_EQ(media->get_type_id(), media_type_swf);
    EXPECT_TRUE(media->is_reloadable());
    EXPECT_EQ(manager->flash_names, std::vector<std::string>{path});
    EXPECT_EQ(media->width, 128);
    EXPECT_EQ(media->height, 8);
    EXPECT_EQ(media->frame_count, 12u);
    // 1000 ms divided by 25 frames.
    EXPECT_FLOAT_EQ(media->get_ms_per_frame(), 40.0f);
    EXPECT_TRUE(media->is_stepped());

    // The order jumps forwards and backwards on purpose, so a movie that can only run on would
    // fail. Frame 20 clamps to the last frame, 11 * 8 = 88, and frame -3 to the first.
    const struct {
        int frame;
        int x;
    } cases[] = {{5, 40}, {0, 0}, {11, 88}, {20, 88}, {-3, 0}, {7, 56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        // Time runs on between the frames; a stepped movie still shows the frame asked for.
        end_frame(frame_time.load() + 40);
        EXPECT_EQ(square_at(*media, c.frame), c.x);
    }
    // Two clips at different frames within one frame each get their own picture.
    end_frame(frame_time.load() + 40);
    int first = 2;
    int second = 9;
    // No end_frame lies between the two uploads, so the second must not reuse the texture the
    // first clip is still showing.
    media->upload_frame(first, qel_ptr<qel_media_clip>(), 0);
    media->upload_frame(second, qel_ptr<qel_media_clip>(), 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(errors().empty());
}

TEST_F(swf_media, short_movies_play_by_themselves_and_start_again_after_their_end)
{
    qel_cached_swf* media = open(movie("short.swf"));  // 4 frames at 10 per second
    ASSERT_NE(media, nullptr);
    EXPECT_FALSE(media->is_stepped());
    // The clip asks for frame 3 every time; the movie's own time decides.
    const struct {
        // At 100 ms per frame, 150 still falls in frame 1 and gives x = 8. After 4 * 100 ms the
        // movie starts again, so 400 shows frame 0 and 500 frame 1.
        int64_t time;
        int x;
    } steps[] = {{0, 0}, {100, 8}, {150, 8}, {200, 16}, {300, 24}, {400, 0}, {500, 8}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time);
        end_frame(step.time);
        EXPECT_EQ(square_at(*media, 3), step.x);
    }
    // Within one frame the picture is drawn once.
    int texture = 3;
    media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    int again = 1;
    media->upload_frame(again, qel_ptr<qel_media_clip>(), 0);
    // Frames 3 and 1 were asked for, yet both clips get one texture, because a self-playing movie
    // has one picture per frame of the program.
    EXPECT_EQ(texture, again);
}

TEST_F(swf_media, the_limit_setting_decides_which_movies_are_stepped)
{
    // A movie is stepped when it has more frames than the limit: 12 frames are stepped at 11 but
    // not at 12. A negative limit switches stepping off, and a movie of a single frame is not
    // stepped even at limit 0.
    const struct {
        const char* name;
        int limit;
        bool stepped;
    } cases[] = {{"frames.swf", 11, true},  {"frames.swf", 12, false}, {"frames.swf", 13, false},
                 {"square.swf", 0, false},  {"frames.swf", -1, false}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
        set_setting("ASlimit", c.limit);
        // The running number gives each case an address of its own, such as 0frames.swf and
        // 1frames.swf, so each is opened afresh under the limit just set.
        qel_cached_swf* media = open(movie(c.name, std::to_string(index++) + c.name));
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->is_stepped(), c.stepped);
    }
}

TEST_F(swf_media, settings_and_bad_files_refuse_with_a_report)
{
    const std::string path = movie("square.swf");
    const std::string no_player = "\nthe Flash player setting \"handler\" is neither 0 nor 1";
    // A forbidden opening gives no reason, so its message ends after the path and a blank; a
    // handler other than 0 or 1 is named as the cause. The last row leaves opening allowed and
    // handler 0 set, which the note test below relies on.
    const struct {
        bool allowed;
        int handler;
        bool opens;
        std::string reason;
    } cases[] = {{false, 1, false, ""}, {true, 2, false, no_player}, {true, -1, false, no_player},
                 {true, 1, true, ""},   {true, 0, true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.allowed) + " handler " + std::to_string(c.handler));
        {
            singleton_ref<qel_config> config;
            config->set_bool("/media/swf/", "open", c.allowed);
        }
        set_setting("handler", c.handler);
        log->clear();
        qel_cached_media* media = manager->open_media(path);
        EXPECT_EQ(media != nullptr, c.opens);
        if (!c.opens) {
            EXPECT_EQ(errors(), std::vector<std::string>{"not opening " + path + " " + c.reason});
        }
        if (media) {
            // Opened again with the next setting; the frame-cache threads walk the map, so they
            // wait while the media leaves it.
            manager->pause_cache_threads();
            // Taken out of the map before it is deleted, so that neither the manager nor its
            // threads can come upon a dangling pointer.
            manager->media.erase(path);
            delete media;
            manager->resume_cache_threads();
        }
    }
    // Handler 0 (the system player) falls back to the built-in one, saying so once a run.
    qel_cached_swf::forget_fallback_note();
    log->clear();
    for (const char* name : {"a.swf", "b.swf"}) {
        ASSERT_NE(open(movie("square.swf", name)), nullptr);
    }
    const std::vector<std::string> notes = log->texts(wxLOG_Status);
    const auto is_note = [](const std::string& text) { return text.find("built-in SWF player") != std::string::npos; };
    // Two movies fell back, but only the first may say so.
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), is_note), 1);

    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before it is opened as media.
    std::ofstream(folder->path() + "/bad.swf") << "this is not a movie";
    log->clear();
    EXPECT_EQ(manager->open_media(folder->path() + "/bad.swf"), nullptr);
    const std::string refusal = "not opening " + folder->path() + "/bad.swf \nthe file is not a Flash movie";
    // The order matters: first the player's own complaint, then the manager's refusal with the
    // reason.
    EXPECT_EQ(errors(), (std::vector<std::string>{"flash error: can't get info", refusal}));
    // A refused movie must leave no entry behind, or a later search would find media that never
    // opened.
    EXPECT_EQ(manager->find_media(folder->path() + "/bad.swf"), nullptr);
}

TEST_F(swf_media, reloading_rebuilds_the_movie_at_its_address)
{
    const std::string path = movie("frames.swf", "show.swf");
    qel_cached_swf* media = open(path);
    ASSERT_NE(media, nullptr);
    // Frame 4 at 8 pixels per frame: the old movie has really been drawn before its file is
    // replaced.
    EXPECT_EQ(square_at(*media, 4), 32);

    movie("square.swf", "show.swf");
    // The object stays where it is and only its content changes, so pointers to the media remain
    // valid across a reload.
    EXPECT_EQ(manager->reload_media(path.c_str()), media);
    EXPECT_EQ(media->get_type_id(), media_type_swf);
    EXPECT_EQ(media->width, 64);
    EXPECT_EQ(media->height, 48);
    EXPECT_EQ(media->frame_count, 1u);
    end_frame(40);
    int texture = 0;
    media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    const qel_texture_record* record = texture_pool().find(uint32_t(texture));
    ASSERT_NE(record, nullptr);
    // The red square at (8..23, 8..23) from the top: texture rows run bottom-up.
    const std::vector<uint8_t> image = read_texture_image(uint32_t(texture), GL_RGBA, record->width, record->height);
    // Row 16 from the top is texture row 31 of 48, and column 16 lies within 8..23 as well, so
    // this pixel belongs to the red square.
    const uint8_t* inside = &image[(size_t(48 - 1 - 16) * record->width + 16) * 4];
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    // Row and column 40 lie beyond the square. Checking the background too shows that the picture
    // is not simply red all over.
    const uint8_t* outside = &image[(size_t(48 - 1 - 40) * record->width + 40) * 4];
    EXPECT_EQ(outside[1], 255);
    // Reloading must not list the path a second time.
    EXPECT_EQ(manager->flash_names.size(), 1u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(swf_media, pointer_input_reaches_the_movie_in_its_pixels)
{
    qel_cached_swf* media = open(movie("frames.swf"));  // 128 x 8
    ASSERT_NE(media, nullptr);
    // Positions are fractions of the picture with y upward: 0.5 * 128 = 64 and (1 - 0.25) * 8 = 6.
    // At 0.999 the pixel is 127, still inside the movie. The ignored action would have moved the
    // pointer to x = 12, so the last row relies on the state left by the row before it.
    const struct {
        double x, y;
        int code;
        int movie_x, movie_y, buttons;
    } cases[] = {{0.5, 0.25, 0, 64, 6, 1},   // press: y upward becomes y downward
                 {0.5, 0.25, -1, 64, 6, 0},  // drag: no button
                 {0.999, 0.999, 1, 127, 0, 0},
                 {0.1, 0.1, 3, 127, 0, 0}};  // an action for another widget: ignored
    for (const auto& c : cases) {
        media->handle_pointer(c.x, c.y, c.code);
        EXPECT_EQ(media->movie_instance->mouse_x(), c.movie_x);
        EXPECT_EQ(media->movie_instance->mouse_y(), c.movie_y);
        EXPECT_EQ(media->movie_instance->mouse_buttons(), c.buttons);
    }
    // A variable the movie does not have reads as an empty text, and setting it creates it.
    EXPECT_EQ(media->get_flash_variable("level"), "");
    media->set_flash_variable("level", "7");
    EXPECT_EQ(media->get_flash_variable("level"), "7");
}

TEST_F(swf_media, drawing_a_frame_keeps_the_callers_framebuffer_bound)
{
    qel_cached_swf* media = open(movie("mask.swf"));
    ASSERT_NE(media, nullptr);
    // Nothing is attached to this framebuffer; it only stands for whatever the caller had bound.
    // The movie must be drawn into a framebuffer of its own and the caller's bound again
    // afterwards.
    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    int texture = 0;
    media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(GLuint(bound), framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &framebuffer);

    // The media's own framebuffer has a stencil buffer: the clip layer masks.
    const qel_texture_record* record = texture_pool().find(uint32_t(texture));
    ASSERT_NE(record, nullptr);
    const std::vector<uint8_t> image = read_texture_image(uint32_t(texture), GL_RGBA, record->width, record->height);
    // At (28, 28) from the top left the mask hides the red shape, while at (16, 16) it lets it
    // through. Without a stencil buffer both pixels would be red.
    const uint8_t* masked = &image[(size_t(32 - 1 - 28) * record->width + 28) * 4];
    EXPECT_EQ(masked[0], 0);
    const uint8_t* shown = &image[(size_t(32 - 1 - 16) * record->width + 16) * 4];
    EXPECT_EQ(shown[0], 255);
}

}  // namespace
