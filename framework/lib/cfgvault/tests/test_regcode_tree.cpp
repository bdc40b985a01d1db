// Record codes and the compact record image of an application's values.
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiRegCode.h"
#include "CHmiRegImage.h"
#include "CHmiRegTree.h"
#include "CfgVaultTestUtil.h"
#include "HmiStreamIO.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using cfgtest::Bytes;

namespace {

// Serializes the tree through storeData into a fresh buffer and copies its bytes out; a failed
// store is recorded by EXPECT_TRUE and whatever bytes were written are still returned.
Bytes imageOf(const CHmiRegTree& tree)
{
    CHmiBufferStream s;
    EXPECT_TRUE(tree.storeData(&s));
    return Bytes(s.getData(), s.getData() + s.getLength());
}

// Writes the value as four bytes with writeUInt32 and stores them under the integer code for the
// given car and sub key, so the tree, not the caller, chooses between the compact and long integer
// forms.
void setInt(CHmiRegTree& tree, unsigned short carKey, unsigned short subKey, unsigned int value)
{
    CHmiBufferStream s;
    writeUInt32(&s, value);
    tree.setRecord(CHmiRegCode::encode(REG_TYPE_UINT32, carKey, subKey), s.getData(), s.getLength());
}

// Returns false when no integer record exists for the two keys; otherwise the record's bytes are
// copied into a buffer and read back as a 32-bit value.
bool getInt(const CHmiRegTree& tree, unsigned short carKey, unsigned short subKey, unsigned int& value)
{
    CHmiBufferStream s;
    if (!tree.getRecord(CHmiRegCode::encode(REG_TYPE_UINT32, carKey, subKey), &s)) {
        return false;
    }
    // Rewinding makes the read start at the record's first byte rather than wherever filling the
    // buffer left the position.
    s.rewind();
    return readUInt32(&s, value);
}

} // namespace

TEST(CHmiRegCode, EncodesAndDecodesAllFields)
{
    // The 16-bit code packs type above car key above sub key: type 2, car key 15, sub key 1023
    // give 0x8000 | 0x3C00 | 0x3FF = 0xBFFF.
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
    // In the last row, car key 16 and sub key 1024 are masked to 0. Without the masking, 16 << 10
    // would carry into the type bits and the code would not be 0x4000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        unsigned short code = CHmiRegCode::encode(c.type, c.carKey, c.subKey);
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.type & 3, CHmiRegCode::decodeType(code));
        EXPECT_EQ(c.carKey & 15, CHmiRegCode::decodeCarKey(code));
        EXPECT_EQ(c.subKey & 1023, CHmiRegCode::decodeSubKey(code));
    }

    // The 32-bit form adds the application number and a flash flag above the 16-bit code; casting
    // the type to unsigned char picks the five-field overload.
    unsigned int x = CHmiRegCode::encode(200u, static_cast<unsigned char>(2), 3, 77, 1);
    EXPECT_EQ(200u, CHmiRegCode::decodeApp(x));
    EXPECT_EQ(2, CHmiRegCode::decodeType(x));
    EXPECT_EQ(3, CHmiRegCode::decodeCarKey(x));
    EXPECT_EQ(77, CHmiRegCode::decodeSubKey(x));
    EXPECT_TRUE(CHmiRegCode::decodeFlash(x));
    EXPECT_FALSE(CHmiRegCode::decodeFlash(CHmiRegCode::encode(200u, static_cast<unsigned char>(2), 3, 77, 0)));

    unsigned short code = CHmiRegCode::encode(REG_TYPE_BUFFER, 4, 5);
    // The expected value puts the flash flag at bit 16 and the application, multiplied by four,
    // from bit 18: application 9 with flag 1 gives (1 | 36) << 16 = 0x250000 above the code.
    EXPECT_EQ(code | ((1u | 9u * 4) << 16), CHmiRegCode::encode(9u, code, static_cast<unsigned char>(1)));
    // Type 3 must be what REG_TYPE_BUFFER encodes to, so building from the parts and building from
    // an existing code give the same 32-bit value.
    EXPECT_EQ(CHmiRegCode::encode(9u, static_cast<unsigned char>(3), 4, 5, 1),
              CHmiRegCode::encode(9u, code, static_cast<unsigned char>(1)));
}

TEST(CHmiRegTree, IntegersAreStoredCompactly)
{
    // value -> exact record bytes for car key 2, sub key 5
    struct {
        // Each row is a value and the exact record bytes expected for it; the tree places the
        // four-byte big-endian section length in front.
        unsigned int value;
        Bytes record;
    } cases[] = {
        {0, {0x08, 0x05, 0x00, 0x00}},
        {7, {0x08, 0x05, 0x00, 0x07}},
        {65535, {0x08, 0x05, 0xFF, 0xFF}},
        {65536, {0x48, 0x05, 0x00, 0x01, 0x00, 0x00}},
        {0xFFFFFFFFu, {0x48, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // The rows lie on both sides of 65535. Up to that value the record is the code with its type
    // bits cleared plus two value bytes, e.g. 7 gives 08 05 00 07. From 65536 it is the full code
    // plus four value bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CHmiRegTree tree;
        setInt(tree, 2, 5, c.value);
        Bytes expected;
        cfgtest::putU32BE(expected, static_cast<unsigned int>(c.record.size()));
        expected.insert(expected.end(), c.record.begin(), c.record.end());
        Bytes image = imageOf(tree);
        EXPECT_EQ(expected, image);

        // Loading the image back must restore the full 32-bit value and a tree equal to the
        // original, whichever form was written.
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
    // The 0xE4 character checks that wide characters above the ASCII range survive the string
    // round trip.
    const unsigned short text[] = {'N', 'a', 'v', 0xE4, 0};
    CHmiBufferStream str;
    writeString(&str, THmiString<unsigned short>(text));
    const unsigned char blob[] = {1, 2, 3, 0, 255};

    CHmiRegTree a;
    setInt(a, 0, 1, 1);
    setInt(a, 15, 1023, 0x80000000u);
    a.setRecord(CHmiRegCode::encode(REG_TYPE_STRING, 3, 9), str.getData(), str.getLength());
    a.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, 3, 9), blob, sizeof blob);
    // Storing a record with no bytes leaves it out of the tree, which the exists check below
    // confirms after the reload.
    a.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, 4, 4), nullptr, 0); // empty: left out

    // Same content entered in another order gives the same bytes.
    CHmiRegTree b;
    // Tree b gets the same records in reverse order and without the empty one, so equal images
    // show that output order follows the codes, not the order of insertion.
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
    // Storing the reloaded tree gives the same bytes again, so the image is a fixed point of load
    // and store.
    EXPECT_EQ(image, imageOf(back));
}

TEST(CHmiRegTree, EmptyRecordsInAnImageAreDropped)
{
    // An empty buffer record and an empty string record in base form, then an integer.
    Bytes image = {0, 0, 0, 16, 0xC4, 0x01, 0, 0, 0, 0, 0x84, 0x02, 0, 0, 0, 0, 0x04, 0x03, 0x00, 0x09};
    // The image is 16 record bytes: two base-form records with a zero length (code C401 and code
    // 8402, six bytes each), then the compact integer 0403 0009 for car key 1, sub key 3, value 9.
    CHmiRegTree tree;
    CHmiBufferStreamRO ro(image.data(), static_cast<unsigned int>(image.size()));
    ASSERT_TRUE(tree.loadData(&ro));
    // Loading drops both empty records instead of refusing the image, so only the integer is left.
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
    // The records are ordered by code: a 4-byte compact integer, a 6-byte long integer for 0x10000
    // and a 9-byte buffer record (code, four-byte length, three data bytes). With the section
    // length that makes 23 bytes.
    CHmiRegTree tree;
    setInt(tree, 1, 1, 5);
    setInt(tree, 1, 2, 0x10000);
    const unsigned char blob[] = {9, 8, 7};
    tree.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, 1, 3), blob, sizeof blob);
    Bytes image = imageOf(tree);

    // Every prefix from 0 to 22 bytes is tried; the full 23-byte image is never tried here.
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
        // Seeding the target with an unrelated record shows that a failed load also clears what
        // the tree held before.
        setInt(back, 9, 9, 9);
        CHmiBufferStreamRO ro(cut.data(), static_cast<unsigned int>(cut.size()));
        bool ok = back.loadData(&ro);
        // Only cuts at record boundaries load; anything else fails and leaves the tree empty.
        if (!ok) {
            EXPECT_EQ(0u, back.getCount());
        } else {
            // 4, 8 and 14 are the only cuts at record boundaries: an empty section, then 4 + 4,
            // then 4 + 4 + 6.
            EXPECT_TRUE(n == 4 || n == 8 || n == 14);
        }
    }
}

// The committed values kept as their image: the same bytes as the tree
// stores, every record found with the bytes the tree holds (integers of both
// forms as 4 bytes), nothing else found, and the tree rebuilt from it equal.
TEST(CHmiRegImage, HoldsTheTreeImageAndFindsEveryRecord)
{
    struct SCase {
        const char* name;
        std::function<void(CHmiRegTree&)> fill;
    };
    const unsigned char blob[] = {1, 2, 3, 4, 5, 6, 7};
    const SCase cases[] = {
        {"empty", [](CHmiRegTree&) {}},
        {"one small integer", [](CHmiRegTree& t) { setInt(t, 0, 0, 0); }},
        {"integers of both forms around 65536",
         [](CHmiRegTree& t) {
             for (unsigned short sub = 0; sub < 8; ++sub) {
                 // Values 0xFFFC to 0x10003 put four integers in the compact form and four in the
                 // long form next to each other.
                 setInt(t, 0, sub, 0xFFFC + sub);
             }
             setInt(t, 15, 1023, 0xFFFFFFFFu);
         }},
        {"all types, every car key",
         [&blob](CHmiRegTree& t) {
             // Car key 0 and 1 give 0 and 40000, which fit the compact form; from car key 2 on,
             // the value exceeds 65535 and uses the long form. String lengths cycle from 2 to 6
             // bytes.
             for (unsigned short carKey = 0; carKey <= REG_CARKEY_MAX; ++carKey) {
                 setInt(t, carKey, 7, carKey * 40000u);
                 t.setRecord(CHmiRegCode::encode(REG_TYPE_STRING, carKey, 7), blob, 2 + carKey % 5);
                 t.setRecord(CHmiRegCode::encode(REG_TYPE_BUFFER, carKey, 1023), blob, sizeof blob);
             }
         }},
        {"a full application",
         [](CHmiRegTree& t) {
             // This fills all 16 × 1024 car and sub key pairs with integers, so every integer code
             // exists and no string or buffer code does.
             for (unsigned int v = 0; v < 16u * 1024u; ++v) {
                 setInt(t, static_cast<unsigned short>(v / 1024), static_cast<unsigned short>(v % 1024), v * 7u);
             }
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHmiRegTree tree;
        c.fill(tree);
        CHmiRegImage image;
        ASSERT_TRUE(image.assign(tree));
        const Bytes expected = imageOf(tree);
        EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getLength()), expected);
        EXPECT_EQ(image.getCount(), tree.getCount());
        std::vector<unsigned short> keys;
        std::vector<unsigned short> treeKeys;
        image.getKeys(keys);
        tree.getKeys(treeKeys);
        EXPECT_EQ(keys, treeKeys);
        for (unsigned short key : treeKeys) {
            CHmiBufferStream fromTree;
            CHmiBufferStream fromImage;
            tree.getRecord(key, &fromTree);
            ASSERT_TRUE(image.getRecord(key, &fromImage)) << key;
            EXPECT_EQ(fromImage, fromTree) << key;
        }
        // Codes next to the stored ones, of every type, are not there.
        for (unsigned short carKey : {0, 3, 15}) {
            // Sub keys 6 and 8 lie next to the stored 7, and 1022 next to 1023, so a lookup that
            // is off by one record would show up as a mismatch.
            for (unsigned short sub : {0, 6, 8, 1022}) {
                for (unsigned char type : {REG_TYPE_UINT32, REG_TYPE_STRING, REG_TYPE_BUFFER}) {
                    const unsigned short code = CHmiRegCode::encode(type, carKey, sub);
                    CHmiBufferStream out;
                    EXPECT_EQ(image.getRecord(code, &out), tree.exists(code)) << code;
                    EXPECT_EQ(image.exists(code), tree.exists(code)) << code;
                }
            }
        }
        CHmiRegTree back;
        setInt(back, 9, 9, 9);
        // loadInto must replace the seeded record, not add to it, for the rebuilt tree to equal
        // the source.
        ASSERT_TRUE(image.loadInto(back));
        EXPECT_TRUE(back == tree);
        CHmiBufferStream same(expected.data(), static_cast<unsigned int>(expected.size()));
        EXPECT_TRUE(image.sameImage(same));
    }
}

// Only images in the tree's own stored form are taken; anything else leaves
// the image as it was.
TEST(CHmiRegImage, RefusesImagesNotInTheStoredForm)
{
    const unsigned short intA = CHmiRegCode::encode(REG_TYPE_UINT32, 1, 1);
    const unsigned short intB = CHmiRegCode::encode(REG_TYPE_UINT32, 1, 2);
    const unsigned short text = CHmiRegCode::encode(REG_TYPE_STRING, 1, 1);
    // Puts the four-byte big-endian length of the record bytes in front of them, as the tree's own
    // image does.
    auto section = [](const Bytes& records) {
        Bytes image;
        cfgtest::putU32BE(image, static_cast<unsigned int>(records.size()));
        image.insert(image.end(), records.begin(), records.end());
        return image;
    };
    // The compact integer form writes the code with its two type bits cleared, then a 16-bit
    // value.
    auto compact = [](unsigned short code, unsigned short value) {
        Bytes b;
        cfgtest::putU16BE(b, static_cast<unsigned short>(code & 0x3FFF));
        cfgtest::putU16BE(b, value);
        return b;
    };
    // The base form is the full code, a four-byte length and the data; the long integer form below
    // is the same code followed directly by four value bytes.
    auto record = [](unsigned short code, const Bytes& data) {
        Bytes b;
        cfgtest::putU16BE(b, code);
        cfgtest::putU32BE(b, static_cast<unsigned int>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    auto longInt = [](unsigned short code, unsigned int value) {
        Bytes b;
        cfgtest::putU16BE(b, code);
        cfgtest::putU32BE(b, value);
        return b;
    };
    auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct SCase {
        const char* name;
        Bytes image;
    };
    Bytes longerSection = section(compact(intA, 1));
    // The section holds 4 record bytes but now announces 5.
    longerSection[3] += 1;
    Bytes trailing = section(compact(intA, 1));
    trailing.push_back(0);
    // After one byte is dropped, the section length is lowered to match, so only the string
    // record's own length of 3 runs past the end.
    Bytes cutRecord = section(record(text, {1, 2, 3}));
    cutRecord.pop_back();
    cutRecord[3] -= 1;
    const SCase cases[] = {
        {"shorter than a section length", {0, 0, 0}},
        {"section length beyond the bytes", longerSection},
        {"bytes after the section", trailing},
        {"codes out of order", section(join(compact(intB, 1), compact(intA, 2)))},
        {"a repeated code", section(join(compact(intA, 1), compact(intA, 2)))},
        {"an empty record", section(record(text, {}))},
        {"a record running past the section", cutRecord},
        {"half a record", section({0x40, 0x01, 0x00})},
    };
    CHmiRegTree tree;
    setInt(tree, 2, 2, 77);
    CHmiRegImage image;
    ASSERT_TRUE(image.assign(tree));
    const Bytes kept = imageOf(tree);
    // After each refusal, the bytes and the count must still be those of the one-record tree
    // assigned above.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHmiBufferStream in(c.image.data(), static_cast<unsigned int>(c.image.size()));
        EXPECT_FALSE(image.assign(in));
        EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getLength()), kept);
        EXPECT_EQ(image.getCount(), 1u);
    }
    // The same records in order are taken.
    const Bytes good = section(join(join(compact(intA, 1), longInt(intB, 0x10000)), record(text, {0, 65})));
    // Compact intA (0401), long intB and a two-byte string in ascending code order are accepted.
    // Reading intB back returns 0x10000, which the compact form could not hold.
    CHmiBufferStream in(good.data(), static_cast<unsigned int>(good.size()));
    ASSERT_TRUE(image.assign(in));
    EXPECT_EQ(image.getCount(), 3u);
    unsigned int value = 0;
    CHmiBufferStream out;
    ASSERT_TRUE(image.getRecord(intB, &out));
    out.rewind();
    ASSERT_TRUE(readUInt32(&out, value));
    EXPECT_EQ(value, 0x10000u);
}
