// Draws the program's skin into the folder given as the only argument: the atlas "default.bmp"
// with every region the user interface draws, the picture button's three pictures under
// "revelo" with the dome wizard's side picture "ConfSmall.bmp", the live editor's branding
// picture under "branding", test pictures for keystone
// elements under "keystone", and the IO programming map's pages ("keyboardmap", "midimap",
// "dmxmap": a picture and its facet list each). Flat fills, outlines and simple symbols, so that
// each region reads plainly at the size it is shown.
//
// Pictures are drawn with the bottom row first, as the image library keeps them and as the atlas
// regions count their rows.

#include "widgets/qel_skin.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct colour {
    uint8_t r, g, b;
};

// Shared colours: the edge colour outlines every region and fills the atlas around them, so that
// the texture filter blends region borders only with more of the same.
constexpr colour edge{24, 24, 28};
constexpr colour panel{86, 88, 98};
constexpr colour glyph{232, 232, 236};
constexpr colour track{128, 128, 138};
constexpr colour playing_fill{36, 98, 54};
constexpr colour playing_glyph{176, 238, 176};
constexpr colour black{0, 0, 0};
constexpr colour white{255, 255, 255};

class picture {
public:
    picture(int width, int height, colour background)
        : width(width), height(height), pixels(static_cast<size_t>(width) * height, background)
    {
    }

    // Pixel (x, y), y counted from the bottom row.
    void set(int x, int y, colour c)
    {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            pixels[static_cast<size_t>(y) * width + x] = c;
        }
    }
    colour get(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    // Pixels x1 .. x2 - 1, y1 .. y2 - 1.
    void fill(int x1, int y1, int x2, int y2, colour c)
    {
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) {
                set(x, y, c);
            }
        }
    }

    // A one-pixel outline just inside x1 .. x2 - 1, y1 .. y2 - 1.
    void outline(int x1, int y1, int x2, int y2, colour c)
    {
        fill(x1, y1, x2, y1 + 1, c);
        fill(x1, y2 - 1, x2, y2, c);
        fill(x1, y1, x1 + 1, y2, c);
        fill(x2 - 1, y1, x2, y2, c);
    }

    // Every pixel whose centre lies inside the triangle.
    void triangle(double ax, double ay, double bx, double by, double cx, double cy, colour c)
    {
        auto side = [](double px, double py, double qx, double qy, double x, double y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        const int x1 = static_cast<int>(std::floor(std::min({ax, bx, cx})));
        const int x2 = static_cast<int>(std::ceil(std::max({ax, bx, cx})));
        const int y1 = static_cast<int>(std::floor(std::min({ay, by, cy})));
        const int y2 = static_cast<int>(std::ceil(std::max({ay, by, cy})));
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                const double px = x + 0.5;
                const double py = y + 0.5;
                const double d1 = side(ax, ay, bx, by, px, py);
                const double d2 = side(bx, by, cx, cy, px, py);
                const double d3 = side(cx, cy, ax, ay, px, py);
                const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
                const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
                if (!(negative && positive)) {
                    set(x, y, c);
                }
            }
        }
    }

    // Every pixel whose centre lies within width / 2 of the segment.
    void line(double ax, double ay, double bx, double by, double line_width, colour c)
    {
        const double reach = line_width / 2.0;
        const int x1 = static_cast<int>(std::floor(std::min(ax, bx) - reach));
        const int x2 = static_cast<int>(std::ceil(std::max(ax, bx) + reach));
        const int y1 = static_cast<int>(std::floor(std::min(ay, by) - reach));
        const int y2 = static_cast<int>(std::ceil(std::max(ay, by) + reach));
        const double dx = bx - ax;
        const double dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                const double px = x + 0.5;
                const double py = y + 0.5;
                double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
                t = std::clamp(t, 0.0, 1.0);
                const double ex = ax + t * dx - px;
                const double ey = ay + t * dy - py;
                if (ex * ex + ey * ey <= reach * reach) {
                    set(x, y, c);
                }
            }
        }
    }

    // Every pixel whose centre lies between the two radii.
    void ring(double cx, double cy, double outer, double inner, colour c)
    {
        for (int y = static_cast<int>(cy - outer) - 1; y <= static_cast<int>(cy + outer) + 1; ++y) {
            for (int x = static_cast<int>(cx - outer) - 1; x <= static_cast<int>(cx + outer) + 1; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d <= outer && d >= inner) {
                    set(x, y, c);
                }
            }
        }
    }

    // Writes the picture in the given format (to a side file first, then renamed into place).
    bool save(const std::filesystem::path& path, FREE_IMAGE_FORMAT format, int flags) const
    {
        FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
        if (!bitmap) {
            return false;
        }
        for (int y = 0; y < height; ++y) {
            BYTE* row = FreeImage_GetScanLine(bitmap, y);
            for (int x = 0; x < width; ++x) {
                const colour c = get(x, y);
                row[x * 3 + FI_RGBA_RED] = c.r;
                row[x * 3 + FI_RGBA_GREEN] = c.g;
                row[x * 3 + FI_RGBA_BLUE] = c.b;
            }
        }
        std::filesystem::path side = path;
        side += ".part";
        const bool saved = FreeImage_Save(format, bitmap, side.string().c_str(), flags) != FALSE;
        FreeImage_Unload(bitmap);
        std::error_code error;
        if (!saved) {
            std::filesystem::remove(side, error);
            return false;
        }
        std::filesystem::rename(side, path, error);
        return !error;
    }

    const int width;
    const int height;

private:
    std::vector<colour> pixels;
};

// The zoom and pan control's drag area: a magnifier in the lower half (dragging there zooms) and
// a four-way arrow in the upper half (dragging there pans), split by an edge line.
void draw_zoom_pan_area(picture& atlas, const qel_skin_region& r)
{
    const int x1 = static_cast<int>(r.u_from);
    const int x2 = static_cast<int>(r.u_to);
    const int y1 = static_cast<int>(r.v_from);
    const int y2 = static_cast<int>(r.v_to);
    const int middle = (y1 + y2) / 2;
    atlas.fill(x1, y1, x2, y2, panel);
    atlas.outline(x1, y1, x2, y2, edge);
    atlas.fill(x1, middle, x2, middle + 1, edge);

    // Magnifier: a ring with a handle towards the lower right.
    const double zx = x1 + (x2 - x1) / 2.0 - 1.0;
    const double zy = y1 + (middle - y1) / 2.0 + 1.5;
    atlas.ring(zx, zy, 3.9, 2.3, glyph);
    atlas.line(zx + 2.6, zy - 2.6, zx + 5.2, zy - 5.4, 1.8, glyph);

    // Four-way arrow: one-pixel shafts with small heads.
    const double px = x1 + (x2 - x1) / 2.0;
    const double py = middle + 1 + (y2 - 1 - (middle + 1)) / 2.0;
    const double arm = 5.5;
    const double head = 2.5;
    atlas.line(px - arm + head, py, px + arm - head, py, 1.0, glyph);
    atlas.line(px, py - arm + head, px, py + arm - head, 1.0, glyph);
    atlas.triangle(px - arm, py, px - arm + head, py + 2.5, px - arm + head, py - 2.5, glyph);
    atlas.triangle(px + arm, py, px + arm - head, py + 2.5, px + arm - head, py - 2.5, glyph);
    atlas.triangle(px, py - arm, px + 2.5, py - arm + head, px - 2.5, py - arm + head, glyph);
    atlas.triangle(px, py + arm, px + 2.5, py + arm - head, px - 2.5, py + arm - head, glyph);
}

// The clip's bar while stopped: a play symbol at the left and an idle time line.
void draw_clip_bar_stopped(picture& atlas, const qel_skin_region& r)
{
    const int x1 = static_cast<int>(r.u_from);
    const int x2 = static_cast<int>(r.u_to);
    const int y1 = static_cast<int>(r.v_from);
    const int y2 = static_cast<int>(r.v_to);
    const double cy = (y1 + y2) / 2.0;
    atlas.fill(x1, y1, x2, y2, panel);
    atlas.outline(x1, y1, x2, y2, edge);
    atlas.triangle(x1 + 4.0, cy - 4.5, x1 + 13.0, cy, x1 + 4.0, cy + 4.5, glyph);
    atlas.line(x1 + 20.0, cy, x2 - 6.0, cy, 1.6, track);
}

// The clip's bar while playing: green with a row of chevrons pointing forward.
void draw_clip_bar_playing(picture& atlas, const qel_skin_region& r)
{
    const int x1 = static_cast<int>(r.u_from);
    const int x2 = static_cast<int>(r.u_to);
    const int y1 = static_cast<int>(r.v_from);
    const int y2 = static_cast<int>(r.v_to);
    const double cy = (y1 + y2) / 2.0;
    atlas.fill(x1, y1, x2, y2, playing_fill);
    atlas.outline(x1, y1, x2, y2, edge);
    for (double x = x1 + 6.0; x + 5.0 < x2 - 3; x += 16.0) {
        atlas.line(x, cy + 4.0, x + 4.5, cy, 1.6, playing_glyph);
        atlas.line(x + 4.5, cy, x, cy - 4.0, 1.6, playing_glyph);
    }
}

// A video camera: body, lens and viewfinder, in the glyph colour on the background.
picture camera_button(colour background, colour symbol)
{
    picture p(64, 64, background);
    p.outline(0, 0, 64, 64, symbol);
    p.outline(1, 1, 63, 63, symbol);
    p.fill(10, 20, 42, 44, symbol);
    p.ring(26.0, 32.0, 8.0, 5.0, background);
    p.fill(42, 28, 46, 36, symbol);
    p.triangle(45.0, 32.0, 56.0, 21.0, 56.0, 43.0, symbol);
    return p;
}

// A projection test card: a grid every 32 pixels, a centre circle and the diagonals.
picture grid_card()
{
    picture p(256, 256, black);
    for (int i = 0; i <= 256; i += 32) {
        const int at = std::min(i, 255);
        p.fill(at, 0, at + 1, 256, white);
        p.fill(0, at, 256, at + 1, white);
    }
    p.ring(128.0, 128.0, 64.0, 62.0, white);
    p.line(0.0, 0.0, 256.0, 256.0, 1.5, white);
    p.line(0.0, 256.0, 256.0, 0.0, 1.5, white);
    return p;
}

// The dome wizard's side picture, 116 x 260: a dome seen from the side with three projectors at
// its foot whose beams meet on its inner surface.
picture dome_wizard_card()
{
    const colour night{18, 26, 54};
    const colour dome{120, 170, 230};
    const colour beam{232, 190, 70};
    picture p(116, 260, night);
    p.outline(0, 0, 116, 260, track);
    const double cx = 58.0;
    const double cy = 120.0;
    p.ring(cx, cy, 50.0, 47.0, dome);
    // Only the upper half stands: the lower half is ground.
    p.fill(3, 70, 113, cy, night);
    p.fill(4, cy - 3.0, 112, cy, dome);
    const double projectors[3][2] = {{18.0, 128.0}, {58.0, 128.0}, {98.0, 128.0}};
    const double targets[3][2] = {{82.0, 160.0}, {58.0, 168.0}, {34.0, 160.0}};
    for (int i = 0; i < 3; ++i) {
        const double x = projectors[i][0];
        p.fill(int(x) - 5, 123, int(x) + 5, 131, glyph);
        p.line(x, 131.0, targets[i][0], targets[i][1], 1.5, beam);
    }
    // A tile of the calibration grid below.
    for (int i = 0; i <= 4; ++i) {
        p.fill(28 + 15 * i, 30, 29 + 15 * i, 90, glyph);
        p.fill(28, 30 + 15 * i, 89, 31 + 15 * i, glyph);
    }
    return p;
}

// The live editor's branding picture, 512 x 152: a frame with three overlapping screens, as
// layers stand in front of each other.
picture branding_card()
{
    picture p(512, 152, edge);
    p.outline(0, 0, 512, 152, track);
    const colour screens[] = {{40, 160, 90}, {232, 150, 30}, {60, 110, 200}};
    for (int i = 0; i < 3; ++i) {
        const int x = 40 + 36 * i;
        const int y = 26 + 16 * (2 - i);
        p.fill(x, y, x + 120, y + 68, screens[i]);
        p.outline(x, y, x + 120, y + 68, glyph);
    }
    for (int row = 0; row < 4; ++row) {
        p.fill(260, 40 + 20 * row, 470 - 30 * row, 50 + 20 * row, row == 0 ? glyph : track);
    }
    return p;
}

// A checkerboard of 32-pixel squares.
picture checker_card()
{
    picture p(256, 256, black);
    for (int y = 0; y < 256; y += 32) {
        for (int x = 0; x < 256; x += 32) {
            if (((x + y) / 32) % 2 == 0) {
                p.fill(x, y, x + 32, y + 32, white);
            }
        }
    }
    return p;
}

// The IO programming map's pages: a picture of the hardware and the list of its facets, the
// areas over its keys, knobs and faders, each with the device event it stands for. Areas count
// picture pixels from the top row down, as the facet lists do.
struct map_face {
    int x1, y1, x2, y2;
    int key_a, key_b;
    const char* claviature;  // "white", "black" or null
    std::string comment;
};

struct map_page {
    const char* name;
    const char* iotype;
    std::vector<map_face> faces;
};

constexpr int map_width = 1024;
constexpr int map_height = 256;

// A computer keyboard: letters, digits, a few named keys and the arrows.
map_page keyboard_page()
{
    map_page page{"keyboardmap", "keyboard", {}};
    const auto key = [&page](int row, double column, double keys, int code, const std::string& comment) {
        const int x = 16 + row * 16 + static_cast<int>(column * 64.0);
        const int y = 8 + row * 48;
        page.faces.push_back({x, y, x + static_cast<int>(keys * 64.0) - 4, y + 40, 0, code, nullptr, comment});
    };
    key(0, 0, 1, 27, "(esc)");
    for (int f = 0; f < 12; ++f) {
        key(0, 1.5 + f, 1, 340 + f, "(f" + std::to_string(f + 1) + ")");
    }
    const std::string rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    for (int r = 0; r < 4; ++r) {
        const double first = r == 1 ? 1.0 : 0.0;
        for (size_t i = 0; i < rows[r].size(); ++i) {
            key(r + 1, first + static_cast<double>(i), 1, rows[r][i], std::string(1, rows[r][i]));
        }
    }
    key(1, 10, 1.5, 8, "(back)");
    key(2, 0, 1, 9, "(tab)");
    key(3, 9, 1.5, 13, "(return)");
    key(4, 7, 3, 32, "(space)");
    key(4, 10, 1, 314, "(left)");
    key(4, 11, 1, 315, "(up)");
    key(4, 12, 1, 317, "(down)");
    key(4, 13, 1, 316, "(right)");
    return page;
}

// A MIDI controller on channel 1: eight knobs (controllers 16-23), eight faders (24-31) and two
// octaves of keys (notes 48-71).
map_page midi_page()
{
    map_page page{"midimap", "midi", {}};
    for (int i = 0; i < 8; ++i) {
        const int x = 16 + i * 56;
        page.faces.push_back({x, 16, x + 40, 56, 0, 16 + i, nullptr, "knob " + std::to_string(i + 1)});
    }
    for (int i = 0; i < 8; ++i) {
        const int x = 560 + i * 48;
        page.faces.push_back({x, 16, x + 10, 166, 0, 24 + i, nullptr, "fader " + std::to_string(i + 1)});
    }
    const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    int white = 0;
    for (int note = 48; note < 72; ++note) {
        const int step = note % 12;
        const std::string comment = std::string(names[step]) + std::to_string(note / 12 - 1);
        const bool black = step == 1 || step == 3 || step == 6 || step == 8 || step == 10;
        if (black) {
            const int x = 16 + white * 38 - 12;
            page.faces.push_back({x, 180, x + 22, 222, 0, note, "black", comment});
        } else {
            const int x = 16 + white * 38;
            page.faces.push_back({x, 180, x + 36, 250, 0, note, "white", comment});
            ++white;
        }
    }
    return page;
}

// A DMX desk of 24 channel faders.
map_page dmx_page()
{
    map_page page{"dmxmap", "dmx", {}};
    for (int channel = 1; channel <= 24; ++channel) {
        const int x = 16 + (channel - 1) * 41;
        page.faces.push_back({x, 16, x + 30, 236, 0, channel, nullptr, "channel " + std::to_string(channel)});
    }
    return page;
}

picture draw_map_page(const map_page& page)
{
    picture p(map_width, map_height, colour{40, 42, 48});
    const auto flipped = [](const map_face& f, int& y1, int& y2) {
        y1 = map_height - f.y2;
        y2 = map_height - f.y1;
    };
    // White keys first, so that black keys lie on them.
    for (int pass = 0; pass < 2; ++pass) {
        for (const map_face& f : page.faces) {
            const bool black_key = f.claviature && std::string(f.claviature) == "black";
            if ((pass == 1) != black_key) {
                continue;
            }
            int y1 = 0;
            int y2 = 0;
            flipped(f, y1, y2);
            const int w = f.x2 - f.x1;
            const int h = f.y2 - f.y1;
            if (f.claviature) {
                p.fill(f.x1, y1, f.x2, y2, black_key ? colour{16, 16, 16} : white);
                p.outline(f.x1, y1, f.x2, y2, edge);
            } else if (w == h && std::string(page.iotype) == "midi") {
                p.ring((f.x1 + f.x2) / 2.0, (y1 + y2) / 2.0, w / 2.0, w / 2.0 - 4.0, glyph);
            } else if (std::string(page.iotype) != "keyboard") {
                // A fader's slot with its cap half way.
                p.fill(f.x1 + w / 2 - 1, y1, f.x1 + w / 2 + 2, y2, black);
                p.fill(f.x1, (y1 + y2) / 2 - 4, f.x2, (y1 + y2) / 2 + 4, glyph);
            } else {
                p.fill(f.x1, y1, f.x2, y2, track);
                p.outline(f.x1, y1, f.x2, y2, edge);
            }
        }
    }
    return p;
}

std::string xml_text(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

bool write_facets(const map_page& page, const std::filesystem::path& path)
{
    std::string text = "<?xml version=\"1.0\" ?>\n<iomap iotype=\"" + std::string(page.iotype) + "\">\n";
    for (const map_face& f : page.faces) {
        char line[256];
        std::snprintf(line, sizeof(line), "    <face x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" keyA=\"%d\" keyB=\"%d\"", f.x1,
                      f.y1, f.x2, f.y2, f.key_a, f.key_b);
        text += line;
        if (f.claviature) {
            text += " claviature=\"" + std::string(f.claviature) + "\"";
        }
        text += " comment=\"" + xml_text(f.comment) + "\" />\n";
    }
    text += "</iomap>\n";
    std::filesystem::path side = path;
    side += ".part";
    FILE* file = std::fopen(side.string().c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make_skin: cannot write %s\n", path.string().c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    std::error_code error;
    if (written && closed) {
        std::filesystem::rename(side, path, error);
    }
    return written && closed && !error;
}

bool write(const picture& p, const std::filesystem::path& path, FREE_IMAGE_FORMAT format, int flags = 0)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error || !p.save(path, format, flags)) {
        std::fprintf(stderr, "make_skin: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_skin <skin folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];

    // The atlas: a square with a power-of-two side holding every region.
    picture atlas(512, 512, edge);
    draw_zoom_pan_area(atlas, skin_regions::zoom_pan_area);
    draw_clip_bar_stopped(atlas, skin_regions::clip_bar_stopped);
    draw_clip_bar_playing(atlas, skin_regions::clip_bar_playing);

    bool ok = write(atlas, folder / "default.bmp", FIF_BMP);
    // The picture button's normal, hover and on pictures.
    ok = write(camera_button(panel, glyph), folder / "revelo" / "videoA.jpg", FIF_JPEG, JPEG_QUALITYSUPERB) && ok;
    ok = write(camera_button(track, white), folder / "revelo" / "videoB.jpg", FIF_JPEG, JPEG_QUALITYSUPERB) && ok;
    ok = write(camera_button(colour{150, 0, 0}, white), folder / "revelo" / "videoC.jpg", FIF_JPEG, JPEG_QUALITYSUPERB) &&
         ok;
    // The dome wizard's side picture.
    ok = write(dome_wizard_card(), folder / "revelo" / "ConfSmall.bmp", FIF_BMP) && ok;
    // The live editor's branding picture.
    ok = write(branding_card(), folder / "branding" / "tarvel" / "tarvel_runtime.png", FIF_PNG) && ok;
    // Pictures a keystone element can show in place of the output.
    ok = write(grid_card(), folder / "keystone" / "patterns" / "grid.png", FIF_PNG) && ok;
    ok = write(checker_card(), folder / "keystone" / "patterns" / "checker.png", FIF_PNG) && ok;
    // The IO programming map's pages.
    for (const map_page& page : {keyboard_page(), midi_page(), dmx_page()}) {
        ok = write(draw_map_page(page), folder / (std::string(page.name) + ".png"), FIF_PNG) && ok;
        ok = write_facets(page, folder / (std::string(page.name) + ".xml")) && ok;
    }
    return ok ? 0 : 1;
}
