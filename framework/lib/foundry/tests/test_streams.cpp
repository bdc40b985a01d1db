// Typed stream I/O, in-memory streams and creation by class name.
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiClassFactory.h"
#include "CHmiClassInfo.h"
#include "CHmiMemoryStream.h"
#include "HmiStreamIO.h"
#include "IHmiStreamable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies the stream's bytes from start to length, wherever the position is, so a test can compare
// everything written with a literal.
Bytes bytesOf(const CHmiBufferStream& s)
{
    return Bytes(s.getData(), s.getData() + s.getLength());
}

// Delivers at most one byte per read, as a slow device may: readers must
// collect the bytes over several calls.
class CTrickleStream : public IHmiStream {
public:
    explicit CTrickleStream(const Bytes& b) : m_inner(b.data(), static_cast<unsigned int>(b.size())) {}
    // Requests are cut to one byte (zero stays zero): a four-byte read returns 1, so a reader has
    // to loop. Position and size come from the inner stream.
    int read(void* p, unsigned int n) override { return m_inner.read(p, n > 0 ? 1 : 0); }
    int write(const void* p, unsigned int n) override { return m_inner.write(p, n > 0 ? 1 : 0); }
    bool seek(long o, ESeek e) override { return m_inner.seek(o, e); }
    long tell() const override { return m_inner.tell(); }
    long getSize() const override { return m_inner.getSize(); }
    CHmiBufferStream m_inner;
};

// One integer format. write stores a fixed value, read widens the result to unsigned long long so
// one loop covers every width, and bytes is the exact expected encoding.
struct SIntCase {
    const char* name;
    std::function<bool(IHmiStream*)> write;
    std::function<bool(IHmiStream*, unsigned long long&)> read;
    unsigned long long value;
    Bytes bytes;
};

// Names without LE write the most significant byte first (0x1234 gives 12 34); the LE forms
// reverse that. Each read lambda copies its typed result into v even when the read fails, so v
// cannot show whether the output was kept.
std::vector<SIntCase> intCases()
{
    return {
        {"UInt8", [](IHmiStream* s) { return writeUInt8(s, 0xA5); },
         [](IHmiStream* s, unsigned long long& v) { unsigned char x = 0; bool ok = readUInt8(s, x); v = x; return ok; },
         0xA5, {0xA5}},
        {"UInt16", [](IHmiStream* s) { return writeUInt16(s, 0x1234); },
         [](IHmiStream* s, unsigned long long& v) { unsigned short x = 0; bool ok = readUInt16(s, x); v = x; return ok; },
         0x1234, {0x12, 0x34}},
        {"UInt32", [](IHmiStream* s) { return writeUInt32(s, 0x89ABCDEFu); },
         [](IHmiStream* s, unsigned long long& v) { unsigned int x = 0; bool ok = readUInt32(s, x); v = x; return ok; },
         0x89ABCDEFu, {0x89, 0xAB, 0xCD, 0xEF}},
        {"UInt16LE", [](IHmiStream* s) { return writeUInt16LE(s, 0x1234); },
         [](IHmiStream* s, unsigned long long& v) { unsigned short x = 0; bool ok = readUInt16LE(s, x); v = x; return ok; },
         0x1234, {0x34, 0x12}},
        {"UInt32LE", [](IHmiStream* s) { return writeUInt32LE(s, 0x89ABCDEFu); },
         [](IHmiStream* s, unsigned long long& v) { unsigned int x = 0; bool ok = readUInt32LE(s, x); v = x; return ok; },
         0x89ABCDEFu, {0xEF, 0xCD, 0xAB, 0x89}},
        {"UInt64", [](IHmiStream* s) { return writeUInt64(s, 0x0102030405060708ull); },
         [](IHmiStream* s, unsigned long long& v) { return readUInt64(s, v); },
         0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
}

TEST(HmiStreamIO, IntegersHaveTheirByteOrderAndRoundTrip)
{
    for (const SIntCase& c : intCases()) {
        SCOPED_TRACE(c.name);
        CHmiBufferStream s;
        ASSERT_TRUE(c.write(&s));
        // The encoding must match byte for byte; the same bytes then feed the read.
        EXPECT_EQ(bytesOf(s), c.bytes);

        // Read back through a stream that hands out one byte per call.
        CTrickleStream t(c.bytes);
        unsigned long long v = 0;
        ASSERT_TRUE(c.read(&t, v));
        EXPECT_EQ(v, c.value);
        // The position after the read equals the encoding's size: the reader took every byte over
        // several one-byte calls, and no more.
        EXPECT_EQ(t.tell(), static_cast<long>(c.bytes.size()));
    }
}

TEST(HmiStreamIO, ShortIntegerReadsFailAndLeaveTheOutput)
{
    for (const SIntCase& c : intCases()) {
        SCOPED_TRACE(c.name);
        // One byte short: UInt32, for example, gets only 89 AB CD.
        Bytes shortBytes(c.bytes.begin(), c.bytes.end() - 1);
        CHmiBufferStreamRO s(shortBytes.data(), static_cast<unsigned int>(shortBytes.size()));
        unsigned long long v = 77;
        EXPECT_FALSE(c.read(&s, v));
        // A failed read may consume some bytes, but never past the end.
        EXPECT_LE(s.tell(), static_cast<long>(shortBytes.size()));
    }
    // The typed outputs themselves stay unchanged.
    unsigned char b[3] = {1, 2, 3};
    // Three bytes for a four-byte read.
    CHmiBufferStreamRO s(b, 3);
    unsigned int v32 = 0xDEADBEEF;
    EXPECT_FALSE(readUInt32(&s, v32));
    EXPECT_EQ(v32, 0xDEADBEEFu);
    unsigned short v16 = 7;
    // One byte for a two-byte read.
    CHmiBufferStreamRO one(b, 1);
    EXPECT_FALSE(readUInt16LE(&one, v16));
    EXPECT_EQ(v16, 7);
}

TEST(HmiStreamIO, WritersFailOnAFullOrReadOnlyStream)
{
    unsigned char mem[3];
    CHmiMemoryStream m(mem, sizeof(mem));
    // Capacity 3 cannot hold four bytes.
    EXPECT_FALSE(writeUInt32(&m, 1));
    // Fits only if the failed four-byte write left at least two bytes free.
    EXPECT_TRUE(writeUInt16(&m, 1));
    CHmiBufferStreamRO ro(mem, 3);
    EXPECT_FALSE(writeUInt8(&ro, 1));
    // A null stream gives false.
    EXPECT_FALSE(writeUInt8(nullptr, 1));
}

TEST(HmiStreamIO, StringFormatsRoundTrip)
{
    CHmiBufferStream s;
    ASSERT_TRUE(writeString(&s, THmiString<char>("ab")));
    const unsigned short wide[] = {0x0041, 0x20AC, 0};
    ASSERT_TRUE(writeString(&s, THmiString<unsigned short>(wide)));
    ASSERT_TRUE(writeString(&s, THmiString<char>("")));
    // A 16-bit big-endian count of characters, then the characters. Wide characters take two
    // big-endian bytes each, so the count 2 precedes four bytes; the empty string is just 0 0.
    EXPECT_EQ(bytesOf(s), (Bytes{0, 2, 'a', 'b', 0, 2, 0x00, 0x41, 0x20, 0xAC, 0, 0}));

    s.rewind();
    THmiString<char> a;
    THmiString<unsigned short> w;
    // Starts as "x" to show that reading an empty string clears the target.
    THmiString<char> e("x");
    ASSERT_TRUE(readString(&s, a));
    ASSERT_TRUE(readString(&s, w));
    ASSERT_TRUE(readString(&s, e));
    EXPECT_EQ(a, "ab");
    EXPECT_EQ(w, THmiString<unsigned short>(wide));
    EXPECT_TRUE(e.isEmpty());
}

TEST(HmiStreamIO, MalformedStringsFailAndLeaveTheOutput)
{
    struct SCase {
        const char* name;
        Bytes bytes;
        bool narrowOk; // the bytes are a valid 8-bit string
    } cases[] = {
        {"no length", {}, false},
        {"half a length", {0}, false},
        {"length beyond the end", {0, 5, 'a', 'b'}, false},
        {"wide text cut in a character", {0, 2, 0, 'a', 0}, true},
    };
    // Each case is read once as 8-bit and once as 16-bit text. In the last case the narrow reader
    // sees length 2 and the characters 0 and 'a', which succeeds, while the wide reader needs four
    // bytes after the length and finds three.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHmiBufferStreamRO s1(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        THmiString<char> a("keep");
        EXPECT_EQ(readString(&s1, a), c.narrowOk);
        // Only a failed read guarantees that the target is untouched.
        if (!c.narrowOk) {
            EXPECT_EQ(a, "keep");
        }
        EXPECT_LE(s1.tell(), static_cast<long>(c.bytes.size()));

        CHmiBufferStreamRO s2(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        // Filled with three 'k' so any change shows; every case fails for the wide reader.
        THmiString<unsigned short> w(3, 'k');
        EXPECT_FALSE(readString(&s2, w));
        EXPECT_EQ(w, THmiString<unsigned short>(3, 'k'));
    }
}

TEST(HmiStreamIO, OverlongStringIsNotWritten)
{
    CHmiBufferStream s;
    // 0x10000 characters do not fit the 16-bit count; nothing is written, not even the length.
    EXPECT_FALSE(writeString(&s, THmiString<char>(0x10000, 'x')));
    EXPECT_EQ(s.getLength(), 0u);
    EXPECT_TRUE(writeString(&s, THmiString<char>(0xFFFF, 'x')));
    // 0xFFFF is the largest count: 2 length bytes plus 0xFFFF characters make 0x10001.
    EXPECT_EQ(s.getLength(), 0x10001u);
}

TEST(HmiStreamIO, NullTerminatedString)
{
    Bytes b{'h', 'i', 0, 'x'};
    CHmiBufferStreamRO s(b.data(), 4);
    THmiString<char> v;
    ASSERT_TRUE(readStringNullTerminated(&s, v));
    EXPECT_EQ(v, "hi");
    // The zero is consumed: the position is 3, right after it.
    EXPECT_EQ(s.tell(), 3);
    THmiString<char> rest("keep");
    EXPECT_FALSE(readStringNullTerminated(&s, rest)); // "x" without a zero
    EXPECT_EQ(rest, "keep");
}

// Eight bytes on every architecture, so that streams of a 32-bit and a
// 64-bit process have the same layout; a 32-bit pointer fills the low half.
TEST(HmiStreamIO, PointerIs64BitBigEndian)
{
    CHmiBufferStream s;
    const bool wide = sizeof(void*) == 8;
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(wide ? 0x11223344AABBull : 0x3344AABBul));
    ASSERT_TRUE(writePointer(&s, p));
    // Big-endian: the top two bytes are zero, and on a 32-bit build the top four.
    EXPECT_EQ(bytesOf(s), (Bytes{0, 0, static_cast<unsigned char>(wide ? 0x11 : 0), static_cast<unsigned char>(wide ? 0x22 : 0),
                                 0x33, 0x44, 0xAA, 0xBB}));
    s.rewind();
    void* q = nullptr;
    ASSERT_TRUE(readPointer(&s, q));
    EXPECT_EQ(q, p);
}

// ---------------------------------------------------------------- streamables

class CTestItem : public IHmiStreamable {
public:
    // Holds the class name that writeStreamable puts on the stream and that is used to find the
    // factory.
    static const CHmiClassInfo CLASSINFO;
    // Counts deletions made through CTestItemFactory, so a test can see that an object created
    // during a failed read was destroyed.
    static int s_nDeleted;
    const CHmiClassInfo& getClassInfo() const override { return CLASSINFO; }
    unsigned int getClassSize() const override { return sizeof(*this); }
    // The payload is m_nValue as four big-endian bytes; load fails when fewer remain.
    bool save(IHmiStream* s) override { return writeUInt32(s, m_nValue); }
    bool load(IHmiStream* s) override { return readUInt32(s, m_nValue); }
    unsigned int m_nValue = 0;
};
const CHmiClassInfo CTestItem::CLASSINFO("CTestItem");
int CTestItem::s_nDeleted = 0;

class CTestItemFactory : public CHmiClassFactory {
public:
    CTestItemFactory() : CHmiClassFactory("CTestItem") {}
    IHmiCreatable* createObject() override { return new CTestItem; }
    bool deleteObject(IHmiCreatable* p) override
    {
        ++CTestItem::s_nDeleted;
        delete p;
        return true;
    }
};
CTestItemFactory s_itemFactory; // registered while the test binary is loaded

// A creatable class that is not streamable.
class CPlain : public IHmiCreatable {
public:
    static const CHmiClassInfo CLASSINFO;
    const CHmiClassInfo& getClassInfo() const override { return CLASSINFO; }
    unsigned int getClassSize() const override { return sizeof(*this); }
};
const CHmiClassInfo CPlain::CLASSINFO("CPlain");

class CPlainFactory : public CHmiClassFactory {
public:
    // The name passed to the base is the one findFactory and createObjectByName answer to.
    explicit CPlainFactory(int tag = 0) : CHmiClassFactory("CPlain"), m_nTag(tag) {}
    IHmiCreatable* createObject() override
    {
        // The counts let a test check that every object created was handed back through
        // deleteObject.
        ++m_nCreated;
        return new CPlain;
    }
    bool deleteObject(IHmiCreatable* p) override
    {
        ++m_nDeleted;
        delete p;
        return true;
    }
    int m_nTag;
    int m_nCreated = 0;
    int m_nDeleted = 0;
};

TEST(HmiStreamIO, StreamableRoundTripsThroughTheFactory)
{
    CTestItem item;
    item.m_nValue = 0x01020304;
    CHmiBufferStream s;
    ASSERT_TRUE(writeStreamable(&s, &item));
    // The class name as a length-prefixed string (0 9, then the nine letters of "CTestItem"),
    // followed by what save wrote, 01 02 03 04.
    EXPECT_EQ(bytesOf(s), (Bytes{0, 9, 'C', 'T', 'e', 's', 't', 'I', 't', 'e', 'm', 1, 2, 3, 4}));

    s.rewind();
    IHmiStreamable* p = nullptr;
    // Reads the name, creates the object through the registered factory and calls load. The test
    // frees the result with delete.
    ASSERT_TRUE(readStreamable(&s, &p));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getClassInfo().getClassName(), "CTestItem");
    EXPECT_EQ(static_cast<CTestItem*>(p)->m_nValue, 0x01020304u);
    delete p;
}

TEST(HmiStreamIO, ReadStreamableFailures)
{
    // Gives "CPlain" a factory only for the span of this test, for the not-streamable case.
    CPlainFactory plain;
    struct SCase {
        const char* name;
        Bytes bytes;
        int deletedItems; // objects the item factory must destroy
    } cases[] = {
        {"unknown class", {0, 3, 'C', 'N', 'o'}, 0},
        {"truncated name", {0, 9, 'C', 'T', 'e'}, 0},
        {"empty name", {0, 0}, 0},
        {"load fails", {0, 9, 'C', 'T', 'e', 's', 't', 'I', 't', 'e', 'm', 1, 2}, 1},
        {"not streamable", {0, 6, 'C', 'P', 'l', 'a', 'i', 'n'}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // "truncated name" claims 9 characters but carries 3. "load fails" creates a CTestItem
        // whose load finds 2 of 4 bytes, so the factory must delete it, which is the one deletion
        // expected.
        CHmiBufferStreamRO s(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        int before = CTestItem::s_nDeleted;
        // Set to a non-null value so the test shows that readStreamable writes null on failure.
        IHmiStreamable* p = reinterpret_cast<IHmiStreamable*>(&s); // must be overwritten
        EXPECT_FALSE(readStreamable(&s, &p));
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(CTestItem::s_nDeleted - before, c.deletedItems);
    }
    EXPECT_EQ(plain.m_nCreated, plain.m_nDeleted); // the non-streamable object went back
    // A null stream and object give false.
    EXPECT_FALSE(writeStreamable(nullptr, nullptr));
}

TEST(CHmiClassFactory, CreatesByNameWhileRegistered)
{
    // The factory of the previous test was destroyed when it went out of scope.
    EXPECT_EQ(CHmiClassFactory::findFactory("CPlain"), nullptr);
    auto first = std::make_unique<CPlainFactory>(1);
    auto second = std::make_unique<CPlainFactory>(2);
    // With two factories of one name, the first one registered wins.
    EXPECT_EQ(CHmiClassFactory::findFactory("CPlain"), first.get());
    EXPECT_STREQ(first->getClassName(), "CPlain");

    IHmiCreatable* p = CHmiClassFactory::createObjectByName("CPlain");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getClassInfo().getClassName(), "CPlain");
    EXPECT_EQ(first->m_nCreated, 1);
    // Finds the factory by the object's class name and passes the object to its deleteObject.
    EXPECT_TRUE(CHmiClassFactory::deleteObjectByName(p));
    EXPECT_EQ(first->m_nDeleted, 1);

    // A factory of the same name that comes and goes changes nothing.
    std::make_unique<CPlainFactory>(3).reset();
    EXPECT_EQ(CHmiClassFactory::findFactory("CPlain"), first.get());
    first.reset();
    // Once the first is gone, the second is found.
    EXPECT_EQ(CHmiClassFactory::findFactory("CPlain"), second.get());
    second.reset();

    EXPECT_EQ(CHmiClassFactory::findFactory("CPlain"), nullptr);
    EXPECT_EQ(CHmiClassFactory::createObjectByName("CPlain"), nullptr);
    EXPECT_EQ(CHmiClassFactory::createObjectByName(nullptr), nullptr);
    EXPECT_FALSE(CHmiClassFactory::deleteObjectByName(nullptr));
}

// ---------------------------------------------------------------- buffer streams

TEST(CHmiBufferStream, ReadWriteSeekAndGaps)
{
    CHmiBufferStream s;
    // An empty stream has no buffer yet.
    EXPECT_EQ(s.getData(), nullptr);
    EXPECT_EQ(s.write("abc", 3), 3);
    // Length 3 plus 2 puts the position at 5; writing there zero-fills bytes 3 and 4.
    EXPECT_TRUE(s.seek(2, IHmiStream::eSeekEnd)); // past the end
    EXPECT_EQ(s.write("z", 1), 1);
    EXPECT_EQ(bytesOf(s), (Bytes{'a', 'b', 'c', 0, 0, 'z'}));
    EXPECT_TRUE(s.seek(1, IHmiStream::eSeekBegin));
    EXPECT_EQ(s.write("XY", 2), 2); // overwrite in the middle
    EXPECT_EQ(s.getSize(), 6);

    char buf[8];
    EXPECT_TRUE(s.seek(-2, IHmiStream::eSeekEnd));
    // -2 from the end is position 4, so 2 of the 8 requested bytes come back.
    EXPECT_EQ(s.read(buf, 8), 2); // what is left
    EXPECT_EQ(s.read(buf, 8), 0); // at the end
    // Would be position -1; the seek fails and the position stays 6.
    EXPECT_FALSE(s.seek(-7, IHmiStream::eSeekEnd));
    EXPECT_EQ(s.tell(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.getData()), 6), std::string("aXY\0\0z", 6));
}

TEST(CHmiBufferStream, ComparesBytesAndResets)
{
    CHmiBufferStream a("abc", 3);
    CHmiBufferStream b;
    b.write("abc", 3);
    EXPECT_EQ(a.tell(), 0);
    // a sits at 0 and b at 3 after its write; equality looks at the bytes only.
    EXPECT_TRUE(a == b); // positions differ, bytes equal
    b.write("d", 1);
    EXPECT_TRUE(a != b);

    CHmiBufferStream copy(b);
    EXPECT_TRUE(copy == b);
    // The copy takes the position as well as the bytes.
    EXPECT_EQ(copy.tell(), 4);

    b.reset();
    EXPECT_EQ(b.getLength(), 0u);
    EXPECT_EQ(b.tell(), 0);
    EXPECT_EQ(b.getBuffer(), nullptr);
    // clear empties a, so it equals the reset b.
    a.clear();
    EXPECT_TRUE(a == b);
}

TEST(CHmiBufferStream, ActsAsBuffer)
{
    CHmiBufferStream s("xyz", 3);
    s.seek(2, IHmiStream::eSeekBegin);
    IHmiBuffer& buf = s;
    // Adds at the end, not at position 2.
    ASSERT_TRUE(buf.append("12", 2));
    EXPECT_EQ(s.tell(), 2); // append does not move the position
    // The source lies inside the stream's own buffer, which the append grows; the result shows the
    // five bytes copied intact.
    ASSERT_TRUE(buf.append(s.getData(), 5)); // from its own bytes
    EXPECT_EQ(std::string(static_cast<const char*>(buf.getBuffer()), buf.getLength()), "xyz12xyz12");

    // Grows the length from 10 to 12, keeps the existing bytes, zero-fills the new ones and moves
    // the position to 0.
    unsigned char* p = static_cast<unsigned char*>(buf.getBufferSetSize(12));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.tell(), 0);
    EXPECT_EQ(p[0], 'x');
    EXPECT_EQ(p[11], 0);
    // A size of 0 empties the buffer and returns null.
    EXPECT_EQ(buf.getBufferSetSize(0), nullptr);
    EXPECT_EQ(buf.getLength(), 0u);
}

TEST(CHmiBufferStreamRO, ReadsTheCallersMemoryOnly)
{
    const char text[] = "hello";
    CHmiBufferStreamRO s(text, 5);
    char buf[8] = {};
    EXPECT_EQ(s.read(buf, 3), 3);
    // Always -1: the caller's memory is never written.
    EXPECT_EQ(s.write("x", 1), -1);
    // Past the size of 5 fails, while the end itself is allowed.
    EXPECT_FALSE(s.seek(6, IHmiStream::eSeekBegin));
    EXPECT_TRUE(s.seek(0, IHmiStream::eSeekEnd));
    EXPECT_EQ(s.read(buf, 3), 0);
    EXPECT_STREQ(text, "hello");

    CHmiBufferStream src("abcd", 4);
    CHmiBufferStreamRO view(src);
    EXPECT_EQ(view.getSize(), 4);
    // The view reads src's bytes at the same address.
    EXPECT_EQ(view.getData(), src.getData());
}

TEST(CHmiMemoryStream, WritesStopAtTheCapacity)
{
    unsigned char mem[6];
    std::memset(mem, 0xEE, sizeof(mem));
    // Capacity 5 inside 6 bytes; mem[5] keeps 0xEE as a guard.
    CHmiMemoryStream s(mem, 5);
    EXPECT_EQ(s.write("abc", 3), 3);
    // 3 plus 3 exceeds the capacity of 5, so the whole write is refused and length and position
    // stay 3.
    EXPECT_EQ(s.write("def", 3), -1); // does not fit: nothing written
    EXPECT_EQ(s.getLength(), 3u);
    EXPECT_EQ(s.tell(), 3);
    EXPECT_TRUE(s.seek(4, IHmiStream::eSeekBegin));
    // Writing at 4 zero-fills byte 3 and never reaches mem[5].
    EXPECT_EQ(s.write("z", 1), 1);
    EXPECT_EQ(Bytes(mem, mem + 6), (Bytes{'a', 'b', 'c', 0, 'z', 0xEE}));
    // Position 6 lies past the capacity.
    EXPECT_FALSE(s.seek(6, IHmiStream::eSeekBegin));

    // Capacity 6 with a third argument of 2 valid bytes: reads stop after 2.
    CHmiMemoryStream r(mem, 6, 2); // two valid bytes
    char buf[8];
    EXPECT_EQ(r.read(buf, 8), 2);
    EXPECT_EQ(r.read(buf, 8), 0);
}

} // namespace
