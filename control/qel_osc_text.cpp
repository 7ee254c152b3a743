// Text commands turned into OSC messages: the lines of the serial bridge and the "/qel/io/simulate"
// texts that are themselves commands ("/qel/render/opacity 0.5").

#include "control/qel_osc.h"

#include "shell/qel_config.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Upper bound for one translated command; oscpack throws when a message would pass it, and
// build_text_command turns that into false.
constexpr size_t text_packet_size = 8192;

// A run of whitespace counts as one separator, so no token is empty: "/a  0.5\r\n" gives "/a" and
// "0.5". Quotes have no meaning, so a text argument cannot hold a space.
std::vector<std::string> split_tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = text.find_first_not_of(" \t\r\n", i);
        if (start == std::string::npos) {
            break;
        }
        size_t stop = text.find_first_of(" \t\r\n", start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        tokens.push_back(text.substr(start, stop - start));
        i = stop;
    }
    return tokens;
}

// A token that reads completely as a plain decimal number (no "inf" or "nan"), in the C locale.
bool read_plain_number(const std::string& token, double& value)
{
    // The first character keeps out "inf" and "nan", which from_chars would read; an empty token
    // becomes '\0' and fails too.
    const char first = token.empty() ? '\0' : token[0];
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' || first == '.')) {
        return false;
    }
    // from_chars takes a leading minus but no plus, so the plus is stepped over.
    const char* begin = token.data() + (first == '+' ? 1 : 0);
    const char* end = token.data() + token.size();
    const std::from_chars_result read = std::from_chars(begin, end, value, std::chars_format::general);
    // Trailing characters make the token text ("12abc"), and "-inf", which passes the first test,
    // is stopped here.
    return read.ec == std::errc() && read.ptr == end && std::isfinite(value);
}

}  // namespace

// On false the packet may be partly written, so the caller must not send it.
bool qel_osc::build_text_command(const std::string& text, bool translate_int, osc::OutboundPacketStream& packet)
{
    const std::vector<std::string> tokens = split_tokens(text);
    if (tokens.empty()) {
        return false;
    }
    const std::string& address = tokens.front();
    // "set" anywhere in the address keeps the numbers as they are. With translate_int on,
    // "/qel/render/opacity 65535" sends 1.0, while "/qel/set 3" sends 3.0.
    const bool scaled = translate_int && address.find("set") == std::string::npos;
    try {
        packet << osc::BeginBundleImmediate << osc::BeginMessage(address.c_str());
        for (size_t i = 1; i < tokens.size(); ++i) {
            double number = 0.0;
            if (read_plain_number(tokens[i], number)) {
                packet << static_cast<float>(scaled ? number / 65535.0 : number);
            } else {
                packet << tokens[i].c_str();
            }
        }
        packet << osc::EndMessage << osc::EndBundle;
    } catch (const osc::Exception&) {
        return false;
    }
    return true;
}

void qel_osc::translate_text_command(const std::string& text)
{
    bool translate_int = false;
    {
        singleton_ref<qel_config> config;
        translate_int = config->get_bool("/osc/rs232/", "translate_int", false);
    }
    // The packet stream writes into this buffer, so it has to outlive the enqueue call below.
    std::vector<char> buffer(text_packet_size);
    osc::OutboundPacketStream packet(buffer.data(), buffer.size());
    if (build_text_command(text, translate_int, packet)) {
        enqueue_packet(osc_local_sender, packet.Data(), packet.Size());
    }
}
