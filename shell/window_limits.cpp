/*
 * Keeps one mutex-guarded copy of the screen area and the largest texture side, and brings wanted
 * sizes and positions within them. The limit functions are plain arithmetic on the limits they are
 * given; the clamp functions take a snapshot of the shared limits, call their limit counterpart
 * and log a change. Until the setters have run, both limits count as unknown, and a size is merely
 * raised to at least 1 per side.
 */
#include "shell/window_limits.h"

#include "shell/log.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

namespace {

std::mutex limits_lock;
size_limits limits_now;

// A most of 0 or less means no upper limit. With most 1920, 65536 becomes 1920 and -5 becomes 1;
// with most 0, 65536 stays.
int clamp_side(int wanted, int most)
{
    return std::max(1, most > 0 ? std::min(wanted, most) : wanted);
}

int clamp_corner(int wanted, int area_start, int area_length, int window_length)
{
    if (area_length <= 0) {
        return wanted;
    }
    // For an area from 0 to 1920 and a window 800 wide, visible is 64, so the corner may lie from
    // 64 - 800 = -736 to 1920 - 64 = 1856.
    const int visible = std::min(64, std::max(1, window_length));
    // 64-bit: the sums of huge settings and screen sides must not overflow.
    const long long lowest = static_cast<long long>(area_start) + visible - std::max(1, window_length);
    const long long highest = static_cast<long long>(area_start) + area_length - visible;
    // std::clamp needs a low bound no greater than the high one. An area of 50 with a window of 64
    // gives 0 and -14, so the inner max makes both bounds 0.
    return static_cast<int>(std::clamp<long long>(wanted, lowest, std::max(lowest, highest)));
}

// Logs a changed value once per kind of value and wanted value.
void report_change(const char* what, int x, int y, int to_x, int to_y, const char* separator)
{
    static std::mutex reported_lock;
    static std::set<std::tuple<std::string, int, int>> reported;
    {
        std::lock_guard<std::mutex> guard(reported_lock);
        // The result is not part of the key: the same wanted value limited differently later is
        // not logged again.
        if (!reported.insert(std::make_tuple(std::string(what), x, y)).second) {
            return;
        }
    }
    log_printf("Window settings: the %s %d%s%d is beyond what the screens and the graphics driver allow; "
               "using %d%s%d",
               what, x, separator, y, to_x, separator, to_y);
}

wxSize reported_size(const char* what, wxSize wanted, wxSize limited)
{
    if (limited != wanted) {
        report_change(what, wanted.x, wanted.y, limited.x, limited.y, " x ");
    }
    return limited;
}

}  // namespace

void set_screen_area(const wxRect& area)
{
    std::lock_guard<std::mutex> guard(limits_lock);
    limits_now.screen_area = area;
}

void set_max_texture_size(int size)
{
    std::lock_guard<std::mutex> guard(limits_lock);
    limits_now.max_texture_size = std::max(0, size);
}

size_limits current_size_limits()
{
    std::lock_guard<std::mutex> guard(limits_lock);
    return limits_now;
}

wxSize limit_window_size(wxSize wanted, const size_limits& limits)
{
    return wxSize(clamp_side(wanted.x, limits.screen_area.width), clamp_side(wanted.y, limits.screen_area.height));
}

wxSize limit_render_size(wxSize wanted, const size_limits& limits)
{
    return wxSize(clamp_side(wanted.x, limits.max_texture_size), clamp_side(wanted.y, limits.max_texture_size));
}

wxSize limit_output_size(wxSize wanted, const size_limits& limits)
{
    return limit_render_size(limit_window_size(wanted, limits), limits);
}

wxPoint limit_window_position(wxPoint wanted, wxSize size, const size_limits& limits)
{
    const wxRect& area = limits.screen_area;
    return wxPoint(clamp_corner(wanted.x, area.x, area.width, size.x), clamp_corner(wanted.y, area.y, area.height, size.y));
}

wxSize clamp_window_size(const char* what, wxSize wanted)
{
    return reported_size(what, wanted, limit_window_size(wanted, current_size_limits()));
}

wxSize clamp_output_size(const char* what, wxSize wanted)
{
    return reported_size(what, wanted, limit_output_size(wanted, current_size_limits()));
}

wxSize clamp_render_size(const char* what, wxSize wanted)
{
    return reported_size(what, wanted, limit_render_size(wanted, current_size_limits()));
}

wxPoint clamp_window_position(const char* what, wxPoint wanted, wxSize size)
{
    const wxPoint limited = limit_window_position(wanted, size, current_size_limits());
    if (limited != wanted) {
        report_change(what, wanted.x, wanted.y, limited.x, limited.y, ", ");
    }
    return limited;
}
