// The SWF engine without GL: bit fields, the three container forms, header facts, refused files,
// timelines (stepping, clamping, looping, sprites), character versions, and tessellation.
#include "media/swf/swf_file.h"
#include "media/swf/swf_instance.h"
#include "media/swf/swf_mesh.h"
#include "media/swf/swf_movie.h"
#include "tests/media/swf_test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes its allocator holds (its public interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <cmath>
#include <string>
#include <vector>

namespace {

class swf_engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!files().ok) {
            GTEST_SKIP() << files().reason;
        }
    }

    static const swf_test_files& files() { return swf_test_files::get(); }

    static std::shared_ptr<const swf_movie_definition> load(const std::string& name)
    {
        std::string error;
        auto movie = load_swf_movie_file(files().path(name), error);
        EXPECT_TRUE(movie) << name << ": " << error;
        return movie;
    }

    static std::string refusal(std::vector<uint8_t> bytes)
    {
        std::string error;
        EXPECT_EQ(load_swf_movie(bytes.data(), bytes.size(), error), nullptr);
        return error;
    }

    // Translation (pixels) of the object at a depth, or -1 when none is there.
    static double x_at(const swf_timeline_player& player, uint16_t depth)
    {
        const auto it = player.objects().find(depth);
        return it == player.objects().end() ? -1.0 : it->second.matrix.tx / 20.0;
    }
};

TEST(swf_reader, bit_fields_cross_bytes_and_refuse_to_run_past_the_end)
{
    const uint8_t data[] = {0xB5, 0x0F, 0xF0, 0x80, 0x00, 0x00, 0x01};
    swf_reader in(data, sizeof data);
    EXPECT_EQ(in.ub(3), 5u);     // 101
    EXPECT_EQ(in.sb(5), -11);    // 10101
    EXPECT_EQ(in.ub(0), 0u);
    EXPECT_EQ(in.ub(12), 0x0FFu);  // 0000 1111 1111
    EXPECT_EQ(in.sb(4), 0);
    EXPECT_EQ(in.u8(), 0x80);      // byte reads align first
    EXPECT_EQ(in.ub(16), 0u);
    EXPECT_THROW(in.ub(9), swf_format_error);
    swf_reader whole(data + 3, 4);
    EXPECT_EQ(whole.ub(32), 0x80000001u);
    EXPECT_THROW(whole.u8(), swf_format_error);
    swf_reader text(data, 3);
    EXPECT_THROW(text.text(), swf_format_error);
}

// Bytes held by the program's allocator now.
size_t allocated_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A zlib-compressed movie of 100 x 100 pixels whose main timeline defines `sprites` sprites, each
// declaring 65,535 frames and holding none.
std::vector<uint8_t> sprites_declaring_many_frames(int sprites)
{
    std::vector<uint8_t> body;
    auto u16 = [&body](unsigned v) {
        body.push_back(static_cast<uint8_t>(v));
        body.push_back(static_cast<uint8_t>(v >> 8));
    };
    // The stage: 12-bit fields 0, 2000, 0, 2000 twips after the 5-bit field size.
    uint64_t bits = 12;
    for (uint64_t value : {0u, 2000u, 0u, 2000u}) {
        bits = bits << 12 | value;
    }
    bits <<= 64 - 53;
    for (int i = 0; i < 7; ++i) {
        body.push_back(static_cast<uint8_t>(bits >> (56 - 8 * i)));
    }
    u16(25 << 8);  // 25 frames per second
    u16(1);        // one main frame
    for (int id = 1; id <= sprites; ++id) {
        u16(39 << 6 | 6);  // DefineSprite of 6 bytes: id, frame count, End
        u16(static_cast<unsigned>(id));
        u16(65535);
        u16(0);
    }
    u16(1 << 6);  // ShowFrame
    u16(0);       // End
    std::vector<uint8_t> file = {'C', 'W', 'S', 10};
    const uint32_t length = static_cast<uint32_t>(8 + body.size());
    for (int i = 0; i < 4; ++i) {
        file.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    uLongf packed = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> compressed(packed);
    compress2(compressed.data(), &packed, body.data(), static_cast<uLong>(body.size()), 9);
    file.insert(file.end(), compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(packed));
    return file;
}

// A file of some hundred bytes whose sprites declare 65,535 frames each: timelines keep only
// the frames the file holds, so the movie takes little memory and still plays its declared
// length; a movie past the memory budget is refused with the reason.
TEST(swf_memory, declared_frame_counts_reserve_nothing_and_a_budget_refuses_large_movies)
{
    const std::vector<uint8_t> file = sprites_declaring_many_frames(300);
    EXPECT_LT(file.size(), 1000u);
    const size_t before = allocated_bytes();
    std::string error;
    auto movie = load_swf_movie(file.data(), file.size(), error);
    ASSERT_TRUE(movie) << error;
    const size_t held = allocated_bytes() - before;
    EXPECT_LT(held, size_t{4} << 20) << "bytes held by the loaded movie";
    ASSERT_EQ(movie->dictionary.size(), 300u);
    const swf_character* sprite = movie->find(300, 0);
    ASSERT_TRUE(sprite && sprite->sprite_data);
    EXPECT_EQ(sprite->sprite_data->frame_count, 65535u);
    EXPECT_EQ(sprite->sprite_data->frames.size(), 1u);
    swf_timeline_player player(sprite->sprite_data.get(), std::make_shared<int64_t>(1), 0);
    player.go_to(*movie, 40000, 0);
    EXPECT_EQ(player.frame(), 40000u);
    EXPECT_EQ(player.frame_count(), 65535u);

    const std::vector<uint8_t> many = sprites_declaring_many_frames(10000);
    EXPECT_TRUE(load_swf_movie(many.data(), many.size(), error));
    EXPECT_EQ(load_swf_movie(many.data(), many.size(), error, size_t{1} << 20), nullptr);
    EXPECT_NE(error.find("the movie would need more than 1 MiB of memory"), std::string::npos) << error;
}

TEST_F(swf_engine, plain_zlib_and_lzma_files_give_the_same_movie)
{
    for (const char* name : {"square.swf", "square_zlib.swf", "square_lzma.swf"}) {
        SCOPED_TRACE(name);
        const auto movie = load(name);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->version, 10);
        EXPECT_EQ(movie->width, 64);
        EXPECT_EQ(movie->height, 48);
        EXPECT_DOUBLE_EQ(movie->frame_rate, 25.0);
        EXPECT_EQ(movie->frame_count, 1u);
        EXPECT_EQ(movie->background.r, 255);
        const swf_character* shape = movie->find(1, 0);
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->kind, swf_character::shape);
        const swf_style_group& group = shape->shape_data->groups.at(0);
        ASSERT_EQ(group.fills.size(), 1u);
        EXPECT_EQ(group.fills[0].colour.r, 255);
        EXPECT_EQ(group.fills[0].colour.g, 0);
        ASSERT_EQ(group.paths.size(), 1u);
        const std::vector<swf_edge>& edges = group.paths[0].edges;
        ASSERT_EQ(edges.size(), 4u);
        EXPECT_EQ(edges[0].x0, 160);
        EXPECT_EQ(edges[0].x1, 480);
        EXPECT_EQ(edges[2].y1, 480);

        const swf_movie_info info = get_swf_movie_info(files().path(name));
        EXPECT_EQ(info.version, 10);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.frame_count, 1u);
    }
}

TEST_F(swf_engine, header_frame_count_0_counts_the_frames_and_rate_0_plays_at_12)
{
    const auto counted = load("frames_uncounted.swf");
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->frame_count, 12u);
    EXPECT_EQ(get_swf_movie_info(files().path("frames_uncounted.swf")).frame_count, 12u);
    EXPECT_EQ(counted->root.labels.at("start"), 0u);
    EXPECT_EQ(counted->root.labels.at("middle"), 6u);

    std::vector<std::string> log;
    set_swf_log_callback([&](const std::string& text) { log.push_back(text); });
    const auto rate_zero = load("rate_zero.swf");
    set_swf_log_callback(nullptr);
    ASSERT_TRUE(rate_zero);
    EXPECT_DOUBLE_EQ(rate_zero->frame_rate, 12.0);
    EXPECT_EQ(rate_zero->frame_count, 2u);
    EXPECT_EQ(log, std::vector<std::string>{"frame rate 0 in the header, playing at 12 frames per second"});
    EXPECT_DOUBLE_EQ(get_swf_movie_info(files().path("rate_zero.swf")).frame_rate, 12.0);

    // The ffmpeg movie's header counts no frames either; every frame redefines bitmap 0.
    const auto video = load("video.swf");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->frame_count, 10u);
    EXPECT_EQ(video->width, 160);
    ASSERT_EQ(video->dictionary.at(0).size(), 10u);
    for (uint32_t frame = 0; frame < 10; ++frame) {
        EXPECT_EQ(video->find(0, frame), &video->dictionary.at(0)[frame]);
    }
}

TEST_F(swf_engine, place_remove_and_skipped_tags_of_every_kind)
{
    const auto movie = load("mixed_tags.swf");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->frame_count, 2u);
    swf_instance instance(movie);
    // PlaceObject of frame 0 shows shape 1; frame 1 removes it (RemoveObject) and places shape 2
    // with PlaceObject3 (after its class name).
    ASSERT_EQ(instance.root().objects().size(), 1u);
    EXPECT_EQ(instance.root().objects().at(1).character->id, 1);
    instance.goto_frame(1);
    ASSERT_EQ(instance.root().objects().size(), 1u);
    EXPECT_EQ(instance.root().objects().at(1).character->id, 2);
}

TEST_F(swf_engine, damaged_files_are_refused_with_the_reason)
{
    const std::vector<uint8_t> square = swf_test_files::read_bytes(files().path("square.swf"));
    const std::vector<uint8_t> zlib = swf_test_files::read_bytes(files().path("square_zlib.swf"));
    ASSERT_GT(square.size(), 40u);

    std::vector<uint8_t> wrong_signature = square;
    wrong_signature[0] = 'X';
    std::vector<uint8_t> cut_tag = square;
    cut_tag.resize(square.size() - 20);
    std::vector<uint8_t> damaged_zlib = zlib;
    for (size_t i = 10; i < damaged_zlib.size(); ++i) {
        damaged_zlib[i] ^= 0x5A;
    }
    std::vector<uint8_t> no_stage = {'F', 'W', 'S', 10, 20, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A shape tag whose fill style type is unknown.
    std::vector<uint8_t> bad_fill = square;
    bool patched = false;
    for (size_t i = 8; i + 1 < bad_fill.size() && !patched; ++i) {
        // The fill style array of the square: one style, type 0, RGB(A) red.
        if (bad_fill[i] == 1 && bad_fill[i + 1] == 0x00 && bad_fill[i + 2] == 255 && bad_fill[i + 3] == 0) {
            bad_fill[i + 1] = 0x77;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "too short"},
        {"signature", wrong_signature, "not a Flash movie"},
        {"declared length", {'F', 'W', 'S', 10, 4, 0, 0, 0, 0}, "declared file length"},
        {"header cut", {'F', 'W', 'S', 10, 30, 0, 0, 0, 0x78}, "past the end"},
        {"tag cut", cut_tag, "only"},
        {"zlib", damaged_zlib, "damaged (zlib)"},
        {"stage", no_stage, "no size"},
        {"fill", bad_fill, "unknown fill style type 119"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(refusal(c.bytes).find(c.reason), std::string::npos) << refusal(c.bytes);
    }
    EXPECT_EQ(get_swf_movie_info(files().path("missing.swf")).version, 0);
    EXPECT_EQ(get_swf_movie_info(files().path("missing.swf")).error, "the file cannot be opened");
}

TEST_F(swf_engine, goto_clamps_past_the_end_and_rebuilds_when_going_back)
{
    const auto movie = load("frames.swf");
    ASSERT_TRUE(movie);
    swf_instance instance(movie);
    EXPECT_TRUE(instance.is_playing());
    EXPECT_EQ(x_at(instance.root(), 1), 0.0);
    instance.goto_frame(5);
    EXPECT_EQ(instance.current_frame(), 5u);
    EXPECT_EQ(x_at(instance.root(), 1), 40.0);
    EXPECT_FALSE(instance.is_playing());
    instance.goto_frame(1000);
    EXPECT_EQ(instance.current_frame(), 11u);
    EXPECT_EQ(x_at(instance.root(), 1), 88.0);
    instance.goto_frame(2);
    EXPECT_EQ(x_at(instance.root(), 1), 16.0);
    // Stopped: time moves nothing.
    instance.advance(1.0);
    EXPECT_EQ(instance.current_frame(), 2u);
    uint32_t frame = 0;
    EXPECT_TRUE(instance.frame_of_label("middle", frame));
    EXPECT_EQ(frame, 6u);
    EXPECT_FALSE(instance.frame_of_label("nowhere", frame));
}

TEST_F(swf_engine, time_steps_frames_loops_and_a_long_pause_replays_at_most_one_pass)
{
    const auto movie = load("frames.swf");  // 12 frames at 25 per second
    ASSERT_TRUE(movie);
    swf_instance instance(movie);
    instance.advance(0.039);
    EXPECT_EQ(instance.current_frame(), 0u);
    instance.advance(0.002);  // 41 ms in all
    EXPECT_EQ(instance.current_frame(), 1u);
    instance.advance(0.4);
    EXPECT_EQ(instance.current_frame(), 11u);
    EXPECT_FALSE(instance.has_looped());
    instance.advance(0.04);
    EXPECT_EQ(instance.current_frame(), 0u);
    EXPECT_TRUE(instance.has_looped());
    EXPECT_EQ(x_at(instance.root(), 1), 0.0);
    instance.restart();
    EXPECT_FALSE(instance.has_looped());

    // An hour away: one pass at most, and the play head lands somewhere valid.
    instance.advance(3600.0);
    EXPECT_LT(instance.current_frame(), 12u);
    for (double bad : {-1.0, 0.0, std::nan(""), double(INFINITY)}) {
        const uint32_t before = instance.current_frame();
        instance.advance(bad);
        EXPECT_EQ(instance.current_frame(), before);
    }
}

TEST_F(swf_engine, sprites_play_on_their_own_while_the_main_timeline_stays)
{
    const auto movie = load("sprite.swf");  // one main frame, a sprite of three frames, 10 per second
    ASSERT_TRUE(movie);
    swf_instance instance(movie);
    auto sprite_shape = [&] {
        const swf_display_object& placed = instance.root().objects().at(1);
        EXPECT_TRUE(placed.sprite);
        return placed.sprite ? placed.sprite->objects().at(1).character->id : 0;
    };
    EXPECT_EQ(sprite_shape(), 1);
    instance.advance(0.1);
    EXPECT_EQ(instance.current_frame(), 0u);
    EXPECT_EQ(sprite_shape(), 2);
    instance.goto_frame(0);
    instance.advance(0.1);
    EXPECT_EQ(sprite_shape(), 3);
    instance.advance(0.1);
    EXPECT_EQ(sprite_shape(), 1);
    // A one-frame main timeline never counts as looped.
    EXPECT_FALSE(instance.has_looped());
}

TEST_F(swf_engine, mouse_and_variables_are_kept)
{
    const auto movie = load("square.swf");
    ASSERT_TRUE(movie);
    swf_instance instance(movie);
    instance.notify_mouse(320, 360, 1);
    EXPECT_EQ(instance.mouse_x(), 320);
    EXPECT_EQ(instance.mouse_y(), 360);
    EXPECT_EQ(instance.mouse_buttons(), 1);
    EXPECT_EQ(instance.get_variable("speed"), "");
    instance.set_variable("speed", "3");
    EXPECT_EQ(instance.get_variable("speed"), "3");
}

double triangle_area(const std::vector<float>& t)
{
    double area = 0.0;
    for (size_t i = 0; i + 5 < t.size(); i += 6) {
        area += std::fabs((t[i + 2] - t[i]) * (t[i + 5] - t[i + 1]) - (t[i + 4] - t[i]) * (t[i + 3] - t[i + 1])) / 2.0;
    }
    return area;
}

TEST_F(swf_engine, tessellation_fills_odd_even_and_flattens_curves_within_the_tolerance)
{
    const auto hole = load("hole.swf");
    ASSERT_TRUE(hole);
    const swf_shape_mesh hole_mesh = build_swf_shape_mesh(*hole->find(1, 0)->shape_data, 5.0, 20.0);
    ASSERT_EQ(hole_mesh.parts.size(), 1u);
    // (32^2 - 16^2) square pixels of 400 square twips.
    EXPECT_NEAR(triangle_area(hole_mesh.parts[0].triangles), (32.0 * 32.0 - 16.0 * 16.0) * 400.0, 1.0);

    const auto curves = load("curves.swf");
    ASSERT_TRUE(curves);
    const swf_shape& circle = *curves->find(1, 0)->shape_data;
    ASSERT_EQ(circle.groups.size(), 2u);
    // Four quadratic curves from (r, 0) to (0, r) around (r, r) and so on enclose the diamond
    // of their chords plus 2/3 of each control triangle: 10 r^2 / 3. A flattened outline may
    // lose at most the tolerance along the whole perimeter.
    const double radius = 240.0;
    const double exact = 10.0 * radius * radius / 3.0;
    for (double tolerance : {5.0, 0.5, 0.05}) {
        SCOPED_TRACE(tolerance);
        const swf_shape_mesh mesh = build_swf_shape_mesh(circle, tolerance, 20.0);
        ASSERT_EQ(mesh.parts.size(), 2u);
        EXPECT_FALSE(mesh.parts[0].line);
        EXPECT_TRUE(mesh.parts[1].line);
        EXPECT_EQ(mesh.parts[0].group, 1u);
        const double area = triangle_area(mesh.parts[0].triangles);
        EXPECT_LE(area, exact + 1.0);
        EXPECT_GE(area, exact - 2.0 * M_PI * radius * tolerance);
    }

    // A curve deviating d from its chord needs sqrt(d / (4 tolerance)) segments.
    EXPECT_EQ(swf_curve_segments(0, 0, 50, 100, 100, 0, 0.25), 15);  // |p0 - 2c + p1| = 200
    EXPECT_EQ(swf_curve_segments(0, 0, 50, 0, 100, 0, 0.25), 1);     // straight
    EXPECT_EQ(swf_curve_segments(0, 0, 1e9, 1e9, 0, 0, 1e-9), 1024);  // capped
}

}  // namespace
