// The 8-bit code tables: ISO 8859-15 and 8859-2 against Python's codecs for
// all 256 bytes, the EBU tables' repertoires, and the reverse lookups.
#include "ParcelkitTestUtil.h"
#include "StringEncoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kvz;
using ptest::s8;
using ptest::u16;
using ptest::w;

#include "CodecTables.inc"

namespace {

// Builds every byte value 0 to 255 in order, so index b of the result holds byte b. The length 256
// is passed explicitly because byte 0 comes first, and the conversion test below relies on getting
// all 256 units back.
BasicString<char> allBytes()
{
    std::string b;
    for (int i = 0; i < 256; ++i) {
        b.push_back(static_cast<char>(i));
    }
    return BasicString<char>(b.data(), 256);
}

} // namespace

TEST(CodeTableTest, IsoTablesMatchPythonsCodecsForEveryByte)
{
    // Each case pairs a table with its expected code unit for every byte, taken from the kCodec
    // arrays in CodecTables.inc. The name only labels failures.
    struct Case {
        const char* name;
        const StringEncoding* table;
        const unsigned short* codec;
    };
    const Case cases[] = {{"8859-15", &StringEncoding::ISO8859_15, kCodecIso8859_15},
                          {"8859-2", &StringEncoding::ISO8859_2, kCodecIso8859_2}};
    for (const Case& c : cases) {
        BasicString<unsigned short> text16;
        // The forward conversion must succeed and give exactly one unit per byte. That is what
        // lets codec[b] be compared with the result by index.
        ASSERT_TRUE(c.table->convert8BitToUnicode(allBytes(), text16)) << c.name;
        ASSERT_EQ(text16.length(), 256) << c.name;
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(text16.c_str()[b], c.codec[b]) << c.name << " byte " << b;
        }
        // And back: every byte but 0 (refused by rule) maps to itself.
        BasicString<char> back;
        EXPECT_FALSE(c.table->convertUnicodeTo8Bit(text16, back, '?')) << "unit 0 is refused";
        // A refused unit does not shorten the output. It is replaced in place, so the length stays
        // 256, every later byte keeps its index, and the loop can start at 1.
        ASSERT_EQ(back.length(), 256);
        EXPECT_EQ(back.c_str()[0], '?');
        for (int b = 1; b < 256; ++b) {
            EXPECT_EQ(static_cast<unsigned char>(back.c_str()[b]), b) << c.name << " byte " << b;
        }
    }
}

TEST(CodeTableTest, SpotChecksOfCharactersThatDifferBetweenTables)
{
    struct Case {
        const StringEncoding* table;
        unsigned char byte;
        unsigned short unicode;
    };
    // Each case is checked both ways: toUnicode on the byte, then findCodeEntry on the unit, whose
    // entry must name the same byte. For example, 0xA4 in ISO8859_15 must give 0x20AC, and 0x20AC
    // must lead back to 0xA4.
    const Case cases[] = {
        {&StringEncoding::ISO8859_15, 0xA4, 0x20AC}, {&StringEncoding::ISO8859_15, 0xBE, 0x0178},
        {&StringEncoding::ISO8859_2, 0xA3, 0x0141},  {&StringEncoding::ISO8859_2, 0xFF, 0x02D9},
        {&StringEncoding::EBULatin, 0xA9, 0x20AC},   {&StringEncoding::EBULatin, 0x8B, 0x00C7},
        {&StringEncoding::EBULatin, 0x41, 'A'},      {&StringEncoding::EBUCyrillicGreek, 0x80, 0x0410},
        {&StringEncoding::EBUCyrillicGreek, 0xC0, 0x0391},
        {&StringEncoding::EBUArabicHebrewCyrillicGreek, 0x80, 0x05D0},
        {&StringEncoding::EBUArabicHebrewCyrillicGreek, 0x9B, 0x0621},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table->toUnicode(c.byte), c.unicode) << std::hex << int(c.byte);
        const StringEncoding::SCodeEntry* e = c.table->findCodeEntry(c.unicode);
        // findCodeEntry gives nullptr for a unit the table lacks. ASSERT ends this case before e
        // is dereferenced.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->byte, c.byte);
    }
}

TEST(CodeTableTest, EbuTablesHoldTheirRepertoiresAndRoundTrip)
{
    struct Case {
        const char* name;
        const StringEncoding* table;
        std::u16string sample;
    };
    const Case cases[] = {
        {"Latin", &StringEncoding::EBULatin, u"Ærø Ŀŀ ĳ ŵŷ €"},
        {"CyrillicGreek", &StringEncoding::EBUCyrillicGreek, u"Привет Ёё Καλημέρα ό"},
        {"ArabicHebrewCyrillicGreek", &StringEncoding::EBUArabicHebrewCyrillicGreek, u"שלום مرحبا ПРИВЕТ ΓΕΙΑ"},
    };
    for (const Case& c : cases) {
        BasicString<char> text8;
        // No replacement character is passed. The call must return true, which requires every unit
        // of the sample to have a byte in this table.
        ASSERT_TRUE(c.table->convertUnicodeTo8Bit(w(c.sample), text8)) << c.name;
        BasicString<unsigned short> back;
        ASSERT_TRUE(c.table->convert8BitToUnicode(text8, back));
        EXPECT_EQ(u16(back), c.sample) << c.name;
        // Every value other than the space used for unused bytes appears once.
        std::set<unsigned short> seen;
        for (int b = 0; b < 256; ++b) {
            unsigned short u = c.table->toUnicode(static_cast<unsigned char>(b));
            if (u != 0x20) {
                EXPECT_TRUE(seen.insert(u).second) << c.name << " duplicate at byte " << b;
            }
        }
        const StringEncoding::SCodeEntry* space = c.table->findCodeEntry(0x20);
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->byte, 0x20) << "the smallest byte wins for a repeated value";
    }
}

TEST(CodeTableTest, MissingCharacterWritesTheReplacementAndFails)
{
    BasicString<char> out;
    // U+0416 has no byte in ISO8859_15. The call returns false but still converts the rest,
    // writing '#' in its place, which gives "a#b".
    EXPECT_FALSE(StringEncoding::ISO8859_15.convertUnicodeTo8Bit(w(u"a\u0416b"), out, '#'));
    EXPECT_EQ(s8(out), "a#b");
    // Without a replacement argument, the missing unit comes out as a space.
    EXPECT_FALSE(StringEncoding::ISO8859_2.convertUnicodeTo8Bit(w(u"\u20AC"), out));
    EXPECT_EQ(s8(out), " ");
    EXPECT_EQ(StringEncoding::EBUCyrillicGreek.findCodeEntry(0x05D0), nullptr);
}

TEST(CodeTableTest, FirstUseFromManyThreadsBuildsOneIndex)
{
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread writes only its own slot ok[t]. The vector is sized before the threads start
        // and never resized, so the slots need no lock, and join makes the writes visible before
        // the check.
        threads.emplace_back([&ok, t]() {
            BasicString<char> out;
            ok[static_cast<size_t>(t)] =
                StringEncoding::EBUArabicHebrewCyrillicGreek.convertUnicodeTo8Bit(w(u"\u05D0\u0410"), out) ? 1 : 0;
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}
