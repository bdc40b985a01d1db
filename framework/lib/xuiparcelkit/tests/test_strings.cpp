// BasicString sharing and copy-on-write, UTF-8/UTF-16 conversions, narrowing,
// numbers and the 16-bit string helpers.
#include "BasicString.h"
#include "KvzStringHelpers.h"
#include "ParcelkitTestUtil.h"
#include "StringConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace kvz;
using ptest::s8;
using ptest::u16;
using ptest::w;

TEST(BasicStringTest, EmptyStringsShareTheStaticHeaderAndAreNeverCounted)
{
    // Three ways of building an empty char string must all point at the one static header, whose
    // count stays -1 so that copying or destroying an empty string never touches a counter.
    BasicString<char> a;
    BasicString<char> b("");
    // A null C string is accepted and gives the same shared empty header as "".
    BasicString<char> c(static_cast<const char*>(nullptr));
    BasicString<unsigned short> d;
    for (const BasicString<char>* s : {&a, &b, &c}) {
        EXPECT_TRUE(s->sharesEmpty());
        EXPECT_EQ(s->refCount(), -1);
        EXPECT_EQ(s->c_str()[0], 0);
    }
    EXPECT_TRUE(d.sharesEmpty());
    BasicString<char> copy(a);
    // Copying the empty string leaves the header's count at -1; the copy shares it without being
    // counted.
    EXPECT_EQ(a.refCount(), -1);
    EXPECT_TRUE(copy.sharesEmpty());
}

TEST(BasicStringTest, CopiesShareUntilOneIsWrittenThroughGetBuffer)
{
    BasicString<char> original("hello");
    BasicString<char> copy(original);
    EXPECT_EQ(original.c_str(), copy.c_str());
    // Both objects hold the same buffer, as the pointer check above shows, so its count is 2 and
    // no characters were copied.
    EXPECT_EQ(original.refCount(), 2);

    // getBuffer on a buffer whose count is 2 detaches first: copy gets a private buffer holding
    // "hello", and original's count drops back to 1, as checked below.
    char* p = copy.getBuffer(5);
    ASSERT_NE(p, nullptr);
    p[0] = 'J';
    // With -1, releaseBuffer finds the length from the terminator, which is still at index 5 here.
    copy.releaseBuffer(-1);
    EXPECT_EQ(s8(original), "hello");
    EXPECT_EQ(s8(copy), "Jello");
    EXPECT_EQ(original.refCount(), 1);
    EXPECT_EQ(copy.refCount(), 1);

    // Assignment shares again; makeEmpty returns to the shared header.
    copy = original;
    EXPECT_EQ(copy.c_str(), original.c_str());
    // makeEmpty drops copy's hold on the shared buffer, so original's count returns to 1.
    copy.makeEmpty();
    EXPECT_TRUE(copy.sharesEmpty());
    EXPECT_EQ(original.refCount(), 1);
}

TEST(BasicStringTest, AssignCopyAndReleaseBufferKeepTheTerminator)
{
    BasicString<char> s("abcdef");
    const char* before = s.c_str();
    // The buffer is private (count 1) and holds at least 3 characters, so assignCopy overwrites it
    // in place and the pointer stays the same.
    ASSERT_TRUE(s.assignCopy(3, "xyz"));
    EXPECT_EQ(s.c_str(), before) << "a private, large enough buffer is reused";
    EXPECT_EQ(s8(s), "xyz");
    EXPECT_EQ(s.c_str()[3], 0);

    // Assigning a part of itself.
    ASSERT_TRUE(s.assignCopy(2, s.c_str() + 1));
    EXPECT_EQ(s8(s), "yz");

    // Asking for 10 characters keeps the current text "yz"; p[2] is the first unit past it.
    char* p = s.getBuffer(10);
    ASSERT_NE(p, nullptr);
    p[2] = 'q';
    p[3] = 0;
    // -1 makes releaseBuffer read the length again up to the terminator written at p[3], giving 3.
    s.releaseBuffer(-1);
    EXPECT_EQ(s8(s), "yzq");
    // An explicit length cuts the text: 1 keeps only "y", with the terminator put at index 1.
    s.releaseBuffer(1);
    EXPECT_EQ(s8(s), "y");

    // Writing into the shared empty string gives a private buffer.
    BasicString<char> e;
    // Even a request for zero characters leaves the static header, because writing through it
    // would change every empty string.
    char* q = e.getBuffer(0);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(e.sharesEmpty());
    EXPECT_EQ(s8(e), "");

    // A negative length and one above kMaxLength are both refused with false, and the check below
    // expects s to be empty afterwards, so its "y" is gone.
    EXPECT_FALSE(s.allocBuffer(-1));
    EXPECT_FALSE(s.allocBuffer(BasicString<char>::kMaxLength + 1));
    EXPECT_TRUE(s.isEmpty());
}

TEST(BasicStringTest, CopiesReleasedOnManyThreadsFreeTheBufferOnce)
{
    // Under ASan/TSan: a counting race frees twice or leaks.
    for (int round = 0; round < 50; ++round) {
        // Each round builds a new buffer, so a wrong count in one round cannot be hidden by the
        // next.
        BasicString<unsigned short> text = w(u"shared text");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The lambda captures text by value, so each thread holds one more reference, and
            // every iteration adds and drops two more while the other threads do the same.
            threads.emplace_back([text]() {
                for (int i = 0; i < 100; ++i) {
                    BasicString<unsigned short> copy(text);
                    BasicString<unsigned short> other;
                    other = copy;
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        // Once every thread has been joined, all captures and copies are gone and only text itself
        // still holds the buffer.
        EXPECT_EQ(text.refCount(), 1);
    }
}

TEST(Utf8Test, DecodesSequencesAndReplacesWhatDoesNotFit)
{
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    // Each malformed or unrepresentable sequence becomes exactly one space, and decoding goes on
    // at the next byte that can start a sequence. For example, in "incomplete then ascii" the "z"
    // after the cut sequence is kept.
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two bytes", "\xC3\xA4", u"\u00E4"},
        {"three bytes", "\xE2\x82\xAC!", u"\u20AC!"},
        {"four bytes become a surrogate pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
        {"lone continuation byte", "a\x80z", u"a z"},
        {"bytes FE and FF", "\xFE\xFF", u"  "},
        {"incomplete then ascii", "\xE2\x82z", u" z"},
        {"truncated at the end", "ab\xE2\x82", u"ab "},
        {"lead without continuation at the end", "\xC3", u" "},
        {"five-byte sequence", "\xF8\x88\x80\x80\x80", u" "},
        // Malformed sequences, each one space (RFC 3629): overlong forms,
        // surrogates, values beyond U+10FFFF.
        {"overlong NUL", std::string("a\xC0\x80z", 4), u"a z"},
        {"overlong NUL in three bytes", std::string("\xE0\x80\x80", 3), u" "},
        {"overlong slash", "..\xC0\xAF..", u".. .."},
        {"overlong slash in three bytes", "\xE0\x80\xAF", u" "},
        {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", u" "},
        {"overlong in five bytes", "\xF8\x80\x80\x80\xAF", u" "},
        {"largest two-byte overlong", "\xC1\xBF", u" "},
        {"smallest two-byte form", "\xC2\x80", u"\u0080"},
        {"smallest three-byte form", "\xE0\xA0\x80", u"\u0800"},
        {"high surrogate", "\xED\xA0\x80", u" "},
        {"low surrogate", "x\xED\xBF\xBFy", u"x y"},
        {"last unit before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first unit after the surrogates", "\xEE\x80\x80", u"\uE000"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"smallest four-byte form", "\xF0\x90\x80\x80", u"\U00010000"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u" "},
        {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF"},
    };
    for (const Case& c : cases) {
        BasicString<unsigned short> out;
        // Conversion returns true even for malformed input; the only sign of trouble is the spaces
        // in the output.
        ASSERT_TRUE(convertUTF8ToWString(c.in.data(), c.in.size(), out)) << c.name;
        EXPECT_EQ(u16(out), c.out) << c.name;
    }
}

TEST(Utf8Test, TruncatedInputIsNeverReadPastItsEnd)
{
    // Each sequence cut short, in a heap block of exactly its size (ASan
    // reports any byte read beyond it).
    const std::string full = "\xF4\x8F\xBF\xBF\xE2\x82\xAC\xC3\xA4";
    // n goes from 1 to 9 bytes, so the four-, three- and two-byte sequences are each cut at every
    // possible point.
    for (size_t n = 1; n <= full.size(); ++n) {
        // The vector holds exactly n bytes with no terminator after them, so any read past data()
        // + n falls outside the allocation.
        std::vector<char> exact(full.begin(), full.begin() + static_cast<long>(n));
        BasicString<unsigned short> out;
        EXPECT_TRUE(convertUTF8ToWString(exact.data(), exact.size(), out));
        // No byte gives more than one unit: a cut sequence gives one space, and a whole four-byte
        // sequence gives two units.
        EXPECT_LE(out.length(), static_cast<int32_t>(n));
    }
}

TEST(Utf8Test, EncodesUnitsInOneToThreeBytesAndRoundTrips)
{
    BasicString<char> out;
    // The lone unit 0xD83D is encoded as the three-byte form of its own value, ED A0 BD, instead
    // of being refused.
    ASSERT_TRUE(convertWStringToUTF8String(w(u"a\u00E4\u20AC\xD83D"), out));
    EXPECT_EQ(s8(out), "a\xC3\xA4\xE2\x82\xAC\xED\xA0\xBD");
    BasicString<unsigned short> back;
    ASSERT_TRUE(convertUTF8StringToWString(out, back));
    // A lone surrogate unit is encoded on its own, but its three bytes are no
    // UTF-8 and decode as one space; everything else comes back.
    EXPECT_EQ(u16(back), u"a\u00E4\u20AC ");

    // A pair is one four-byte sequence and comes back as the same pair.
    ASSERT_TRUE(convertWStringToUTF8String(w(u"x\U0001F600y\U0010FFFF"), out));
    // A surrogate pair is first combined into one code point and then written as four bytes:
    // U+1F600 becomes F0 9F 98 80.
    EXPECT_EQ(s8(out), "x\xF0\x9F\x98\x80y\xF4\x8F\xBF\xBF");
    ASSERT_TRUE(convertUTF8StringToWString(out, back));
    EXPECT_EQ(u16(back), u"x\U0001F600y\U0010FFFF");
}

TEST(ConversionTest, NarrowingWideningAndNumbers)
{
    // Narrowing keeps units up to 0xFF as that byte; 0x100 and above become a space.
    EXPECT_EQ(s8(toString(w(u"a\u00FF\u0100b"))), "a\xFF b");
    // Bytes are widened as unsigned values, so 0xFF becomes U+00FF and not a sign-extended unit.
    EXPECT_EQ(u16(toWString("a\xFF")), u"a\u00FF");
    // A wide character beyond 16 bits gives one space, not a surrogate pair.
    EXPECT_EQ(u16(toWString(L"x\U0001F600y")), u"x y");
    EXPECT_EQ(s8(toString(-42)), "-42");
    // fromString reads the leading digits and stops at the first other character; a null pointer
    // gives 0.
    EXPECT_EQ(fromString("17abc"), 17);
    EXPECT_EQ(fromString(nullptr), 0);
    EXPECT_EQ(toWChar('\xE4'), 0xE4);

    struct Case {
        std::u16string text;
        int value;
    };
    // toInt32 stops at the first character that is neither a digit nor '-', so "12a3" gives 12 and
    // "x5" gives 0. A '-' after digits still makes the whole value negative, so "4-2" gives -42.
    const Case cases[] = {{u"12a3", 12}, {u"-7", -7}, {u"4-2", -42}, {u"", 0}, {u"x5", 0}, {u"0042", 42}};
    for (const Case& c : cases) {
        EXPECT_EQ(toInt32(w(c.text)), c.value);
    }
}

TEST(StringHelpersTest, BehaveLikeTheCLibraryOn16BitText)
{
    const std::u16string hay = u"hello world";
    // H() takes the pointer from hay each time, so expected addresses such as H() + 6 refer to the
    // same buffer that was searched.
    auto H = [&]() { return reinterpret_cast<const unsigned short*>(hay.c_str()); };
    auto P = [](const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); };
    EXPECT_EQ(kvz_hmi_strlen(H()), 11U);
    EXPECT_EQ(kvz_hmi_strcmp(P(u"abc"), P(u"abc")), 0);
    EXPECT_EQ(kvz_hmi_strcmp(P(u"abd"), P(u"abc")), 1);
    // The result is the difference between the first units that differ: at index 2 the terminator
    // 0 meets 'c', giving -'c'.
    EXPECT_EQ(kvz_hmi_strcmp(P(u"ab"), P(u"abc")), -'c');
    // Units are compared as unsigned values, so 0xFFFF is greater than 'a' and the difference is
    // positive.
    EXPECT_EQ(kvz_hmi_strcmp(P(u"\uFFFF"), P(u"a")), 0xFFFF - 'a');
    EXPECT_EQ(kvz_hmi_strstr(H(), P(u"wor")), H() + 6);
    EXPECT_EQ(kvz_hmi_strstr(H(), P(u"")), H());
    EXPECT_EQ(kvz_hmi_strstr(H(), P(u"worlds")), nullptr);
    EXPECT_EQ(kvz_hmi_strchr(H(), 'o'), H() + 4);
    EXPECT_EQ(kvz_hmi_strrchr(H(), 'o'), H() + 7);
    // Searching for 0 finds the terminator itself, at index 11.
    EXPECT_EQ(kvz_hmi_strchr(H(), 0), H() + 11);
    EXPECT_EQ(kvz_hmi_strchr(H(), 'z'), nullptr);
    EXPECT_EQ(kvz_hmi_strpbrk(H(), P(u"wr")), H() + 6);
    // The first four characters, "hell", are all in the set; the 'o' at index 4 is not, so the
    // span is 4.
    EXPECT_EQ(kvz_hmi_strspn(H(), P(u"leh")), 4U);
    EXPECT_EQ(kvz_hmi_strcspn(H(), P(u" ")), 5U);

    unsigned short buf[6] = {9, 9, 9, 9, 9, 9};
    // "ab" and its terminator take 3 units, and the remaining units up to n = 5 are filled with
    // zeros; buf[5] must keep its 9.
    kvz_hmi_strncpy(buf, P(u"ab"), 5);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[5], 9) << "no write beyond n";

    std::u16string t = u"AbC";
    unsigned short* m = reinterpret_cast<unsigned short*>(&t[0]);
    // These helpers change the text in place and return their argument, so each call works on the
    // result of the one before: "AbC" becomes "CbA", then "cba", then "CBA".
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(kvz_hmi_strrev(m))), u"CbA");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(kvz_hmi_strlwr(m))), u"cba");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(kvz_hmi_strupr(m))), u"CBA");
    char c8[] = "aBc";
    EXPECT_STREQ(kvz_hmi_strrev(c8), "cBa");
    EXPECT_STREQ(kvz_hmi_strupr(c8), "CBA");
    EXPECT_STREQ(kvz_hmi_strlwr(c8), "cba");
}
