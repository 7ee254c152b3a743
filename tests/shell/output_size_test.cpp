/*
 * Checks how the output size, the render size and the used share of the texture follow from the
 * output window and the settings. The tests put a fake window into output_window_seam, change
 * settings through config and then call the getters. The seam is shared by the whole program, so
 * it is emptied after each test.
 */
#include "shell/output_size.h"

#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class OutputSizeTest : public ::testing::Test {
protected:
    void TearDown() override { output_window_seam.fill(nullptr); }

    // The output window as shown (with the given client size) or hidden.
    struct fake_window : qel_output_window {
        bool shown = false;
        int width = 0;
        int height = 0;
        // False leaves w and h untouched and sends the caller to the configured size.
        bool client_size(int& w, int& h) override
        {
            if (!shown) {
                return false;
            }
            w = width;
            h = height;
            return true;
        }
    };
    static void window(bool shown, int width = 0, int height = 0)
    {
        // Static because the seam keeps a pointer to it after this function has returned.
        static fake_window value;
        value.shown = shown;
        value.width = width;
        value.height = height;
        output_window_seam.fill(&value);
    }

    static std::pair<int, int> output_size()
    {
        // No test expects -1, so a getter that fails to set its arguments is noticed.
        int w = -1;
        int h = -1;
        get_output_size(w, h);
        return {w, h};
    }

    static std::pair<int, int> render_size()
    {
        int w = -1;
        int h = -1;
        get_render_size(w, h);
        return {w, h};
    }

    temp_folder folder{"output_size_test"};
    singleton_ref<qel_config> config;  // released before the folder goes
};

using size = std::pair<int, int>;

TEST_F(OutputSizeTest, OutputSizeIsTheShownWindowElseTheSettings)
{
    EXPECT_EQ(output_size(), size(320, 240)) << "no window yet: the defaults";
    window(true, 1280, 720);
    EXPECT_EQ(output_size(), size(1280, 720));
    config->set_int("/windows/out/", "sizeX", 1024);
    config->set_int("/windows/out/", "sizeY", 768);
    // The settings just written do not count while the window is shown.
    EXPECT_EQ(output_size(), size(1280, 720));
    window(false);
    EXPECT_EQ(output_size(), size(1024, 768)) << "hidden or minimised: the settings";
}

TEST_F(OutputSizeTest, RenderSizeFollowsItsOwnSettingWhenAskedAndIsNeverBelowOne)
{
    window(true, 1280, 720);
    EXPECT_EQ(render_size(), size(1280, 720));

    config->set_bool("/windows/out/", "use_different_rendersize", true);
    // With the switch on, neither the window's 1280 x 720 nor its settings matter.
    EXPECT_EQ(render_size(), size(320, 240)) << "the render size defaults";
    config->set_int("/windows/out/", "rendersizeX", 1920);
    config->set_int("/windows/out/", "rendersizeY", 1080);
    EXPECT_EQ(render_size(), size(1920, 1080));
    config->set_int("/windows/out/", "rendersizeX", 0);
    config->set_int("/windows/out/", "rendersizeY", -4);
    // Each axis is raised on its own: 0 and -4 both become 1.
    EXPECT_EQ(render_size(), size(1, 1));

    config->set_bool("/windows/out/", "use_different_rendersize", false);
    // The same lower limit holds for a size taken from the window and, below, for one from the
    // window's settings.
    window(true, 0, -1);
    EXPECT_EQ(render_size(), size(1, 1));
    window(false);
    config->set_int("/windows/out/", "sizeX", -20);
    config->set_int("/windows/out/", "sizeY", 0);
    EXPECT_EQ(render_size(), size(1, 1));
}

// Each axis is divided by the next power of two that holds it: 320 / 512 = 0.625 and 240 / 256 =
// 0.9375. A size that is already a power of two, such as 1024, gives 1.0, while 1025 needs 2048.
TEST_F(OutputSizeTest, MaxUvIsTheUsedPartOfThePowerOfTwoTexture)
{
    struct row {
        int width, height;
        double u, v;
    };
    const std::vector<row> rows = {
        {320, 240, 320.0 / 512, 240.0 / 256},
        {1024, 768, 1.0, 0.75},
        {1025, 3, 1025.0 / 2048, 0.75},
        {1, 1, 1.0, 1.0},
        {0, 0, 1.0, 1.0},  // raised to 1 first
    };
    for (const row& r : rows) {
        window(true, r.width, r.height);
        double u = 0;
        double v = 0;
        get_render_maxuv(u, v);
        EXPECT_DOUBLE_EQ(u, r.u) << r.width << " x " << r.height;
        EXPECT_DOUBLE_EQ(v, r.v) << r.width << " x " << r.height;
        double ou = 0;
        double ov = 0;
        get_output_maxuv(ou, ov);
        // No separate render size is set here, so both functions work from the same window size
        // and must agree exactly.
        EXPECT_EQ(ou, u);
        EXPECT_EQ(ov, v);
    }
}

}  // namespace
