#pragma once
// The send filter rules of the OSC hub: a text of lines separated by line feeds, each a
// comma-separated list of a sign, a pattern and a comment ("+,*translationX*,must contain it").
// "+" adds the pattern to the include list, "-" to the exclude list, any other sign (the settings
// dialog suggests "/") makes the line a comment; a line counts only when sign and pattern are both
// non-empty, and every "*" is removed from the pattern. An address passes when it contains one of
// the include patterns (or there are none) and none of the exclude patterns; tests are
// case-sensitive substring tests.

#include <string>
#include <vector>

class osc_send_filter {
public:
    explicit osc_send_filter(const std::string& rules = std::string());

    bool passes(const std::string& address) const;

    std::vector<std::string> include;
    std::vector<std::string> exclude;
};
