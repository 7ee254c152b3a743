/*
 * Parses a pool expression into a list of numbers and draws one of them. The text is cut at
 * commas, each piece at "x" and each entry at "-"; a piece that fails at one of these stages is
 * dropped and the rest still counts. Ranges are resolved to numbers while the pool is built, so
 * the final draw only shuffles and takes the front.
 */
#include "widgets/qel_numberpool.h"

#include "widgets/qel_random.h"

#include <algorithm>
#include <limits>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    // Empty parts are kept and there is at least one part, so "3x" gives "3" and "", and
    // read_number then refuses the empty one.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(separator, start);
        if (found == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

// A decimal integer 0..INT32_MAX, blanks around it allowed.
bool read_number(const std::string& text, int64_t& value)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return false;
    }
    const size_t last = text.find_last_not_of(" \t");
    value = 0;
    for (size_t i = first; i <= last; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        // Tested after each digit, so a long run of digits is refused before the 64-bit value
        // could overflow.
        if (value > std::numeric_limits<int32_t>::max()) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<int32_t> build_number_pool(const std::string& expression)
{
    std::vector<int32_t> pool;
    for (const std::string& piece : split(expression, ',')) {
        const std::vector<std::string> item = split(piece, 'x');
        int64_t count = 1;
        std::string entry;
        if (item.size() == 1) {
            entry = item[0];
        } else if (item.size() == 2) {
            if (!read_number(item[0], count)) {
                continue;
            }
            entry = item[1];
        } else {
            continue;
        }
        const std::vector<std::string> ends = split(entry, '-');
        int64_t low = 0;
        int64_t high = 0;
        if (ends.size() == 1) {
            if (!read_number(ends[0], low)) {
                continue;
            }
            high = low;
        } else if (ends.size() == 2) {
            if (!read_number(ends[0], low) || !read_number(ends[1], high)) {
                continue;
            }
            if (high < low) {
                std::swap(low, high);
            }
        } else {
            continue;
        }
        // The pool never exceeds the limit, so the unsigned subtraction cannot wrap. For
        // "40000x1,5" the first item adds 32768 ones and the 5 finds no room.
        const int64_t room = static_cast<int64_t>(number_pool_limit - pool.size());
        count = std::min(count, room);
        // 64-bit arithmetic: the span of 0-2147483647 does not fit an int32.
        const int64_t span = high - low + 1;
        // For "2-4" the span is 3, so each round adds 2 plus a remainder of 0 to 2. A single
        // number uses up no random draw.
        for (int64_t i = 0; i < count; ++i) {
            pool.push_back(static_cast<int32_t>(low == high ? high : low + qel_rand() % span));
        }
    }
    return pool;
}

int32_t pick_from_number_pool(const std::string& expression)
{
    std::vector<int32_t> pool = build_number_pool(expression);
    // This has to come before the shuffle, where size() - 1 would wrap for an empty pool.
    if (pool.empty()) {
        return 0;
    }
    // Fisher-Yates with the 15-bit generator; the pool never holds more than it can index.
    for (size_t i = pool.size() - 1; i > 0; --i) {
        const size_t j = static_cast<size_t>(qel_rand()) % (i + 1);
        std::swap(pool[i], pool[j]);
    }
    return pool.front();
}
