/*
 * Turns a grabbed RGBA picture into the bytes of a DMX universe. read() checks the patch element
 * against the grab size and the formats and fills the table; make_universe() then walks that table
 * for each grab, or writes plain RGB when it is empty. Offsets enter the table as the file gives
 * them and are tested against the real buffers in make_universe(), which empties the table when
 * one does not fit.
 */
#include "keystone/dmx_patch.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>

int RGBA2RGBW(const uint8_t* input, uint8_t* output, int& input_size, int& output_size)
{
    // Set before the checks, so the caller gets this size even when 0 is returned.
    output_size = 4;
    if (input == nullptr || output == nullptr || input_size != 4) {
        return 0;
    }
    // The part common to red, green and blue moves to white: (200, 120, 50) gives w = 50 and the
    // output 150, 70, 0, 50.
    const uint8_t w = std::min({input[0], input[1], input[2]});
    output[0] = uint8_t(input[0] - w);
    output[1] = uint8_t(input[1] - w);
    output[2] = uint8_t(input[2] - w);
    output[3] = w;
    return 4;
}

namespace {

// A missing attribute returns false and leaves value as it was. Text that does not start with a
// number counts as present and gives 0.
bool patch_number(const TiXmlElement& element, const char* name, int32_t& value)
{
    const char* text = element.Attribute(name);
    if (text == nullptr) {
        return false;
    }
    value = int32_t(std::strtol(text, nullptr, 10));
    return true;
}

}  // namespace

std::string dmx_patch::read(const TiXmlElement* patch, int grab_width, int grab_height,
                            std::vector<std::string>& incomplete)
{
    table.clear();
    if (patch == nullptr) {
        return "no patch_as_xml_element pointer";
    }
    const TiXmlElement* section = patch->FirstChildElement("Section");
    if (section == nullptr) {
        return "no section found";
    }
    int32_t size_x = 0;
    int32_t size_y = 0;
    // A missing size stays 0, so the comparisons below report it against a non-empty grab.
    patch_number(*section, "SizeX", size_x);
    patch_number(*section, "SizeY", size_y);
    if (size_y != grab_height) {
        return "pixel height must be " + std::to_string(grab_height) + " / current size is " + std::to_string(size_y);
    }
    if (size_x != grab_width) {
        return "pixel width must be " + std::to_string(grab_width) + " / current size is " + std::to_string(size_x);
    }
    const char* in_format = section->Attribute("InFormat");
    const char* out_format = section->Attribute("OutFormat");
    const std::string in_text = in_format ? in_format : "";
    const std::string out_text = out_format ? out_format : "";
    if (in_text != "RGBA") {
        return "input format must be RGBA";
    }
    if (out_text != "RGBW") {
        return "output format must be RGBW";
    }
    const dmx_pixel_conversion conversion = in_text + "2" + out_text == "RGBA2RGBW" ? &RGBA2RGBW : nullptr;
    const TiXmlElement* pixel = section->FirstChildElement("Pixel");
    if (pixel == nullptr) {
        return "no pixel entries found";
    }
    int32_t channels = 0;
    int n = 1;
    // n counts skipped elements too, so a message names the element's place in the run, starting
    // at 1.
    for (; pixel != nullptr; pixel = pixel->NextSiblingElement(), ++n) {
        dmx_patch_entry entry;
        int32_t x = 0;
        int32_t y = 0;
        const char* missing = !patch_number(*pixel, "X", x)                               ? "missing x value"
                              : !patch_number(*pixel, "Y", y)                             ? "missing y value"
                              : !patch_number(*pixel, "InputOffset", entry.input_offset)   ? "missing InputOffset value"
                              : !patch_number(*pixel, "OutputOffset", entry.output_offset) ? "missing OutputOffset value"
                                                                                          : nullptr;
        if (missing != nullptr) {
            incomplete.push_back("pixel " + std::to_string(n) + missing);
            continue;
        }
        entry.conversion = conversion;
        // The key is worked out in 64 bits so the product cannot overflow before it is narrowed.
        // With SizeX 4, pixel (2, 1) gets key 6.
        table[int32_t(int64_t(y) * size_x + x)] = entry;
        channels = std::max<int32_t>(channels, entry.output_offset + 4);
    }
    channel_count = channels;
    return std::string();
}

void dmx_patch::make_universe(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& universe,
                              std::string& error)
{
    const int64_t pixel_count = int64_t(std::max(0, width)) * std::max(0, height);
    if (table.empty()) {
        universe.resize(size_t(pixel_count) * 3);
        for (int64_t i = 0; i < pixel_count; ++i) {
            universe[size_t(i) * 3] = pixels[i * 4];
            universe[size_t(i) * 3 + 1] = pixels[i * 4 + 1];
            universe[size_t(i) * 3 + 2] = pixels[i * 4 + 2];
        }
        return;
    }
    universe.assign(size_t(std::max<int32_t>(0, channel_count)), 0);
    const int64_t input_bytes = pixel_count * 4;
    for (const auto& [index, entry] : table) {
        (void)index;
        if (entry.conversion == nullptr) {
            continue;
        }
        // The sums are done in 64 bits so that a large offset cannot wrap and pass. A grab of 2
        // pixels has 8 input bytes, so input offset 4 fits and 5 does not.
        if (entry.input_offset < 0 || entry.output_offset < 0 || entry.input_offset + int64_t(entry.input_size) > input_bytes ||
            entry.output_offset + int64_t(entry.output_size) > int64_t(universe.size())) {
            // Clearing invalidates the loop's iterator, so the return must follow directly.
            table.clear();
            return;
        }
        // The conversion takes its sizes by reference and may change them; the entry keeps its own
        // for the check below.
        int input_size = entry.input_size;
        int output_size = entry.output_size;
        const int written = entry.conversion(pixels + entry.input_offset, universe.data() + entry.output_offset,
                                             input_size, output_size);
        if (written != entry.output_size) {
            error = "qel_keystone2grabber_dmx::before_draw_and_render::px.pixelfunction produced an error";
            table.clear();
            return;
        }
    }
}
