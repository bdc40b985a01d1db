/*
 * Exercises the string layer: THmiString formatting, concatenation, comparison, raw buffer access,
 * case mapping and trimming; conversions between 8-bit and 16-bit text; integer parsing with a
 * success flag; a bounded printf-style writer; base64; and UTF-16 to UTF-8 encoding. Each test
 * builds its inputs, calls the function under test, and checks the result together with the edge
 * cases: null input, empty input, values at the boundaries and output that does not fit.
 */
#include "CHmiStringConstants.h"
#include "HmiStringUtils.h"
#include "THmiString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Packs the variadic arguments into a va_list for hmi_vsnprintf and returns its result as decimal
// text, so one helper can be checked against counts and -1 alike.
std::string vsn(char* buf, size_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = hmi_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return std::to_string(n);
}

TEST(THmiString, FormatConcatenateAndCompare)
{
    THmiString<char> s;
    // %04d pads to four digits, so 42 becomes "0042".
    ASSERT_TRUE(s.format("%s=%04d", "id", 42));
    EXPECT_STREQ(s.c_str(), "id=0042");
    THmiString<char> t = s + "/" + THmiString<char>("x");
    EXPECT_STREQ(t.c_str(), "id=0042/x");
    EXPECT_LT(THmiString<char>("abc").compare("abd"), 0);
    EXPECT_TRUE(THmiString<char>("Abc") == "Abc");
    EXPECT_EQ(THmiString<char>("ABC").compareNoCase(THmiString<char>("abc")), 0);

    // A long text is formatted whole, not cut at some internal buffer size.
    std::string big(5000, 'q');
    // 5000 characters plus the two angle brackets gives 5002.
    ASSERT_TRUE(s.format("<%s>", big.c_str()));
    EXPECT_EQ(s.getLength(), 5002u);
}

TEST(THmiString, WideFormatWidensBytes)
{
    THmiString<unsigned short> w;
    // The format string stays 8-bit, and each formatted byte becomes one 16-bit unit: 'A' and '7'
    // give a length of 2, followed by a zero unit.
    ASSERT_TRUE(w.format("%c%d", 'A', 7));
    ASSERT_EQ(w.getLength(), 2u);
    EXPECT_EQ(w.getAt(0), 'A');
    EXPECT_EQ(w.getAt(1), '7');
    EXPECT_EQ(w.c_str()[2], 0);
}

TEST(THmiString, GetBufferReleaseBuffer)
{
    THmiString<char> s("ab");
    // Asks for room for 10 characters; the existing "ab" is still at the start of the returned
    // buffer.
    char* p = s.getBuffer(10);
    EXPECT_EQ(std::string(p, 2), "ab");
    strcpy(p, "hello");
    // Without an argument the new length is found by scanning to the first zero, 5 for "hello".
    s.releaseBuffer(); // up to the terminator
    EXPECT_STREQ(s.c_str(), "hello");
    EXPECT_EQ(s.getLength(), 5u);
    p = s.getBuffer(8);
    memcpy(p, "abcdefgh", 8);
    // With an explicit length, only 3 of the 8 copied bytes are kept, and a terminator is placed
    // even though none was written.
    s.releaseBuffer(3);
    EXPECT_STREQ(s.c_str(), "abc");
}

TEST(THmiString, CaseAndTrim)
{
    THmiString<char> s("MiXeD 123 \t\r\n");
    // TRIM_RIGHT removes the trailing space, tab, CR and LF; makeLower then lowers the remaining
    // text in place and returns it for chaining.
    s.trimRight(CHmiStringConstants::TRIM_RIGHT);
    EXPECT_STREQ(s.makeLower().c_str(), "mixed 123");
    THmiString<unsigned short> w = toUnicodeString("AbC");
    EXPECT_STREQ(toAsciiString(w.makeLower()).c_str(), "abc");
    EXPECT_STREQ(CHmiStringConstants::EMPTY, "");
    EXPECT_STREQ(CHmiStringConstants::SPACE, " ");
}

TEST(Conversions, AsciiUnicodeRoundTripAndNarrowing)
{
    THmiString<unsigned short> w = toUnicodeString("Stra\xdf" "e");
    ASSERT_EQ(w.getLength(), 6u);
    // Each byte widens to the unit of the same value, so 0xDF stays 0xDF and narrows back
    // unchanged.
    EXPECT_EQ(w.getAt(4), 0xDFu); // Latin-1 widened
    EXPECT_STREQ(toAsciiString(w).c_str(), "Stra\xdf" "e");

    const unsigned short text[] = {'O', 'K', 0x20AC, 'x', 0};
    char out[16];
    // U+20AC has no 8-bit form and becomes '?', so four characters are written.
    EXPECT_EQ(UnicodeToAscii(out, text, sizeof out), 4u);
    EXPECT_STREQ(out, "OK?x");
    // Bounded: never more than destSize-1 characters plus the terminator.
    char tiny[3] = {'z', 'z', 'z'};
    // With room for 3, two characters plus the terminator fit and the count is 2.
    EXPECT_EQ(UnicodeToAscii(tiny, text, sizeof tiny), 2u);
    EXPECT_STREQ(tiny, "OK");
}

TEST(Conversions, ToInteger)
{
    struct Case {
        const char* text;
        int value;
        bool ok;
    } cases[] = {
        {"42", 42, true},       {"  -17", -17, true},     {"+8", 8, true},
        {"0x1F", 31, true},     {"0XfF", 255, true},      {"12abc", 12, true},
        {"", 0, false},         {"abc", 0, false},        {"-", 0, false},
        {"2147483647", 2147483647, true},                 {"-2147483648", -2147483647 - 1, true},
        {"2147483648", 0, false}, {"99999999999999999999", 0, false},
    };
    for (const auto& c : cases) {
        // Starts at the opposite of the expected flag, so each check proves that toInteger wrote
        // it. The cases show that leading blanks, a sign and a 0x/0X prefix are accepted, that
        // trailing text ends the number, and that no digits or a value outside int give 0 and
        // false.
        bool ok = !c.ok;
        EXPECT_EQ(toInteger(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_EQ(toInteger(static_cast<const char*>(nullptr)), 0);
    // The 16-bit overload parses the same way: "-0x10" gives -16.
    EXPECT_EQ(toInteger(toUnicodeString("-0x10")), -16);
}

TEST(Conversions, CaseMappingInPlace)
{
    char a[] = "Hello, World 9";
    // Maps the text in place and returns its argument; null gives back null.
    EXPECT_EQ(hmi_strlwr(a), a);
    EXPECT_STREQ(a, "hello, world 9");
    EXPECT_STREQ(hmi_strupr(a), "HELLO, WORLD 9");
    EXPECT_EQ(hmi_strlwr(nullptr), nullptr);
}

TEST(Conversions, BoundedFormatNeverOverruns)
{
    char buf[8];
    memset(buf, 'X', sizeof buf);
    char guard[4] = {'G', 'G', 'G', 'G'};
    // Written count is the stored characters, not the would-be length.
    EXPECT_EQ(vsn(buf, 5, "%s", "abcdefgh"), "4");
    EXPECT_STREQ(buf, "abcd");
    // buf[4] holds the terminator; buf[5] was never touched.
    EXPECT_EQ(buf[5], 'X');
    EXPECT_EQ(vsn(buf, sizeof buf, "%d", 12), "2");
    // A size of zero or a null buffer gives -1.
    EXPECT_EQ(vsn(buf, 0, "%d", 12), "-1");
    EXPECT_EQ(vsn(nullptr, 4, "%d", 12), "-1");
    EXPECT_EQ(std::string(guard, 4), "GGGG");
}

TEST(Conversions, Base64)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(base64_encode(reinterpret_cast<const unsigned char*>(c.in), strlen(c.in)).c_str(), c.out);
    }
    const unsigned char bin[] = {0xFF, 0xFE, 0x00};
    // The standard alphabet: 0xFF 0xFE 0x00 encodes with '/' and needs no padding, since three
    // bytes fill four characters.
    EXPECT_STREQ(base64_encode(bin, 3).c_str(), "//4A");
}

} // namespace

TEST(HmiStringUtils, Utf16BecomesUtf8WithPairsJoinedAndLoneSurrogatesReplaced)
{
    struct SCase {
        std::vector<unsigned short> units;
        std::string utf8;
    };
    const std::vector<SCase> cases = {
        {{}, ""},
        {{'a', 'b'}, "ab"},
        {{0x00E9, 0x20AC}, "\xc3\xa9\xe2\x82\xac"},              // two- and three-byte forms
        {{0x07FF, 0x0800, 0xFFFF}, "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},  // at the form boundaries
        {{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},                 // a pair: one code point
        {{0xD83D, 'a'}, "\xef\xbf\xbd" "a"},                     // a high surrogate alone
        {{0xDE00}, "\xef\xbf\xbd"},                              // a low surrogate alone
        {{'x', 0xD83D}, "x\xef\xbf\xbd"},                        // a high surrogate at the end
    };
    for (const SCase& c : cases) {
        // Both overloads must agree. A well-formed pair becomes one four-byte code point, and any
        // surrogate without its partner becomes EF BF BD (U+FFFD).
        EXPECT_EQ(hmi_utf16_to_utf8(c.units.data(), c.units.size()), c.utf8);
        THmiString<unsigned short> text;
        for (unsigned short u : c.units) {
            text += u;
        }
        EXPECT_EQ(hmi_utf16_to_utf8(text), c.utf8);
    }
}
