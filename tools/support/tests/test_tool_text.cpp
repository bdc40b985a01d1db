// JSON strings and hex dumps of the tools, byte by byte: what a JSON reader
// needs escaped is escaped, every other byte (non-ASCII ones included) passes
// unchanged.
#include "HmiToolText.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolText, JsonEscapesWhatJsonNeedsAndKeepsEveryOtherByte)
{
    struct SCase {
        std::string in;
        std::string out;
    };
    const SCase cases[] = {
        {"", ""},
        {"plain text 0-9", "plain text 0-9"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("\x00\x01\x08\x0b\x0c\x1b\x1f", 7), "\\u0000\\u0001\\u0008\\u000b\\u000c\\u001b\\u001f"},
        {" \x7f", " \x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 as it is
        {"\x80\xfe\xff", "\x80\xfe\xff"},                        // stray high bytes too
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(jsonEscape(c.in), c.out) << "input " << hexBytes(
            reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), " ");
        EXPECT_EQ(jsonString(c.in), "\"" + c.out + "\"");
    }
}

// Text for a terminal: nothing that moves the cursor, ends the line or
// starts an escape sequence gets through as it is.
TEST(ToolText, TextEscapesControlCharactersAndKeepsPrintableUtf8)
{
    struct SCase {
        std::string in;
        std::string out;
    };
    const SCase cases[] = {
        {"plain text 0-9 \"q\"", "plain text 0-9 \"q\""},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("\x00\x01\x07\x1b[2J\x7f", 8), "\\x00\\x01\\x07\\x1b[2J\\x7f"},
        {"C:\\dir", "C:\\\\dir"},                                  // escapes stay unambiguous
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b" "31m \xc2\x85", "\\xc2\\x9b31m \\xc2\\x85"},     // C1 controls in UTF-8
        {"\x9b" "31m", "\\x9b31m"},                                 // a stray C1 byte
        {"\xe2\x82\x9b", "\xe2\x82\x9b"},                           // a continuation byte, not a control
        {"\xc2\xa0\xff", "\xc2\xa0\xff"},                           // no-break space, a stray high byte
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(textEscape(c.in), c.out) << "input " << hexBytes(
            reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), " ");
    }
}

TEST(ToolText, HexIsTwoLowerCaseDigitsPerByteWithSeparatorsBetween)
{
    const std::vector<unsigned char> bytes = {0x00, 0x0a, 0x7f, 0x80, 0xab, 0xff};
    EXPECT_EQ(hexBytes(bytes, " "), "00 0a 7f 80 ab ff");
    EXPECT_EQ(hexBytes(bytes, ""), "000a7f80abff");
    EXPECT_EQ(hexBytes(bytes.data(), 1, " "), "00");
    EXPECT_EQ(hexBytes(std::vector<unsigned char>(), " "), "");
    EXPECT_EQ(hexBytes(nullptr, 0, ":"), "");
}

}  // namespace
