// The skin: region texture coordinates, the atlas drawn into a framebuffer and read back pixel by
// pixel (rows from the picture's bottom), the GL state it leaves, a missing or odd atlas, the
// generated atlas of the build, and skin pictures through the media manager without waiting.
#include <GL/glew.h>

#include "widgets/qel_skin.h"

#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "tests/support/fake_video_capture.h"
#include "media/qel_cached_pic.h"
#include "media/qel_texturepool.h"
#include "shell/gl_state.h"
#include "shell/program_path.h"
#include "tests/media/picture_files.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/file_environment.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The program's folder of this test program: one folder for all tests, made before anything asks
// for a program path, so that "./skin" is the skin folder of this folder.
class program_folder_environment : public ::testing::Environment {
public:
    // The order matters: wxWidgets is started first because make_program_path works with wxString,
    // and the folder exists before the first program path is asked for. Asking here, with an empty
    // name, settles the question before a test can.
    void SetUp() override
    {
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("skin");
        make_program_path("");
    }
    // The folder is static, so without this reset it would live on until the program's statics are
    // destroyed. It goes while wxWidgets is still up, in the reverse order of SetUp.
    void TearDown() override
    {
        folder.reset();
        toolkit.reset();
    }
    // Static so that the free functions skin_folder and atlas_path reach it without the
    // environment object. It is null before SetUp and after TearDown.
    static std::unique_ptr<temp_folder> folder;
    std::unique_ptr<wxInitializer> toolkit;
};
std::unique_ptr<temp_folder> program_folder_environment::folder;
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new program_folder_environment));

// Dereferences the environment's folder, so it may be called only while a test runs, not from a
// static initializer.
std::filesystem::path skin_folder()
{
    return std::filesystem::path(program_folder_environment::folder->path()) / "skin";
}

std::filesystem::path atlas_path()
{
    return skin_folder() / "default.bmp";
}

// A 24-bit picture file whose every pixel names its own place: red = u mod 256, green = v mod 256,
// blue = 64 x (u / 256) + 128 x (v / 256); rows written bottom first.
bool write_coordinate_atlas(const std::filesystem::path& path, int width, int height)
{
    // The fixtures delete the whole skin folder before each test, so the folder has to be made
    // again with the file.
    std::filesystem::create_directories(path.parent_path());
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (!bitmap) {
        return false;
    }
    // FreeImage counts scan lines from the bottom of the picture, so v runs upwards just as GL's v
    // coordinate does, and no row has to be flipped between this file and the framebuffer.
    for (int v = 0; v < height; ++v) {
        BYTE* row = FreeImage_GetScanLine(bitmap, v);
        for (int u = 0; u < width; ++u) {
            // The FI_RGBA constants are the byte offsets of the channels in the platform's own
            // order, so the same code holds for BGR and RGB layouts. Rows may be padded, which is
            // why each one is fetched by FreeImage_GetScanLine and not computed from width x 3.
            row[u * 3 + FI_RGBA_RED] = static_cast<BYTE>(u & 0xFF);
            row[u * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(v & 0xFF);
            // Red and green repeat every 256 pixels, and blue tells the repeats apart. In a 512 x
            // 512 atlas, pixel (300, 490) gets red 44, green 234 and blue 64 + 128 = 192, while
            // pixel (44, 234) has the same red and green but blue 0.
            row[u * 3 + FI_RGBA_BLUE] = static_cast<BYTE>(64 * (u >> 8) + 128 * (v >> 8));
        }
    }
    // BMP keeps the pixels without loss, so readers can expect the exact values. The bitmap is
    // freed whether or not saving worked.
    const bool saved = FreeImage_Save(FIF_BMP, bitmap, path.string().c_str(), 0) != FALSE;
    FreeImage_Unload(bitmap);
    return saved;
}

struct rgb {
    int r, g, b;
};

// The expected side of the comparison: it has to stay in step with write_coordinate_atlas. Unlike
// there, nothing is cut to a byte, so it holds for coordinates below 512; v = 512 would already
// give blue 256.
rgb coordinate_colour(int u, int v)
{
    return {u & 0xFF, v & 0xFF, 64 * (u >> 8) + 128 * (v >> 8)};
}

TEST(skin_logic, region_texture_coordinates_divide_by_the_atlas_width)
{
    // In atlas pixels this is u 0 to 15 and v 351 to 381: 15 / 512 = 0.029296875 and 351 / 512 =
    // 0.685546875. Both axes are divided by the one width passed in, which is right for a square
    // atlas.
    const skin_texcoords t = skin_region_texcoords(skin_regions::zoom_pan_area, 512.0f);
    EXPECT_FLOAT_EQ(t.u_from, 0.0f);
    EXPECT_FLOAT_EQ(t.u_to, 0.029296875f);
    EXPECT_FLOAT_EQ(t.v_from, 0.685546875f);
    EXPECT_FLOAT_EQ(t.v_to, 0.744140625f);

    // Without an atlas nothing is divided by 0.
    const skin_texcoords none = skin_region_texcoords(skin_regions::clip_bar_playing, 0.0f);
    EXPECT_EQ(none.u_to, 0.0f);
    EXPECT_EQ(none.v_to, 0.0f);
}

TEST(skin_logic, picture_paths_and_extents)
{
    // A null part drops out together with its slash, wherever it stands. With all three null even
    // the slash after "skin" goes, which leaves "./skin.png".
    const struct {
        const char* a;
        const char* b;
        const char* c;
        const char* path;
    } paths[] = {
        {"keystone", "patterns", "grid", "./skin/keystone/patterns/grid.png"},
        {"a", nullptr, "c", "./skin/a/c.png"},
        {nullptr, nullptr, nullptr, "./skin.png"},
        {nullptr, "b", nullptr, "./skin/b.png"},
    };
    for (const auto& c : paths) {
        EXPECT_EQ(skin_picture_path(c.a, c.b, c.c), c.path);
    }

    // An extent is the size divided by the next power of two: 100 / 128 = 0.78125 and 60 / 64 =
    // 0.9375. A size that is a power of two already, such as 512 or 1, gives 1, while 513 goes up
    // to 1024. Size 0 must give 0 and not the NaN of 0 / 0.
    const struct {
        double width, height, u, v;
    } sizes[] = {
        {100, 60, 0.78125, 0.9375}, {1, 1, 1, 1}, {0, 0, 0, 0}, {512, 513, 1, 513.0 / 1024}, {3, 64, 0.75, 1},
    };
    for (const auto& c : sizes) {
        // No row expects -1, so an output that the function leaves unwritten fails the comparison.
        double u = -1;
        double v = -1;
        skin_picture_extents(c.width, c.height, u, v);
        EXPECT_DOUBLE_EQ(u, c.u) << c.width;
        EXPECT_DOUBLE_EQ(v, c.v) << c.height;
    }
}

// Draws into an offscreen framebuffer of width x height pixels whose unit square fills it.
class skin_drawing : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A skip or a fatal failure in the base class returns only from the base's SetUp, so it
        // has to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        log = std::make_unique<log_capture>();
        // Each test starts without an atlas; one left by an earlier test would otherwise be
        // loaded.
        std::filesystem::remove_all(skin_folder());
    }

    // The skin and the target give up their GL objects before the base class takes its own part
    // down. GoogleTest also calls this after a skipped or failed SetUp; then the pointers are
    // null, no target is open, and the steps do nothing.
    void TearDown() override
    {
        skin.reset();
        end_target();
        log.reset();
        gl_test::TearDown();
    }

    // Starts by closing an open target, so a second call replaces the first. The caller's
    // matrices, viewport and clear colour are saved here and given back by end_target.
    void begin_target(int width, int height)
    {
        end_target();
        glGenTextures(1, &target_texture);
        glBindTexture(GL_TEXTURE_2D, target_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The texture is unbound again so that nothing drawn later samples the texture it is being
        // drawn into.
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture, 0);
        // ASSERT_EQ leaves only this function. target_open is still false at that point, so
        // end_target then deletes the texture and framebuffer without popping matrices and
        // attributes that were never pushed.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glPushAttrib(GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, width, height);
        // Cleared to 0 in all four channels, alpha included, so a pixel that the drawing does not
        // cover can be told from a white or opaque one.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // Set last, once both matrices and the attributes are pushed, because it tells end_target
        // that there is something to pop.
        target_open = true;
    }

    // May be called at any time and more than once: each part looks at its own flag or name and
    // resets it afterwards. The matrix stacks are popped one by one, since glPopMatrix works on
    // the current matrix mode only.
    void end_target()
    {
        if (target_open) {
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            glPopAttrib();
            target_open = false;
        }
        // The framebuffer is unbound and deleted before the texture attached to it, so the texture
        // is not in use as a drawing target when it goes.
        if (framebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            framebuffer = 0;
        }
        if (target_texture) {
            glDeleteTextures(1, &target_texture);
            target_texture = 0;
        }
    }

    // The region drawn one atlas pixel per framebuffer pixel, read back (RGBA, bottom row first).
    std::vector<uint8_t> draw_one_to_one(const qel_skin_region& region)
    {
        // The target gets the region's size in atlas pixels, 15 x 30 for zoom_pan_area. Each pixel
        // centre then falls on a texel centre, so texture filtering has nothing to blend and the
        // bytes can be compared with the file's.
        const int width = static_cast<int>(region.u_to - region.u_from);
        const int height = static_cast<int>(region.v_to - region.v_from);
        begin_target(width, height);
        skin->draw_region(region);
        // Read before end_target, which deletes the texture that holds the picture.
        std::vector<uint8_t> pixels = read_framebuffer_pixels(0, 0, width, height, GL_RGBA);
        end_target();
        return pixels;
    }

    std::vector<std::string> errors() const { return log->texts(wxLOG_Error); }

    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_skin> skin;
    GLuint framebuffer = 0;
    GLuint target_texture = 0;
    bool target_open = false;
};

const qel_skin_region program_regions[] = {skin_regions::zoom_pan_area, skin_regions::clip_bar_stopped,
                                           skin_regions::clip_bar_playing};

TEST_F(skin_drawing, every_region_shows_its_atlas_pixels_counted_from_the_bottom_row)
{
    ASSERT_TRUE(write_coordinate_atlas(atlas_path(), 512, 512));
    skin = std::make_unique<qel_skin>();
    ASSERT_TRUE(skin->loaded);
    EXPECT_NE(skin->texture, 0u);
    EXPECT_EQ(skin->atlas_width, 512.0f);
    EXPECT_EQ(skin_atlas(), skin.get());
    EXPECT_TRUE(errors().empty());

    // The program's regions and one reaching into the upper half of both axes.
    std::vector<qel_skin_region> regions(std::begin(program_regions), std::end(program_regions));
    // Above 256 on both axes blue is 192 throughout. Texel u = 300 shares its red of 44 with u =
    // 44, so a coordinate that lost its upper half would show in blue alone.
    regions.push_back(qel_skin_region{300, 310, 490, 500});
    for (const qel_skin_region& region : regions) {
        SCOPED_TRACE(testing::Message() << "region " << region.u_from << ".." << region.u_to << ", " << region.v_from
                                        << ".." << region.v_to);
        const std::vector<uint8_t> pixels = draw_one_to_one(region);
        const int width = static_cast<int>(region.u_to - region.u_from);
        const int height = static_cast<int>(region.v_to - region.v_from);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Four bytes per pixel, rows stored one after the other from the bottom, so x and
                // y count in the same directions as u and v.
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                const rgb expected = coordinate_colour(static_cast<int>(region.u_from) + x, static_cast<int>(region.v_from) + y);
                // One step of tolerance per channel allows for rounding on the way through the
                // texture and the framebuffer.
                if (std::abs(p[0] - expected.r) > 1 || std::abs(p[1] - expected.g) > 1 || std::abs(p[2] - expected.b) > 1) {
                    // Only the first three wrong pixels are written out, so a misplaced region
                    // does not flood the log; the count checked after the loops still covers them
                    // all.
                    if (++wrong <= 3) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << " is " << int(p[0]) << " " << int(p[1]) << " "
                                      << int(p[2]);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(skin_drawing, drawing_leaves_the_gl_state_and_the_colour_record_as_it_found_them)
{
    ASSERT_TRUE(write_coordinate_atlas(atlas_path(), 512, 512));
    skin = std::make_unique<qel_skin>();
    ASSERT_TRUE(skin->loaded);

    // The size of zoom_pan_area, so the first pixel read back is the region's bottom-left texel.
    begin_target(15, 30);
    // A caller's state: the second texture unit active with another texture bound but texturing
    // off, blending on, a colour, a shader.
    GLuint other = 0;
    glGenTextures(1, &other);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, other);
    // Fixed-function texturing is switched per texture unit, so this turns it off for unit 1 only,
    // the unit the caller has active.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // Goes through glcolor so that GL's current colour and the program's own record start out
    // equal; both are checked after the draw. Were this colour to tint the texture, GL's
    // modulation would turn a green of 95 into about 38.
    glcolor::set_color(rgba_color(0.2, 0.4, 0.6, 0.8));
    const char* vertex_source = "void main() { gl_Position = ftransform(); }";
    const char* fragment_source = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }";
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vertex, 1, &vertex_source, nullptr);
    glShaderSource(fragment, 1, &fragment_source, nullptr);
    glCompileShader(vertex);
    glCompileShader(fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    glUseProgram(program);

    skin->draw_region(skin_regions::zoom_pan_area);
    // Drawn with the atlas, not with the caller's shader (which paints green).
    const std::vector<uint8_t> pixels = read_framebuffer_pixels(0, 0, 15, 30, GL_RGBA);
    // Texel (0, 351) has red 0 and green 351 - 256 = 95. The shader in use would have given a
    // green of 255.
    const rgb corner = coordinate_colour(0, 351);
    EXPECT_EQ(pixels[0], corner.r);
    EXPECT_EQ(pixels[1], corner.g);

    // The active unit is checked first because the two queries after it, the bound texture and
    // whether texturing is on, answer for the active unit only.
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint current_program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current_program);
    EXPECT_EQ(static_cast<GLuint>(current_program), program);
    // GL's colour and the record kept by glcolor are two separate places. If a draw restored only
    // one of them, later code that relies on the record would work with a colour GL does not have.
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 0.2f, 1e-6);
    EXPECT_NEAR(colour[1], 0.4f, 1e-6);
    EXPECT_NEAR(colour[2], 0.6f, 1e-6);
    EXPECT_NEAR(colour[3], 0.8f, 1e-6);
    EXPECT_FLOAT_EQ(glcolor::current().r, 0.2f);
    EXPECT_FLOAT_EQ(glcolor::current().a, 0.8f);

    // The program is taken out of use before it is deleted, as GL only marks a program that is
    // current. The texture is unbound while unit 1 is still active, and only then is unit 0 chosen
    // again.
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &other);
}

TEST_F(skin_drawing, a_missing_or_unreadable_atlas_is_reported_once_and_draws_white)
{
    const struct {
        const char* what;
        const char* content;  // null: no file at all
    } cases[] = {{"missing", nullptr}, {"not a picture", "this is no picture"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(skin_folder());
        if (c.content) {
            std::filesystem::create_directories(skin_folder());
            std::ofstream(atlas_path()) << c.content;
        }
        // Cleared for each case, so that the single expected report can only come from the skin
        // made next.
        log->clear();
        skin = std::make_unique<qel_skin>();
        EXPECT_EQ(errors(), std::vector<std::string>{"cannot load skin texture"});
        EXPECT_FALSE(skin->loaded);
        EXPECT_EQ(skin->texture, 0u);

        const std::vector<uint8_t> pixels = draw_one_to_one(skin_regions::clip_bar_stopped);
        // The target was cleared to 0, so 255 in every byte proves both that the white area covers
        // the whole region and that it is opaque. The loop stops at the first wrong byte.
        for (size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_EQ(pixels[i], 255) << "byte " << i;
        }
        // Let go here because the assignment at the top of the loop would build the next skin
        // while the old one still exists.
        skin.reset();
    }
}

// A wrong shape is reported but not refused: the skin counts as loaded and takes 512, the
// picture's width, as its atlas width.
TEST_F(skin_drawing, an_atlas_that_is_no_power_of_two_square_loads_with_a_report)
{
    ASSERT_TRUE(write_coordinate_atlas(atlas_path(), 512, 256));
    skin = std::make_unique<qel_skin>();
    EXPECT_TRUE(skin->loaded);
    EXPECT_EQ(skin->atlas_width, 512.0f);
    const std::vector<std::string> reports = errors();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("512 x 256 pixels, not a square with a power-of-two side"), std::string::npos) << reports[0];
}

// The atlas the build draws beside the program: drawn through the skin, each region shows the
// file's own pixels, and it holds more than a flat fill.
TEST_F(skin_drawing, the_generated_atlas_draws_its_regions)
{
    // The build folder is known only through this variable, so a run of the bare test program
    // skips the test and does not fail.
    const char* build = std::getenv("ORVELLA_BUILD_DIR");
    if (!build) {
        GTEST_SKIP() << "ORVELLA_BUILD_DIR not set (run through ctest)";
    }
    const std::filesystem::path generated = std::filesystem::path(build) / "skin" / "default.bmp";
    ASSERT_TRUE(std::filesystem::exists(generated)) << generated << " missing: build the target orvella_skin";
    std::filesystem::create_directories(skin_folder());
    // copy_file throws if the target exists already; SetUp has removed the skin folder, so it does
    // not.
    std::filesystem::copy_file(generated, atlas_path());

    // The expected pixels are read straight from the file, without the skin, so a mistake in the
    // skin's own loading cannot hide on both sides. The conversion makes a new bitmap with four
    // bytes per pixel, and the first one can be freed at once.
    FIBITMAP* read = FreeImage_Load(FIF_BMP, generated.string().c_str(), 0);
    ASSERT_NE(read, nullptr);
    FIBITMAP* file = FreeImage_ConvertTo32Bits(read);
    FreeImage_Unload(read);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(FreeImage_GetWidth(file), 512u);
    ASSERT_EQ(FreeImage_GetHeight(file), 512u);

    skin = std::make_unique<qel_skin>();
    ASSERT_TRUE(skin->loaded);
    for (const qel_skin_region& region : program_regions) {
        const std::vector<uint8_t> pixels = draw_one_to_one(region);
        const int width = static_cast<int>(region.u_to - region.u_from);
        const int height = static_cast<int>(region.v_to - region.v_from);
        int mismatches = 0;
        int differing_from_first = 0;
        for (int y = 0; y < height; ++y) {
            const BYTE* row = FreeImage_GetScanLine(file, static_cast<int>(region.v_from) + y);
            for (int x = 0; x < width; ++x) {
                const BYTE* texel = row + (region.u_from + x) * 4;
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                if (std::abs(p[0] - texel[FI_RGBA_RED]) > 1 || std::abs(p[1] - texel[FI_RGBA_GREEN]) > 1 ||
                    std::abs(p[2] - texel[FI_RGBA_BLUE]) > 1) {
                    ++mismatches;
                }
                // Compared with the region's first pixel without tolerance, to count how much of
                // the region is not that one colour.
                if (p[0] != pixels[0] || p[1] != pixels[1] || p[2] != pixels[2]) {
                    ++differing_from_first;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "region v " << region.v_from;
        // More than a twentieth has to differ. For the 15 x 30 region 450 / 20 gives 22, so at
        // least 23 pixels must differ from the first.
        EXPECT_GT(differing_from_first, width * height / 20) << "region v " << region.v_from << " is a flat fill";
    }
    FreeImage_Unload(file);
}

// A picture media that never finishes loading: it measures 1 x 1 and shows the black texture.
class never_loaded_picture : public qel_cached_media {
public:
    never_loaded_picture()
    {
        type_id = media_type_picture;
        width = 1;
        height = 1;
    }
    int get_type_id() override { return media_type_picture; }
    bool open(const std::string&) override { return true; }
    // Does nothing, so no pixels ever arrive, whatever frame is asked for.
    void load_frame(int, int) override {}
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip>, int) override
    {
        // Counted so that a test can tell that the media was asked for its texture, and how often.
        ++uploads;
        frame_texture = static_cast<int>(pool_black_texture());
    }
    int uploads = 0;
};

class skin_pictures : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        log = std::make_unique<log_capture>();
        std::filesystem::remove_all(skin_folder());
        registry = std::make_unique<qel_widgetregistry>();
        // No live inputs: the manager holds only what the skin opens.
        capture = std::make_unique<scoped_video_capture>(no_devices);
        manager = std::make_unique<qel_mediamanager>();
        opener = std::make_unique<qel_seam_filling<ui_picture_opener>>(ui_picture_opener_seam, manager.get());
    }

    // Takes everything down in the reverse order. The opener must leave the seam before the
    // manager is destroyed, or the seam would go on pointing at a dead manager.
    void TearDown() override
    {
        opener.reset();
        manager.reset();
        capture.reset();
        registry.reset();
        log.reset();
        gl_test::TearDown();
    }

    // Builds a key from the same picture path and program path that a skin picture is opened by,
    // in UTF-8. The two must agree, or an entry placed by a test would not be found.
    static std::string media_key(const char* a, const char* b, const char* c)
    {
        return std::string(make_program_path(wxString::FromUTF8(skin_picture_path(a, b, c))).utf8_str());
    }

    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_widgetregistry> registry;
    fake_video_capture no_devices;
    std::unique_ptr<scoped_video_capture> capture;
    std::unique_ptr<qel_mediamanager> manager;
    std::unique_ptr<qel_seam_filling<ui_picture_opener>> opener;
};

TEST_F(skin_pictures, a_picture_shows_black_until_uploaded_then_its_own_texture)
{
    std::filesystem::create_directories(skin_folder() / "a");
    ASSERT_TRUE(write_picture((skin_folder() / "a" / "c.png").string(), 100, 60, quadrants(100, 60)));

    // The first call never shows the picture: it is being read or uploaded only now.
    const skin_picture first = load_skin_picture("a", nullptr, "c");
    EXPECT_EQ(first.texture, pool_black_texture());
    // Looked up by its full path under the test's folder. The cast gives null both for an unknown
    // path and for a media of another kind.
    auto* picture = dynamic_cast<qel_cached_pic*>(manager->find_media((skin_folder() / "a" / "c.png").string()));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->internal);
    // Pictures opened for the skin are marked internal and stay out of the manager's list of
    // picture names.
    EXPECT_TRUE(manager->picture_names.empty());
    // Reading the file goes on beside the test. Without this wait the sizes seen by the next call
    // would depend on timing.
    picture->wait_for_loader();

    // The sizes are already right in this call, but its texture is left unchecked; only the third
    // call has to show the picture. 100 x 60 fills 100 / 128 by 60 / 64 of a power-of-two texture.
    const skin_picture loaded = load_skin_picture("a", nullptr, "c");
    EXPECT_EQ(loaded.width, 100.0);
    EXPECT_EQ(loaded.height, 60.0);
    EXPECT_DOUBLE_EQ(loaded.u_extent, 0.78125);
    EXPECT_DOUBLE_EQ(loaded.v_extent, 0.9375);

    const skin_picture shown = load_skin_picture("a", nullptr, "c");
    EXPECT_NE(shown.texture, 0u);
    EXPECT_NE(shown.texture, pool_black_texture());
    // Three calls for the same parts share one media and do not open the file again.
    EXPECT_EQ(manager->media.size(), 1u);
    // Bottom-left pixel of the texture: the picture's bottom-left quadrant is blue.
    const std::vector<uint8_t> texels = read_texture_image(shown.texture, GL_RGBA, 100, 60);
    ASSERT_FALSE(texels.empty());
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[2], 255);
    EXPECT_TRUE(log->texts(wxLOG_Error).empty());
}

TEST_F(skin_pictures, a_picture_still_loading_returns_at_once_with_the_black_texture)
{
    auto* pending = new never_loaded_picture;
    // Placed in the manager's map directly. No such file exists, so the skin can only get a result
    // by finding this entry.
    manager->media[media_key("keystone", "patterns", "slow")] = pending;

    const skin_picture result = load_skin_picture("keystone", "patterns", "slow");
    EXPECT_EQ(result.texture, pool_black_texture());
    EXPECT_EQ(result.width, 1.0);
    EXPECT_EQ(result.height, 1.0);
    EXPECT_EQ(result.u_extent, 1.0);
    EXPECT_EQ(result.v_extent, 1.0);
    // One call asks for the texture exactly once and does not repeat until the picture is ready; a
    // loop here would never end with this media.
    EXPECT_EQ(pending->uploads, 1);
}

TEST_F(skin_pictures, a_missing_picture_gives_the_zero_record_and_the_managers_report)
{
    const skin_picture result = load_skin_picture("keystone", "patterns", "absent");
    // Texture 0 and not the black texture: that is how a caller tells a picture that cannot be
    // opened from one still loading.
    EXPECT_EQ(result.texture, 0u);
    EXPECT_EQ(result.width, 0.0);
    EXPECT_EQ(result.u_extent, 0.0);
    const std::vector<std::string> reports = log->texts(wxLOG_Error);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("absent.png"), std::string::npos) << reports[0];

    // Without a media manager there is nothing to open.
    opener.reset();
    manager.reset();
    EXPECT_EQ(load_skin_picture("keystone", "patterns", "absent").texture, 0u);
}

}  // namespace
