#pragma once
// Colour-space conversion and colours in XML.

#include "shell/draw_helpers.h"

class TiXmlElement;

// Hue in degrees (0..360), saturation and value 0..1, to red, green and blue 0..1. A hue of 360 is
// taken as 0; a hue below 0 or above 360 leaves red, green and blue as the caller had them.
void hsv_to_rgb(double hue, double saturation, double value, double& red, double& green, double& blue);

struct hsv_color {
    double hue;         // degrees, 0 up to (not including) 360
    double saturation;  // 1 - min / max, 0 for black
    double value;       // the largest of red, green and blue
};
hsv_color rgb_to_hsv(double red, double green, double blue);

// Reads the attributes "r", "g", "b", "a" in this order as numbers (the decimal point is always
// "."); a missing or unreadable attribute repeats the value read before it (0 for the first).
void read_color_attributes(const TiXmlElement* element, rgba_color& color);
// Appends a child "color" with the attributes "r", "g", "b", "a".
void write_color_element(const rgba_color& color, TiXmlElement* parent);
