// Record codes and the compact record image of an application's values.
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiRegCode.h"
#include "CHmiRegTree.h"
#include "CfgVaultTestUtil.h"
#include "HmiStreamIO.h"

#include <gtest/gtest.h>

using cfgtest::Bytes;

namespace {

Bytes imageOf(const CHmiRegTree& tree)
{
    CHmiBufferStream s;
    EXPECT_TRUE(tree.storeData(&s));
    return Bytes(s.getData(), s.getData() + s.getLength());
}

void setInt(CHmiRegTree& tree, unsigned short carKey, unsigned short subKey, unsigned int value)
{
    CHmiBufferStream s;
    writeUInt32(&s, value);
    tree.setRecord(CHmiRegCode::encode(REG_TYPE_UINT32, carKey, subKey), s.getData(), s.getLength());
}

bool getInt(const CHmiRegTree& tree, unsigned short carKey, unsigned short subKey, unsigned int& value)
{
    CHmiBufferStream s;
    if (!tree.getRecord(CHmiRegCode::encode(REG_TYPE_UINT32, carKey, subKey), &s)) {
        return false;
    }
    s.rewind();
    return readUInt32(&s, value);
}

} // namespace

TEST(CHmiRegCode, EncodesAndDecodesAllFields)
{
    struct {
        unsigned char type;
        unsigned short carKey;
        unsigned short subKey;
        unsigned short code;
    } cases[] = {
        {1, 0, 0, 0x4000},
        {2, 15, 1023, 0xBFFF},
        {3, 1, 1, 0xC401},
        {0, 7, 512, 0x1E00},
        // out-of-range fields are cut to their bits
        {1, 16, 1024, 0x4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        unsigned short code = CHmiRegCode::encode(c.type, c.carKey, c.subKey);
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.type & 3, CHmiRegCode::decodeType(code));
        EXPECT_EQ(c.carKey & 15, CHmiRegCode::decodeCarKey(code));
        EXPECT_EQ(c.subKey & 1023, CHmiRegCode::decodeSubKey(code));
    }

    unsigned int x = CHmiRegCode::encode(200u, static_cast<unsigned char>(2), 3, 77, 1);
    EXPECT_EQ(200u, CHmiRegCode::decodeApp(x));
    EXPECT_EQ(2, CHmiRegCode::decodeType(x));
    EXPECT_EQ(3, CHmiRegCode::decodeCarKey(x));
    EXPECT_EQ(77, CHmiRegCode::decodeSubKey(x));
    EXPECT_TRUE(CHmiRegCode::decodeFlash(x));
    EXPECT_FALSE(CHmiRegCode::decodeFlash(CHmiRegCode::encode(200u, static_cast<unsigned char>(2), 3, 77, 0)));

    unsigned short code = CHmiRegCode::encode(REG_TYPE_BUFFER, 4, 5);
    EXPECT_EQ(code | ((1u | 9u * 4) << 16), CHmiRegCode::encode(9u, code, static_cast<unsigned char>(1)));
    EXPECT_EQ(CHmiRegCode::encode(9u, static_cast<unsigned char>(3), 4, 5, 1),
              CHmiRegCode::encode(9u, code, static_cast<unsigned char>(1)));
}

TEST(CHmiRegTree, IntegersAreStoredCompactly)
{
    // value -> exact record bytes for car key 2, sub key 5
    struct {
        unsigned int value;
        Bytes record;
    } cases[] = {
        {0, {0x08, 0x05, 0x00, 0x00}},
        {7, {0x08, 0x05, 0x00, 0x07}},
        {65535, {0x08, 0x05, 0xFF, 0xFF}},
        {65536, {0x48, 0x05, 0x00, 0x01, 0x00, 0x00}},
        {0xFFFFFFFFu, {0x48, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CHmiRegTree tree;
        setInt(tree, 2, 5, c.value);
        Bytes expected;
        cfgtest::putU32BE(expected, static_cast<unsigned int>(c.record.size()));
        expected.insert(expected.end(), c.record.begin(), c.record.end());
        Bytes image = imageOf(tree);
        EXPECT_EQ(expected, image);

        CHmiRegTree back;
        CHmiBufferStreamRO ro(image.data(), static_cast<unsigned int>(image.size()));
        ASSERT_TRUE(back.loadData(&ro));
        unsigned int v = 0;
        ASSERT_TRUE(getInt(back, 2, 5, v));
        EXPECT_EQ(c.value, v);
        EXPECT_TRUE(back == tree);
    }
}

TEST(CHmiRegTree, MixedRecordsRoundTripAndImagesAreCanonical)
{
    const unsigned short text[] = {'N', 'a', 'v', 0xE4, 0};
    CHmiBufferStream str;
    writeString(&str, THmiString<unsigned short>(text));
    const unsigned char blob[] = {1, 2, 3, 0, 255};

    CHmiRegTree a;
    setInt(a, 0, 1, 1);
    setInt(a, 15, 1023, 0x80000000u);
    a.setRecord(CHmiRegCode::encode(REG_TYPE_STRING, 3, 9), str.getData(), str.getLength());
    a.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, 3, 9), blob, sizeof blob);
    a.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, 4, 4), nullptr, 0); // empty: left out

    // Same content entered in another order gives the same bytes.
    CHmiRegTree b;
    b.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, 3, 9), blob, sizeof blob);
    b.setRecord(CHmiRegCode::encode(REG_TYPE_STRING, 3, 9), str.getData(), str.getLength());
    setInt(b, 15, 1023, 0x80000000u);
    setInt(b, 0, 1, 1);
    Bytes image = imageOf(a);
    EXPECT_EQ(image, imageOf(b));

    CHmiRegTree back;
    CHmiBufferStreamRO ro(image.data(), static_cast<unsigned int>(image.size()));
    ASSERT_TRUE(back.loadData(&ro));
    EXPECT_TRUE(back == b);
    EXPECT_FALSE(back.exists(CHmiRegCode::encode(REG_TYPE_BUFFER, 4, 4)));
    EXPECT_EQ(image, imageOf(back));
}

TEST(CHmiRegTree, EmptyRecordsInAnImageAreDropped)
{
    // An empty buffer record and an empty string record in base form, then an integer.
    Bytes image = {0, 0, 0, 16, 0xC4, 0x01, 0, 0, 0, 0, 0x84, 0x02, 0, 0, 0, 0, 0x04, 0x03, 0x00, 0x09};
    CHmiRegTree tree;
    CHmiBufferStreamRO ro(image.data(), static_cast<unsigned int>(image.size()));
    ASSERT_TRUE(tree.loadData(&ro));
    EXPECT_EQ(1u, tree.getCount());
    unsigned int v = 0;
    EXPECT_TRUE(getInt(tree, 1, 3, v));
    EXPECT_EQ(9u, v);
    Bytes canonical = imageOf(tree);
    CHmiRegTree again;
    CHmiBufferStreamRO ro2(canonical.data(), static_cast<unsigned int>(canonical.size()));
    ASSERT_TRUE(again.loadData(&ro2));
    EXPECT_TRUE(again == tree);
}

TEST(CHmiRegTree, TruncatedOrMalformedImagesDoNotLoad)
{
    CHmiRegTree tree;
    setInt(tree, 1, 1, 5);
    setInt(tree, 1, 2, 0x10000);
    const unsigned char blob[] = {9, 8, 7};
    tree.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, 1, 3), blob, sizeof blob);
    Bytes image = imageOf(tree);

    for (size_t n = 0; n < image.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes cut = image;
        cut.resize(n);
        // Keep the section length consistent with the cut to reach the record parser.
        if (n >= 4) {
            unsigned int len = static_cast<unsigned int>(n - 4);
            cut[0] = static_cast<unsigned char>(len >> 24);
            cut[1] = static_cast<unsigned char>(len >> 16);
            cut[2] = static_cast<unsigned char>(len >> 8);
            cut[3] = static_cast<unsigned char>(len);
        }
        CHmiRegTree back;
        setInt(back, 9, 9, 9);
        CHmiBufferStreamRO ro(cut.data(), static_cast<unsigned int>(cut.size()));
        bool ok = back.loadData(&ro);
        // Only cuts at record boundaries load; anything else fails and leaves the tree empty.
        if (!ok) {
            EXPECT_EQ(0u, back.getCount());
        } else {
            EXPECT_TRUE(n == 4 || n == 8 || n == 14);
        }
    }
}
