// Record tree: records, canonical image, derived record hooks, bad images.
#include "CHmiAvlTree.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "HmiStreamIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Serializes the tree through storeData into a fresh buffer stream and copies out the whole
// buffer; a failed storeData records a non-fatal test failure but still returns whatever was
// written.
Bytes image(const CHmiAvlTree& t)
{
    CHmiBufferStream s;
    EXPECT_TRUE(t.storeData(&s));
    return Bytes(s.getData(), s.getData() + s.getLength());
}

// An empty record yields an empty string, distinct from the "<missing>" marker returned when
// getRecord finds no such key.
std::string record(const CHmiAvlTree& t, unsigned short key)
{
    const void* p = nullptr;
    unsigned int n = 0;
    if (!t.getRecord(key, p, n)) {
        return "<missing>";
    }
    return std::string(static_cast<const char*>(p), n);
}

// Wraps the bytes in a read-only stream at offset 0, so loadData parses exactly this image and
// nothing else.
bool loadFrom(CHmiAvlTree& t, const Bytes& b)
{
    CHmiBufferStreamRO s(b.data(), static_cast<unsigned int>(b.size()));
    return t.loadData(&s);
}

TEST(CHmiAvlTree, Records)
{
    CHmiAvlTree t;
    EXPECT_TRUE(t.setRecord(7, "seven", 5));
    EXPECT_TRUE(t.setRecord(0xFFFF, "max", 3));
    EXPECT_TRUE(t.setRecord(0, nullptr, 0)); // empty record
    EXPECT_TRUE(t.setRecord(7, "7", 1));     // replaces
    EXPECT_FALSE(t.setRecord(9, nullptr, 1));
    // Null data is accepted only with length 0, so key 9 was never added; the three keys are 0, 7
    // and 0xFFFF, with 7 replaced rather than duplicated.
    EXPECT_EQ(t.getCount(), 3u);
    EXPECT_TRUE(t.exists(0));
    EXPECT_EQ(record(t, 7), "7");
    EXPECT_EQ(record(t, 0), "");
    EXPECT_EQ(record(t, 9), "<missing>");

    CHmiBufferStream out;
    out.write("<", 1);
    // The stream overload appends at the stream's current position, so the "<" written first stays
    // in front, giving "<max".
    EXPECT_TRUE(t.getRecord(0xFFFF, &out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getLength()), "<max");
    EXPECT_FALSE(t.getRecord(9, &out));

    std::vector<unsigned short> keys{42};
    t.getKeys(keys);
    // The stale 42 is absent from the expected result, so getKeys replaces the vector's contents,
    // in ascending key order.
    EXPECT_EQ(keys, (std::vector<unsigned short>{0, 7, 0xFFFF}));
    unsigned short k = 1;
    std::vector<unsigned short> walked;
    // getNextKey gets the same variable as input and output, so it must read the current key
    // before writing the next one; it walks the same ascending order as getKeys.
    for (bool ok = t.getFirstKey(k); ok; ok = t.getNextKey(k, k)) {
        walked.push_back(k);
    }
    EXPECT_EQ(walked, keys);

    EXPECT_TRUE(t.removeRecord(7));
    EXPECT_FALSE(t.removeRecord(7));
    t.removeAll();
    EXPECT_EQ(t.getCount(), 0u);
    EXPECT_FALSE(t.getFirstKey(k));
}

TEST(CHmiAvlTree, ImageIsCanonical)
{
    // An empty tree's image is just a zero 32-bit section length.
    EXPECT_EQ(image(CHmiAvlTree()), (Bytes{0, 0, 0, 0}));

    CHmiAvlTree t;
    t.setRecord(0x0102, "ab", 2);
    t.setRecord(0x0001, nullptr, 0);
    // Section length 14 counts only the bytes after it: 6 for key 1 (2-byte key, 4-byte length, no
    // data) plus 8 for key 0x0102; records appear in ascending key order although key 1 was
    // inserted second.
    EXPECT_EQ(image(t), (Bytes{0, 0, 0, 14,                 // section length
                               0x00, 0x01, 0, 0, 0, 0,      // key 1, empty
                               0x01, 0x02, 0, 0, 0, 2, 'a', 'b'}));

    // The same content built in another order, with replacements and removals.
    CHmiAvlTree u;
    u.setRecord(0x0102, "zz", 2);
    u.setRecord(0x0500, "x", 1);
    u.setRecord(0x0001, "y", 1);
    u.removeRecord(0x0500);
    u.setRecord(0x0001, nullptr, 0);
    u.setRecord(0x0102, "ab", 2);
    // The image depends only on the final content, not on insertion order, replacements or
    // removals.
    EXPECT_EQ(image(u), image(t));
}

TEST(CHmiAvlTree, RoundTripReplacesContentAndStopsAtTheSectionEnd)
{
    CHmiAvlTree t;
    std::string big(3000, 'q');
    t.setRecord(0xFFFF, "\x01\x00\x00\x00", 4);
    t.setRecord(0, nullptr, 0);
    t.setRecord(300, big.data(), static_cast<unsigned int>(big.size()));
    // Adds keys 1, 8, 15, 22, 29, 36 and 43, each holding its own two key bytes in host order, for
    // ten records in all.
    for (unsigned short k = 1; k < 50; k += 7) {
        t.setRecord(k, &k, sizeof(k));
    }
    // Image in the middle of a stream, with data after it.
    CHmiBufferStream s;
    writeUInt16(&s, 0xBEEF);
    ASSERT_TRUE(t.storeData(&s));
    writeUInt32(&s, 0x12345678);
    // Rewinds to just past the 2-byte prefix so loadData starts at the section length.
    s.seek(2, IHmiStream::eSeekBegin);

    CHmiAvlTree u;
    u.setRecord(999, "old", 3);
    // Loading replaces u's earlier record 999, or the equality below would fail; it must also stop
    // exactly at the section end, leaving the trailer as the next value read.
    ASSERT_TRUE(u.loadData(&s));
    EXPECT_TRUE(u == t);
    unsigned int trailer = 0;
    EXPECT_TRUE(readUInt32(&s, trailer));
    EXPECT_EQ(trailer, 0x12345678u);
    EXPECT_EQ(image(u), image(t));
}

// Image-level faults: each must fail and leave the tree empty.
TEST(CHmiAvlTree, MalformedImagesFailAndLeaveTheTreeEmpty)
{
    CHmiAvlTree t;
    t.setRecord(1, "abc", 3);
    t.setRecord(2, "de", 2);
    // good is 4 + 9 + 8 = 21 bytes, so the loop yields every proper prefix from 0 to 20 bytes.
    Bytes good = image(t);

    std::vector<std::pair<std::string, Bytes>> cases;
    for (size_t n = 0; n < good.size(); ++n) {
        cases.emplace_back("prefix of " + std::to_string(n) + " bytes", Bytes(good.begin(), good.begin() + n));
    }
    // The header claims 9 section bytes but only 6 follow.
    cases.emplace_back("section longer than the stream", Bytes{0, 0, 0, 9, 0, 1, 0, 0, 0, 0});
    // A 6-byte record header plus 2 data bytes is 8, more than the 7-byte section.
    cases.emplace_back("record longer than the section", Bytes{0, 0, 0, 7, 0, 1, 0, 0, 0, 2, 'a', 'b'});
    // The stream holds a full record header, but the 3-byte section cannot contain it.
    cases.emplace_back("record header cut by the section", Bytes{0, 0, 0, 3, 0, 1, 0, 0, 0, 0});
    // A record length of 0xFFFFFFF0 inside a 6-byte section must fail like any other overrun.
    cases.emplace_back("huge record length", Bytes{0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        CHmiAvlTree u;
        // u starts non-empty, so a count of 0 afterwards shows that a failed load also discards
        // earlier content.
        u.setRecord(5, "x", 1);
        EXPECT_FALSE(loadFrom(u, c.second));
        EXPECT_EQ(u.getCount(), 0u);
    }
    CHmiAvlTree u;
    EXPECT_FALSE(u.loadData(nullptr));
    // The same tree that just refused a null stream still loads a good image.
    EXPECT_TRUE(loadFrom(u, good));
    EXPECT_TRUE(u == t);
}

// A tree with a compact form for one kind of record, in the manner of a
// registry: keys with bits 15-14 = 1 hold 32-bit numbers (4 bytes, big-endian)
// and are stored as key with type 0 + 16-bit value when the value is small,
// else key + 32-bit value; empty records are left out; other keys use the
// base form.
class CCompactTree : public CHmiAvlTree {
public:
    // Counts storeRecord calls, including empty records that write nothing; const_cast is needed
    // because storeRecord is const.
    int m_nStored = 0;
    // Counts loadRecord calls, one per record the base loader asks for.
    int m_nLoaded = 0;
    bool m_bStall = false; // a broken loader that reads nothing

protected:
    // Hook called by storeData once per record. Example: key 0x4001 with bytes 00 00 12 34 gives v
    // = 0x1234, below 0x10000, so it writes 0x0001 then 0x1234. Key 0x4002 with 00 01 00 00 gives
    // v = 0x10000 and writes 0x4002 then the 32-bit value.
    bool storeRecord(IHmiStream* s, unsigned short key, const unsigned char* p, unsigned int n) const override
    {
        ++const_cast<CCompactTree*>(this)->m_nStored;
        // Empty records are dropped from the image, so they do not come back on load.
        if (n == 0) {
            return true;
        }
        // Only keys whose top two bits are 01, holding exactly 4 bytes, take the number forms.
        if ((key >> 14) == 1 && n == 4) {
            unsigned int v = (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
            if (v < 0x10000) {
                return writeUInt16(s, key & 0x3FFF) && writeUInt16(s, static_cast<unsigned short>(v));
            }
            return writeUInt16(s, key) && writeUInt32(s, v);
        }
        return CHmiAvlTree::storeRecord(s, key, p, n);
    }
    // Hook called by loadData for each record while section bytes remain; the top two bits of the
    // first 16-bit word select the form.
    bool loadRecord(IHmiStream* s) override
    {
        ++m_nLoaded;
        if (m_bStall) {
            return true;
        }
        unsigned short key = 0;
        if (!readUInt16(s, key)) {
            return false;
        }
        unsigned int v = 0;
        switch (key >> 14) {
        case 0: {
            unsigned short v16 = 0;
            if (!readUInt16(s, v16)) {
                return false;
            }
            v = v16;
            // Type 0 is the compact form; setting bit 14 restores the original key, e.g. 0x0001
            // becomes 0x4001.
            key |= 0x4000;
            break;
        }
        case 1:
            if (!readUInt32(s, v)) {
                return false;
            }
            break;
        default:
            // Other types are base-form records: step back over the key just read so the base
            // loader reads the whole record header itself.
            return s->seek(-2, IHmiStream::eSeekCurrent) && CHmiAvlTree::loadRecord(s);
        }
        // Rebuilds the 4 big-endian bytes, e.g. v = 0x1234 gives 00 00 12 34, matching what was
        // originally set.
        unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        return setRecord(key, b, 4);
    }
};

TEST(CHmiAvlTree, DerivedRecordHooks)
{
    CCompactTree t;
    const unsigned char small[4] = {0, 0, 0x12, 0x34};
    const unsigned char large[4] = {0, 1, 0, 0};
    t.setRecord(0x4001, small, 4);
    t.setRecord(0x4002, large, 4);
    t.setRecord(0x8003, "hi", 2);
    t.setRecord(0xC004, nullptr, 0); // left out
    Bytes img = image(t);
    // One storeRecord call per record, including the empty one that writes nothing, hence 4.
    EXPECT_EQ(t.m_nStored, 4);
    // Section length 18 = 4 (compact) + 6 (full number) + 8 (base form with 2 data bytes).
    EXPECT_EQ(img, (Bytes{0, 0, 0, 18,
                          0x00, 0x01, 0x12, 0x34,             // compact small number
                          0x40, 0x02, 0x00, 0x01, 0x00, 0x00, // full number
                          0x80, 0x03, 0, 0, 0, 2, 'h', 'i'}));  // base form

    CCompactTree u;
    ASSERT_TRUE(loadFrom(u, img));
    // The image holds three records, so loadRecord runs three times.
    EXPECT_EQ(u.m_nLoaded, 3);
    EXPECT_EQ(u.getCount(), 3u);
    EXPECT_EQ(record(u, 0x4001), std::string("\0\0\x12\x34", 4));
    EXPECT_EQ(record(u, 0x4002), std::string("\0\1\0\0", 4));
    EXPECT_EQ(record(u, 0x8003), "hi");
    EXPECT_FALSE(u.exists(0xC004));
    EXPECT_EQ(image(u), img); // stable once the empty record is gone

    CCompactTree stall;
    stall.m_bStall = true;
    // A loader that succeeds without consuming bytes makes no progress; loadData is expected to
    // detect this, fail and leave the tree empty.
    EXPECT_FALSE(loadFrom(stall, img)); // must not loop forever
    EXPECT_EQ(stall.getCount(), 0u);
}

} // namespace
