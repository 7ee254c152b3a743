// Picture media: loading on the picture's own thread, the pixels that reach the texture, pictures
// kept as DXT5, shrinking, refusals and failures reported on the GUI thread.
#include <GL/glew.h>

#include "media/qel_cached_pic.h"

#include "media/qel_texturepool.h"
#include "shell/qel_config.h"
#include "tests/media/picture_files.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs qel_cached_pic against a real GL context: a test writes a picture into a temporary folder,
// opens it, waits for the loader thread, uploads it and compares the texture read back with the
// pattern the file was made from. Settings go through the shared configuration, so a test writes
// them before it opens the picture they are to govern. The fixture empties the texture pool and
// forgets the static texture limit before each test, because that state outlives a single picture.
// The two picture_dxt tests at the end check size arithmetic alone and use no GL fixture.
void set_image_setting(const char* key, int value)
{
    singleton_ref<qel_config> config;
    config->set_int("/media/images/", key, value);
}

class picture_media : public gl_test {
protected:
    // A skip raised in the base class ends only the base function, so it has to be checked here;
    // otherwise the set-up would go on for a test that is not going to run.
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("picture_media");
        qel_cached_pic::forget_static_texture_limit();
        delete_all_textures();
        // Made after the pool was emptied, since emptying would take it away again, and the tests
        // compare first uploads with it.
        texture_pool().make_black_texture();
        log = std::make_unique<log_capture>();
    }

    // Textures are deleted before the base class tears down, then the helpers go in the reverse
    // order of their creation. They are reset by hand because the members' own destructors would
    // run only after gl_test::TearDown.
    void TearDown() override
    {
        if (!IsSkipped()) {
            delete_all_textures();
            log.reset();
            folder.reset();
            toolkit.reset();
        }
        gl_test::TearDown();
    }

    std::string path_of(const std::string& name) const { return folder->path() + "/" + name; }

    // Opens the picture and waits for its loader.
    std::unique_ptr<qel_cached_pic> load(const std::string& name, bool internal = false)
    {
        // A failed opening is recorded without stopping the test: ASSERT_TRUE needs a function
        // that returns void, and this one hands back the picture.
        auto picture = std::make_unique<qel_cached_pic>();
        // Has to be set before open, because the loader started there already treats internal
        // pictures differently: the tests below see them neither shrunk nor kept as DXT5.
        picture->internal = internal;
        EXPECT_TRUE(picture->open(path_of(name))) << picture->error_text;
        picture->wait_for_loader();
        return picture;
    }

    // The integer goes in as 0 and comes back holding the GL name of the texture to draw. No clip
    // is passed, so what returns depends on the picture alone.
    int upload(qel_cached_pic& picture)
    {
        int texture = 0;
        picture.upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        return texture;
    }

    std::vector<std::string> errors() const { return log->texts(wxLOG_Error); }

    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<log_capture> log;
};

TEST_F(picture_media, every_format_loads_into_a_texture_whose_pixels_match_the_file)
{
    struct format_case {
        const char* name;
        int width;
        int height;
        bool exact;
    };
    // Odd sizes with a colour per pixel catch flipped rows and swapped channels; JPEG is lossy and
    // is checked at the centres of solid quadrants.
    const format_case cases[] = {{"p.png", 7, 5, true},  {"p.bmp", 7, 5, true}, {"p.tif", 7, 5, true},
                                 {"p.tga", 7, 5, true},  {"p.gif", 7, 5, true}, {"p.jpg", 32, 32, false}};
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same pattern writes the file and later gives the expected colour, with y counted
        // from the top row.
        const picture_pattern pattern = c.exact ? picture_pattern(unique_colour) : quadrants(c.width, c.height);
        ASSERT_TRUE(write_picture(path_of(c.name), c.width, c.height, pattern));

        auto picture = std::make_unique<qel_cached_pic>();
        ASSERT_TRUE(picture->open(path_of(c.name)));
        picture->wait_for_loader();
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        EXPECT_EQ(qel_cached_pic::active_picture_loaders.load(), 0);

        // The first upload hands back the black texture and fills the picture's own texture,
        // which the second upload hands back.
        EXPECT_EQ(uint32_t(upload(*picture)), pool_black_texture());
        const uint32_t texture = uint32_t(upload(*picture));
        EXPECT_EQ(texture, picture->texture);
        const qel_texture_record* record = texture_pool().find(texture);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->kind, texture_kind_long_lived);
        EXPECT_EQ(record->type, texture_type_plain);
        // The decoded picture is let go once the lasting texture holds it; a DXT5 picture keeps
        // its data instead, as the next test shows.
        EXPECT_EQ(picture->pending.load(), nullptr);

        // Read at the size on record, which may exceed the picture, so rows lie record->width
        // pixels apart. In a picture 5 rows high, file row 0 is found in texture row 4.
        const std::vector<uint8_t> image = read_texture_image(texture, GL_RGBA, record->width, record->height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // For the 32 x 32 JPEG this picks x and y equal to 8 or 24, as 8 % 16 and 24 % 16
                // are both 8: four pixels, each far from the edges where compression blurs the
                // colours.
                const bool centre = (x % (c.width / 2)) == c.width / 4 && (y % (c.height / 2)) == c.height / 4;
                if (!c.exact && !centre) {
                    continue;
                }
                // Texture rows run bottom-up.
                const uint8_t* pixel = &image[(size_t(c.height - 1 - y) * record->width + x) * 4];
                const picture_colour expected = pattern(x, y);
                for (int channel = 0; channel < 3; ++channel) {
                    EXPECT_NEAR(pixel[channel], expected[channel], c.exact ? 0 : 6)
                        << "pixel " << x << "," << y << " channel " << channel;
                }
                // The patterns carry no transparency, so a picture must come out opaque whichever
                // format it was stored in.
                EXPECT_EQ(pixel[3], 255);
            }
        }
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(picture_media, pictures_over_the_byte_limit_are_kept_as_dxt5)
{
    set_image_setting("image_maxbytes_for_static_texture", 1024);
    // 34 x 18 x 4 = 2448 bytes, above the limit; encoded at 32 x 16.
    ASSERT_TRUE(write_picture(path_of("big.png"), 34, 18, quadrants(34, 18)));
    auto picture = load("big.png");
    EXPECT_EQ(picture->width, 34);
    EXPECT_EQ(picture->height, 18);
    // DXT5 stores each block of 4 x 4 pixels in 16 bytes, one byte per pixel: 8 x 4 blocks make
    // 512 bytes. The reported width and height stay those of the file.
    EXPECT_EQ(picture->pending_dxt_bytes, 32 * 16);

    // Unlike a plain picture, this one has its own texture ready at the first upload. The second
    // round shows that it can be uploaded again after its frame texture went back to the pool.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const uint32_t texture = uint32_t(upload(*picture));
        EXPECT_EQ(texture, picture->texture);
        const qel_texture_record* record = texture_pool().find(texture);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->type, texture_type_dxt5);
        EXPECT_EQ(record->kind, texture_kind_frame);
        // The texture is larger than the 32 x 16 picture, which fills only its first rows and
        // columns; the probes below therefore step 64 pixels per row.
        EXPECT_EQ(record->width, 64);
        EXPECT_EQ(record->height, 32);
        // The DXT5 image stays for the next frame.
        EXPECT_NE(picture->pending.load(), nullptr);

        const std::vector<uint8_t> image = read_texture_image(texture, GL_RGBA, 64, 32);
        // Quadrant centres of the 32 x 16 encoded picture, bottom-up rows: blue and white below.
        const struct {
            int x, y;
            picture_colour colour;
        } probes[] = {{8, 12, {255, 0, 0}}, {24, 12, {0, 255, 0}}, {8, 3, {0, 0, 255}}, {24, 3, {255, 255, 255}}};
        // Row 12 from the bottom is row 3 from the top (16 - 1 - 12), inside the upper quadrants.
        // The tolerance of 8 allows for the lossy encoding.
        for (const auto& probe : probes) {
            const uint8_t* pixel = &image[(size_t(probe.y) * 64 + probe.x) * 4];
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(pixel[channel], probe.colour[channel], 8) << probe.x << "," << probe.y;
            }
        }
        // The frame ends: its textures go back to the pool.
        release_textures_of_kind(texture_kind_frame);
    }

    // The program's own pictures are never compressed.
    auto internal = load("big.png", true);
    // The same 2448 bytes against the same limit of 1024, yet the texture is plain: the internal
    // flag alone makes the difference.
    upload(*internal);
    const qel_texture_record* record = texture_pool().find(internal->texture);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, texture_type_plain);
}

TEST_F(picture_media, shrinking_limits_the_edge_of_pictures_shown_by_clips_only)
{
    set_image_setting("shrink", 1);
    set_image_setting("maxedge", 16);
    ASSERT_TRUE(write_picture(path_of("wide.png"), 40, 10, quadrants(40, 10)));
    auto shown = load("wide.png");
    // Both sides become 16, so the proportions of 40 x 10 are not kept and the height even grows.
    EXPECT_EQ(shown->width, 16);
    EXPECT_EQ(shown->height, 16);
    auto internal = load("wide.png", true);
    EXPECT_EQ(internal->width, 40);
    EXPECT_EQ(internal->height, 10);
}

TEST_F(picture_media, refused_openings_start_no_loader)
{
    ASSERT_TRUE(write_picture(path_of("p.png"), 4, 4, quadrants(4, 4)));
    // The file exists and is readable, so the setting is the only ground for the refusal.
    set_image_setting("open", 0);
    qel_cached_pic refused;
    EXPECT_FALSE(refused.open(path_of("p.png")));
    EXPECT_EQ(refused.error_text, "do not open pics by prefs");
    // No loader was started, so the picture already counts as finished and nothing has to be
    // waited for.
    EXPECT_TRUE(refused.load_finished());

    // Opening is allowed again so that the second picture gets as far as the check for the file.
    set_image_setting("open", 1);
    qel_cached_pic missing;
    EXPECT_FALSE(missing.open(path_of("missing.png")));
    EXPECT_EQ(missing.error_text, "file does not exist");
    EXPECT_TRUE(missing.load_finished());
}

TEST_F(picture_media, a_failed_load_is_reported_once_on_the_gui_thread)
{
    const struct {
        const char* name;
        // The texts are compared exactly, including the blank at their end. The first case has a
        // known extension with unreadable content, the second an extension that no reader takes.
        const char* error;
    } cases[] = {{"broken.png", "cannot open image format "}, {"broken.xyz", "unknown image format "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The errors of the case before would otherwise break the exact comparison below.
        log->clear();
        FILE* file = std::fopen(path_of(c.name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("this is no picture at all", file);
        std::fclose(file);

        // The opening itself succeeds, as the file exists; the failure appears only once the
        // loader has tried the content.
        auto picture = load(c.name);
        EXPECT_EQ(picture->error_text, c.error);
        // A failed picture reports 1 x 1, so code that divides by its size meets no zero.
        EXPECT_EQ(picture->width, 1);
        EXPECT_EQ(picture->height, 1);
        // Nothing is said on the loader thread.
        EXPECT_TRUE(errors().empty());

        EXPECT_EQ(uint32_t(upload(*picture)), pool_black_texture());
        // The end of the frame is where the loader's failure reaches the log, as one message made
        // of the path and the reason.
        picture->on_frame_end();
        EXPECT_EQ(errors(), std::vector<std::string>{"not opening " + path_of(c.name) + " \n" + c.error});
        EXPECT_EQ(picture->still_picture_version(), 0u) << "a picture that failed is never kept";
    }
}

// Clips keep what they made of a picture while its version stays: every load is a new version,
// whichever picture it is.
TEST_F(picture_media, each_load_gives_the_picture_a_version_of_its_own)
{
    ASSERT_TRUE(write_picture(path_of("a.png"), 4, 4, quadrants(4, 4)));
    ASSERT_TRUE(write_picture(path_of("b.png"), 4, 4, unique_colour));
    qel_cached_pic never_opened;
    // Version 0 stands for a picture with nothing to keep, be it unopened or failed.
    EXPECT_EQ(never_opened.still_picture_version(), 0u);

    auto a = load("a.png");
    auto b = load("b.png");
    const uint64_t first = a->still_picture_version();
    EXPECT_NE(first, 0u);
    EXPECT_NE(b->still_picture_version(), 0u);
    EXPECT_NE(b->still_picture_version(), first);
    upload(*a);
    upload(*a);
    EXPECT_EQ(a->still_picture_version(), first) << "uploading changes nothing";

    // The same object now loads the file b already holds. Its version must differ from its own
    // earlier one and also from b's, so versions follow loads and not file names.
    ASSERT_TRUE(a->open(path_of("b.png")));
    a->wait_for_loader();
    EXPECT_NE(a->still_picture_version(), 0u);
    EXPECT_NE(a->still_picture_version(), first);
    EXPECT_NE(a->still_picture_version(), b->still_picture_version());
}

TEST_F(picture_media, destroying_a_picture_waits_for_its_loader)
{
    // Big enough that the loader is probably still at work when the picture is destroyed right
    // after opening.
    ASSERT_TRUE(write_picture(path_of("large.png"), 1024, 1024, unique_colour));
    for (int i = 0; i < 3; ++i) {
        auto picture = std::make_unique<qel_cached_pic>();
        ASSERT_TRUE(picture->open(path_of("large.png")));
        // No wait_for_loader before this: the destructor has to wait by itself, or the thread
        // would go on using a destroyed object. The count of loaders must be 0 as soon as it
        // returns.
        picture.reset();
        EXPECT_EQ(qel_cached_pic::active_picture_loaders.load(), 0);
    }
}

TEST(picture_dxt, the_encoded_size_rounds_the_sides_down_to_multiples_of_4)
{
    const struct {
        // For 5000 x 3999 the height drops to 3996, and 5000 * 3996 gives 19980000 bytes. A 3 x 3
        // picture rounds down to nothing but still takes the 16 bytes of one block.
        int width, height, w4, h4;
        int64_t bytes;
    } cases[] = {{5000, 3999, 5000, 3996, 19980000}, {34, 18, 32, 16, 512}, {3, 3, 0, 0, 16}, {8, 4, 8, 4, 32}};
    for (const auto& c : cases) {
        const qel_picture_dxt_geometry geometry = picture_dxt_geometry(c.width, c.height);
        EXPECT_EQ(geometry.width, c.w4);
        EXPECT_EQ(geometry.height, c.h4);
        EXPECT_EQ(geometry.bytes, c.bytes);
    }
}

TEST(picture_dxt, only_pictures_above_the_default_limit_are_compressed)
{
    temp_folder folder("picture_limit");
    // An earlier test in the same process may have left its own small limit behind; this test
    // needs the default.
    qel_cached_pic::forget_static_texture_limit();
    const struct {
        int width, height;
        // At 4 bytes per pixel, 4000 x 4000 takes 64000000 bytes and stays below 67108864. 4096 x
        // 4096 would meet the limit exactly, so 4096 x 4097 exceeds it by a single row of 16384
        // bytes.
        bool internal, compressed;
    } cases[] = {{5000, 3999, false, true}, {4000, 4000, false, false}, {5000, 3999, true, false},
                 {4096, 4097, false, true}};
    for (const auto& c : cases) {
        qel_cached_pic picture;
        picture.internal = c.internal;
        // Gives the picture its size directly, so the decision can be tested without a file, a
        // loader or a texture.
        picture.check_open(c.width, c.height, 1, 1000.0f, 0, 0);
        EXPECT_EQ(picture.should_compress(), c.compressed) << c.width << "x" << c.height;
    }
    EXPECT_EQ(qel_cached_pic::static_texture_limit(), 67108864);
}

}  // namespace
