/*
 * Converts colours between HSV and RGB by cutting the hue circle into six sectors, and carries a
 * colour to and from XML attributes. The two conversions are plain arithmetic on doubles, while
 * the XML pair leaves the number text to the xml_numbers helpers. Reader and writer use the same
 * four attribute names, and both do nothing when given a null element.
 */
#include "shell/color_helpers.h"

#include "shell/xml_numbers.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

void hsv_to_rgb(double hue, double saturation, double value, double& red, double& green, double& blue)
{
    if (hue == 360.0) {
        hue = 0.0;
    }
    // Each sector spans 60 degrees: i is the sector and f the position inside it. Hue 90 with full
    // saturation and value gives hh = 1.5, i = 1, f = 0.5 and q = 0.5, hence the colour (0.5, 1,
    // 0).
    const double hh = hue / 60.0;
    const double i = std::floor(hh);
    const double f = hh - i;
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * f);
    const double t = value * (1.0 - saturation * (1.0 - f));
    if (i == 0.0) {
        red = value, green = t, blue = p;
    } else if (i == 1.0) {
        red = q, green = value, blue = p;
    } else if (i == 2.0) {
        red = p, green = value, blue = t;
    } else if (i == 3.0) {
        red = p, green = q, blue = value;
    } else if (i == 4.0) {
        red = t, green = p, blue = value;
    } else if (i == 5.0) {
        red = value, green = p, blue = q;
    }
}

hsv_color rgb_to_hsv(double red, double green, double blue)
{
    const double mn = std::min({red, green, blue});
    const double mx = std::max({red, green, blue});
    hsv_color hsv{0.0, 0.0, mx};
    // A grey has no range to divide by, so it keeps hue 0.
    if (mn != mx) {
        const double range = mx - mn;
        if (red == mx) {
            hsv.hue = 60.0 * (green - blue) / range;
            // A negative angle is turned round the circle: (1, 0, 0.5) gives -30, stored as 330.
            if (green < blue) {
                hsv.hue += 360.0;
            }
        } else if (green == mx) {
            hsv.hue = 60.0 * (blue - red) / range + 120.0;
        } else {
            hsv.hue = 60.0 * (red - green) / range + 240.0;
        }
    }
    hsv.saturation = mx != 0.0 ? 1.0 - mn / mx : 0.0;
    return hsv;
}

void read_color_attributes(const TiXmlElement* element, rgba_color& color)
{
    if (!element) {
        return;
    }
    // Carried from channel to channel, so a lone "r" of 0.5 sets all four channels to 0.5, alpha
    // included.
    double last = 0.0;
    float* channels[4] = {&color.r, &color.g, &color.b, &color.a};
    const char* names[4] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        double parsed = 0.0;
        if (const char* text = element->Attribute(names[i])) {
            if (xml_parse_double(text, &parsed)) {
                last = parsed;
            }
        }
        *channels[i] = static_cast<float>(last);
    }
}

void write_color_element(const rgba_color& color, TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement child("color");
    xml_set_double_attribute(&child, "r", color.r);
    xml_set_double_attribute(&child, "g", color.g);
    xml_set_double_attribute(&child, "b", color.b);
    xml_set_double_attribute(&child, "a", color.a);
    // InsertEndChild stores a copy, so the local element may end with this function.
    parent->InsertEndChild(child);
}
