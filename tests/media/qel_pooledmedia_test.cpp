// Pooled media: the texture each clip gets from the pool, the switch to the frame cache, and
// uploads of decoded and cached frames into real textures.
#include <GL/glew.h>

#include "media/qel_pooledmedia.h"

#include "compositing/qel_clip.h"
#include "media/qel_texturepool.h"
#include "shell/qel_heapmanager.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>

#include <memory>
#include <vector>

namespace {

// A pool that hands out counted names, the first being 11, and makes no GL calls. Every texture
// counts as resident, so the tests need no context.
class fake_pool : public qel_texturepool {
protected:
    void make_context_current() override {}
    uint32_t create_texture(int, int, int, uint32_t) override { return ++next; }
    void delete_texture(uint32_t) override {}
    bool is_resident(uint32_t) override { return true; }
    void fill_black(uint32_t) override {}

private:
    uint32_t next = 10;
};

// The smallest media that can be created: the type comes from the constructor, and open() and
// load_frame() do nothing because the tests put frames into the slots themselves.
class test_pooled : public qel_pooledmedia {
public:
    explicit test_pooled(int type = media_type_avi) { type_id = type; }
    int get_type_id() override { return type_id; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
};

// Counts reset() calls, so a test can tell whether a switch to the frame cache reached the clip.
// The strong pointer to itself is the last member and therefore goes first when the clip is
// destroyed.
class counting_clip : public qel_clip {
public:
    counting_clip() : owner(std::make_unique<qel_strong_ptr<qel_widget>>(this)) {}
    void reset() override { ++resets; }
    qel_ptr<qel_media_clip> ptr() { return qel_ptr<qel_media_clip>(this); }
    int resets = 0;
    std::unique_ptr<qel_strong_ptr<qel_widget>> owner;
};

class pooled_media : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The media asks the installed pool for textures, so the fake must be in place before a
        // test requests one. The black texture takes the first name, and 100 x 60 is a size the
        // pool has to round up, to 128 x 64.
        install_texture_pool(&pool);
        pool.make_black_texture();
        media.frame_count = 4;
        media.width = 100;
        media.height = 60;
    }
    // The pool is a member of the fixture and is destroyed after this, so it must no longer be the
    // installed one by then.
    void TearDown() override { install_texture_pool(nullptr); }

    // Puts a frame into a slot in the way its format calls for: decoded formats are stored as
    // pixels, others are attached as chunk data. The chunk's 16 bytes are no real packed frame,
    // which is enough as long as a test does not upload it.
    void fill(int frame, uint32_t format)
    {
        qel_frameslot* slot = media.get_frame_slot(frame);
        if (qel_frameslot::is_decoded_format(format)) {
            // Sized for four bytes per pixel, so it also covers the 18000 bytes of a BGR frame.
            std::vector<uint8_t> pixels(100 * 60 * 4, 9);
            slot->store_frame(format == GL_BGR ? 100 * 60 * 3 : 100 * 60 * 4, pixels.data(), format);
        } else {
            slot->attach_chunk_data(chunk, sizeof chunk, format);
        }
    }

    temp_folder folder{"pooledmedia_test"};
    singleton_ref<qel_heapmanager> heap;
    fake_pool pool;
    test_pooled media;
    uint8_t chunk[16] = {};
};

TEST_F(pooled_media, a_clip_keeps_one_long_lived_texture_and_gets_frame_textures_after_it)
{
    counting_clip clip;
    fill(0, GL_BGRA);
    const uint32_t first = media.clip_texture(media.get_frame_slot(0), clip.ptr());
    EXPECT_EQ(pool.find(first)->kind, texture_kind_long_lived);
    EXPECT_EQ(pool.find(first)->width, 128);
    EXPECT_EQ(media.find_clip_texture(&clip)->texture, first);

    // The clip's own texture is already handed out, so another request in the same frame gets an
    // extra texture of the frame kind. The clip's entry still names the first.
    const uint32_t second = media.clip_texture(media.get_frame_slot(0), clip.ptr());
    EXPECT_NE(second, first);
    EXPECT_EQ(pool.find(second)->kind, texture_kind_frame);
    EXPECT_EQ(media.find_clip_texture(&clip)->texture, first);
    // The frame's texture comes back at the frame end and serves the next frame.
    pool.release_textures_of_kind(texture_kind_frame);
    // The released texture has the same size, type and format, so the pool returns it under its
    // old name instead of creating one.
    EXPECT_EQ(media.clip_texture(media.get_frame_slot(0), clip.ptr()), second);
}

TEST_F(pooled_media, a_change_of_frame_format_renews_the_clip_texture)
{
    counting_clip clip;
    fill(0, GL_BGR);
    fill(1, frame_format_dxt1);
    const uint32_t rgb = media.clip_texture(media.get_frame_slot(0), clip.ptr());
    // A GL_BGR frame is held in a GL_RGB texture, so comparing the slot's format with the
    // texture's needs this mapping.
    EXPECT_EQ(pool.find(rgb)->format, uint32_t(GL_RGB));
    // The clip's texture cannot take DXT1 data. It is replaced by a new long-lived one instead of
    // an extra frame texture, so the clip still owns exactly one.
    const uint32_t dxt = media.clip_texture(media.get_frame_slot(1), clip.ptr());
    EXPECT_NE(dxt, rgb);
    EXPECT_EQ(pool.find(dxt)->kind, texture_kind_long_lived);
    EXPECT_EQ(pool.find(dxt)->type, texture_type_dxt1);
    EXPECT_EQ(media.find_clip_texture(&clip)->texture, dxt);
    // The old one went back to the pool.
    EXPECT_EQ(pool.free_count(), 1u);
    EXPECT_EQ(pool.find(rgb)->kind, texture_kind_released);
}

TEST_F(pooled_media, an_empty_slot_shows_the_black_texture_and_a_leaving_clip_gives_its_texture_back)
{
    counting_clip clip;
    // Slot 2 was not filled. The clip gets the shared black texture, which stays the pool's and is
    // not entered as the clip's own.
    EXPECT_EQ(media.clip_texture(media.get_frame_slot(2), clip.ptr()), pool.black_texture());

    fill(0, GL_BGRA);
    media.set_clip_user(true, clip.ptr());
    const uint32_t texture = media.clip_texture(media.get_frame_slot(0), clip.ptr());
    EXPECT_NE(texture, pool.black_texture());
    // Leaving as a user removes the clip's entry and releases its texture in one step. The free
    // count of 1 shows that the black texture handed out earlier was not released along with it.
    media.set_clip_user(false, clip.ptr());
    EXPECT_EQ(media.find_clip_texture(&clip), nullptr);
    EXPECT_EQ(pool.find(texture)->kind, texture_kind_released);
    EXPECT_EQ(pool.free_count(), 1u);
    EXPECT_EQ(media.get_user_count(), 0);
}

TEST_F(pooled_media, switching_to_the_frame_cache_frees_decoded_frames_and_resets_clips_once)
{
    // Read before the slots are filled, so the later comparison shows that the switch gives back
    // all the memory the frames were counted for.
    const int64_t before = frame_memory_total.load();
    fill(0, GL_BGRA);
    fill(1, GL_BGR);
    fill(2, frame_format_dxt1);
    counting_clip a;
    auto b = std::make_unique<counting_clip>();
    media.register_clip(true, a.ptr());
    media.register_clip(true, b->ptr());
    // A clip that went without unregistering is passed over.
    b.reset();

    // Empties the slots, attached chunk data included, resets the registered clips and drops the
    // entry of the destroyed clip, which leaves one of two.
    media.set_cached(true);
    EXPECT_TRUE(media.cached);
    EXPECT_EQ(frame_memory_total.load(), before);
    EXPECT_EQ(media.get_frame_slot(0)->format, frame_format_empty);
    EXPECT_EQ(media.get_frame_slot(2)->format, frame_format_empty);
    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(media.registered_clips.size(), 1u);

    // The media is cached already, so a second call must not reset the clips again.
    media.set_cached(true);
    EXPECT_EQ(a.resets, 1);

    // Live capture is no frame-cached kind: its frames stay.
    test_pooled live(media_type_livecapture);
    live.frame_count = 1;
    // The same clip is registered with both media. Its count staying at 1 shows that the live
    // media did not reset it.
    live.register_clip(true, a.ptr());
    std::vector<uint8_t> pixels(16, 0);
    live.get_frame_slot(0)->store_frame(16, pixels.data(), GL_BGRA);
    live.set_cached(true);
    EXPECT_EQ(live.get_frame_slot(0)->format, uint32_t(GL_BGRA));
    EXPECT_EQ(a.resets, 1);
}

// The compress thread may be between seeing a frame of the chunk it encodes and copying it when
// the media switches to the frame cache: those frames stay, the others go.
TEST_F(pooled_media, switching_to_the_frame_cache_keeps_the_frames_being_compressed)
{
    fill(0, GL_BGRA);
    fill(1, GL_BGRA);
    // Stands in for the compress thread, which marks the slots it is working on. set_cached() has
    // to leave a marked slot alone, or the thread would copy from freed memory.
    media.get_frame_slot(1)->in_use = true;
    media.set_cached(true);
    EXPECT_EQ(media.get_frame_slot(0)->format, frame_format_empty);
    EXPECT_EQ(media.get_frame_slot(1)->format, uint32_t(GL_BGRA));
    media.get_frame_slot(1)->in_use = false;
}

TEST_F(pooled_media, check_open_sizes_the_dxt_frames_and_the_shared_upload_buffer)
{
    test_pooled hd;
    ASSERT_TRUE(hd.check_open(1922, 1080, 1, 40.0f, 0, 0));
    // 1922 is not a multiple of 4. Rounded down, the width gives 480 blocks, and 480 x 270 x 8
    // bytes are 1036800. Rounded up, it gives 481 blocks and 1038960 bytes, the size of a complete
    // frame.
    EXPECT_EQ(hd.pooled_dxt_size, 1036800);
    EXPECT_EQ(hd.dxt_size, 1038960);
    EXPECT_GE(qel_pooledmedia::upload_buffer_size(), int64_t{1922} * 1080 * 4);
    const int64_t grown = qel_pooledmedia::upload_buffer_size();
    test_pooled small;
    ASSERT_TRUE(small.check_open(2, 2, 1, 40.0f, 1, 0));
    // The buffer is shared by all media and grows to the largest need. Opening a smaller one must
    // not shrink it, since the larger may still upload through it.
    EXPECT_EQ(qel_pooledmedia::upload_buffer_size(), grown);
    qel_pooledmedia::free_upload_buffer();
    EXPECT_EQ(qel_pooledmedia::upload_buffer_size(), 0);
    // A tiny DXT5 frame is larger than its pixels: the buffer holds it.
    ASSERT_TRUE(small.check_open(1, 1, 1, 40.0f, 1, 0));
    EXPECT_GE(qel_pooledmedia::upload_buffer_size(), 16);
    qel_pooledmedia::free_upload_buffer();
}

// Runs uploads against a real GL context and reads the textures back, where the fixture above
// checks just the bookkeeping.
class pooled_upload : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // Without a context the base class skips the test, and the GL calls below must not run.
        if (IsSkipped()) {
            return;
        }
        // With no pool installed, texture_pool() serves the one that makes real GL textures.
        install_texture_pool(nullptr);
        texture_pool().make_black_texture();
    }
    void TearDown() override
    {
        // Textures have to be deleted while the context still exists, so the base class comes
        // last.
        delete_all_textures();
        qel_pooledmedia::free_upload_buffer();
        gl_test::TearDown();
    }

    // The top-left width x height pixels of a texture of the given power-of-two size, as RGB.
    static std::vector<uint8_t> top_left(GLuint texture, int tex_width, int tex_height, int width, int height)
    {
        const std::vector<uint8_t> all = read_texture_image(texture, GL_RGB, tex_width, tex_height);
        std::vector<uint8_t> part;
        for (int y = 0; y < height; ++y) {
            part.insert(part.end(), all.begin() + y * tex_width * 3, all.begin() + (y * tex_width + width) * 3);
        }
        return part;
    }

    temp_folder folder{"pooled_upload_test"};
    singleton_ref<qel_heapmanager> heap;
};

TEST_F(pooled_upload, decoded_and_cached_frames_reach_the_texture)
{
    test_pooled media;
    // 5 x 4 pixels end up in a texture of 8 x 4, and the odd width exposes errors in row length
    // and alignment.
    ASSERT_TRUE(media.check_open(5, 4, 3, 40.0f, 0, 0));
    counting_clip clip;
    EXPECT_TRUE(media.is_pooled());

    // Frame 0: decoded BGR, rows of 15 bytes (not a multiple of 4).
    std::vector<uint8_t> bgr;
    for (int i = 0; i < 5 * 4; ++i) {
        bgr.insert(bgr.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i % 50)});
    }
    media.get_frame_slot(0)->store_frame(int32_t(bgr.size()), bgr.data(), GL_BGR);
    // The variable works in both directions: it carries the frame number in and the texture name
    // out. It therefore has to be set again before each upload.
    int texture = 0;
    media.upload_frame(texture, clip.ptr(), 0);
    // The media counts as pooled after opening, and no longer once a frame has been uploaded.
    EXPECT_FALSE(media.is_pooled());
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 5 * 4; ++i) {
        // Red and blue change places between the stored BGR and the RGB read back.
        rgb.insert(rgb.end(), {bgr[i * 3 + 2], bgr[i * 3 + 1], bgr[i * 3]});
    }
    EXPECT_EQ(top_left(GLuint(texture), 8, 4, 5, 4), rgb);

    // Frame 1: lossless chunk data, LZF-packed BGRA.
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 5 * 4; ++i) {
        bgra.insert(bgra.end(), {uint8_t(3 * i), uint8_t(7 * i), uint8_t(11 * i), 255});
    }
    std::vector<uint8_t> packed(1024);
    // lzf_compress returns the packed length, or 0 if the result does not fit. The resize thus
    // leaves an empty vector on failure, which the assertion catches.
    packed.resize(lzf_compress(bgra.data(), unsigned(bgra.size()), packed.data(), unsigned(packed.size())));
    ASSERT_FALSE(packed.empty());
    media.get_frame_slot(1)->attach_chunk_data(packed.data(), int32_t(packed.size()), frame_format_raw_bgra);
    texture = 1;
    media.upload_frame(texture, clip.ptr(), 0);
    rgb.clear();
    for (int i = 0; i < 5 * 4; ++i) {
        rgb.insert(rgb.end(), {bgra[i * 4 + 2], bgra[i * 4 + 1], bgra[i * 4]});
    }
    EXPECT_EQ(top_left(GLuint(texture), 8, 4, 5, 4), rgb);

    // Frame 2: DXT1 chunk data. Two blocks of 4 x 4 (the frame's width rounded up), each one
    // solid colour: pure red (565: 0xF800) and pure blue (0x001F).
    const uint8_t blocks[16] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    std::vector<uint8_t> packed_dxt(64);
    packed_dxt.resize(lzf_compress(blocks, sizeof blocks, packed_dxt.data(), unsigned(packed_dxt.size())));
    ASSERT_FALSE(packed_dxt.empty());
    media.get_frame_slot(2)->attach_chunk_data(packed_dxt.data(), int32_t(packed_dxt.size()), frame_format_dxt1);
    texture = 2;
    media.upload_frame(texture, clip.ptr(), 0);
    const qel_texture_record* record = texture_pool().find(GLuint(texture));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, texture_type_dxt1);
    // The whole frame's blocks arrive: red over the first four columns, blue on the fifth.
    const std::vector<uint8_t> pixels = top_left(GLuint(texture), 8, 4, 5, 4);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        // i counts bytes, three per pixel and five pixels per row. i = 12 is pixel 4, column 4,
        // the first blue one; i = 15 is pixel 5, back in column 0 and red.
        const bool second_block = (i / 3) % 5 == 4;
        EXPECT_EQ((std::vector<uint8_t>{pixels[i], pixels[i + 1], pixels[i + 2]}),
                  (second_block ? std::vector<uint8_t>{0, 0, 255} : std::vector<uint8_t>{255, 0, 0}));
    }
    // A frame that is not there yet leaves the clip's texture as it is.
    media.get_frame_slot(2)->clear();
    int unchanged = 2;
    media.upload_frame(unchanged, clip.ptr(), 0);
    // The variable went in as frame number 2 and comes out as the name of the texture the clip
    // already has, not as the black texture.
    EXPECT_EQ(unchanged, int(media.find_clip_texture(&clip)->texture));
}

// DXT frames of sizes that are not multiples of 4: every block lands where it belongs, in every
// block row, and frames smaller than one block still arrive.
TEST_F(pooled_upload, dxt_frames_of_odd_sizes_keep_their_block_layout)
{
    // Solid DXT1 blocks in 565 colours that read back exactly.
    const uint16_t colours565[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xF81F, 0x07FF};
    const uint8_t colours_rgb[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {255, 0, 255},
                                      {0, 255, 255}};
    struct size_case {
        int width, height;
    };
    // In blocks these are 2 x 2, 2 x 3, 2 x 2 and twice a single one. No case has more than six
    // blocks, so no colour repeats within a frame and a misplaced block shows.
    for (const size_case& size : {size_case{6, 8}, size_case{5, 9}, size_case{7, 5}, size_case{3, 2},
                                  size_case{1, 1}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        test_pooled media;
        ASSERT_TRUE(media.check_open(size.width, size.height, 1, 40.0f, 0, 0));
        // Rounds up, since a partly covered block is stored whole: 5 x 9 gives (5 + 3) / 4 = 2 by
        // (9 + 3) / 4 = 3 blocks, 48 bytes.
        const int blocks_x = (size.width + 3) / 4;
        const int blocks_y = (size.height + 3) / 4;
        std::vector<uint8_t> blocks;
        for (int b = 0; b < blocks_x * blocks_y; ++b) {
            const uint16_t c = colours565[b % 6];
            blocks.insert(blocks.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8), uint8_t(c & 0xFF), uint8_t(c >> 8), 0,
                                         0, 0, 0});
        }
        // The test's own block count has to agree with the size the media expects, otherwise the
        // pixel checks below would compare different layouts.
        ASSERT_EQ(int32_t(blocks.size()), media.dxt_size);
        // A single block of 8 bytes may grow when packed, so the buffer is larger than the input.
        std::vector<uint8_t> packed(blocks.size() * 2 + 16);
        packed.resize(lzf_compress(blocks.data(), unsigned(blocks.size()), packed.data(), unsigned(packed.size())));
        ASSERT_FALSE(packed.empty());
        media.get_frame_slot(0)->attach_chunk_data(packed.data(), int32_t(packed.size()), frame_format_dxt1);

        counting_clip clip;
        int texture = 0;
        media.upload_frame(texture, clip.ptr(), 0);
        const std::vector<uint8_t> pixels =
            top_left(GLuint(texture), media.pow2_width, media.pow2_height, size.width, size.height);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                // Finds the block a pixel lies in and then its colour. In the 5 x 9 frame, pixel
                // (4, 8) is in block row 2, column 1, so index 2 * 2 + 1 = 5, the last colour.
                const uint8_t* expected = colours_rgb[((y / 4) * blocks_x + x / 4) % 6];
                const uint8_t* got = &pixels[size_t(y * size.width + x) * 3];
                ASSERT_EQ((std::vector<uint8_t>{got[0], got[1], got[2]}),
                          (std::vector<uint8_t>{expected[0], expected[1], expected[2]}))
                    << "pixel " << x << "," << y;
            }
        }
        // Each size starts with a fresh pool. Deleting everything takes the black texture too, so
        // it has to be made again.
        delete_all_textures();
        texture_pool().make_black_texture();
    }
}

}  // namespace
