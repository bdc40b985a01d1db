// Parcel wire layout byte for byte, round trips of every value type, and
// reads on short or lying parcels.
#include "Parcel.h"
#include "ParcelkitTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace kvz;
using ptest::bytes;
using ptest::parcelOf;
using ptest::s8;
using ptest::u16;
using ptest::w;
// Raw parcel contents as compared in these tests.
typedef std::vector<unsigned char> Bytes;

TEST(ParcelLayoutTest, ValuesAreWrittenBigEndianWithoutTagsOrPadding)
{
    struct Case {
        const char* name;
        std::function<bool(Parcel&)> write;
        Bytes expected;
    };
    // Worked layouts: int16 -2 is two's complement FF FE. The year 2024 is 0x07E8, written high
    // byte first after day and month. A string is a 2-byte length followed by its bytes with no
    // terminator. A wide string is a 2-byte unit count followed by each unit, high byte first.
    const Case cases[] = {
        {"bool", [](Parcel& p) { return p.writeBool(true) && p.writeBool(false); }, {1, 0}},
        {"int8/uint8/char", [](Parcel& p) { return p.writeInt8(-2) && p.writeUInt8(200) && p.writeChar('A'); }, {0xFE, 200, 'A'}},
        {"int16", [](Parcel& p) { return p.writeInt16(-2); }, {0xFF, 0xFE}},
        {"uint16 / wchar", [](Parcel& p) { return p.writeUInt16(0x1234) && p.writeWChar(0x20AC); }, {0x12, 0x34, 0x20, 0xAC}},
        {"uint32", [](Parcel& p) { return p.writeUInt32(0x01020304); }, {1, 2, 3, 4}},
        {"int32", [](Parcel& p) { return p.writeInt32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"float32 1.0", [](Parcel& p) { return p.writeFloat32(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"time", [](Parcel& p) { return p.writeTime(Time(23, 59, 58)); }, {23, 59, 58}},
        {"date", [](Parcel& p) { return p.writeDate(Date(31, 12, 2024)); }, {31, 12, 0x07, 0xE8}},
        {"datetime", [](Parcel& p) { return p.writeDateTime(DateTime(1, 2, 0x0304, 5, 6, 7)); }, {1, 2, 3, 4, 5, 6, 7}},
        {"raw data", [](Parcel& p) { return p.writeData("xy", 2); }, {'x', 'y'}},
        {"string", [](Parcel& p) { return p.writeString(BasicString<char>("abc")); }, {0, 3, 'a', 'b', 'c'}},
        {"empty string", [](Parcel& p) { return p.writeString(BasicString<char>()); }, {0, 0}},
        {"wide string ab", [](Parcel& p) { return p.writeWString(w(u"ab")); }, {0, 2, 0, 0x61, 0, 0x62}},
    };
    for (const Case& c : cases) {
        Parcel p;
        ASSERT_TRUE(c.write(p)) << c.name;
        EXPECT_EQ(bytes(p), c.expected) << c.name;
    }
    // The one-value constructors write that value.
    EXPECT_EQ(bytes(Parcel(static_cast<uint32_t>(0x01020304))), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(bytes(Parcel(BasicString<char>("a"))), (Bytes{0, 1, 'a'}));
    EXPECT_EQ(bytes(Parcel(w(u"\u20AC"))), (Bytes{0, 1, 0x20, 0xAC}));
}

TEST(ParcelLayoutTest, StringsOf65536CharactersAreRefusedAndWriteNothing)
{
    Parcel p;
    // The earlier byte 9 shows that a refused write appends nothing.
    p.writeUInt8(9);
    std::string big(65536, 'x');
    EXPECT_FALSE(p.writeString(BasicString<char>(big.c_str())));
    std::u16string wbig(65536, u'x');
    EXPECT_FALSE(p.writeWString(w(wbig)));
    EXPECT_EQ(bytes(p), Bytes{9});
    // One character fewer gives 65535, the largest length the 16-bit prefix holds. It is accepted,
    // for 1 + 2 + 65535 bytes.
    big.pop_back();
    EXPECT_TRUE(p.writeString(BasicString<char>(big.c_str())));
    EXPECT_EQ(p.size(), 1U + 2U + 65535U);
}

TEST(ParcelRoundTripTest, EveryValueTypeReadsBackInOrder)
{
    Parcel p;
    // writeEveryKind and expectEveryKind are shared with the fixture test, so both tests write and
    // read the same sequence.
    ASSERT_TRUE(ptest::writeEveryKind(p));
    ptest::expectEveryKind(p);

    bool any = false;
    // 7 is neither 0 nor 1, yet the read succeeds and gives true.
    Parcel nonZero(Bytes{7}.data(), 1);
    EXPECT_TRUE(nonZero.readBool(any));
    EXPECT_TRUE(any) << "any non-zero byte reads as true";
}

TEST(ParcelShortReadTest, AReadThatDoesNotFitFailsAndLeavesPositionAndOutput)
{
    struct Case {
        const char* name;
        Bytes data;  // read position is 1 (the first byte is skipped)
        std::function<bool(const Parcel&)> read;
    };
    // After the skip, each case lacks bytes. For example, "count beyond the data" reads count 3
    // with 2 bytes left. "wider" reads count 2 of 2-byte items with 3 bytes left, and 4 > 3. "huge
    // count" reads 0xFFFFFFFF items of 0xFFFFFFFF bytes with 1 byte left.
    const Case cases[] = {
        {"bool", {0}, [](const Parcel& p) { bool v = true; return p.readBool(v) || !v; }},
        {"uint16 with one byte", {0, 1}, [](const Parcel& p) { uint16_t v = 7; return p.readUInt16(v) || v != 7; }},
        {"int16", {0, 1}, [](const Parcel& p) { int16_t v = 7; return p.readInt16(v) || v != 7; }},
        {"wchar", {0, 1}, [](const Parcel& p) { unsigned short v = 7; return p.readWChar(v) || v != 7; }},
        {"uint32 with three", {0, 1, 2, 3}, [](const Parcel& p) { uint32_t v = 7; return p.readUInt32(v) || v != 7; }},
        {"int32", {0, 1, 2, 3}, [](const Parcel& p) { int32_t v = 7; return p.readInt32(v) || v != 7; }},
        {"float32", {0, 1, 2, 3}, [](const Parcel& p) { float v = 7; return p.readFloat32(v) || v != 7; }},
        {"time", {0, 1, 2}, [](const Parcel& p) { Time v(9, 9, 9); return p.readTime(v) || v != Time(9, 9, 9); }},
        {"date", {0, 1, 2, 3}, [](const Parcel& p) { Date v(9, 9, 9); return p.readDate(v) || v != Date(9, 9, 9); }},
        {"datetime with a date but no full time", {0, 1, 2, 3, 4, 5, 6},
         [](const Parcel& p) { DateTime v; return p.readDateTime(v) || v != DateTime(); }},
        {"data", {0, 1, 2}, [](const Parcel& p) { char b[3] = {9, 9, 9}; return p.readData(b, 3) || b[0] != 9; }},
        {"string length byte only", {0, 0},
         [](const Parcel& p) { BasicString<char> v("keep"); return p.readString(v) || s8(v) != "keep"; }},
        {"wide string length byte only", {0, 0},
         [](const Parcel& p) { BasicString<unsigned short> v = w(u"k"); return p.readWString(v) || u16(v) != u"k"; }},
        {"count beyond the data", {0, 0, 0, 0, 3, 1, 2},
         [](const Parcel& p) { uint32_t n = 7; return p.readCount(n, 1) || n != 7; }},
        {"count of items wider than the data", {0, 0, 0, 0, 2, 1, 2, 3},
         [](const Parcel& p) { uint32_t n = 7; return p.readCount(n, 2) || n != 7; }},
        {"huge count", {0, 0xFF, 0xFF, 0xFF, 0xFF, 1},
         [](const Parcel& p) { uint32_t n = 7; return p.readCount(n, 0xFFFFFFFFU) || n != 7; }},
    };
    for (const Case& c : cases) {
        Parcel p = parcelOf(c.data);
        ASSERT_EQ(p.dataSkip(1), 1U);
        // Each lambda returns true if the read succeeded or changed its output. A single
        // EXPECT_FALSE therefore checks both.
        EXPECT_FALSE(c.read(p)) << c.name << ": read succeeded or touched its output";
        EXPECT_EQ(p.dataPos(), 1U) << c.name << ": position moved";
    }
}

// A string cut short keeps the characters read so far and gives false; the
// position stays at its length.
TEST(ParcelShortReadTest, StringsCutShortKeepTheCharactersThere)
{
    struct SCase {
        const char* name;
        std::vector<unsigned char> data;
        std::string text;     // 8-bit read
        std::u16string wide;  // wide read of the same bytes
    };
    // The wide read takes byte pairs: 'a' and 'b' form the one unit 0x6162. In the third case 3
    // bytes follow, so the 8-bit read keeps all 3, while the wide read keeps one unit and drops
    // the odd byte.
    const SCase cases[] = {
        {"3 announced, 2 there", {0, 3, 'a', 'b'}, "ab", u"\x6162"},
        {"5 announced, none there", {0, 5}, "", u""},
        {"5 announced, 1.5 wide there", {0, 5, 0, 'a', 0}, std::string("\0a\0", 3), u"a"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Parcel p = parcelOf(c.data);
        BasicString<char> s("keep");
        EXPECT_FALSE(p.readString(s));
        EXPECT_EQ(std::string(s.c_str(), static_cast<size_t>(s.length())), c.text);
        // The position is back at 0, so the wide read below starts at the same length prefix.
        EXPECT_EQ(p.dataPos(), 0U);
        BasicString<unsigned short> ws = w(u"keep");
        EXPECT_FALSE(p.readWString(ws));
        EXPECT_EQ(u16(ws), c.wide);
        EXPECT_EQ(p.dataPos(), 0U);
    }
}

TEST(ParcelShortReadTest, AnnouncedLengthsAreCheckedBeforeAllocating)
{
    // 65535 announced, 3 present: only the 3 are kept, no 64 KiB string built.
    Parcel p = parcelOf({0xFF, 0xFF, 'a', 'b', 'c'});
    BasicString<char> s;
    EXPECT_FALSE(p.readString(s));
    EXPECT_EQ(s8(s), "abc");
    BasicString<unsigned short> ws;
    EXPECT_FALSE(p.readWString(ws));
    // 3 bytes hold one whole 2-byte unit, so only one unit is kept.
    EXPECT_EQ(ws.length(), 1);

    uint32_t n = 0;
    Parcel q = parcelOf({0, 0, 0, 2, 1, 2, 3, 4});
    // Count 2 of 2-byte items needs 4 bytes, and exactly 4 follow, so the read succeeds. Only the
    // 4-byte count is consumed.
    EXPECT_TRUE(q.readCount(n, 2));
    EXPECT_EQ(n, 2U);
    EXPECT_EQ(q.dataAvail(), 4U);
}

TEST(ParcelPositionTest, SetDataPosAndDataSkipStayInsideTheData)
{
    Parcel p = parcelOf({1, 2, 3});
    // A position equal to the size is refused, so an empty parcel refuses even position 0.
    // dataSkip moves at most to the end and returns how many bytes it skipped.
    EXPECT_FALSE(p.setDataPos(p.size()));
    EXPECT_EQ(p.dataPos(), 0U);
    EXPECT_TRUE(p.setDataPos(2));
    EXPECT_EQ(p.dataAvail(), 1U);
    EXPECT_EQ(p.dataSkip(10), 1U) << "stops at the end";
    EXPECT_EQ(p.dataAvail(), 0U);
    EXPECT_EQ(p.dataSkip(1), 0U);
    Parcel empty;
    EXPECT_FALSE(empty.setDataPos(0));
    EXPECT_EQ(empty.dataSkip(5), 0U);
    uint8_t b;
    EXPECT_FALSE(empty.readUInt8(b));
    // operator[] indexes the raw bytes regardless of the read position.
    EXPECT_EQ(p[1], 2);
}
