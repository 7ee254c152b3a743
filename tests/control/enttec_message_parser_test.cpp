// The Enttec DMX USB Pro framing: messages built byte for byte, and found in a stream of bytes
// that arrives in pieces, with garbage, other labels, lying lengths and missing end bytes.
#include "control/enttec_message_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes message(uint8_t label, const bytes& data)
{
    return build_enttec_message(label, data.data(), data.size());
}

bytes join(std::initializer_list<bytes> parts)
{
    // Messages are joined with nothing between them, so one that is cut short or lies about its
    // length runs straight into the next.
    bytes all;
    for (const bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// "label:size" of every message found, feeding the stream in pieces of the given size.
std::vector<std::string> found_in(const bytes& stream, size_t piece, size_t* dropped = nullptr)
{
    // One parser serves the whole stream, because a message split between pieces has to be carried
    // from one feed to the next.
    enttec_message_parser parser;
    std::vector<std::string> found;
    size_t lost = 0;
    for (size_t at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter than the others. What feed returns is summed as the count
        // of bytes dropped.
        lost += parser.feed(stream.data() + at, std::min(piece, stream.size() - at), [&](const enttec_message_parser::message& m) {
            found.push_back(std::to_string(m.label) + ":" + std::to_string(m.data.size()));
        });
    }
    if (dropped) {
        *dropped = lost;
    }
    return found;
}

}  // namespace

TEST(enttec_message, a_message_is_start_label_length_data_end)
{
    EXPECT_EQ(message(3, {0, 0}), (bytes{0x7E, 3, 2, 0, 0, 0, 0xE7}));
    // One start code and 512 levels make 513 bytes, or 0x0201, sent low byte first as 0x01, 0x02.
    // Start, label, two length bytes and end add five more, giving 518.
    bytes dmx(513, 0);
    dmx[1] = 255;
    const bytes built = message(6, dmx);
    ASSERT_EQ(built.size(), 518u);
    EXPECT_EQ(bytes(built.begin(), built.begin() + 6), (bytes{0x7E, 6, 0x01, 0x02, 0, 255}));
    EXPECT_EQ(built.back(), 0xE7);
}

TEST(enttec_message, messages_are_found_whatever_surrounds_them)
{
    const bytes reply = message(3, {1, 2, 3, 4, 5});
    const bytes dmx = message(5, bytes(26, 0));
    // The parser must give up at the length itself; waiting for 515 bytes would swallow the reply
    // that follows.
    bytes too_long = {0x7E, 5, 0x03, 0x02};  // declares 515 bytes
    bytes no_end = message(5, {0, 0, 9});
    no_end.back() = 0x00;
    // A start byte inside another message's data.
    const bytes start_inside = message(5, {0, 0, 0x7E, 0x7E, 1});
    struct row {
        const char* what;
        bytes stream;
        std::vector<std::string> found;
    } rows[] = {
        {"garbage before", join({{1, 2, 3, 0xE7}, reply}), {"3:5"}},
        {"one after another", join({reply, dmx, reply}), {"3:5", "5:26", "3:5"}},
        {"a length above 514", join({too_long, reply}), {"3:5"}},
        {"no end byte", join({no_end, dmx}), {"5:26"}},
        {"a start byte in the data", join({start_inside, reply}), {"5:5", "3:5"}},
        {"an empty message", message(9, {}), {"9:0"}},
        {"half a message", bytes(dmx.begin(), dmx.begin() + 10), {}},
    };
    for (const row& r : rows) {
        // Pieces of 1 cut between all bytes, pieces of 7 cut at shifting places, and 4096 hands
        // over each of these streams whole. The result must not depend on the cuts.
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            EXPECT_EQ(found_in(r.stream, piece), r.found) << r.what << ", pieces of " << piece;
        }
    }
    size_t dropped = 0;
    // With pieces of 2, the last garbage byte arrives together with the start byte of the reply,
    // and only the garbage may be counted.
    found_in(join({{1, 2, 3}, reply}), 2, &dropped);
    EXPECT_EQ(dropped, 3u);
}

TEST(enttec_message, received_dmx_gives_levels_only_for_start_code_zero)
{
    const uint8_t* levels = nullptr;
    size_t count = 0;
    // Two bytes stand before the levels, the second being the start code, so four bytes give two
    // levels.
    const bytes short_one = {0, 0, 10, 20};
    EXPECT_TRUE(enttec_received_levels(short_one, levels, count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(levels[1], 20);
    // Leaves 514 bytes after the first two, and the count is capped at 512. The first byte stays 1
    // here, which does not prevent the levels from being given.
    bytes full(514 + 2, 1);
    full[1] = 0;
    EXPECT_TRUE(enttec_received_levels(full, levels, count));
    EXPECT_EQ(count, 512u);
    EXPECT_FALSE(enttec_received_levels({0, 0xCC, 1, 2}, levels, count));  // not dimmer data
    // A single byte has no start code to judge, so it is refused.
    EXPECT_FALSE(enttec_received_levels({0}, levels, count));
}
