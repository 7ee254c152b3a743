/*
 * Checks how Exception turns a result code and a printf-style format into its text and stored
 * code, and how add_context later puts call names in front of that text.
 */
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(Exception, MessageAndCodeFromFormatAndResult)
{
    const struct {
        int32_t code;
        int32_t stored;
        // Only the start of the message. The code is printed in hex without a prefix, and for
        // 80070005 the system's wording after the line break is left open.
        std::string expected;
    } cases[] = {
        // No code of its own: E_UNEXPECTED, and no error lines.
        {0, static_cast<int32_t>(0x8000FFFFu), "Connect 'Cam' to 'DSMem' failed"},
        {ENOENT, ENOENT, "Connect 'Cam' to 'DSMem' failed\nError code : 2\nNo such file or directory"},
        {static_cast<int32_t>(0x80070005u), static_cast<int32_t>(0x80070005u),
         "Connect 'Cam' to 'DSMem' failed\nError code : 80070005\n"},
    };
    for (const auto& c : cases) {
        const Exception failure(c.code, "Connect '%s' to '%s' failed", "Cam", "DSMem");
        EXPECT_EQ(failure.code, c.stored);
        // A code the system has no text for still gets its error-code line.
        EXPECT_EQ(failure.message.compare(0, c.expected.size(), c.expected), 0) << failure.message;
        EXPECT_STREQ(failure.what(), failure.message.c_str());
    }
}

TEST(Exception, LongMessagesAreCutAndContextsStackOutermostFirst)
{
    const std::string long_text(3000, 'x');
    // Of the 3000 characters formatted, the first 1023 are kept.
    Exception failure(0, "%s", long_text.c_str());
    EXPECT_EQ(failure.message, std::string(1023, 'x'));

    Exception nested(0, " failed - Filter '%s' not found", "DSMem");
    // Each call puts its line before the text already there, so Connect, added last, comes first.
    nested.add_context("CGraph::GetPin");
    nested.add_context("CGraph::Connect");
    EXPECT_EQ(nested.message, "In CGraph::Connect()\nIn CGraph::GetPin()\n failed - Filter 'DSMem' not found");
    EXPECT_EQ(nested.code, Exception::unexpected_failure);
}

}  // namespace
