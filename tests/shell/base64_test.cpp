/*
 * Checks the encoder against known pairs and by round trips, then the decoder's limits: which
 * shortened input it still accepts and which malformed input it refuses. The decoder reports
 * success by its return value and puts the bytes into a string passed by the caller.
 */
#include "shell/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string encode(const std::string& bytes)
{
    return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Base64, MatchesTheStandardVectors)
{
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(encode(bytes), text);
        // Filled beforehand to show that decoding replaces the old content instead of appending to
        // it, also for empty input.
        std::string decoded = "junk";
        EXPECT_TRUE(base64_decode(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes) << text;
    }
}

TEST(Base64, EveryByteValueRoundTripsOnOneLine)
{
    // 299, 300 and 301 leave remainders of 2, 0 and 1 when divided by 3, so each kind of last
    // group is met in long input too.
    for (size_t length : {0u, 1u, 2u, 3u, 299u, 300u, 301u}) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) {
            // The shifted term keeps the pattern from repeating after 256 bytes: byte 0 is 0, byte
            // 256 is 1.
            bytes += static_cast<char>((i * 7 + (i >> 8)) & 0xff);  // zero bytes included
        }
        const std::string text = encode(bytes);
        // Each started group of three bytes becomes four characters: 301 bytes give 101 groups and
        // 404 characters.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(text.find_first_of("\r\n \t"), std::string::npos);
        std::string decoded;
        ASSERT_TRUE(base64_decode(text, decoded));
        EXPECT_EQ(decoded, bytes) << length;
    }
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    std::string decoded;
    ASSERT_TRUE(base64_decode(encode(all), decoded));
    EXPECT_EQ(decoded, all);
    // 300 bytes are 100 full groups, so exactly 400 characters leave no room for line breaks or
    // pads.
    EXPECT_EQ(encode(std::string(300, 'x')).size(), 400u);
}

TEST(Base64, AcceptsAMissingPadInTheLastGroup)
{
    const std::pair<const char*, const char*> rows[] = {{"Zg", "f"}, {"Zg=", "f"}, {"Zm8", "fo"}, {"Zm9vZg", "foof"}};
    for (const auto& [text, bytes] : rows) {
        std::string decoded;
        EXPECT_TRUE(base64_decode(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes) << text;
    }
}

TEST(Base64, RefusesWhatTheEncoderNeverWrites)
{
    const char* const rows[] = {
        "Z",          // a last group of one character
        "Zm9vZ",      // the same after whole groups
        "Z===",       // pad after a single character
        "Zg===",      // too much pad
        "Zm9v=",      // pad after a whole group
        "Zm8==",      // pad beyond the group
        "Zg=a",       // "=" inside the text
        "=Zg=",
        "Zg==Zm8=",   // pad in the middle
        "Zm 9v",      // blank
        "Zm9v\n",     // line break
        "Zm9v!",      // outside the alphabet
        "Zm9-",       // URL-safe alphabet is not this one
        "Zm9\xc3\xa4",
    };
    for (const char* text : rows) {
        std::string decoded = "left over";
        EXPECT_FALSE(base64_decode(text, decoded)) << text;
        // A refusal must also empty the output, so neither the old content nor a partly decoded
        // start is left.
        EXPECT_TRUE(decoded.empty()) << text;
    }
    // The explicit length keeps the zero byte inside the string; built from the pointer alone, it
    // would end after "Zm".
    const std::string with_zero("Zm\0v", 4);
    std::string decoded;
    EXPECT_FALSE(base64_decode(with_zero, decoded));
}

}  // namespace
