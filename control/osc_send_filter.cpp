/*
 * Parses the rule text once into include and exclude patterns, then tests addresses against them
 * by substring search. Excludes are tested after includes, so an address matching both lists is
 * refused.
 */
#include "control/osc_send_filter.h"

#include <algorithm>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        // Empty pieces are kept: "+,,x" gives "+", "" and "x", and an empty text gives one empty
        // piece.
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

bool contains_any(const std::string& address, const std::vector<std::string>& patterns)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&address](const std::string& pattern) { return address.find(pattern) != std::string::npos; });
}

}  // namespace

osc_send_filter::osc_send_filter(const std::string& rules)
{
    for (const std::string& line : split(rules, '\n')) {
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string> fields = split(line, ',');
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) {
            continue;
        }
        std::string pattern = fields[1];
        // A pattern of "*" alone becomes empty, and an empty text is found in every address: "+,*"
        // admits all addresses, "-,*" refuses all.
        pattern.erase(std::remove(pattern.begin(), pattern.end(), '*'), pattern.end());
        if (fields[0] == "+") {
            include.push_back(pattern);
        } else if (fields[0] == "-") {
            exclude.push_back(pattern);
        }
    }
}

bool osc_send_filter::passes(const std::string& address) const
{
    if (!include.empty() && !contains_any(address, include)) {
        return false;
    }
    return !contains_any(address, exclude);
}
