// Effect packs as the program uses them, through the effect manager on the test GL context: the
// system packs' formulas on known pictures, a shader error named at its line, refused and damaged
// packs, and every uniform convention as the declaration and widget it becomes.

#include "tests/compositing/compositing_scene.h"
#include "tests/compositing/zip_writer.h"

#include "compositing/fx_archive.h"
#include "compositing/qel_fxpack.h"
#include "media/qel_mediamanager.h"
#include "shell/qel_streamtexture.h"
#include "shell/singleton.h"
#include "widgets/qel_colorpicker.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Read from the environment at run time, unlike the folder compiled into the scene. Without the
// variable the packs are looked for below the current directory. The path carries no closing
// slash, so callers add "/effects".
std::string build_folder()
{
    const char* build = std::getenv("ORVELLA_BUILD_DIR");
    return build ? build : ".";
}

// A media whose frames are bytes handed to stream textures, as movies and bridges deliver them:
// YUV 4:2:0 planes in the YUV layout, or 4 bytes a pixel (uploaded as BGRA); first row first.
class streamed_media : public qel_cached_media {
public:
    // The textures are filled here, so a GL context must be current when the media is made. At
    // least one frame is needed: with none, the upper bound of the clamp in upload_frame would be
    // -1.
    streamed_media(int type, int w, int h, bool yuv, const std::vector<std::vector<uint8_t>>& frames)
    {
        type_id = type;
        width = w;
        height = h;
        frame_count = static_cast<uint32_t>(frames.size());
        ms_per_frame = 40.0f;
        update_derived_sizes();
        for (size_t i = 0; i < frames.size(); ++i) {
            textures.push_back(std::make_unique<qel_streamtexture>());
            textures.back()->init(w, h, true, yuv);
            textures.back()->upload_data(frames[i].data(), static_cast<int>(frames[i].size()), static_cast<int>(i));
        }
    }
    int get_type_id() override { return type_id; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    // frame_texture comes in as a frame index and goes out as a GL texture name. An index out of
    // range takes the nearest frame: with 2 frames, 5 gives frame 1 and -1 gives frame 0.
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip>, int) override
    {
        const size_t frame = static_cast<size_t>(std::clamp(frame_texture, 0, static_cast<int>(frame_count) - 1));
        frame_texture = static_cast<int>(static_cast<GLuint>(*textures[frame]));
    }

    std::vector<std::unique_ptr<qel_streamtexture>> textures;
};

// Expected colours stay unrounded on the 0..255 scale, so that rounding errors do not add up
// before expect_picture compares. The default alpha makes the three-value result of bt601 opaque.
struct colour {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 255.0;
};

// The pack's formula: BT.601 with video levels, clamped to 0..255.
colour bt601(int y, int cb, int cr)
{
    // Luma 16 gives 0 and 235 gives about 255. Luma 0 gives -18.6, which the clamp below brings
    // back to 0. With cb and cr at 128 the three channels are equal, a grey.
    const double l = 1.164383 * (y - 16);
    auto clamp = [](double v) { return std::min(255.0, std::max(0.0, v)); };
    return colour{clamp(l + 1.596027 * (cr - 128)), clamp(l - 0.391762 * (cb - 128) - 0.812968 * (cr - 128)),
                  clamp(l + 2.017232 * (cb - 128))};
}

// Alpha is mixed like the colours and t is not clamped: 0 gives a, 1 gives b. Red 208 and 48 at t
// = 0.25 give 168.
colour blend(const colour& a, const colour& b, double t)
{
    return colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// YUV 4:2:0 planes of a w x h picture: luma, then Cr, then Cb, each from its own pattern.
std::vector<uint8_t> yuv_frame(int w, int h, int seed)
{
    // One byte of luma a pixel and one byte of each chroma plane for a block of 2 x 2 pixels: 12 x
    // 10 takes 120 + 30 + 30 = 180 bytes. Width and height must be even, or the block index in
    // yuv_colour no longer fits the planes.
    std::vector<uint8_t> bytes(static_cast<size_t>(w * h + 2 * (w * h / 4)));
    for (int i = 0; i < w * h; ++i) {
        // The cast wraps at 256. In a 12 pixel wide frame with seed 7, pixel 119 is x 11 of row 9:
        // 253 + 369 + 7 = 629, stored as 117. Values below 16 and above 235 occur too, which
        // brings the clamping into play.
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((i % w) * 23 + (i / w) * 41 + seed);
    }
    for (int i = 0; i < w * h / 4; ++i) {
        // The two chroma planes grow by different steps and start at different values, so a shader
        // that takes one plane for the other gives wrong colours.
        bytes[static_cast<size_t>(w * h + i)] = static_cast<uint8_t>(i * 71 + seed);
        bytes[static_cast<size_t>(w * h + w * h / 4 + i)] = static_cast<uint8_t>(i * 29 + 100 + seed);
    }
    return bytes;
}

// The colour of pixel (x, row) of a YUV frame, rows counted from the first.
colour yuv_colour(const std::vector<uint8_t>& bytes, int w, int h, int x, int row)
{
    // Four pixels share a chroma sample. For w = 12, x = 5, row = 3 the block is 1 * 6 + 2 = 8,
    // while the luma stands at 3 * 12 + 5 = 41.
    const int block = (row / 2) * (w / 2) + x / 2;
    // bt601 takes cb before cr, but the bytes hold Cr first. That is why the offset with the extra
    // w * h / 4 is the first of the two chroma arguments.
    return bt601(bytes[static_cast<size_t>(row * w + x)], bytes[static_cast<size_t>(w * h + w * h / 4 + block)],
                 bytes[static_cast<size_t>(w * h + block)]);
}

// Adds streamed movies and a pack folder of its own to the scene. A test installs or writes packs,
// renders through a clip and compares the pixels with a colour computed on the CPU.
class effect_packs : public compositing_scene {
protected:
    void TearDown() override
    {
        if (!IsSkipped()) {
            // Clips point at the streamed media and therefore go first. The streams end next,
            // while the texture source they were made with is still set, and only then is the
            // default source put back, so that the next test does not start with the pool. The
            // scene knows nothing of the streams, so this comes before its own TearDown.
            clips.clear();
            streams.clear();
            set_stream_texture_source(default_stream_texture_source());
        }
        compositing_scene::TearDown();
    }

    streamed_media& make_stream(int type, int w, int h, bool yuv, const std::vector<std::vector<uint8_t>>& frames)
    {
        // The vector holds pointers, so a returned reference stays valid when later streams make
        // it grow.
        streams.push_back(std::make_unique<streamed_media>(type, w, h, yuv, frames));
        return *streams.back();
    }

    // report_error shows ten reports a run; a test that counts on more starts the count again.
    void forget_reported_errors()
    {
        // The scene already holds the settings, so this short-lived reference changes the shared
        // object and does not read the file again.
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "allerrcount", 0);
    }

    // Scans a folder of the named packs of the build (and of the packs the test wrote there).
    void install(const std::vector<std::string>& packs)
    {
        // An existing folder is no error, so a test may write packs there first. A pack missing
        // from the build makes copy_file throw, which fails the test at this point and not later
        // as a black picture.
        fs::create_directories(pack_folder());
        for (const std::string& pack : packs) {
            fs::copy_file(build_folder() + "/effects/" + pack + ".fxpack", pack_folder() + "/" + pack + ".fxpack",
                          fs::copy_options::overwrite_existing);
        }
        effects->load_effects(wxString::FromUTF8(pack_folder()));
    }

    // Apart from the scene's own "effects" folder, which stays without packs here, so a scan finds
    // just what the test put in. It vanishes with the temporary folder.
    std::string pack_folder() const { return folder->path() + "/packs"; }

    // expected is called with y counted from the bottom, as the pixels are read back. Callers
    // whose source has its first row on top convert with h - 1 - y: in a picture 10 high, y = 0 is
    // row 9.
    void expect_picture(const pixel_image& drawn, const std::function<colour(int x, int y)>& expected,
                        const std::string& what)
    {
        for (int y = 0; y < drawn.height; ++y) {
            for (int x = 0; x < drawn.width; ++x) {
                const rgba8 got = drawn.at(x, y);
                const colour want = expected(x, y);
                // One step of tolerance per channel covers the rounding to 8 bits: a wanted 127.4
                // accepts 127 and 128, but not 126.
                const bool close = std::fabs(got.r - want.r) <= 1.0 && std::fabs(got.g - want.g) <= 1.0 &&
                                   std::fabs(got.b - want.b) <= 1.0 && std::fabs(got.a - want.a) <= 1.0;
                // The first wrong pixel ends this picture instead of reporting thousands, but the
                // return leaves only this method and the calling test goes on. The int casts make
                // the bytes print as numbers and not as characters.
                ASSERT_TRUE(close) << what << " at " << x << "," << y << ": got " << int(got.r) << " " << int(got.g)
                                   << " " << int(got.b) << " " << int(got.a) << ", want " << want.r << " " << want.g
                                   << " " << want.b << " " << want.a;
            }
        }
    }

    std::vector<std::unique_ptr<streamed_media>> streams;
};

}  // namespace

TEST_F(effect_packs, yuv_planes_become_the_bt601_colours_of_their_pixels)
{
    install({"sys_yuv420bgra"});
    // Neither side is a power of two, so a pool texture is larger than the picture and the shader
    // must confine its sampling to the used part.
    const int w = 12;
    const int h = 10;
    const std::vector<uint8_t> frame = yuv_frame(w, h, 7);
    // The stream textures' own sizes, then the texture pool's power-of-two ones the program uses.
    for (bool pool : {false, true}) {
        // The switch lasts until TearDown, so the plain textures have to be tried first.
        if (pool) {
            use_texture_pool_for_stream_textures();
        }
        // Made anew after the switch, so that its textures come from the source being tried.
        streamed_media& movie = make_stream(media_type_ffmpeg, w, h, true, {frame});
        qel_clip& clip = make_clip(&movie);
        // Movie frames lie with their first row at the bottom; the effect manager turns them upright.
        expect_picture(render(&movie, 0, "sys_yuv420bgra", &clip, w, h),
                       [&](int x, int y) { return yuv_colour(frame, w, h, x, h - 1 - y); },
                       pool ? "pool textures" : "plain textures");
    }
}

TEST_F(effect_packs, slow_motion_mixes_the_frames_around_the_position_by_its_fraction)
{
    install({"sys_SlowMotion", "sys_yuv420bgra_slomo"});
    use_texture_pool_for_stream_textures();
    const int w = 12;
    const int h = 10;
    // Frames of a frame sequence: frame n is colour n of these.
    const rgba8 shades[] = {{10, 20, 30, 255}, {200, 40, 100, 255}, {40, 200, 20, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}};
    // Frames are painted when they are first asked for, not here. The painter refers to shades,
    // which must therefore still exist at each render of this media.
    frame_media& sequence = make_media(w, h, 5, [&](int frame, int x, int y) {
        rgba8 c = shades[frame];
        // Makes the columns differ, so a sideways shift or a mirrored picture shows. At x = 3 the
        // red of frame 1 is 200 ^ 24 = 208 and that of frame 2 is 40 ^ 24 = 48.
        c.r = static_cast<uint8_t>(c.r ^ (x * 8));
        return c;
    });
    // The same pattern with two seeds: the frames differ at equal positions, so a wrong weight or
    // a swapped pair changes the result.
    const std::vector<std::vector<uint8_t>> yuv = {yuv_frame(w, h, 0), yuv_frame(w, h, 90)};
    streamed_media& yuv_movie = make_stream(media_type_ffmpeg, w, h, true, yuv);
    // A movie that does not decode to YUV names the same slow motion: BGRA bytes, first row first.
    std::vector<std::vector<uint8_t>> bgra(2, std::vector<uint8_t>(static_cast<size_t>(w * h * 4)));
    for (size_t f = 0; f < 2; ++f) {
        for (size_t i = 0; i < bgra[f].size(); ++i) {
            // Every fourth byte is alpha and stays opaque. The others wrap at 256 and differ
            // between frames: byte 5 is 15 in frame 0 and 20 + 100 = 120 in frame 1.
            bgra[f][i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * (f + 3) + f * 100);
        }
    }
    streamed_media& bgra_movie = make_stream(media_type_ffmpeg, w, h, false, bgra);
    // The bytes lie as B, G, R, A, so red is the third byte. row counts from the first row of the
    // data, which the steps below turn into y from the bottom.
    auto bgra_colour = [&](size_t f, int x, int row) {
        const uint8_t* p = &bgra[f][static_cast<size_t>(row * w + x) * 4];
        return colour{double(p[2]), double(p[1]), double(p[0]), double(p[3])};
    };
    // Repeats the painter's formula on the CPU, so the expected mix does not depend on what GL did
    // with the frames.
    auto shade = [&](int frame, int x) {
        const rgba8 c = shades[frame];
        return colour{double(c.r ^ (x * 8)), double(c.g), double(c.b), 255.0};
    };
    struct step {
        const char* what;
        qel_cached_media* shown;
        const char* effect;
        float position;
        std::function<colour(int x, int y)> expected;
    };
    // The whole part of a position names the first frame and the fraction is the weight of the
    // following one. At 1.25 and x = 3, red is 208 + (48 - 208) * 0.25 = 168. At 4.5 of five
    // frames the partner is frame 0, and at 2.0 the partner has weight 0.
    const step steps[] = {
        {"a quarter past frame 1", &sequence, "sys_SlowMotion", 1.25f,
         [&](int x, int) { return blend(shade(1, x), shade(2, x), 0.25); }},
        {"half past the last frame, towards the first", &sequence, "sys_SlowMotion", 4.5f,
         [&](int x, int) { return blend(shade(4, x), shade(0, x), 0.5); }},
        {"on frame 2", &sequence, "sys_SlowMotion", 2.0f, [&](int x, int) { return shade(2, x); }},
        {"YUV frames, three quarters", &yuv_movie, "sys_yuv420bgra_slomo", 0.75f,
         [&](int x, int y) {
             return blend(yuv_colour(yuv[0], w, h, x, h - 1 - y), yuv_colour(yuv[1], w, h, x, h - 1 - y), 0.75);
         }},
        {"BGRA frames, a quarter", &bgra_movie, "sys_yuv420bgra_slomo", 0.25f,
         [&](int x, int y) { return blend(bgra_colour(0, x, h - 1 - y), bgra_colour(1, x, h - 1 - y), 0.25); }},
    };
    for (const step& s : steps) {
        qel_clip& clip = make_clip(s.shown);
        // The position reaches the shader through the clip given to render as the effect's user,
        // so it must be set before the call.
        clip.current_frame = s.position;
        expect_picture(render(s.shown, 0, s.effect, &clip, w, h), s.expected, s.what);
    }
}

TEST_F(effect_packs, jitter_pictures_turn_from_argb_rows_top_first_into_upright_colour)
{
    install({"sys_jitter", "0-No-Effect"});
    use_texture_pool_for_stream_textures();
    const int w = 6;
    const int h = 4;
    // The values stay within a byte for this size: x * 40 ends at 200, top_row * 60 at 180, 255 -
    // x * 20 at 155 and alpha at 190. The casts below therefore lose nothing.
    auto picture = [](int x, int top_row) {
        return colour{double(x * 40), double(top_row * 60), double(255 - x * 20), double(100 + top_row * 30)};
    };
    std::vector<uint8_t> argb;
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            const colour c = picture(x, row);
            // Alpha goes first. As the upload takes the bytes for BGRA, the first pixel's 100, 0,
            // 0, 255 arrives in the shader with blue 100 and alpha 255, and the pack has to put
            // the channels back in place.
            for (double v : {c.a, c.r, c.g, c.b}) {
                argb.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    streamed_media& bridge = make_stream(media_type_jitter, w, h, false, {argb});
    qel_clip& clip = make_clip(&bridge);
    expect_picture(render(&bridge, 0, "sys_jitter", &clip, w, h),
                   [&](int x, int y) { return picture(x, h - 1 - y); }, "jitter");

    // The pass-through of the packs hands a picture on as it is.
    ASSERT_NE(dynamic_cast<qel_fxpack*>(effects->effects_by_name["0-No-Effect"]), nullptr);
    // Alpha is 200 so that a pass-through which forces opaque pixels fails. Generated frames are
    // stored bottom row first, so the expected picture needs no turning.
    frame_media& plain = make_media(w, h, 1, [](int, int x, int y) { return rgba8{uint8_t(x * 30), uint8_t(y * 50), 7, 200}; });
    expect_picture(render(&plain, 0, "0-No-Effect", &clip, w, h),
                   [](int x, int y) { return colour{double(x * 30), double(y * 50), 7.0, 200.0}; }, "no effect");
}

TEST_F(effect_packs, a_compiler_error_is_reported_at_the_line_it_stands_on)
{
    fs::create_directories(pack_folder());
    // Block comment, line comment and CRLF line ends stand before the error on purpose: dropping
    // the comments or counting a line end twice would move the reported number away from 8.
    const std::string shader = "/* A pack that does not compile:\r\n"
                               "   the error stands on line 8.\r\n"
                               "*/\r\n"
                               "uniform sampler2D qel_tex_plus_0_qel; // the frame\r\n"
                               "// a line of its own\r\n"
                               "void main()\r\n"
                               "{\r\n"
                               "    gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy) * nowhere;\r\n"
                               "}\r\n";
    write_zip(pack_folder() + "/broken.fxpack", {{"effects/broken.qlf", shader}});
    effects->load_effects(wxString::FromUTF8(pack_folder()));
    // An ASSERT, because the next line reads the first entry. Exactly one report is wanted for the
    // one broken pack.
    ASSERT_EQ(errors().size(), 1u);
    const std::string report = errors()[0];
    // The report quotes the source line with its own four spaces of indent, after the number in
    // brackets and two tabs.
    EXPECT_NE(report.find("(8)\t\t    gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy) * nowhere;"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("broken"), std::string::npos);
    // The pack counts as loaded; its program does not link.
    EXPECT_TRUE(effects->has_effect("broken"));
    // Being listed and being linked are separate states: has_effect answers for the first,
    // is_linked for the second.
    EXPECT_FALSE(effects->effects_by_name["broken"]->is_linked());
}

TEST_F(effect_packs, odd_and_damaged_packs_do_no_harm)
{
    fs::create_directories(pack_folder());
    const std::string shader = "uniform sampler2D qel_tex_plus_0_qel;\n"
                               "void main() { gl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy); }\n";
    // Read in binary mode, as the archive must be cut at an exact byte.
    std::ifstream whole_file(build_folder() + "/effects/blur.fxpack", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(whole_file)), std::istreambuf_iterator<char>());
    // An empty report means that no error may mention the pack's name; otherwise some error has to
    // begin with the text. usable is what has_effect must answer, and it may be true beside a
    // report, as for "lost".
    struct refusal {
        std::string name;
        zip_entries entries;  // empty: the first half of a real pack
        std::string report;
        bool usable;
    };
    const std::string at = pack_folder() + "/";
    const refusal cases[] = {
        // Pictures no sampler can name stay in the archive; the pack works.
        {"escape", {{"textures/../x.png", "payload"}, {"effects/escape.qlf", shader}}, "", true},
        {"spaced", {{"textures/a b.png", "payload"}, {"effects/spaced.qlf", shader}}, "", true},
        {"dashed", {{"textures/my-logo.png", "payload"}, {"effects/dashed.qlf", shader}}, "", true},
        {"cut", {}, "Cannot read effect pack " + at + "cut.fxpack: ", false},
        {"empty", {{"textures/grain.pgm", "P2"}}, "No shader source in effect pack " + at + "empty.fxpack", false},
        {"lost",
         {{"effects/lost.qlf", "uniform sampler2D qel_tex_logo_png_qel;\n"
                               "void main() { gl_FragColor = texture2D(qel_tex_logo_png_qel, vec2(0.5)); }\n"}},
         "corrupt shader missing aux texture lostlogo.png lost", true},
    };
    // The packs are written before a single scan, so the test also shows that a refused pack does
    // not keep the others from loading.
    for (const refusal& c : cases) {
        if (c.entries.empty()) {
            // A zip archive keeps its directory at the end of the file, so the first half has lost
            // it.
            std::ofstream(at + c.name + ".fxpack", std::ios::binary).write(whole.data(), static_cast<long>(whole.size() / 2));
        } else {
            write_zip(at + c.name + ".fxpack", c.entries);
        }
    }
    effects->load_effects(wxString::FromUTF8(pack_folder()));
    const std::vector<std::string> reported = errors();
    // The reports are already copied. The count starts again because has_effect, asked below for
    // refused packs, can report too and would use up the ten.
    forget_reported_errors();
    for (const refusal& c : cases) {
        if (c.report.empty()) {
            EXPECT_FALSE(std::any_of(reported.begin(), reported.end(),
                                     [&](const std::string& text) { return text.find(c.name) != std::string::npos; }))
                << c.name;
        } else {
            // rfind with position 0 looks at the start alone, so this is a test for a prefix. Text
            // after it, such as the reader's reason for "cut", is left open.
            EXPECT_TRUE(std::any_of(reported.begin(), reported.end(),
                                    [&](const std::string& text) { return text.rfind(c.report, 0) == 0; }))
                << c.report;
        }
        EXPECT_EQ(effects->has_effect(c.name), c.usable) << c.name;
    }
    forget_reported_errors();
    // Nothing was written beside the pictures' folder, nor under a name of the archive's.
    EXPECT_FALSE(fs::exists(fs::path(qel_effectbase::temp_folder).parent_path().parent_path() / "x.png"));
    EXPECT_FALSE(fs::exists(qel_effectbase::temp_folder + "x.png"));
    // Pictures taken out of a pack are named by the temporary folder, the pack name and the file
    // name joined together, which for "dashed" and "my-logo.png" gives this path.
    EXPECT_FALSE(fs::exists(qel_effectbase::temp_folder + "dashedmy-logo.png"));
    // Cleared so that the message looked for below can only come from the has_effect call between.
    log->clear();
    EXPECT_FALSE(effects->has_effect("empty"));
    EXPECT_TRUE(logged("effect empty could not be loaded"));
    // A damaged pack renders black, and the program goes on.
    frame_media& picture = make_media(8, 8, 1, solid(rgba8{255, 255, 255, 255}));
    qel_clip& clip = make_clip(&picture);
    // The input is white, so a red of 0 shows that the picture is not simply handed through when
    // its effect is missing.
    EXPECT_EQ(render(&picture, 0, "cut", &clip, 8, 8).at(4, 4).r, 0);
    EXPECT_EQ(render(&picture, 0, "lost", &clip, 8, 8).width, 8);
}

// The packs beside the program load through the effect manager as at start-up, pictures opened by
// the media manager: none is reported, each links, and the grain's picture is its sampler's.
TEST_F(effect_packs, every_shipped_pack_loads_without_a_report)
{
    {
        // Both settings are written before the media manager is built, so they are in place when
        // it starts. The block ends the reference at once.
        singleton_ref<qel_config> config;
        config->set_int("/media/live/", "open", 0);
        config->set_int("/media/virtual/", "open", 0);
    }
    // Has to exist before the packs load, since their pictures are opened through it, and has to
    // outlive the effects, whose samplers keep pointers to those pictures.
    auto pictures = std::make_unique<qel_mediamanager>();
    effects->load_effects(wxString::FromUTF8(build_folder() + "/effects"));
    // Compared as a list and not by its size, so a failure prints the messages themselves.
    EXPECT_EQ(errors(), std::vector<std::string>());
    int packs = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(build_folder() + "/effects")) {
        const std::string name = file.path().stem().string();
        // A name that is not listed and an effect of another class both end as null here, so the
        // ASSERT below catches either. It also means that the folder may hold nothing but packs.
        auto* pack = dynamic_cast<qel_fxpack*>(effects->effects_by_name[name]);
        ASSERT_NE(pack, nullptr) << name;
        EXPECT_TRUE(pack->is_linked()) << name;
        ++packs;
    }
    // Without a lower bound an empty folder would pass, as the loop would check nothing. Further
    // packs may be added freely.
    EXPECT_GE(packs, 13);
    auto* grain = dynamic_cast<qel_fxpack*>(effects->effects_by_name["grain"]);
    ASSERT_NE(grain, nullptr);
    ASSERT_FALSE(grain->sampler_decls.empty());
    EXPECT_EQ(grain->sampler_decls.back().uniform, "qel_tex_grain_pgm_qel");
    ASSERT_NE(grain->sampler_decls.back().media, nullptr);
    // The file is read on a loader thread, so the width is polled. This must happen before
    // clear_effects and the end of the media manager.
    EXPECT_EQ(loaded_picture_width(grain->sampler_decls.back().media, 32), 32) << "the picture of textures/grain.pgm";
    effects->clear_effects();
    pictures.reset();
}

TEST_F(effect_packs, every_uniform_convention_becomes_its_declaration_and_widget)
{
    // Pictures open through the media manager, as at start-up.
    {
        singleton_ref<qel_config> config;
        config->set_int("/media/live/", "open", 0);
        config->set_int("/media/virtual/", "open", 0);
    }
    auto pictures = std::make_unique<qel_mediamanager>();
    fs::create_directories(pack_folder());
    // The body uses none of the uniforms, and a GLSL linker may drop unused ones, so the
    // declarations have to come from the source text. In the names an x between digits is a
    // decimal point: 0x25 is 0.25. A slider gives minimum, maximum and default position, a colour
    // control four channels.
    const std::string shader = "uniform sampler2D qel_tex_plus_1_qel;\n"
                               "uniform sampler2D qel_tex_minus_2_qel;\n"
                               "uniform sampler2D qel_accum_buffer_0_qel;\n"
                               "uniform sampler2D qel_accum_buffer_1_qel;\n"
                               "uniform sampler2D qel_tex_render_minus_1_qel;\n"
                               "uniform sampler2D qel_tex_my_logo_pgm_qel;\n"
                               "uniform float qel_millis_qel;\n"
                               "uniform float qel_Millis_qel;\n"
                               "uniform float qel_vertslider_Amount_0_10_0x5_qel;\n"
                               "uniform float qel_vertslider_Max_0_1_2_qel;\n"
                               "uniform vec4 qel_colorcontrol_Tint_1_0x5_0_0x25_qel;\n"
                               "void main() { gl_FragColor = vec4(0.0); }\n";
    write_zip(pack_folder() + "/conventions.fxpack",
              {{"effects/conventions.qlf", shader}, {"textures/my_logo.pgm", "P2\n2 2\n255\n0 64\n128 255\n"}});
    effects->load_effects(wxString::FromUTF8(pack_folder()));
    auto* pack = dynamic_cast<qel_fxpack*>(effects->effects_by_name["conventions"]);
    ASSERT_NE(pack, nullptr);

    std::vector<std::string> samplers;
    for (const qel_sampler_decl& s : pack->sampler_decls) {
        // Each sampler becomes one line of text, such as "qel_tex_minus_2_qel -2", so that order,
        // offset and the presence of a picture are compared together.
        samplers.push_back(s.uniform + " " + std::to_string(s.offset) + (s.media ? " picture" : ""));
    }
    EXPECT_EQ(samplers, (std::vector<std::string>{"qel_tex_plus_1_qel 1", "qel_tex_minus_2_qel -2",
                                                  "qel_accum_buffer_0_qel 0", "qel_accum_buffer_1_qel 1",
                                                  "qel_tex_render_minus_1_qel -1", "qel_tex_my_logo_pgm_qel 0 picture"}));
    // Five of the six samplers: the one fed by a picture from the archive does not count as a
    // frame sampler.
    EXPECT_EQ(pack->frame_samplers.size(), 5u);
    EXPECT_EQ(pack->draw_buffers, (std::vector<GLenum>{GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT,
                                                       GL_COLOR_ATTACHMENT2_EXT}));
    ASSERT_NE(pack->sampler_decls.back().media, nullptr);
    // The last underscore of my_logo_pgm stands for the dot of the file name, while the earlier
    // one is kept.
    EXPECT_EQ(std::string(pack->sampler_decls.back().media->get_filename().GetFullPath().utf8_str()),
              qel_effectbase::temp_folder + "conventionsmy_logo.pgm");
    // Names are case-sensitive. qel_Millis is not known, yet it keeps its place in the list with
    // builtin_none and is reported in the log.
    ASSERT_EQ(pack->builtin_decls.size(), 2u);
    EXPECT_EQ(pack->builtin_decls[0].code, builtin_millis);
    EXPECT_EQ(pack->builtin_decls[1].code, builtin_none);
    EXPECT_TRUE(logged("unknown uniform named Millis conventions"));
    EXPECT_TRUE(effects->needs_several_frames("conventions"));

    // The widgets a clip gets: sliders with the declared range and default, a colour control.
    qel_clip& clip = make_clip(nullptr);
    ASSERT_EQ(effects->get_param_count("conventions"), 3);
    struct widget_case {
        int index;
        int type;
        std::string label;
        float value;
    };
    // Type 3 is a slider, 35 the colour control. The rule that turns 0x5 into 0.5 also works on
    // labels, which is why "Max" is expected as "Ma.".
    const widget_case widgets[] = {
        {0, 3, "Amount", 5.0f},  // position 0.5 of 0..10
        {1, 3, "Ma.", 1.0f},     // default 2 clamps to the top of 0..1
        {2, 35, "Tint", 0.0f},
    };
    for (const widget_case& w : widgets) {
        qel_ptr<qel_widget> widget = effects->get_param_widget("conventions", w.index, qel_ptr<qel_widget>(&clip));
        ASSERT_TRUE(widget.get()) << w.label;
        EXPECT_EQ(widget->type_id(), w.type) << w.label;
        EXPECT_EQ(widget->get_label(), w.label);
        // The 0.0f in the Tint row is not compared; its colour is checked through the picker
        // below.
        if (w.type == 3) {
            EXPECT_FLOAT_EQ(widget->get_value(), w.value) << w.label;
        }
    }
    // Colour controls are counted on their own: Tint is parameter 2 but colour widget 0.
    auto* tint = dynamic_cast<qel_colorpicker*>(effects->get_color_widget("conventions", 0, qel_ptr<qel_widget>(&clip)).get());
    ASSERT_NE(tint, nullptr);
    EXPECT_FLOAT_EQ(tint->get_color().r, 1.0f);
    EXPECT_FLOAT_EQ(tint->get_color().g, 0.5f);
    EXPECT_FLOAT_EQ(tint->get_color().b, 0.0f);
    // The declaration keeps the fourth channel, 0.25, which the picker checks above do not cover.
    const qel_param_decl& declared = pack->param_decls[2];
    EXPECT_EQ(std::vector<double>({declared.a, declared.b, declared.c, declared.d}),
              std::vector<double>({1.0, 0.5, 0.0, 0.25}));
    // The first index past the three parameters gives an empty pointer.
    EXPECT_FALSE(effects->get_param_widget("conventions", 3, qel_ptr<qel_widget>(&clip)).get());
    // Order matters: the clip that uses the widgets goes first, then the effects with their
    // pointers to pictures, and last the media manager that opened those.
    clips.clear();
    effects->clear_effects();
    pictures.reset();
}
