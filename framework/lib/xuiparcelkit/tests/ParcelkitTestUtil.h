/*
 * Conversion helpers let the parcelkit tests compare kvz strings and parcels with standard strings
 * and byte vectors, and a matched write/read pair checks a round trip of every parcel value kind.
 * w and u16 move between std::u16string and the 16-bit BasicString by reinterpreting the code
 * units, s8 copies a char string out, bytes copies a parcel's whole buffer and parcelOf builds a
 * parcel from bytes. expectEveryKind must start reading where writeEveryKind began, because it
 * reads in the same order and then requires no bytes to be left.
 */
#ifndef PARCELKIT_TEST_UTIL_H
#define PARCELKIT_TEST_UTIL_H
// Small helpers of the parcelkit tests.
#include "BasicString.h"
#include "Parcel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ptest {

// Reinterprets the char16_t units as unsigned short without converting them, so values such as
// 0xFFFF pass unchanged; the size is narrowed to int32_t.
inline kvz::BasicString<unsigned short> w(const std::u16string& s)
{
    return kvz::BasicString<unsigned short>(reinterpret_cast<const unsigned short*>(s.data()),
                                            static_cast<int32_t>(s.size()));
}

// Uses length() rather than a terminator, so embedded zeros survive the conversion.
inline std::u16string u16(const kvz::BasicString<unsigned short>& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.c_str()), static_cast<size_t>(s.length()));
}

inline std::string s8(const kvz::BasicString<char>& s)
{
    return std::string(s.c_str(), static_cast<size_t>(s.length()));
}

// Copies size() bytes from the start of the raw buffer, whatever the current read position is.
inline std::vector<unsigned char> bytes(const kvz::Parcel& p)
{
    return std::vector<unsigned char>(p.getRawData(), p.getRawData() + p.size());
}

inline kvz::Parcel parcelOf(const std::vector<unsigned char>& b)
{
    return kvz::Parcel(b.data(), static_cast<uint32_t>(b.size()));
}

// Every value kind once, in a fixed order (the char 0xE9 is negative where
// char is signed and positive where it is not): writeEveryKind writes them,
// expectEveryKind reads them back from the parcel's read position and checks
// them and that nothing follows.
inline bool writeEveryKind(kvz::Parcel& p)
{
    // Each write runs only if the previous one succeeded, and most values sit at the edges of
    // their ranges, so truncation or sign errors show up on reading.
    return p.writeBool(true) && p.writeInt8(-128) && p.writeUInt8(255) && p.writeChar('\xE9') &&
           p.writeInt16(std::numeric_limits<int16_t>::min()) && p.writeUInt16(65535) && p.writeWChar(0xFFFE) &&
           p.writeInt32(std::numeric_limits<int32_t>::min()) && p.writeUInt32(0xDEADBEEF) &&
           p.writeFloat32(-2.5e-3f) && p.writeTime(kvz::Time(1, 2, 3)) && p.writeDate(kvz::Date(4, 5, 65535)) &&
           p.writeDateTime(kvz::DateTime(6, 7, 8, 9, 10, 11)) && p.writeData("\0\1", 2) &&
           p.writeString(kvz::BasicString<char>("text")) && p.writeWString(w(u"\u00E4\uFFFF"));
}

inline void expectEveryKind(const kvz::Parcel& p)
{
    bool b = false;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    char c = 0;
    int16_t i16 = 0;
    uint16_t u16v = 0;
    unsigned short wc = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    float f = 0;
    kvz::Time t;
    kvz::Date d;
    kvz::DateTime dt;
    char raw[2] = {9, 9};
    kvz::BasicString<char> s;
    kvz::BasicString<unsigned short> ws;
    // Asserting on the whole chain stops at the first failed read and returns, so the value checks
    // below only run after a complete read.
    ASSERT_TRUE(p.readBool(b) && p.readInt8(i8) && p.readUInt8(u8) && p.readChar(c) && p.readInt16(i16) &&
                p.readUInt16(u16v) && p.readWChar(wc) && p.readInt32(i32) && p.readUInt32(u32) && p.readFloat32(f) &&
                p.readTime(t) && p.readDate(d) && p.readDateTime(dt) && p.readData(raw, 2) && p.readString(s) &&
                p.readWString(ws));
    EXPECT_TRUE(b);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(c, '\xE9');
    EXPECT_EQ(i16, std::numeric_limits<int16_t>::min());
    EXPECT_EQ(u16v, 65535);
    EXPECT_EQ(wc, 0xFFFE);
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(u32, 0xDEADBEEFU);
    EXPECT_EQ(f, -2.5e-3f);
    EXPECT_EQ(t, kvz::Time(1, 2, 3));
    EXPECT_EQ(d, kvz::Date(4, 5, 65535));
    EXPECT_EQ(dt, kvz::DateTime(6, 7, 8, 9, 10, 11));
    // raw starts as 9, 9, so a readData that copied nothing would fail these checks.
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 1);
    EXPECT_EQ(s8(s), "text");
    EXPECT_EQ(u16(ws), u"\u00E4\uFFFF");
    // Zero left shows the reads consumed exactly what writeEveryKind appended.
    EXPECT_EQ(p.dataAvail(), 0U);
}

} // namespace ptest

#endif
