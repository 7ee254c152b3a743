// The key panel device without a panel: key names, presses of one key within 500 ms counted once,
// and the key images: text, the symbol and a texture's thumbnail, read back pixel by pixel.
#include "control/qel_iooptimus.h"

#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/control/event_recorder.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/wx_gui.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using rgb = std::array<int, 3>;

rgb pixel(const std::vector<uint8_t>& image, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * 96 + static_cast<size_t>(x)) * 3;
    return {image[at], image[at + 1], image[at + 2]};
}

class optimus_device_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (!start_wx_gui("qel_iooptimus_gl_test")) {
            GTEST_SKIP() << "no display";
        }
        singleton_ref<qel_config>()->set_bool("/io/optimus", "open_optimus", false);
        registry = std::make_unique<qel_widgetregistry>();
        device = std::make_unique<qel_iooptimus>();
        device->listeners.insert(&recorder);
    }
    void TearDown() override
    {
        device.reset();
        registry.reset();
        gl_test::TearDown();
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_iooptimus> device;
    event_recorder recorder;
};

TEST_F(optimus_device_test, keys_are_named_and_a_key_repeated_within_half_a_second_counts_once)
{
    EXPECT_EQ(device->event_name(5, 1), "One");
    EXPECT_EQ(device->event_name(0, 4), "");
    EXPECT_EQ(device->parse_event_name("Three"), std::make_pair(0, 3));
    EXPECT_EQ(device->parse_event_name("three"), std::make_pair(0, 0));
    EXPECT_FALSE(device->has_driver());

    const std::pair<int64_t, int> presses[] = {{1000, 2}, {1300, 2}, {1350, 3}, {1700, 3}, {2300, 3}, {2400, 2}};
    for (const auto& press : presses) {
        frame_time = press.first;
        device->on_key(press.second);
        device->tick();
    }
    const std::vector<recorded_event> expected = {
        {0, 2, 0.0f, 1, 6}, {0, 3, 0.0f, 1, 6}, {0, 3, 0.0f, 1, 6}, {0, 2, 0.0f, 1, 6}};
    EXPECT_EQ(recorder.events, expected);
}

TEST_F(optimus_device_test, text_and_symbol_are_drawn_where_they_belong)
{
    device->clear_key_images(2);
    const std::vector<uint8_t> empty = device->key_image(2, false);
    EXPECT_EQ(pixel(empty, 50, 50), (rgb{10, 10, 10}));

    device->draw_key_symbol(2);
    const std::vector<uint8_t> symbol = device->key_image(2, true);
    EXPECT_EQ(pixel(symbol, 12, 57), (rgb{0, 0, 30}));       // the triangle
    EXPECT_EQ(pixel(symbol, 26, 48), (rgb{200, 200, 200}));  // the square around it
    EXPECT_EQ(pixel(symbol, 60, 20), (rgb{10, 10, 10}));
    EXPECT_EQ(device->key_image(2, false), empty);

    device->draw_key_text(2, "Cue:1", "Next", "", true, false);
    const std::vector<uint8_t> text = device->key_image(2, false);
    // The symbol came along (its top, above the second line's box); the title is white in the top
    // left; the second line's box is grey; the third line's place stays empty.
    EXPECT_EQ(pixel(symbol, 13, 53), (rgb{0, 0, 30}));
    EXPECT_EQ(pixel(text, 13, 53), (rgb{0, 0, 30}));
    EXPECT_EQ(pixel(text, 12, 57), (rgb{50, 50, 50}));
    int white = 0;
    for (int y = 5; y < 25; ++y) {
        for (int x = 5; x < 60; ++x) {
            white += pixel(text, x, y) == rgb{255, 255, 255} ? 1 : 0;
        }
    }
    EXPECT_GT(white, 10);
    EXPECT_EQ(pixel(text, 90, 70), (rgb{50, 50, 50}));
    EXPECT_EQ(pixel(text, 90, 85), (rgb{10, 10, 10}));
    EXPECT_EQ(device->key_image(2, true), symbol);
}

TEST_F(optimus_device_test, a_texture_becomes_an_upright_thumbnail_right_of_the_middle)
{
    // 64 x 32, the top half red and the bottom half blue (rows bottom first).
    std::vector<uint8_t> rgba(64 * 32 * 4, 255);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4];
            p[0] = y >= 16 ? 255 : 0;
            p[1] = 0;
            p[2] = y >= 16 ? 0 : 255;
        }
    }
    const GLuint texture = make_rgba_texture(64, 32, rgba.data());
    device->set_key_picture(texture, 3);
    const std::vector<uint8_t> image = device->key_image(3, false);
    EXPECT_EQ(pixel(image, 72, 28), (rgb{255, 0, 0}));
    EXPECT_EQ(pixel(image, 72, 66), (rgb{0, 0, 255}));
    EXPECT_EQ(pixel(image, 20, 50), (rgb{0, 0, 0}));
    EXPECT_EQ(pixel(image, 72, 80), (rgb{0, 0, 0}));
    EXPECT_EQ(device->key_image(3, true), image);

    // No texture, or a key that is none, changes nothing.
    device->set_key_picture(0, 3);
    device->set_key_picture(texture, 4);
    EXPECT_EQ(device->key_image(3, false), image);
    glDeleteTextures(1, &texture);
}

}  // namespace
