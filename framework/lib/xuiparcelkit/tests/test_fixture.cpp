// HMI_WRITE_FIXTURES=1 writes fixtures/parcel.bin instead of comparing with it.
// A parcel with every value kind, compared byte for byte with the committed
// parcel and read back from it, so that every architecture writes and reads
// the same parcels.
#include "HmiTestFiles.h"
#include "HmiTestFixture.h"
#include "Parcel.h"
#include "ParcelkitTestUtil.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace kvz;
using ptest::bytes;
using ptest::s8;
using ptest::u16;
using ptest::w;

namespace {

const std::string kFixture = std::string(FIXTURE_DIR) + "/parcel.bin";

} // namespace

// The char 0xE9 is negative where char is signed (x86-64) and positive where
// it is not (ARM); both must give the same byte.
TEST(ParcelkitFixture, ParcelIsTheSameOnEveryArchitecture)
{
    Parcel p;
    ASSERT_TRUE(p.writeBool(true) && p.writeInt8(-128) && p.writeUInt8(255) && p.writeChar('\xE9') &&
                p.writeInt16(std::numeric_limits<int16_t>::min()) && p.writeUInt16(0x1234) && p.writeWChar(0x20AC) &&
                p.writeInt32(-2) && p.writeUInt32(0xDEADBEEF) && p.writeFloat32(-2.5e-3f) &&
                p.writeTime(Time(23, 59, 58)) && p.writeDate(Date(29, 2, 2024)) &&
                p.writeDateTime(DateTime(31, 12, 2099, 1, 2, 3)) && p.writeData("\0\1", 2) &&
                p.writeString(BasicString<char>("text")) && p.writeWString(w(u"\u00E4\u20AC")));
    EXPECT_EQ("", hmitest::compareWithFixture(kFixture, bytes(p)));

    const std::vector<unsigned char> stored = hmitest::readFile(kFixture);
    ASSERT_FALSE(stored.empty());
    const Parcel back(stored.data(), static_cast<uint32_t>(stored.size()));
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
    Time t;
    Date d;
    DateTime dt;
    char raw[2] = {9, 9};
    BasicString<char> s;
    BasicString<unsigned short> ws;
    ASSERT_TRUE(back.readBool(b) && back.readInt8(i8) && back.readUInt8(u8) && back.readChar(c) &&
                back.readInt16(i16) && back.readUInt16(u16v) && back.readWChar(wc) && back.readInt32(i32) &&
                back.readUInt32(u32) && back.readFloat32(f) && back.readTime(t) && back.readDate(d) &&
                back.readDateTime(dt) && back.readData(raw, 2) && back.readString(s) && back.readWString(ws));
    EXPECT_TRUE(b);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(c, '\xE9');
    EXPECT_EQ(i16, std::numeric_limits<int16_t>::min());
    EXPECT_EQ(u16v, 0x1234);
    EXPECT_EQ(wc, 0x20AC);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u32, 0xDEADBEEFU);
    EXPECT_EQ(f, -2.5e-3f);
    EXPECT_EQ(t, Time(23, 59, 58));
    EXPECT_EQ(d, Date(29, 2, 2024));
    EXPECT_EQ(dt, DateTime(31, 12, 2099, 1, 2, 3));
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 1);
    EXPECT_EQ(s8(s), "text");
    EXPECT_EQ(u16(ws), u"\u00E4\u20AC");
    EXPECT_EQ(back.dataAvail(), 0U);
}
