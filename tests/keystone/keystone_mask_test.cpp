// The output mask without GL: the brush and crosshair stamps, strokes and their undo, polygons,
// the "Bitmask" element of keystone files (round trip, damaged and oversized masks refused), and
// picture files of the mask's own and of other sizes.
#include "keystone/qel_bitmask.h"
#include "keystone/qel_keystone2.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>
#include <tinyxml.h>

#include "shell/base64.h"

#include <fstream>
#include <memory>

namespace {

class keystone_mask : public ::testing::Test {
protected:
    void SetUp() override
    {
        allow_more_errors();
        registry = std::make_unique<qel_widgetregistry>();
        mask = std::make_unique<qel_bitmask>();
    }
    void TearDown() override
    {
        mask.reset();
        registry.reset();
    }
    static void allow_more_errors()
    {
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "allerrcount", 0);
        config->set_string("/stability/", "lasterror", "");
    }
    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    std::vector<std::string> errors() const { return log.texts(wxLOG_Error); }
    // A release at the mask position, as the pointer ends a stroke there.
    void release_at(double u, double v)
    {
        mask->picked_u = u;
        mask->picked_v = v;
        qel_pointer_event event;
        event.code = qel_code_release;
        mask->on_pointer_event(event);
    }
    int count_below(int value) const
    {
        int n = 0;
        for (int y = 0; y < mask->get_height(); ++y) {
            for (int x = 0; x < mask->get_width(); ++x) {
                n += mask->pixel_value(x, y) < value ? 1 : 0;
            }
        }
        return n;
    }

    temp_folder folder{"keystone_mask_test"};
    log_capture log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_bitmask> mask;
};

}  // namespace

TEST_F(keystone_mask, brush_and_crosshair_stamps)
{
    EXPECT_EQ(mask_brightness_from_percent(1), 0);
    EXPECT_EQ(mask_brightness_from_percent(50), 126);
    EXPECT_EQ(mask_brightness_from_percent(100), 255);

    // Pen size 1: the one pixel becomes the centre weight f x old + (1 - f) x grey.
    ASSERT_TRUE(mask->set_size(20, 10));
    mask->set_pen_size(1);
    mask->set_pen_weight(60);
    mask->brightness = 0;
    mask->paint_brush_at(0.53, 0.56);
    EXPECT_EQ(mask->pixel_value(10, 5), 102);
    EXPECT_EQ(count_below(255), 1);

    // Full weight: the spot's centre is exactly the grey, its rim and the square's corners keep
    // the old value, and the spot is round (symmetric both ways). Alpha stays.
    ASSERT_TRUE(mask->set_size(40, 40));
    mask->set_pen_size(11);
    mask->set_pen_weight(100);
    mask->set_sharpness(10);
    mask->brightness = 30;
    const mask_rect painted = mask->paint_brush_at(0.5, 0.5);
    EXPECT_EQ((std::vector<int>{painted.x0, painted.y0, painted.x1, painted.y1}), (std::vector<int>{14, 14, 25, 25}));
    EXPECT_EQ(mask->pixel_value(19, 19), 30);
    EXPECT_EQ(mask->pixel_value(14, 14), 255);
    EXPECT_EQ(mask->pixel_value(24, 24), 255);
    for (int i = 0; i < 11; ++i) {
        for (int j = 0; j < 11; ++j) {
            ASSERT_EQ(mask->pixel_value(14 + i, 14 + j), mask->pixel_value(24 - i, 14 + j)) << i << "," << j;
            ASSERT_EQ(mask->pixel_value(14 + i, 14 + j), mask->pixel_value(14 + j, 14 + i)) << i << "," << j;
        }
    }
    EXPECT_LT(mask->pixel_value(19, 17), mask->pixel_value(19, 15));
    EXPECT_EQ(mask->get_pixels()[(19 * 40 + 19) * 4 + 3], 255);

    // A square partly outside paints only inside and reports the clipped rectangle; wholly outside
    // changes nothing.
    ASSERT_TRUE(mask->set_size(40, 40));
    mask->brightness = 0;
    const mask_rect clipped = mask->paint_brush_at(0.0, 1.0);
    EXPECT_EQ((std::vector<int>{clipped.x0, clipped.y0, clipped.x1, clipped.y1}), (std::vector<int>{0, 34, 6, 40}));
    EXPECT_EQ(mask->pixel_value(0, 39), 0);
    const int after_corner = count_below(255);
    EXPECT_TRUE(mask->paint_brush_at(2.0, 0.5).empty());
    EXPECT_EQ(count_below(255), after_corner);

    // The crosshair: one-pixel lines through column and row 74 of a 150-pixel square.
    ASSERT_TRUE(mask->set_size(200, 200));
    mask->tool = qel_bitmask::tool_crosshair;
    mask->set_pen_size(150);
    mask->paint_brush_at(0.5, 0.5);
    EXPECT_EQ(mask->pixel_value(99, 30), 0);
    EXPECT_EQ(mask->pixel_value(40, 99), 0);
    EXPECT_EQ(mask->pixel_value(98, 30), 255);
    EXPECT_EQ(count_below(255), 2 * 150 - 1);
}

TEST_F(keystone_mask, strokes_clearing_and_polygons_are_undone)
{
    ASSERT_TRUE(mask->set_size(64, 32));
    mask->store_state(mask.get());
    mask->set_pen_size(9);
    const std::vector<uint8_t> white = mask->get_pixels();

    // A stroke: drags paint at the picked position, the release paints once more and records.
    mask->picked_u = 0.25;
    mask->picked_v = 0.5;
    qel_pointer_event drag;
    drag.code = qel_code_drag;
    mask->on_pointer_event(drag);
    release_at(0.75, 0.5);
    const std::vector<uint8_t> stroke = mask->get_pixels();
    EXPECT_EQ(mask->pixel_value(15, 15), 0);
    EXPECT_EQ(mask->pixel_value(47, 15), 0);
    // Off the mask nothing is painted.
    release_at(-1.0, -1.0);
    EXPECT_EQ(mask->get_pixels(), stroke);

    mask->undo();
    EXPECT_EQ(mask->get_pixels(), white) << "undo takes the whole stroke back";
    mask->redo();
    EXPECT_EQ(mask->get_pixels(), stroke) << "redo brings it whole, its last stamp too";

    // Clearing is undone like a stroke.
    mask->reset();
    EXPECT_EQ(mask->get_pixels(), white);
    mask->undo();
    EXPECT_EQ(mask->get_pixels(), stroke);

    // Polygons: a triangle fills the pixels inside it with the grey, undo takes it back; a
    // double click drops the points without painting.
    std::vector<mask_point> triangles;
    EXPECT_TRUE(triangulate_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, triangles));
    EXPECT_EQ(triangles.size(), 6u);
    triangles.clear();
    EXPECT_FALSE(triangulate_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}}, triangles)) << "a bow tie is not simple";
    EXPECT_FALSE(triangulate_polygon({{0, 0}, {1, 1}}, triangles));

    const std::vector<uint8_t> before_fill = mask->get_pixels();
    mask->tool = qel_bitmask::tool_polygon;
    for (const auto& p : {mask_point{0.0f, 0.0f}, mask_point{1.0f, 0.0f}, mask_point{0.0f, 1.0f}}) {
        mask->picked_u = p.x;
        mask->picked_v = p.y;
        mask->add_polygon_point();
    }
    mask->fill_polygon();
    EXPECT_EQ(mask->pixel_value(2, 2), 0);
    EXPECT_EQ(mask->pixel_value(62, 30), 255) << "outside the triangle";
    mask->undo();
    EXPECT_EQ(mask->get_pixels(), before_fill);
    qel_pointer_event twice;
    twice.code = qel_code_double_click;
    mask->on_pointer_event(twice);
    EXPECT_TRUE(mask->fill_points.empty());
    EXPECT_EQ(mask->get_pixels(), before_fill);
}

TEST_F(keystone_mask, keystone_files_keep_the_mask_and_refuse_damaged_ones)
{
    auto keystone = std::make_unique<qel_keystone2>();
    qel_bitmask& owned = keystone->mask;
    ASSERT_GT(owned.get_width(), 0);
    owned.set_pen_size(31);
    owned.paint_brush_at(0.3, 0.6);
    owned.element->pivots[0]->x = -0.4f;
    const std::vector<uint8_t> painted = owned.get_pixels();
    const int w = owned.get_width();
    const int h = owned.get_height();
    ASSERT_TRUE(keystone->save(path("masked.qelkeystone2")));

    TiXmlDocument saved;
    ASSERT_TRUE(saved.LoadFile(path("masked.qelkeystone2").c_str()));
    const TiXmlElement* bitmask = saved.RootElement()->FirstChildElement("Bitmask");
    ASSERT_NE(bitmask, nullptr);
    const std::string data = bitmask->Attribute("data");
    EXPECT_EQ(data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    ASSERT_NE(bitmask->FirstChildElement("Keystone2Element"), nullptr);

    owned.reset();
    ASSERT_TRUE(keystone->load_file(path("masked.qelkeystone2")));
    EXPECT_EQ(keystone->mask.get_width(), w);
    EXPECT_EQ(keystone->mask.get_height(), h);
    EXPECT_EQ(keystone->mask.get_pixels(), painted);
    EXPECT_FLOAT_EQ(keystone->mask.element->pivots[0]->x, -0.4f);
    EXPECT_EQ(keystone->mask.element->kind, keystone_kind_mask);

    // Masks a file must not bring in: each refuses the whole file, and the layout and mask stay.
    std::string short_data;
    {
        std::vector<uint8_t> small(size_t(w) * size_t(h) * 4 - 4, 255);
        std::vector<uint8_t> packed(small.size() + 4096);
        const unsigned n = lzf_compress(small.data(), unsigned(small.size()), packed.data(), unsigned(packed.size()));
        short_data = base64_encode(packed.data(), n);
    }
    const std::string size = "width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"";
    const struct {
        std::string bitmask;
        const char* reason;
    } refused[] = {{"width=\"-4\" height=\"10\"", "pixels"},
                   {"width=\"20000\" height=\"10\"", "pixels"},
                   {"width=\"8192\" height=\"8192\"", "pixels"},
                   {size + " data=\"@@@@\"", "no Base64"},
                   {size + " data=\"" + short_data + "\"", "does not unpack"},
                   {size + " data=\"AAAA\"", "does not unpack"}};
    const size_t elements = keystone->elements.size();
    for (const auto& item : refused) {
        allow_more_errors();
        log.clear();
        std::ofstream(path("bad.qelkeystone2"))
            << "<VantorellKeystone2File Version=\"1918\"><Keystone2Element inumpivots=\"2\" /><Keystone2Element "
               "inumpivots=\"2\" /><Keystone2Element inumpivots=\"2\" /><Bitmask "
            << item.bitmask << " /></VantorellKeystone2File>";
        EXPECT_FALSE(keystone->load_file(path("bad.qelkeystone2"))) << item.bitmask;
        EXPECT_EQ(keystone->elements.size(), elements) << item.bitmask;
        EXPECT_EQ(keystone->mask.get_pixels(), painted) << item.bitmask;
        ASSERT_FALSE(errors().empty()) << item.bitmask;
        EXPECT_NE(errors()[0].find(item.reason), std::string::npos) << errors()[0];
    }
    EXPECT_EQ(keystone->get_current_file(), path("masked.qelkeystone2"));

    // A mask without data is white at its size.
    std::ofstream(path("white.qelkeystone2")) << "<VantorellKeystone2File Version=\"1918\"><Bitmask width=\"8\" "
                                                 "height=\"4\" data=\"\" /></VantorellKeystone2File>";
    ASSERT_TRUE(keystone->load_file(path("white.qelkeystone2")));
    EXPECT_EQ(keystone->mask.get_pixels(), std::vector<uint8_t>(8 * 4 * 4, 255));
    EXPECT_EQ(keystone->mask.element->texture_box.x1, 8.0f);
}

TEST_F(keystone_mask, picture_files_of_any_size_and_bad_ones)
{
    ASSERT_TRUE(mask->set_size(40, 20));
    mask->set_pen_size(7);
    mask->paint_brush_at(0.25, 0.25);
    const std::vector<uint8_t> painted = mask->get_pixels();
    ASSERT_TRUE(mask->save(path("mask.png")));

    // Another size: the mask takes the picture's size (the element's texture box follows, so it is
    // drawn scaled over the output).
    ASSERT_TRUE(mask->set_size(16, 8));
    ASSERT_TRUE(mask->load(path("mask.png")));
    EXPECT_EQ(mask->get_width(), 40);
    EXPECT_EQ(mask->get_height(), 20);
    EXPECT_EQ(mask->get_pixels(), painted);
    EXPECT_EQ(mask->element->texture_box.x1, 40.0f);
    EXPECT_EQ(mask->element->texture_box.y1, 20.0f);

    // Unknown format, a file that is not there, a damaged picture: reported, the mask stays.
    std::ofstream(path("damaged.png")) << "\x89PNG\r\n\x1a\n not really";
    const struct {
        const char* name;
        const char* error;
    } bad[] = {{"mask.nothing", "unknown image format "}, {"missing.png", "cannot open image format "},
               {"damaged.png", "cannot open image format "}};
    for (const auto& item : bad) {
        allow_more_errors();
        log.clear();
        EXPECT_FALSE(mask->load(path(item.name))) << item.name;
        EXPECT_EQ(mask->get_pixels(), painted) << item.name;
        ASSERT_FALSE(errors().empty()) << item.name;
        EXPECT_NE(errors()[0].find(item.error), std::string::npos) << errors()[0];
    }
    allow_more_errors();
    EXPECT_FALSE(mask->save(path("mask.nothing")));
}
