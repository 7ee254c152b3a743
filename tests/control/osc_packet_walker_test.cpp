// Taking received OSC packets apart: byte-exact well-formed packets give their messages in packet
// order; malformed ones (truncated strings, wrong or unknown type tags, lying blob sizes, element
// sizes that do not fit, deep nesting, garbage) are refused without reading past their end. A
// bounded fuzz run mutates valid packets; every message the walker hands on must read completely.
#include "control/osc_packet_walker.h"

#include "tests/control/osc_bytes.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace osc_bytes;

// What one walk gave: the addresses the callback saw, in the order it saw them, and the walker's
// own verdict. Tests check the two separately, because a refused packet may still have handed on
// messages that came before its bad part.
struct walked {
    std::vector<std::string> addresses;
    osc_packet_walker::result result;
};

walked walk(const bytes& packet)
{
    walked out;
    // The packet ends where an inaccessible page begins: any read past its end faults, the OSC
    // library's own included.
    const guarded_packet guarded(packet);
    // The message points into the guarded packet, which dies when this function returns, so the
    // address is copied into a string here.
    out.result = osc_packet_walker::walk(guarded.data(), guarded.size, [&out](const osc::ReceivedMessage& message) {
        out.addresses.push_back(message.AddressPattern());
    });
    return out;
}

TEST(osc_packet_walker, a_message_with_every_argument_type_reads_back)
{
    const bytes blob_data = {1, 2, 3, 4, 5};
    const bytes packet = str("/qel/all") + str(",ifsbhtdScrmTFNI[i]") + be32(static_cast<uint32_t>(-7)) + float32(0.5f) +
                         str("text") + be32(5) + blob_data + bytes{0, 0, 0} + be32(0) + be32(9) + be32(0) + be32(1) +
                         be32(0x3FF00000) + be32(0) + str("sym") + be32('x') + be32(0x11223344) + be32(0x90403F00) +
                         be32(42);
    // The checks sit in the callback and would silently not run if the walker handed nothing on;
    // this flag makes that case fail.
    bool seen = false;
    const osc_packet_walker::result result =
        osc_packet_walker::walk(packet.data(), packet.size(), [&seen, &blob_data](const osc::ReceivedMessage& message) {
            seen = true;
            EXPECT_STREQ(message.AddressPattern(), "/qel/all");
            osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
            osc::int32 i = 0;
            float f = 0;
            const char* s = nullptr;
            osc::Blob blob;
            osc::int64 h = 0;
            osc::TimeTag t;
            double d = 0;
            osc::Symbol symbol;
            char c = 0;
            osc::RgbaColor rgba;
            osc::MidiMessage midi;
            bool yes = false;
            bool no = true;
            args >> i >> f >> s >> blob >> h >> t >> d >> symbol >> c >> rgba >> midi >> yes >> no;
            EXPECT_EQ(i, -7);
            EXPECT_EQ(f, 0.5f);
            EXPECT_STREQ(s, "text");
            // The size has to be right before memcmp reads five bytes. ASSERT leaves only the
            // callback, so the checks after the walk still run.
            ASSERT_EQ(blob.size, 5);
            EXPECT_EQ(std::memcmp(blob.data, blob_data.data(), 5), 0);
            EXPECT_EQ(h, 9);
            EXPECT_EQ(t.value, 1u);
            EXPECT_EQ(d, 1.0);
            EXPECT_STREQ(symbol.value, "sym");
            EXPECT_EQ(c, 'x');
            EXPECT_EQ(rgba.value, 0x11223344u);
            EXPECT_EQ(midi.value, 0x90403F00u);
            EXPECT_TRUE(yes);
            EXPECT_FALSE(no);
            EXPECT_EQ(message.ArgumentCount(), 18u);
        });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(result.malformed);
    EXPECT_EQ(result.messages, 1u);
}

TEST(osc_packet_walker, bundles_hand_on_their_messages_in_packet_order)
{
    // A time tag far in the future delays nothing.
    const bytes packet = bundle({message_f("/a", 1), bundle({message_f("/b", 2), bundle({message_f("/c", 3)})}, 0xFFFFFFFF),
                                 str("/d"), bundle({})});
    // The walk goes into a nested bundle before it moves on to the next sibling, so /c, two
    // bundles further in than /a, comes ahead of /d. The empty bundle at the end adds no message
    // and is no error.
    const walked out = walk(packet);
    EXPECT_FALSE(out.result.malformed);
    EXPECT_EQ(out.addresses, (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
    // Nothing but the address is a message without arguments; ",\0\0\0" one with an empty tag list.
    EXPECT_FALSE(walk(str("/x") + str(",")).result.malformed);
}

TEST(osc_packet_walker, malformed_packets_are_refused)
{
    // A valid message that some rows extend or wrap, so that what gets refused is the one thing
    // the row adds.
    const bytes good = message_f("/qel/x", 0.5f);
    struct refused {
        const char* what;
        bytes packet;
    };
    // Size 0xFFFFFFFD tests the rounding: padded up to a multiple of four in 32 bits it wraps to 0
    // and would pass for an empty blob that fits. The element size 64 stands before a single short
    // message.
    const refused cases[] = {
        {"empty", {}},
        {"size not a multiple of four", good + bytes{0}},
        {"address without its end", bytes{'/', 'a', 'b', 'c'}},
        {"address not starting with a slash", str("qel/x") + str(",f") + float32(1)},
        {"type tags not starting with a comma", str("/x") + str("f") + float32(1)},
        {"type tags without their end", str("/x") + bytes{',', 'f', 'f', 'f'}},
        {"unknown type tag", str("/x") + str(",q") + be32(1)},
        {"float tag without its data", str("/x") + str(",f")},
        {"int64 tag with half its data", str("/x") + str(",h") + be32(1)},
        {"truncated string", str("/x") + str(",s") + bytes{'a', 'b', 'c', 'd'}},
        {"string tag at the end", str("/x") + str(",s")},
        {"blob size beyond the end", str("/x") + str(",b") + be32(8) + be32(0)},
        {"blob size near 4 GiB", str("/x") + str(",b") + be32(0xFFFFFFFD) + be32(0)},
        {"blob size without its word", str("/x") + str(",b")},
        {"unbalanced array", str("/x") + str(",[i") + be32(1)},
        {"array closed before it opened", str("/x") + str(",]i[") + be32(1)},
        {"bytes after the last argument", good + be32(0)},
        {"bundle header only half there", bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'}},
        {"misspelt bundle", str("#bundlx") + be32(0) + be32(1)},
        {"bundle element longer than the bundle", str("#bundle") + be32(0) + be32(1) + be32(64) + good},
        {"bundle element of size zero", str("#bundle") + be32(0) + be32(1) + be32(0)},
        {"bundle element size not a multiple of four", str("#bundle") + be32(0) + be32(1) + be32(3) + bytes{'/', 0, 0, 0}},
        {"64 KiB of garbage", bytes(65536, '\x5a')},
    };
    for (const refused& c : cases) {
        const walked out = walk(c.packet);
        EXPECT_TRUE(out.result.malformed) << c.what;
        // Being reported as malformed is not enough: a message handed on before the fault was
        // found would already have taken effect in its receiver.
        EXPECT_TRUE(out.addresses.empty()) << c.what;
    }
}

// Padding that is not zero: the library would find the following parts somewhere else than the
// walker checked them (it reads the last byte of each four to find a string's end), so such a
// message is refused as a whole.
TEST(osc_packet_walker, padding_that_is_not_zero_is_refused)
{
    // Twelve characters and the terminator pad to 16 bytes, so what follows starts on a four-byte
    // boundary and only the padding under test is wrong.
    const bytes track = str("/qel/track/1");
    struct row {
        const char* what;
        bytes packet;
    };
    // Traced for the empty blob: the address takes 20 bytes, the tags 4, the size word 4. The last
    // tag byte is 1, so the library reads on into the size word, finds its last byte 0 and takes
    // byte 28, the packet's end, for the start of the arguments.
    const row rows[] = {
        {"address", bytes{'/', 'a', 0, 'x'} + str(",f") + float32(1)},
        // 28 bytes: the library would look for the blob's size past the end of the packet.
        {"type tags before an empty blob", str("/qel/trackmanager") + bytes{',', 'b', 0, 1} + be32(0)},
        {"type tags before a blob", track + bytes{',', 'b', 0, 1} + be32(4) + bytes{0x7F, (char)0xF0, 0, 0}},
        {"type tags before an int", track + bytes{',', 'i', 0, 'i'} + be32(1) + be32(2)},
        {"string argument", track + str(",s") + bytes{'a', 'b', 0, 'Z'}},
        {"blob data", track + str(",b") + be32(1) + bytes{7, 1, 2, 3}},
    };
    for (const row& r : rows) {
        EXPECT_TRUE(walk(r.packet).result.malformed) << r.what;
        // The same message as a bundle element behind a good one: the padding rule has to hold on
        // the path through bundles too.
        EXPECT_TRUE(walk(bundle({message_f("/one", 1), r.packet})).result.malformed) << r.what;
    }
    // The same messages with zeros in their padding pass.
    EXPECT_FALSE(walk(track + str(",b") + be32(1) + bytes{7, 0, 0, 0}).result.malformed);
    EXPECT_FALSE(walk(track + str(",s") + str("ab")).result.malformed);
}

// The contents of an element are checked when the walk reaches it, so messages ahead of a bad one
// have already been handed on. A failure in an inner bundle also ends the outer one: /three is
// well formed but is not delivered.
TEST(osc_packet_walker, a_bad_element_ends_the_walk_after_its_good_siblings)
{
    // Four characters with no terminator. The message's size is still a multiple of four and fits
    // its bundle, so it is refused only once its arguments are looked at.
    const bytes bad = str("/bad") + str(",s") + bytes{'a', 'b', 'c', 'd'};
    const walked out = walk(bundle({message_f("/one", 1), bundle({message_f("/two", 2), bad}), message_f("/three", 3)}));
    EXPECT_TRUE(out.result.malformed);
    EXPECT_EQ(out.addresses, (std::vector<std::string>{"/one", "/two"}));
    // Counts the messages handed on, even though the packet as a whole is malformed.
    EXPECT_EQ(out.result.messages, 2u);

    // Element sizes that do not fit the bundle refuse it before any of its messages goes.
    bytes lying = bundle({message_f("/first", 1), message_f("/second", 2)});
    // Cutting one word keeps the packet size a multiple of four, but the last element's size word
    // now claims four bytes more than are left. /first is intact and still must not be handed on.
    lying.resize(lying.size() - 4);
    EXPECT_TRUE(walk(lying).addresses.empty());
}

TEST(osc_packet_walker, nesting_is_bounded)
{
    bytes packet = message_f("/deep", 1);
    // Each round puts one more bundle around the message, so max_depth bundles enclose it in the
    // end, which is the deepest packet that passes. One bundle more is refused.
    for (int depth = 0; depth < osc_packet_walker::max_depth; ++depth) {
        packet = bundle({packet});
    }
    EXPECT_EQ(walk(packet).addresses, std::vector<std::string>{"/deep"});
    EXPECT_TRUE(walk(bundle({packet})).result.malformed);
}

// Whether [data, data + size) lies inside the packet.
bool inside(const guarded_packet& packet, const void* data, size_t size)
{
    const char* begin = static_cast<const char*>(data);
    // The size is compared with what is left after begin; forming begin + size could overflow for
    // a huge size. The first two tests keep the difference from being negative when it is cast.
    // With size 0 a pointer equal to end() passes, as for an empty blob at the packet's end.
    return begin >= packet.data() && begin <= packet.end() && size <= static_cast<size_t>(packet.end() - begin);
}

// Every argument the library shows lies inside the packet: strings end inside it, blobs fit.
void expect_arguments_inside(const osc::ReceivedMessage& message, const guarded_packet& packet)
{
    // The added 1 counts the terminator. An address without one would already fault in strlen, at
    // the page behind the packet.
    EXPECT_TRUE(inside(packet, message.AddressPattern(), std::strlen(message.AddressPattern()) + 1));
    for (auto argument = message.ArgumentsBegin(); argument != message.ArgumentsEnd(); ++argument) {
        if (argument->IsString() || argument->IsSymbol()) {
            const char* text = argument->IsString() ? argument->AsStringUnchecked() : argument->AsSymbolUnchecked();
            // Has to stop here on failure: for a pointer past the end the length given to memchr
            // would be negative and turn into a huge size_t.
            ASSERT_TRUE(inside(packet, text, 1));
            const void* zero = std::memchr(text, '\0', static_cast<size_t>(packet.end() - text));
            EXPECT_NE(zero, nullptr);
        } else if (argument->IsBlob()) {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            argument->AsBlobUnchecked(data, size);
            // The size is signed, so a negative one is ruled out before the cast would make it a
            // huge number.
            EXPECT_TRUE(size >= 0 && inside(packet, data, static_cast<size_t>(size))) << size;
        }
    }
}

// Reads every argument of a message with the checked accessors.
void read_everything(const osc::ReceivedMessage& message)
{
    // The reads matter, not the values: a string without an end or a blob that is too long runs
    // into the page behind the packet and faults.
    for (auto argument = message.ArgumentsBegin(); argument != message.ArgumentsEnd(); ++argument) {
        switch (argument->TypeTag()) {
        case 'i':
            (void)argument->AsInt32();
            break;
        case 'f':
            (void)argument->AsFloat();
            break;
        case 's':
            (void)std::strlen(argument->AsString());
            break;
        case 'S':
            (void)std::strlen(argument->AsSymbol());
            break;
        case 'b': {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            argument->AsBlob(data, size);
            // volatile keeps the compiler from dropping the loop, whose sum is not used; without
            // it the blob's bytes might not be read at all.
            volatile char sum = 0;
            for (osc::osc_bundle_element_size_t i = 0; i < size; ++i) {
                sum = static_cast<char>(sum + static_cast<const char*>(data)[i]);
            }
            break;
        }
        case 'h':
            (void)argument->AsInt64();
            break;
        case 'd':
            (void)argument->AsDouble();
            break;
        // The call is meant for an opening bracket only. The iterator then steps into the array,
        // so its elements come through this switch like other arguments.
        case '[':
            (void)argument->ComputeArrayItemCount();
            break;
        default:
            break;
        }
    }
}

TEST(osc_packet_walker, mutated_packets_never_read_past_their_end)
{
    const std::vector<bytes> seeds = {
        str("/qel/all") + str(",ifsbS[d]") + be32(1) + float32(2) + str("text") + be32(3) + bytes{1, 2, 3, 0} +
            str("sym") + be32(0) + be32(0),
        bundle({message_f("/a", 1), bundle({str("/b") + str(",sb") + str("x") + be32(0)}), str("/c")}),
        str("/qel/track/1") + str(",f") + float32(0.5f),
    };
    // The fixed seed replays the same mutations on each run of the same build, so a failing round
    // can be reproduced.
    std::mt19937 random(20240611);
    size_t accepted = 0;
    guarded_packet guarded({}, 65536);
    for (int round = 0; round < 200000; ++round) {
        // A copy, so changes do not pile up from round to round and each packet stays within four
        // changes of a valid one.
        bytes packet = seeds[random() % seeds.size()];
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            switch (random() % 4) {
            case 0:
                packet[random() % packet.size()] = static_cast<char>(random());
                break;
            case 1:
                // Any length from 0 up to the present one, so also lengths that are not a multiple
                // of four.
                packet.resize(random() % (packet.size() + 1));
                break;
            case 2:
                // Inserting four bytes keeps a size that is a multiple of four, so the packet gets
                // past the size check and the shifted contents are what is tested.
                packet.insert(packet.begin() + static_cast<std::ptrdiff_t>(random() % (packet.size() + 1)), 4,
                              static_cast<char>(random()));
                break;
            case 3: {
                // A size or length word made to lie.
                if (packet.size() >= 4) {
                    // Picks a whole aligned word: a packet of 14 bytes has 14 / 4 = 3 of them, at
                    // 0, 4 and 8, and the last ends at 12.
                    const size_t at = (random() % (packet.size() / 4)) * 4;
                    const bytes word = be32(static_cast<uint32_t>(random()));
                    std::copy(word.begin(), word.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            }
            }
            // Runs after each change, not once per round: the next change may take a remainder by
            // the packet's size, which would divide by zero if a resize had emptied it.
            if (packet.empty()) {
                packet = str("/");
            }
        }
        // Keeps the packet within the guarded buffer made above. A round inserts at most 4 * 4 =
        // 16 bytes, so the short seeds do not get near this limit.
        if (packet.size() > 65536) {
            packet.resize(65536);
        }
        guarded.assign(packet);
        const osc_packet_walker::result result =
            osc_packet_walker::walk(guarded.data(), guarded.size, [&guarded](const osc::ReceivedMessage& message) {
                expect_arguments_inside(message, guarded);
                EXPECT_NO_THROW(read_everything(message));
            });
        accepted += result.malformed ? 0 : 1;
    }
    // The mutations leave some packets whole, so both paths ran.
    EXPECT_GT(accepted, 100u);
    // 200000 is the number of rounds, so this asks for at least one refused packet; the two
    // numbers have to change together.
    EXPECT_LT(accepted, 200000u);
}

}  // namespace
