/*
 * Cuts a path at each "/" in a single pass.
 */
#include "platform/path_segments.h"

namespace platform {

std::vector<std::string> split_slash_path(const std::string& path, bool keep_empty)
{
    std::vector<std::string> segments;
    size_t start = 0;
    // Reaching path.size() itself lets the empty piece after a trailing "/" count: "/a/" gives "",
    // "a", "" when empties are kept, else only "a".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start || keep_empty) {
            segments.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

}  // namespace platform
