/*
 * Turns text commands into events on the IO devices. run_io_commands cuts the text at commas and
 * hands each trimmed piece to simulate_io_event, which splits it at blanks, picks the device and
 * the mode, and lets the device translate the event name into a pair of keys. Every check comes
 * before the event is entered, so a command that fails enters nothing.
 */
#include "control/io_commands.h"

#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iowii.h"
#include "shell/log.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Runs of blanks count as one separator and blanks at either end give no token, so an empty or
// blank text yields an empty list. An event name therefore cannot contain a blank.
std::vector<std::string> split_blanks(const std::string& text)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && !is_blank(text[i])) {
            ++i;
        }
        if (i > start) {
            tokens.push_back(text.substr(start, i - start));
        }
    }
    return tokens;
}

std::string trimmed(const std::string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(start, end - start);
}

// The whole token as a number in C notation, whatever the process locale is.
bool read_value(const std::string& token, double& value)
{
    // Created at the first call and kept for the life of the process, so that a locale with a
    // decimal comma does not change how "0.5" is read.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // strtod_l sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    value = strtod_l(token.c_str(), &end, c_locale);
    // Three conditions: something was read, nothing is left over ("12x" fails), and the number
    // fits a double.
    return end != token.c_str() && *end == '\0' && errno != ERANGE;
}

}  // namespace

bool simulate_io_event(const std::string& command)
{
    const std::vector<std::string> tokens = split_blanks(command);
    if (tokens.size() < 2) {
        report_error("simulate event: not enough arguments");
        return false;
    }
    const std::string& receiver = tokens[0];
    const std::string& name = tokens[1];
    double value = 0.0;
    if (tokens.size() > 2 && !read_value(tokens[2], value)) {
        report_error("simulate event: cannot read value");
        return false;
    }
    int32_t kind = io_kind_set;
    if (tokens.size() > 3) {
        if (tokens[3] == "Increment") {
            kind = io_kind_increment;
        } else if (tokens[3] == "Decrement") {
            kind = io_kind_decrement;
        }
    }
    qel_iobase* device = nullptr;
    int32_t code = 0;
    if (receiver == "Midi") {
        device = qel_iomidi::instance();
        code = io_device_midi;
    } else if (receiver == "DMX") {
        device = qel_iodmx::instance();
        code = io_device_dmx;
    } else if (receiver == "Keyboard") {
        device = qel_iokeyboard::instance();
        code = io_device_keyboard;
    } else if (receiver == "Wii") {
        device = qel_iowii::instance();
        code = io_device_wii;
    }
    // Null when no receiver name matched, case included, or when the matching instance() returned
    // null.
    if (!device) {
        report_error("simulate event: cannot read receiver " + wxString::FromUTF8(receiver));
        return false;
    }
    const std::pair<int32_t, int32_t> keys = device->parse_event_name(name);
    // One missing key is enough to reject the name.
    if (keys.first == io_no_key || keys.second == io_no_key) {
        report_error("simulate event: cannot read event, copy/past from I/O panel");
        return false;
    }
    device->enter_simulated_event(keys.first, keys.second, static_cast<float>(value), kind, code);
    return true;
}

void run_io_commands(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            // Nothing after a trailing comma is no command.
            if (start < text.size() || pieces.empty()) {
                pieces.push_back(text.substr(start));
            }
            break;
        }
        // "a,,b," gives "a", "" and "b". An empty text gives one empty piece, which is then
        // reported as lacking arguments.
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    for (const std::string& piece : pieces) {
        // The result is dropped on purpose of order: a failed command does not keep the later ones
        // from running.
        simulate_io_event(trimmed(piece));
    }
}
