/*
 * Checks the colour conversions and the colour XML helpers against expected values. HSV to RGB and
 * RGB to HSV are each compared with a table, then chained in a round trip. The XML tests write a
 * colour into a TinyXML element and read it back, then give the reader incomplete or malformed
 * attributes.
 */
#include "shell/color_helpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

struct hsv_case {
    double h, s, v;
    double r, g, b;
};

struct rgb_case {
    double r, g, b;
    double h, s, v;
};

}  // namespace

TEST(color_helpers, hsv_to_rgb_follows_the_six_sectors)
{
    // Hue 30 traced: the largest channel is the value 0.8, the smallest is 0.8 * (1 - 0.5) = 0.4,
    // and 30 is halfway through the first sector, so green is midway at 0.6.
    const hsv_case cases[] = {
        {0, 1, 1, 1, 0, 0},     {360, 1, 1, 1, 0, 0},  {60, 1, 1, 1, 1, 0},   {120, 1, 1, 0, 1, 0},
        {180, 1, 1, 0, 1, 1},   {240, 1, 1, 0, 0, 1},  {300, 1, 1, 1, 0, 1},  {30, 0.5, 0.8, 0.8, 0.6, 0.4},
        {0, 0, 0.3, 0.3, 0.3, 0.3}, {200, 0, 0.7, 0.7, 0.7, 0.7},
    };
    for (const hsv_case& c : cases) {
        double r = -1, g = -1, b = -1;
        hsv_to_rgb(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-12) << "hue " << c.h;
        EXPECT_NEAR(g, c.g, 1e-12) << "hue " << c.h;
        EXPECT_NEAR(b, c.b, 1e-12) << "hue " << c.h;
    }
    // A hue outside 0 to 360 leaves the outputs as the caller set them, while 360 itself is
    // accepted above as red.
    for (double outside : {-10.0, 360.5, 720.0}) {
        double r = 0.1, g = 0.2, b = 0.3;
        hsv_to_rgb(outside, 1, 1, r, g, b);
        EXPECT_EQ(r, 0.1) << "hue " << outside;
        EXPECT_EQ(g, 0.2);
        EXPECT_EQ(b, 0.3);
    }
}

TEST(color_helpers, rgb_to_hsv_branches_and_round_trip)
{
    // The last row traced: maximum 0.8 and minimum 0.2 differ by 0.6, so saturation is 0.6 / 0.8 =
    // 0.75 and hue is 240 + 60 * (0.2 - 0.4) / 0.6 = 220.
    const rgb_case cases[] = {
        {1, 0, 1, 300, 1, 1}, {0, 0, 0, 0, 0, 0},   {1, 1, 0, 60, 1, 1},     {0, 1, 0, 120, 1, 1},
        {0, 0, 1, 240, 1, 1}, {1, 0.5, 0, 30, 1, 1}, {0.5, 0.5, 0.5, 0, 0, 0.5}, {0.2, 0.4, 0.8, 220, 0.75, 0.8},
    };
    for (const rgb_case& c : cases) {
        const hsv_color hsv = rgb_to_hsv(c.r, c.g, c.b);
        EXPECT_NEAR(hsv.hue, c.h, 1e-9) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(hsv.saturation, c.s, 1e-9);
        EXPECT_NEAR(hsv.value, c.v, 1e-9);
    }
    // Hue stops short of 360, which gives the same colour as 0, and saturation stays above 0,
    // since a grey comes back with hue 0.
    for (int hue = 0; hue < 360; hue += 15) {
        for (double s : {0.25, 1.0}) {
            double r = 0, g = 0, b = 0;
            hsv_to_rgb(hue, s, 0.9, r, g, b);
            const hsv_color back = rgb_to_hsv(r, g, b);
            EXPECT_NEAR(back.hue, hue, 1e-9);
            EXPECT_NEAR(back.saturation, s, 1e-9);
            EXPECT_NEAR(back.value, 0.9, 1e-9);
        }
    }
}

TEST(color_helpers, colour_element_is_written_with_a_decimal_point_and_reads_back)
{
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    TiXmlElement parent("clip");
    write_color_element(rgba_color(0.25, 0.6, 1.0, 0.125), &parent);
    // The locale is process-wide, so it is reset before later tests can inherit it.
    std::setlocale(LC_ALL, "C");

    const TiXmlElement* color = parent.FirstChildElement("color");
    ASSERT_NE(color, nullptr);
    EXPECT_STREQ(color->Attribute("r"), "0.25") << (german ? "under a German locale" : "");
    EXPECT_STREQ(color->Attribute("g"), "0.6");
    EXPECT_STREQ(color->Attribute("b"), "1");
    EXPECT_STREQ(color->Attribute("a"), "0.125");

    // The 9s match no expected value, so a channel the reader skipped would show.
    rgba_color read(9, 9, 9, 9);
    read_color_attributes(color, read);
    EXPECT_FLOAT_EQ(read.r, 0.25f);
    EXPECT_FLOAT_EQ(read.g, 0.6f);
    EXPECT_FLOAT_EQ(read.b, 1.0f);
    EXPECT_FLOAT_EQ(read.a, 0.125f);
}

TEST(color_helpers, a_missing_or_unreadable_attribute_repeats_the_value_before_it)
{
    struct read_case {
        const char* xml;
        float r, g, b, a;
    };
    // In the first row g is missing and b is not a number, so both repeat r's 0.5. With nothing
    // before it, a missing r becomes 0. In the last row the leading 0.75 is used and the text
    // after it ignored.
    const read_case cases[] = {
        {"<color r=\"0.5\" b=\"bad\" a=\"0.25\"/>", 0.5f, 0.5f, 0.5f, 0.25f},
        {"<color g=\"0.3\"/>", 0.0f, 0.3f, 0.3f, 0.3f},
        {"<color/>", 0.0f, 0.0f, 0.0f, 0.0f},
        {"<color r=\"1\" g=\"0.75 and more\" b=\"\" a=\"2e-1\"/>", 1.0f, 0.75f, 0.75f, 0.2f},
    };
    for (const read_case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(c.xml);
        ASSERT_NE(doc.RootElement(), nullptr) << c.xml;
        rgba_color read(9, 9, 9, 9);
        read_color_attributes(doc.RootElement(), read);
        EXPECT_FLOAT_EQ(read.r, c.r) << c.xml;
        EXPECT_FLOAT_EQ(read.g, c.g) << c.xml;
        EXPECT_FLOAT_EQ(read.b, c.b) << c.xml;
        EXPECT_FLOAT_EQ(read.a, c.a) << c.xml;
    }
}
