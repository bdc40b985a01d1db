// Vector growth, Map hashing and node reuse, Bundle, DataTableBase and the
// pooled BufferStream.
#include "Bundle.h"
#include "BufferStream.h"
#include "DataTableBase.h"
#include "HmiDiagCapture.h"
#include "Map.h"
#include "ParcelkitTestUtil.h"
#include "Vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kvz;
using ptest::s8;

namespace {

// A value kind for the tests; counts live objects to catch leaks and double frees.
class IntValue : public VariantValue {
public:
    // s_live rises in every constructor, clones included, and falls in the destructor, so a zero
    // count after a scope shows each value was destroyed exactly once.
    explicit IntValue(int v) : m_v(v) { ++s_live; }
    ~IntValue() override { --s_live; }
    VariantValue* clone() const override { return new IntValue(m_v); }
    int m_v;
    static int s_live;
};
int IntValue::s_live = 0;

// Returns the int held by a Variant, or -1 when it is empty or holds another kind, so a wrong
// lookup shows as -1 instead of a crash.
int valueOf(const Variant& v)
{
    const IntValue* i = dynamic_cast<const IntValue*>(v.get());
    return i != nullptr ? i->m_v : -1;
}

} // namespace

TEST(VectorTest, GrowsByADoublingStepAndResetsOnZero)
{
    Vector<uint32_t> v;
    EXPECT_EQ(v.step(), gVectorExtBlockSize);
    // Capacity grows by the current step and the step then doubles: 0+16 gives 16, 16+32 gives 48,
    // 48+64 gives 112; slots added without a fill value read as 0.
    ASSERT_TRUE(v.resize(1, 7));
    EXPECT_EQ(v.capacity(), 16U) << "capacity 0 + step 16";
    EXPECT_EQ(v.step(), 16U);
    ASSERT_TRUE(v.resize(17, 8));
    EXPECT_EQ(v.capacity(), 48U) << "16 + step 32";
    ASSERT_TRUE(v.resize(100));
    EXPECT_EQ(v.capacity(), 112U) << "48 + 64";
    EXPECT_EQ(v[0], 7U);
    EXPECT_EQ(v[16], 8U);
    EXPECT_EQ(v[99], 0U);
    // Resizing to zero frees the storage and puts the step back to gVectorExtBlockSize.
    ASSERT_TRUE(v.resize(0));
    EXPECT_EQ(v.capacity(), 0U);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.step(), gVectorExtBlockSize);

    // A step that doubles to 0 uses size/8 clamped to 4..1024.
    Vector<unsigned char> b;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(b.push(static_cast<unsigned char>(i)));
    }
    Vector<unsigned char> copy(b);
    EXPECT_EQ(copy.size(), 40U);
    EXPECT_EQ(copy[39], 39);
    // Appending a part of itself.
    ASSERT_TRUE(b.append(b.data(), b.size()));
    EXPECT_EQ(b.size(), 80U);
    EXPECT_EQ(b[79], 39);
}

TEST(MapTest, HashesKeysFindsAndReusesNodes)
{
    // The expected hash is the key rotated right by four bits: 0x12345678 becomes 0x81234567.
    EXPECT_EQ(MapKeyTraits<unsigned int>::hash(0x12345678U), 0x81234567U);
    // The string hash starts at 0 and computes h*33 + c per character: 'a' gives 97, then 97*33 +
    // 98.
    EXPECT_EQ(MapKeyTraits<BasicString<char>>::hash(BasicString<char>("ab")), 97U * 33U + 98U);
    // A single 0xFF character adds -1 to 0, which wraps to 0xFFFFFFFF.
    EXPECT_EQ(MapKeyTraits<BasicString<char>>::hash(BasicString<char>("\xFF")), static_cast<uint32_t>(-1))
        << "characters count as signed bytes";

    Map<unsigned int, int> m(7, 3);
    EXPECT_EQ(m.find(5), nullptr);
    for (unsigned int k = 0; k < 50; ++k) {
        // operator[] creates the node on first use; the keys are 0, 16, ... 784.
        m[k * 16U] = static_cast<int>(k);
    }
    EXPECT_EQ(m.getCount(), 50U);
    for (unsigned int k = 0; k < 50; ++k) {
        ASSERT_NE(m.find(k * 16U), nullptr);
        EXPECT_EQ(*m.find(k * 16U), static_cast<int>(k));
    }
    m[16U] = 99;
    EXPECT_EQ(m.getCount(), 50U) << "an existing key is not inserted again";
    EXPECT_EQ(*m.find(16U), 99);
    // Inserting after clear checks that the emptied map still works.
    m.clear();
    EXPECT_EQ(m.getCount(), 0U);
    EXPECT_EQ(m.find(16U), nullptr);
    m[1] = 1;
    EXPECT_EQ(*m.find(1), 1);
}

TEST(BundleTest, CloneCopiesEveryKeyAndValueDeeply)
{
    {
        // The inner scope destroys every Bundle before the live count is checked.
        Bundle a;
        a[BasicString<char>("one")].set(new IntValue(1));
        a[BasicString<char>("two")].set(new IntValue(2));
        // operator[] alone adds the key with an empty Variant, and getCount counts it.
        a[BasicString<char>("empty")];
        Bundle b;
        b[BasicString<char>("stale")].set(new IntValue(9));
        // clone replaces b's contents: the stale key goes, three keys arrive, and each value is a
        // new object, as the differing pointers show.
        ASSERT_TRUE(b.clone(a));
        EXPECT_EQ(b.getCount(), 3U);
        EXPECT_EQ(b.find(BasicString<char>("stale")), nullptr);
        EXPECT_EQ(valueOf(*b.find(BasicString<char>("two"))), 2);
        EXPECT_TRUE(b.find(BasicString<char>("empty"))->isEmpty());
        EXPECT_NE(b.find(BasicString<char>("one"))->get(), a.find(BasicString<char>("one"))->get());
        a.clear();
        EXPECT_EQ(valueOf(*b.find(BasicString<char>("one"))), 1) << "b owns its own copies";
        Bundle c(b);
        EXPECT_EQ(c.getCount(), 3U);
        // Self-assignment must keep the three entries instead of clearing them first.
        c = c;
        EXPECT_EQ(c.getCount(), 3U);
    }
    EXPECT_EQ(IntValue::s_live, 0) << "every value destroyed once";
}

TEST(DataTableTest, RowsAreTheLongestColumnAndCellsAreCreatedOnDemand)
{
    {
        DataTableBase::Column columns[3];
        // The table works on the caller's three Column objects; rows() reports the longest column,
        // so filling rows 0..4 of column 1 gives 5.
        DataTableBase table(columns, 3);
        for (unsigned int r = 0; r < 3; ++r) {
            table.at(r, 0).set(new IntValue(static_cast<int>(r)));
        }
        for (unsigned int r = 0; r < 5; ++r) {
            table.at(r, 1).set(new IntValue(static_cast<int>(10 + r)));
        }
        EXPECT_EQ(table.rows(), 5U);
        EXPECT_EQ(table.columns(), 3U);
        EXPECT_EQ(valueOf(table.at(4, 1)), 14);
        // A cell far past the end of column 2 reads as empty and leaves rows() at 5.
        EXPECT_TRUE(table.at(7, 2).isEmpty());
        EXPECT_EQ(table.rows(), 5U);

        CHmiDiagCapture cap;
        // Column 3 is out of range: the table reports the failed check, which CHmiDiagCapture
        // records, and still returns an empty Variant.
        Variant& scratch = table.at(0, 3);
        EXPECT_TRUE(scratch.isEmpty());
        ASSERT_EQ(cap.asserts().size(), 1U);
        EXPECT_EQ(cap.asserts()[0].expression, "column < mColumns");
        EXPECT_EQ(cap.asserts()[0].file, "framework/lib/xuiparcelkit/Versions/A/src/DataContainer/DataTableBase");

        table.clear();
        EXPECT_EQ(table.rows(), 0U);
    }
    EXPECT_EQ(IntValue::s_live, 0);
}

TEST(BufferStreamTest, ReadsWritesSeeksAndGrowsInBlocks)
{
    BufferStream s;
    EXPECT_EQ(s.getBuffer(), nullptr);
    uint32_t n = 0;
    // The first write allocates a 128-byte block and reports 5 bytes written.
    ASSERT_TRUE(s.write2("hello", 5, &n));
    EXPECT_EQ(n, 5U);
    EXPECT_EQ(s.size(), 5U);
    EXPECT_EQ(s.capacity(), 128U);
    // A null source is accepted with length 0 and refused with any other length.
    EXPECT_TRUE(s.write2(nullptr, 0, &n));
    EXPECT_FALSE(s.write2(nullptr, 3, &n));

    ASSERT_TRUE(s.seek2(1, BufferStream::eSeekBegin));
    char buf[8] = {};
    // A short read fails but still copies and reports the four bytes that were there.
    EXPECT_FALSE(s.read2(buf, 8, &n)) << "only four left";
    EXPECT_EQ(n, 4U);
    EXPECT_EQ(std::string(buf, 4), "ello");
    // -2 from the end of 5 bytes gives position 3; -4 from there would be -1 and is refused, as is
    // whence 3, and neither moves the position.
    EXPECT_TRUE(s.seek2(-2, BufferStream::eSeekEnd));
    uint32_t pos = 0;
    EXPECT_TRUE(s.tell(pos));
    EXPECT_EQ(pos, 3U);
    EXPECT_FALSE(s.seek2(-4, BufferStream::eSeekCurrent));
    EXPECT_FALSE(s.seek2(0, 3));
    EXPECT_EQ(s.position(), 3U);

    // Past the end, then writing: the gap reads as zeros.
    ASSERT_TRUE(s.seek2(200, BufferStream::eSeekBegin));
    // Seeking past the end is allowed, but reading there yields 0 bytes.
    EXPECT_FALSE(s.read2(buf, 1, &n));
    EXPECT_EQ(n, 0U);
    // Writing at 200 makes the size 201, the capacity rises to the next multiple of 128 (256), and
    // bytes 5..199 read as zero.
    ASSERT_TRUE(s.write2("Z", 1, &n));
    EXPECT_EQ(s.size(), 201U);
    EXPECT_EQ(s.capacity(), 256U);
    EXPECT_EQ(s.getBuffer()[100], 0);
    EXPECT_EQ(s.getBuffer()[200], 'Z');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.getBuffer()), 5), "hello");

    // A copy owns its own buffer: changing the copy leaves s untouched.
    BufferStream copy(s);
    EXPECT_TRUE(copy == s);
    copy.getBuffer()[0] = 'J';
    EXPECT_FALSE(copy == s);
    EXPECT_EQ(s.getBuffer()[0], 'h');

    // getBufferSetSize sets the size, rewinds to 0 and returns the buffer; size 0 frees it and
    // returns null.
    unsigned char* p = s.getBufferSetSize(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.position(), 0U);
    EXPECT_EQ(s.size(), 3U);
    EXPECT_EQ(s.getBufferSetSize(0), nullptr);
    EXPECT_EQ(s.capacity(), 0U);
}

TEST(BufferStreamTest, SmallStreamsShareThePoolAcrossThreads)
{
    // One stream made first sets up the pool, so the block count is measured after that; it grows
    // in whole multiples of 1024.
    BufferStream warm("x", 1);
    const uint32_t before = BufferStream::pooledBlockCount();
    EXPECT_GE(before, 1024U);
    EXPECT_EQ(before % 1024U, 0U);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread fills its 100-byte streams with its own index, so a block handed to two live
        // streams at once would show another thread's byte or make the copy differ.
        threads.emplace_back([t]() {
            for (int i = 0; i < 2000; ++i) {
                BufferStream s;
                unsigned char b[100];
                std::memset(b, t, sizeof(b));
                uint32_t n = 0;
                s.write2(b, sizeof(b), &n);
                BufferStream c(s);
                if (!(c == s) || c.getBuffer()[99] != static_cast<unsigned char>(t)) {
                    ADD_FAILURE() << "pooled block shared by two streams";
                    return;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // At most 8 blocks live at once: freed blocks are reused, the pool does not grow.
    EXPECT_EQ(BufferStream::pooledBlockCount(), before);
}
