// Option values of the tools: numbers in range and hex bytes, everything
// else refused without touching the result.
#include "HmiToolOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolOptions, NumbersInRangeAreReadAndEverythingElseRefused)
{
    struct SCase {
        const char* text;
        unsigned long long max;
        bool ok;
        unsigned long long value;
    } cases[] = {
        {"0", 10, true, 0},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"0x1F", 0xFF, true, 0x1F},
        {"010", 100, true, 8},                    // octal, as strtoull reads it
        {"4294967295", 0xFFFFFFFFull, true, 0xFFFFFFFFull},
        {"4294967296", 0xFFFFFFFFull, false, 0},
        {"99999999999999999999999", ~0ull, false, 0}, // past 64 bits
        {"", 10, false, 0},
        {"-1", ~0ull, false, 0},
        {"-0", 10, false, 0},
        {"5x", 10, false, 0},
        {"0x", 10, false, 0},
        {"abc", ~0ull, false, 0},
    };
    for (const SCase& c : cases) {
        unsigned long long value = 12345;
        EXPECT_EQ(hmiToolParseNumber(c.text, c.max, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345ull) << c.text;
    }
}

TEST(ToolOptions, HexPairsBecomeBytes)
{
    struct SCase {
        const char* text;
        bool ok;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"", true, {}},
        {"00ff", true, {0x00, 0xFF}},
        {"0a1B", true, {0x0A, 0x1B}},
        {"abc", false, {}},   // odd number of digits
        {"0g", false, {}},
        {"+1", false, {}},    // a sign is not a digit
        {" 1", false, {}},
    };
    for (const SCase& c : cases) {
        std::vector<unsigned char> out = {0x55};
        EXPECT_EQ(hmiToolParseHex(c.text, out), c.ok) << c.text;
        if (c.ok) {
            std::vector<unsigned char> expected = {0x55};
            expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
            EXPECT_EQ(out, expected) << c.text;
        }
    }
}

} // namespace
