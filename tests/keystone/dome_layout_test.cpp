// The dome wizard's projector layout and the composing of the maps from an export's tiles
// (written here with FreeImage): which layouts go on, where each tile lands, and which exports
// give no map. Without the toolkit or GL.
#include "keystone/dome_layout.h"
#include "keystone/dome_maps.h"
#include "tests/support/temp_folder.h"

#include <FreeImage.h>
#undef _WINDOWS_

#include <gtest/gtest.h>

#include <string>

namespace {

std::string row_of(const dome_layout& layout, int row)
{
    std::string text;
    for (int c = 0; c < layout.size(); ++c) {
        text += (layout.cell(row, c).empty() ? std::string("..") : layout.cell(row, c)) + " ";
    }
    return text;
}

TEST(dome_layout, the_linear_layout_and_clicked_layouts_are_checked)
{
    dome_layout layout;
    layout.start(3);
    EXPECT_EQ(row_of(layout, 0), "01 02 03 ");
    EXPECT_EQ(row_of(layout, 1), ".. .. .. ");
    EXPECT_TRUE(layout.block_selected);
    dome_layout::verdict verdict = layout.check();
    EXPECT_TRUE(verdict.ok);
    EXPECT_EQ(verdict.columns, 3);
    EXPECT_EQ(verdict.rows, 1);

    const struct {
        const char* what;
        int projectors;
        std::vector<std::pair<int, int>> clicks;  // (row, column)
        bool ok;
        const char* message;
        int columns;
        int rows;
    } cases[] = {
        {"two by two", 4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, true, "", 2, 2},
        {"an L keeps its corner tile", 3, {{0, 0}, {0, 1}, {1, 0}}, true, "", 2, 2},
        {"one missing", 3, {{0, 0}, {0, 1}}, false, "Projector count must be: 3", 0, 0},
        {"the top left empty", 3, {{0, 1}, {0, 2}, {1, 1}}, false, "Projector count must start at top left field ", 0, 0},
        {"a gap to the left", 3, {{0, 0}, {0, 2}, {1, 0}}, false, "Projector layout has gaps", 0, 0},
        {"a gap above", 3, {{0, 0}, {0, 1}, {2, 0}}, false, "Projector layout has gaps", 0, 0},
    };
    for (const auto& c : cases) {
        layout.start(c.projectors);
        for (const auto& [row, column] : c.clicks) {
            layout.click(row, column);
        }
        verdict = layout.check();
        EXPECT_EQ(verdict.ok, c.ok) << c.what;
        EXPECT_EQ(verdict.message, c.message) << c.what;
        if (c.ok) {
            EXPECT_EQ(verdict.columns, c.columns) << c.what;
            EXPECT_EQ(verdict.rows, c.rows) << c.what;
        }
    }
    // Clicking a filled cell starts over with projector 1 there.
    layout.start(2);
    layout.click(1, 1);
    EXPECT_EQ(row_of(layout, 0), ".. .. ");
    EXPECT_EQ(row_of(layout, 1), ".. 01 ");
}

// A w x h tile of one grey level as a 24-bit PNG (FreeImage rows run bottom-up).
void write_tile(const std::string& path, int w, int h, int level)
{
    FIBITMAP* tile = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(tile, y);
        for (int x = 0; x < w * 3; ++x) {
            line[x] = BYTE(level);
        }
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, tile, path.c_str(), 0));
    FreeImage_Unload(tile);
}

// The grey level of the composed map at (x, y) counted from the top-left.
int level_at(FIBITMAP* map, int x, int y)
{
    return FreeImage_GetScanLine(map, int(FreeImage_GetHeight(map)) - 1 - y)[x * 4];
}

TEST(dome_maps, tiles_are_composed_where_the_layout_puts_them)
{
    temp_folder folder("dome_maps_test");
    for (int i = 0; i < 3; ++i) {
        write_tile(folder.path() + "/blending_" + std::to_string(i) + ".png", 4, 2, 10 * (i + 1));
    }
    EXPECT_EQ(count_dome_warp_maps(folder.path()), 0);
    write_tile(folder.path() + "/warpmap_0.png", 4, 2, 0);
    write_tile(folder.path() + "/warpmap_1.png", 4, 2, 0);
    write_tile(folder.path() + "/warpmap_3.png", 4, 2, 0);
    EXPECT_EQ(count_dome_warp_maps(folder.path()), 2);

    dome_layout layout;
    layout.start(3);
    std::string problem;
    FIBITMAP* map = compose_dome_map(layout, folder.path(), "blending_", 3, 1, 4, 2, problem);
    ASSERT_NE(map, nullptr) << problem;
    EXPECT_EQ(FreeImage_GetWidth(map), 12u);
    EXPECT_EQ(FreeImage_GetHeight(map), 2u);
    EXPECT_EQ(FreeImage_GetBPP(map), 32u);
    EXPECT_EQ(level_at(map, 0, 0), 10);  // cell "01" takes the tiles numbered 0
    EXPECT_EQ(level_at(map, 5, 1), 20);
    EXPECT_EQ(level_at(map, 11, 0), 30);
    FreeImage_Unload(map);

    // Four projectors clicked two by two: projector 3's tile lies below projector 1's.
    write_tile(folder.path() + "/blending_3.png", 4, 2, 40);
    layout.start(4);
    for (const auto& [row, column] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
        layout.click(row, column);
    }
    map = compose_dome_map(layout, folder.path(), "blending_", 2, 2, 4, 2, problem);
    ASSERT_NE(map, nullptr) << problem;
    EXPECT_EQ(level_at(map, 0, 2), 30);
    EXPECT_EQ(level_at(map, 7, 3), 40);
    FreeImage_Unload(map);

    // No map from a missing tile, a tile larger than its place, or a map beyond the limits.
    layout.start(3);
    EXPECT_EQ(compose_dome_map(layout, folder.path(), "missing_", 3, 1, 4, 2, problem), nullptr);
    EXPECT_FALSE(problem.empty());
    write_tile(folder.path() + "/big_0.png", 9, 9, 1);
    write_tile(folder.path() + "/big_1.png", 4, 2, 1);
    write_tile(folder.path() + "/big_2.png", 4, 2, 1);
    EXPECT_EQ(compose_dome_map(layout, folder.path(), "big_", 3, 1, 4, 2, problem), nullptr);
    EXPECT_EQ(compose_dome_map(layout, folder.path(), "blending_", 3, 1, 100000, 100000, problem), nullptr);
}

}  // namespace
