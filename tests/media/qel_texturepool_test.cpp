// The texture pool: reuse by size, type and format, the lifetime kinds, byte counts, and the real
// GL textures it makes.
#include <GL/glew.h>

#include "media/qel_texturepool.h"

#include "shell/qel_config.h"
#include "shell/qel_streamtexture.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A pool without GL: names count up, deletions and residency are recorded.
class fake_pool : public qel_texturepool {
public:
    // Names passed to delete_texture(). As a set it shows which textures went, not how often or in
    // what order.
    std::set<uint32_t> deleted;
    // A test enters names here to have the pool find them not resident.
    std::set<uint32_t> not_resident;
    int created = 0;

protected:
    void make_context_current() override {}
    // The first texture is 101. The size and format arguments play no part, so what the tests see
    // of them comes from the pool's own records.
    uint32_t create_texture(int, int, int, uint32_t) override { return ++next; }
    void delete_texture(uint32_t id) override { deleted.insert(id); }
    bool is_resident(uint32_t id) override { return not_resident.count(id) == 0; }
    void fill_black(uint32_t) override {}

private:
    uint32_t next = 100;
};

TEST(texture_pool, reuses_a_free_texture_of_equal_size_type_and_format_whatever_its_kind)
{
    fake_pool pool;
    uint32_t first = pool.get_texture(100, 60, texture_kind_frame, texture_type_plain, GL_BGR);
    const qel_texture_record* record = pool.find(first);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 128);
    EXPECT_EQ(record->height, 64);

    // In use: a second request of the same key gets a new texture.
    const uint32_t second = pool.get_texture(120, 33, texture_kind_frame, texture_type_plain, GL_BGR);
    // 120 x 33 also rounds up to 128 x 64, so the key is the same and being in use is the one
    // reason for a new texture.
    EXPECT_NE(second, first);

    pool.release_textures_of_kind(texture_kind_frame);
    EXPECT_EQ(pool.free_count(), 2u);
    // Same size and format, another kind: reused, and handed out with the new kind.
    const uint32_t reused = pool.get_texture(120, 33, texture_kind_long_lived, texture_type_plain, GL_BGR);
    // Both released textures fit, and the test does not depend on which one the pool picks.
    EXPECT_TRUE(reused == first || reused == second);
    EXPECT_EQ(pool.find(reused)->kind, texture_kind_long_lived);
    // Another format, type or size: never reused.
    for (auto key : std::vector<std::vector<int>>{{128, 64, texture_type_plain, GL_BGRA},
                                                  {128, 64, texture_type_dxt1, GL_BGR},
                                                  {256, 64, texture_type_plain, GL_BGR}}) {
        const uint32_t other = pool.get_texture(key[0], key[1], texture_kind_frame, key[2], uint32_t(key[3]));
        EXPECT_NE(other, first);
        EXPECT_NE(other, second);
    }
    // Two original textures and three others. Just the original that was not reused is still free.
    EXPECT_EQ(pool.texture_count(), 5u);
    EXPECT_EQ(pool.free_count(), 1u);
}

TEST(texture_pool, kinds_decide_what_comes_back_and_what_is_purged)
{
    fake_pool pool;
    // The released kind can be asked for directly. Such a texture is still in use until its kind
    // is released below.
    uint32_t released = pool.get_texture(64, 64, texture_kind_released, texture_type_plain, GL_RGBA);
    uint32_t frame = pool.get_texture(64, 64, texture_kind_frame, texture_type_plain, GL_RGBA);
    uint32_t long_lived = pool.get_texture(64, 64, texture_kind_long_lived, texture_type_plain, GL_RGBA);
    // release_texture() sets the variable it is given to 0, so the name is kept for the later
    // checks.
    const uint32_t long_lived_id = long_lived;

    pool.release_textures_of_kind(texture_kind_frame);
    EXPECT_EQ(pool.free_count(), 1u);
    pool.release_textures_of_kind(texture_kind_released);
    EXPECT_EQ(pool.free_count(), 2u);
    // The long-lived texture stays in use until it is given back on its own; then it is kind 0.
    EXPECT_EQ(pool.in_use_count(), 1u);
    pool.release_texture(long_lived);
    EXPECT_EQ(long_lived, 0u);
    EXPECT_EQ(pool.find(long_lived_id)->kind, texture_kind_released);

    // All three are free now and none has the long-lived kind any more, so the purge deletes each
    // of them.
    pool.purge_free_textures();
    EXPECT_EQ(pool.texture_count(), 0u);
    EXPECT_EQ(pool.pool_bytes(), 0);
    EXPECT_EQ(pool.deleted, (std::set<uint32_t>{released, frame, long_lived_id}));
}

TEST(texture_pool, free_long_lived_textures_survive_a_purge)
{
    fake_pool pool;
    uint32_t kept = pool.get_texture(32, 32, 3, texture_type_plain, GL_RGB);
    // Released by kind, the texture becomes free but is passed over by the purge. In the test
    // before, release_texture() changed the kind to released, and the purge took the texture.
    pool.release_textures_of_kind(3);
    pool.purge_free_textures();
    EXPECT_EQ(pool.free_count(), 1u);
    EXPECT_TRUE(pool.deleted.empty());
    // The kind does not matter for a match, so the surviving texture serves a frame request.
    EXPECT_EQ(pool.get_texture(32, 32, texture_kind_frame, texture_type_plain, GL_RGB), kept);
}

TEST(texture_pool, release_texture_leaves_unknown_ids_and_never_moves_the_black_texture)
{
    fake_pool pool;
    const uint32_t black = pool.make_black_texture();
    ASSERT_NE(black, 0u);
    EXPECT_EQ(pool.make_black_texture(), black);

    uint32_t id = black;
    // The caller's variable is cleared as for an ordinary texture, but the black one stays in use
    // with its kind, because every empty slot may be showing it.
    pool.release_texture(id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(pool.free_count(), 0u);
    EXPECT_EQ(pool.find(black)->kind, texture_kind_long_lived);

    uint32_t unknown = 4242;
    pool.release_texture(unknown);
    // Nothing is cleared for a name the pool does not know, unlike for the black texture or one
    // that is already free.
    EXPECT_EQ(unknown, 4242u);

    // A texture that is free already is not entered twice.
    uint32_t twice = pool.get_texture(8, 8, texture_kind_frame, texture_type_plain, GL_RGB);
    // A second variable with the same name is needed, since the first release sets its own to 0.
    // Two entries in the free list would let two users get one texture.
    uint32_t copy = twice;
    pool.release_texture(twice);
    pool.release_texture(copy);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(pool.free_count(), 1u);

    pool.delete_all_textures();
    EXPECT_EQ(pool.black_texture(), 0u);
    EXPECT_EQ(pool.texture_count(), 0u);
    EXPECT_EQ(pool.pool_bytes(), 0);
}

TEST(texture_pool, byte_counts)
{
    struct row {
        int type;
        uint32_t format;
        int width;
        int height;
        int64_t bytes;
    };
    // Compressed sizes count whole blocks: 5 x 5 is 2 x 2 blocks of 16 bytes, 64 in all, and 1 x 1
    // still takes one block. The DXT5 row with GL_RGBA8 shows that the type decides, not the
    // format. A plain format without a known pixel size counts as 0.
    const std::vector<row> rows = {
        {texture_type_dxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1, 1, 8},
        {texture_type_dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 1, 16},
        {texture_type_dxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2048, 2048, 2097152},
        {texture_type_dxt5, GL_RGBA8, 5, 5, 64},
        {texture_type_plain, GL_BGR, 128, 64, 24576},
        {texture_type_plain, GL_RGB, 2, 2, 12},
        {texture_type_plain, GL_RGBA8, 2, 2, 16},
        {texture_type_plain, GL_BGRA, 2, 2, 16},
        {texture_type_plain, GL_LUMINANCE, 2, 2, 0},
        // Larger than 32 bits can count.
        {texture_type_plain, GL_RGBA, 32768, 32768, int64_t{4} << 30},
    };
    for (const row& r : rows) {
        // The records are filled by hand, so the sizes are used as they stand, without the
        // rounding get_texture() does.
        qel_texture_record record;
        record.type = r.type;
        record.format = r.format;
        record.width = r.width;
        record.height = r.height;
        EXPECT_EQ(texture_bytes(record), r.bytes) << r.width << "x" << r.height << " type " << r.type;
    }

    fake_pool pool;
    pool.get_texture(100, 60, texture_kind_frame, texture_type_plain, GL_BGR);
    pool.get_texture(1, 1, texture_kind_frame, texture_type_dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    // The pool counts the rounded size: 128 x 64 x 3 = 24576 bytes for the first texture, and one
    // block of 16 for the second.
    EXPECT_EQ(pool.pool_bytes(), 24576 + 16);
}

TEST(texture_pool, texture_has_format_takes_0xffff_for_bgra)
{
    fake_pool pool;
    const uint32_t bgra = pool.get_texture(4, 4, texture_kind_frame, texture_type_plain, GL_BGRA);
    EXPECT_TRUE(pool.texture_has_format(bgra, GL_BGRA));
    EXPECT_TRUE(pool.texture_has_format(bgra, 0xFFFF));
    // GL_RGBA takes as many bytes per pixel as GL_BGRA but is a different format here. An unknown
    // name gives false for any format.
    EXPECT_FALSE(pool.texture_has_format(bgra, GL_RGBA));
    EXPECT_FALSE(pool.texture_has_format(999, GL_BGRA));
}

TEST(texture_pool, reusing_a_texture_that_is_not_resident_is_logged_and_flagged)
{
    log_capture log;
    fake_pool pool;
    uint32_t id = pool.get_texture(16, 16, texture_kind_frame, texture_type_plain, GL_RGB);
    const uint32_t kept = id;
    pool.not_resident.insert(id);
    pool.release_texture(id);
    // Giving the texture back does not set the flag; residency is looked at when the texture is
    // handed out again.
    EXPECT_FALSE(pool.non_resident());
    // The texture is reused all the same, as lacking residency costs speed and not correctness.
    EXPECT_EQ(pool.get_texture(16, 16, texture_kind_frame, texture_type_plain, GL_RGB), kept);
    EXPECT_TRUE(pool.non_resident());
    bool logged = false;
    for (const auto& record : log.records()) {
        logged = logged || record.text.find("performance warning: tex " + std::to_string(kept) + " not resident") !=
                               std::string::npos;
    }
    EXPECT_TRUE(logged);
    pool.delete_all_textures();
    // Deleting all textures also takes the flag back.
    EXPECT_FALSE(pool.non_resident());
}

class texture_pool_gl : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Has the free functions such as get_texture() work on the pool that makes real GL
        // textures.
        install_texture_pool(nullptr);
    }
    void TearDown() override
    {
        delete_all_textures();
        // A test may switch the stream texture source to the pool. That setting is global, so it
        // is put back here for the tests that follow.
        set_stream_texture_source(default_stream_texture_source());
        gl_test::TearDown();
    }
    temp_folder folder{"texturepool_test"};
};

TEST_F(texture_pool_gl, makes_real_textures_of_every_type_and_deletes_them)
{
    struct row {
        int type;
        uint32_t format;
        GLint internal_format;
    };
    // The DXT5 row asks for GL_RGBA8 and still expects a compressed texture, because the type
    // takes precedence over the format.
    const std::vector<row> rows = {
        {texture_type_dxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
        {texture_type_dxt5, GL_RGBA8, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        // Uncompressed textures are made with the legacy component counts.
        {texture_type_plain, GL_BGR, 3},
        {texture_type_plain, GL_BGRA, 4},
    };
    std::vector<GLuint> made;
    for (const row& r : rows) {
        // The four keys all differ, so each round creates a texture instead of reusing one, and
        // each is rounded up to 128 x 64.
        const GLuint id = get_texture(100, 60, texture_kind_frame, r.type, r.format);
        ASSERT_TRUE(glIsTexture(id));
        made.push_back(id);
        glBindTexture(GL_TEXTURE_2D, id);
        GLint width = 0;
        GLint height = 0;
        GLint internal = 0;
        GLint filter = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(width, 128);
        EXPECT_EQ(height, 64);
        EXPECT_EQ(internal, r.internal_format) << "type " << r.type;
        EXPECT_EQ(filter, GL_LINEAR);
    }
    // 128 x 64 pixels are 512 blocks, at 8 and 16 bytes 4096 and 8192. The plain ones take 8192
    // pixels at 3 and 4 bytes.
    EXPECT_EQ(texture_pool_bytes(), 4096 + 8192 + 24576 + 32768);
    release_textures_of_kind(texture_kind_frame);
    // Releasing just marks the textures as free. The purge is what deletes them in GL, as the
    // glIsTexture checks confirm.
    purge_free_textures();
    for (GLuint id : made) {
        EXPECT_FALSE(glIsTexture(id));
    }
    EXPECT_EQ(texture_pool_bytes(), 0);
}

TEST_F(texture_pool_gl, nearest_filtering_setting_and_pixel_buffer_bindings_restored)
{
    {
        // The reference is let go at the closing brace, so maketexture() has to find the value
        // without the test holding the configuration.
        singleton_ref<qel_config> config;
        config->set_int("/performance/", "perf_render_nearest_or_linear", 1);
    }
    GLuint unpack = 0;
    glGenBuffers(1, &unpack);
    // While an unpack buffer is bound, GL reads the image pointer as an offset into that buffer.
    // maketexture() has to unbind it for its upload from client memory and then bind it again for
    // the caller.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
    const GLuint id = maketexture(8, 8, texture_type_plain, GL_RGB);
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), unpack);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &unpack);

    // The image came from client memory: zeros.
    const std::vector<uint8_t> pixels = read_texture_image(id, GL_RGB, 8, 8);
    EXPECT_EQ(pixels, std::vector<uint8_t>(8 * 8 * 3, 0));
    glBindTexture(GL_TEXTURE_2D, id);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    GLuint name = id;
    // The test made this texture with maketexture() and deletes it directly in GL.
    glDeleteTextures(1, &name);
}

TEST_F(texture_pool_gl, black_texture_and_stream_textures_from_the_pool)
{
    const GLuint black = texture_pool().make_black_texture();
    ASSERT_TRUE(glIsTexture(black));
    EXPECT_EQ(read_texture_image(black, GL_RGB, 1, 1), std::vector<uint8_t>(3, 0));

    // From here on stream textures come from the pool, including the black one, so both sides
    // share the same name.
    use_texture_pool_for_stream_textures();
    EXPECT_EQ(current_stream_texture_source().black(), black);
    GLuint texture = current_stream_texture_source().get(100, 50, GL_BGRA);
    const qel_texture_record* record = texture_pool().find(texture);
    ASSERT_NE(record, nullptr);
    // A stream keeps its texture over many frames, so it must not be of the frame kind, which is
    // taken back at each frame end.
    EXPECT_EQ(record->kind, texture_kind_long_lived);
    EXPECT_EQ(record->width, 128);
    // Frame ends do not take it away; giving it back does.
    release_textures_of_kind(texture_kind_frame);
    EXPECT_EQ(texture_pool().free_count(), 0u);
    // Works like release_texture(): the texture becomes free and the caller's variable is set to
    // 0.
    current_stream_texture_source().give_back(texture);
    EXPECT_EQ(texture, 0u);
    EXPECT_EQ(texture_pool().free_count(), 1u);
}

}  // namespace
