// Encoded strings in every encoding, zero-terminated strings, and refusals.
#include "ParcelkitTestUtil.h"
#include "StringEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvz;
using ptest::bytes;
using ptest::parcelOf;
using ptest::s8;
using ptest::u16;
using ptest::w;
typedef std::vector<unsigned char> Bytes;

TEST(EncodedStringTest, EveryEncodingWritesItsLayoutAndReadsBack)
{
    struct Case {
        const char* name;
        std::u16string text;
        int encoding;
        Bytes expected;
    };
    // Layout from the cases: an encoding byte, the characters, then a zero terminator; UTF-16
    // (byte 0) uses big-endian 16-bit units and a two-byte terminator, and auto picks 8859-15
    // (byte 1) when every character fits, UTF-16 otherwise.
    const Case cases[] = {
        {"auto picks 8859-15", u"a\u20AC", eSvcEncodingAuto, {1, 'a', 0xA4, 0}},
        {"auto falls back to UTF-16", u"a\u0416", eSvcEncodingAuto, {0, 0, 'a', 0x04, 0x16, 0, 0}},
        {"UTF-16", u"ab", eSvcEncodingUTF16, {0, 0, 'a', 0, 'b', 0, 0}},
        {"8859-15", u"\u0160", eSvcEncodingISO8859_15, {1, 0xA6, 0}},
        {"UTF-8", u"\u00E4\u20AC", eSvcEncodingUTF8, {2, 0xC3, 0xA4, 0xE2, 0x82, 0xAC, 0}},
        {"EBU Cyrillic/Greek", u"\u0410\u0391", eSvcEncodingEBUCyrillicGreek, {4, 0x80, 0xC0, 0}},
        {"EBU Arabic/Hebrew/Cyrillic/Greek", u"\u05D0\u0621", eSvcEncodingEBUArabicHebrewCyrillicGreek, {5, 0x80, 0x9B, 0}},
        {"8859-2", u"\u0141", eSvcEncodingISO8859_2, {6, 0xA3, 0}},
        {"empty", u"", eSvcEncodingUTF16, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Parcel p;
        // maxLength 100 is far above every text here, so it never refuses.
        ASSERT_TRUE(StringEncoder::writeEncodedWString(p, w(c.text), 100, c.encoding)) << c.name;
        EXPECT_EQ(bytes(p), c.expected) << c.name;
        BasicString<unsigned short> back;
        ASSERT_TRUE(StringEncoder::readEncodedWString(p, back, 100)) << c.name;
        EXPECT_EQ(u16(back), c.text) << c.name;
        // The read must consume exactly the encoding byte, the text and the terminator.
        EXPECT_EQ(p.dataAvail(), 0U) << c.name;
    }
}

TEST(EncodedStringTest, RefusedWritesAppendNothing)
{
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t maxLength;
        int encoding;
    };
    // Encodings 3 and 7 are refused, as is an embedded zero, which the terminator would otherwise
    // cut short.
    const Case cases[] = {
        {"longer than maxLength", u"abcd", 3, eSvcEncodingUTF16},
        {"encoding 3", u"a", 10, 3},
        {"encoding 7", u"a", 10, 7},
        {"character outside 8859-15", u"a\u0416", 10, eSvcEncodingISO8859_15},
        {"character outside 8859-2", u"\u20AC", 10, eSvcEncodingISO8859_2},
        {"Hebrew in the Cyrillic/Greek table", u"\u05D0", 10, eSvcEncodingEBUCyrillicGreek},
        {"embedded zero", std::u16string(u"a\0b", 3), 10, eSvcEncodingUTF16},
    };
    for (const Case& c : cases) {
        Parcel p;
        // The marker byte written first must be the only byte left after a refused write, so any
        // partial write shows.
        p.writeUInt8(0x55);
        EXPECT_FALSE(StringEncoder::writeEncodedWString(p, w(c.text), c.maxLength, c.encoding)) << c.name;
        EXPECT_EQ(bytes(p), Bytes{0x55}) << c.name;
    }
    Parcel p;
    // Four characters over maxLength 3 are refused with nothing appended; the accepted text is
    // copied unchanged behind encoding byte 2 and a zero.
    EXPECT_FALSE(StringEncoder::writeEncodedString(p, BasicString<char>("abcd"), 3));
    EXPECT_EQ(p.size(), 0U);
    ASSERT_TRUE(StringEncoder::writeEncodedString(p, BasicString<char>("\xC3\xA4x"), 3));
    EXPECT_EQ(bytes(p), (Bytes{2, 0xC3, 0xA4, 'x', 0}));
}

TEST(EncodedStringTest, FailedReadsEmptyTheTextAndLeaveThePosition)
{
    struct Case {
        const char* name;
        Bytes data;
        uint32_t maxLength;
    };
    // Every bad input must return false, clear the output and put the read position back to 0,
    // even after some bytes were read.
    const Case cases[] = {
        {"encoding byte 3", {3, 'a', 0}, 10},
        {"encoding byte 9", {9, 'a', 0}, 10},
        {"no terminator (8-bit)", {1, 'a', 'b'}, 10},
        {"no terminator (UTF-16)", {0, 0, 'a', 0}, 10},
        {"odd byte after UTF-16 text", {0, 0, 'a', 0}, 10},
        {"UTF-8 without terminator", {2, 0xE2, 0x82}, 10},
        {"too long", {1, 'a', 'b', 'c', 0}, 2},
        {"nothing", {}, 10},
    };
    for (const Case& c : cases) {
        Parcel p = parcelOf(c.data);
        // The text starts non-empty so the test sees that a failure clears it.
        BasicString<unsigned short> text = w(u"old");
        EXPECT_FALSE(StringEncoder::readEncodedWString(p, text, c.maxLength)) << c.name;
        EXPECT_TRUE(text.isEmpty()) << c.name;
        EXPECT_EQ(p.dataPos(), 0U) << c.name;
    }
    // readEncodedString takes only UTF-8 and keeps the bytes as they are.
    Parcel latin = parcelOf({1, 'a', 0});
    BasicString<char> s("old");
    EXPECT_FALSE(StringEncoder::readEncodedString(latin, s, 10));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(latin.dataPos(), 0U);
    // The read stops after the terminator, which leaves the trailing 'n' available.
    Parcel utf8 = parcelOf({2, 0xC3, 0xA4, 0, 'n'});
    ASSERT_TRUE(StringEncoder::readEncodedString(utf8, s, 10));
    EXPECT_EQ(s8(s), "\xC3\xA4");
    EXPECT_EQ(utf8.dataAvail(), 1U);
}

TEST(EncodedStringTest, ZeroTerminatedBuffers)
{
    Parcel p;
    // A null pointer writes an empty string, a single zero byte; wide buffers are written as
    // big-endian units ending in two zero bytes.
    ASSERT_TRUE(StringEncoder::writeCharBuffer(p, "ab"));
    ASSERT_TRUE(StringEncoder::writeCharBuffer(p, nullptr));
    const unsigned short wide[] = {0x20AC, 'x', 0};
    ASSERT_TRUE(StringEncoder::writeWCharBuffer(p, wide));
    EXPECT_EQ(bytes(p), (Bytes{'a', 'b', 0, 0, 0x20, 0xAC, 0, 'x', 0, 0}));

    BasicString<char> s;
    BasicString<unsigned short> ws;
    ASSERT_TRUE(StringEncoder::readStringNullTerminated(p, s));
    EXPECT_EQ(s8(s), "ab");
    ASSERT_TRUE(StringEncoder::readStringNullTerminated(p, s));
    EXPECT_EQ(s8(s), "");
    ASSERT_TRUE(StringEncoder::readStringNullTerminated(p, ws));
    EXPECT_EQ(u16(ws), u"\u20ACx");

    // A text longer than the first 16-character buffer, then one cut short.
    std::string longText(40, 'k');
    Parcel q;
    // The tail is written raw with no terminator, so the second read runs out of data.
    StringEncoder::writeCharBuffer(q, longText.c_str());
    q.writeData("tail", 4);
    ASSERT_TRUE(StringEncoder::readStringNullTerminated(q, s));
    EXPECT_EQ(s8(s), longText);
    // On failure this reader keeps the characters it collected and puts the position back, so the
    // 4 tail bytes stay available.
    EXPECT_FALSE(StringEncoder::readStringNullTerminated(q, s));
    EXPECT_EQ(s8(s), "tail") << "the characters that were there";
    EXPECT_EQ(q.dataAvail(), 4U);
}
