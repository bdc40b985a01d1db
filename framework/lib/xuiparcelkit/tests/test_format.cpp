// The bounded formatter and formatWString.
#include "KvzFormat.h"
#include "ParcelkitTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace kvz;

TEST(FormatTest, ConversionsFlagsWidthsAndPrecisions)
{
    struct Case {
        const char* name;
        // std::function lets the lambdas differ in capture. Only the "n" case captures, taking the
        // two counters by reference.
        std::function<int(char*, size_t)> call;
        std::string out;
    };
    // %hn stores 3, the count after "abc". %n stores 5, the count after "abc12". Both are checked
    // after the loop.
    short shortCount = 0;
    int intCount = 0;
    // Worked values: %hd of 70000 keeps the low 16 bits, 70000 - 65536 = 4464. %.0d of 0 prints
    // nothing. %.5s pads "ab" to width 5. %.1f of 0.25 rounds half up to 0.3. %e, %g, %E and %G
    // take their argument but print nothing, so the following %d still prints 5.
    const Case cases[] = {
        {"d", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%d|%i", -12, 7); }, "-12|7"},
        {"flags", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%+d|% d|%05d|%-4d|", 5, 5, -42, 3); },
         "+5| 5|-0042|3   |"},
        {"precision int", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%.3d|%.0d|", 7, 0); }, "007||"},
        {"star", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%*d|%-*d|%.*d", 4, 1, 3, 2, 3, 9); },
         "   1|2  |009"},
        {"negative star width", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%*d|", -3, 1); }, "1  |"},
        {"unsigned", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%u|%o|%x|%X|%#x|%#o", 4294967295U, 8U, 255U, 255U, 255U, 8U); },
         "4294967295|10|ff|FF|0xff|010"},
        {"lengths", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%hd|%hu|%ld|%lu", 70000, 70000, -5L, 5UL); },
         "4464|4464|-5|5"},
        {"char and percent", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%c%%%3c", 'a', 'b'); }, "a%  b"},
        {"s plain", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "[%s]", "abc"); }, "[abc]"},
        {"s width", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "[%5s][%-5s]", "ab", "ab"); }, "[   ab][ab   ]"},
        {"s precision is the width", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "[%.2s][%.5s]", "abc", "ab"); },
         "[ab][   ab]"},
        {"s null", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%s", static_cast<const char*>(nullptr)); }, "(null)"},
        {"f", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%f|%.2f|%.0f|%8.3f", 1.5, 2.125, 2.5, -3.14159); },
         "1.500000|2.13|3|  -3.142"},
        {"f rounds half up at the precision", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%.1f|%.3f", 0.25, 1.0625); },
         "0.3|1.063"},
        {"f precision capped at 16", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%.20f", 0.5); }, "0.5000000000000000"},
        {"e g print nothing but consume", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "%e%g%E%G%d", 1.0, 2.0, 3.0, 4.0, 5); }, "5"},
        {"n", [&](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "abc%hn%d%n", &shortCount, 12, &intCount); }, "abc12"},
        {"w skips a character", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "a%wxb%d", 3); }, "ab3"},
        {"unknown conversion", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "a%yb%d", 4); }, "ab4"},
        {"trailing percent", [](char* b, size_t n) { return kvz_hmi_snprintf(b, n, "ab%"); }, "ab"},
    };
    for (const Case& c : cases) {
        char buffer[128];
        // 128 bytes is longer than every expected output, so no case here is cut. The return must
        // equal the full text length.
        int n = c.call(buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer), c.out) << c.name;
        EXPECT_EQ(n, static_cast<int>(c.out.size())) << c.name;
    }
    EXPECT_EQ(shortCount, 3);
    EXPECT_EQ(intCount, 5);
}

TEST(FormatTest, OutputIsCutToTheBufferButCountedInFull)
{
    char buffer[8];
    std::memset(buffer, 'X', sizeof(buffer));
    // 12345 needs 5 characters. With size 4, only "123" and a terminator are written, but the
    // return is still 5.
    EXPECT_EQ(kvz_hmi_snprintf(buffer, 4, "%d", 12345), 5);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(buffer[4], 'X') << "nothing written past the size";

    std::memset(buffer, 'X', sizeof(buffer));
    // Size 0 writes nothing, not even a terminator. Size 1 writes only the terminator. A null
    // buffer with size 0 still returns the full count of 3.
    EXPECT_EQ(kvz_hmi_snprintf(buffer, 0, "%s", "abc"), 3);
    EXPECT_EQ(buffer[0], 'X');
    EXPECT_EQ(kvz_hmi_snprintf(buffer, 1, "%s", "abc"), 3);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(kvz_hmi_snprintf(nullptr, 0, "%d", 100), 3);
}

TEST(FormatTest, FormatWStringRetriesBeyondItsFirstBufferAndRefusesOneMebibyte)
{
    BasicString<unsigned short> text;
    // The 8-bit argument becomes the unit with the same value, 0xE4 becoming U+00E4.
    ASSERT_TRUE(formatWString(text, "%s-%d", "\xE4", 7));
    EXPECT_EQ(ptest::u16(text), u"\u00E4-7");

    std::string long300(300, 'q');
    // 300 characters plus the two brackets give 302 units, so the last index is 301.
    ASSERT_TRUE(formatWString(text, "<%s>", long300.c_str()));
    EXPECT_EQ(text.length(), 302);
    EXPECT_EQ(text.c_str()[301], '>');

    // Width 1048574 plus the terminator is 1048575 bytes, which is accepted. Width 1048576 would
    // need 1048577 bytes. It is refused and leaves text empty.
    ASSERT_TRUE(formatWString(text, "%1048574d", 1)) << "1048575 bytes with terminator still fit";
    EXPECT_FALSE(formatWString(text, "%1048576d", 1));
    EXPECT_TRUE(text.isEmpty());
}
