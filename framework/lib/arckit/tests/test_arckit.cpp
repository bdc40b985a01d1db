// The compression facade (CArcKit, CHmiUnZip, the target and the UCL
// compressor), isZip, and raw inflate through hmi_uncompress against zlib.
#include "CArcKit.h"
#include "CArcKitTargetImpl.h"
#include "CArcKitUclImpl.h"
#include "CHmiBuffer.h"
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiUnZip.h"
#include "HmiDiagCapture.h"
#include "HmiUncompress.h"
#include "Nrv2dTestEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// The generator is reseeded with 3 on each call, so sampleData(100) is the first 100 bytes of
// sampleData(1000).
Bytes sampleData(size_t n)
{
    std::mt19937 rng(3);
    Bytes b;
    while (b.size() < n) {
        const std::string line = "key" + std::to_string(rng() % 50) + "=value" + std::to_string(rng() % 9) + ";";
        b.insert(b.end(), line.begin(), line.end());
    }
    b.resize(n);
    return b;
}

// Builds the block layout CHmiUnZip reads: a 4-byte little-endian length prefix, then the stream;
// prefix 10 gives 0A 00 00 00.
Bytes block(unsigned int prefix, const Bytes& stream)
{
    Bytes b(4 + stream.size());
    for (size_t i = 0; i < 4; ++i) {
        b[i] = static_cast<unsigned char>(prefix >> (8 * i));
    }
    for (size_t i = 0; i < stream.size(); ++i) {
        b[4 + i] = stream[i];
    }
    return b;
}

Bytes bufferBytes(const IHmiBuffer& b)
{
    const unsigned char* p = static_cast<const unsigned char*>(b.getBuffer());
    // A buffer without storage yields an empty vector instead of a range from null.
    return p == nullptr ? Bytes() : Bytes(p, p + b.getLength());
}

// Raw deflate data (no zlib header) made by zlib itself.
Bytes rawDeflate(const Bytes& in, int level)
{
    z_stream s;
    std::memset(&s, 0, sizeof s);
    // Negative window bits give raw deflate without zlib header or checksum, the form
    // hmi_uncompress expects.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can finish the
    // stream.
    Bytes out(deflateBound(&s, static_cast<uLong>(in.size())));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace

TEST(ArcKitTest, CompressionWithoutARealCompressorFails)
{
    CArcKitTargetImpl target;
    EXPECT_EQ(target.getSaveBufSize(1000), 0u);
    CArcKit none(nullptr);
    CArcKit onTarget(&target);
    const Bytes data = sampleData(100);
    // Both a kit without any implementation and one over the target implementation must return -1
    // for both directions.
    for (CArcKit* kit : {&none, &onTarget}) {
        CHmiBuffer out(data.data(), 10);
        EXPECT_EQ(kit->compressBuffer(out, data.data(), static_cast<unsigned int>(data.size()), IArcKit::eMethodNrv2d),
                  -1);
        EXPECT_EQ(kit->uncompressBuffer(out, data.data(), static_cast<unsigned int>(data.size())), -1);
    }
}

// Blocks written by CArcKit over UCL come back through CHmiUnZip.
TEST(ArcKitTest, UclBlocksRoundTripThroughUnZip)
{
    for (int level : {1, 7, 10}) {
        // Sizes run from a single byte to 200000 bytes, across three compression levels.
        for (size_t size : {size_t(1), size_t(10), size_t(4096), size_t(200000)}) {
            SCOPED_TRACE("level " + std::to_string(level) + " size " + std::to_string(size));
            CArcKitUclImpl ucl(level);
            CArcKit kit(&ucl);
            const Bytes data = sampleData(size);
            CHmiBufferStream packed;
            const int n = kit.compressBuffer(packed, data.data(), static_cast<unsigned int>(size), IArcKit::eMethodNrv2d);
            ASSERT_GT(n, 4);
            ASSERT_EQ(static_cast<unsigned int>(n), packed.getLength());
            const unsigned char* p = packed.getData();
            // The first four bytes are the little-endian original size that CHmiUnZip checks the
            // decoded length against.
            EXPECT_EQ(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24), static_cast<int>(size));

            CHmiUnZip unzip;
            CHmiBuffer out;
            EXPECT_EQ(unzip.uncompressBuffer(out, packed.getData(), packed.getLength()), static_cast<int>(size));
            EXPECT_EQ(bufferBytes(out), data);
            // CHmiUnZip only decodes: its compressBuffer returns -1.
            EXPECT_EQ(unzip.compressBuffer(out, data.data(), 4, IArcKit::eMethodNrv2d), -1);
        }
    }
}

TEST(ArcKitTest, UclCompressorRefusesOtherMethodsAndSmallOutput)
{
    CArcKitUclImpl ucl;
    const Bytes data = sampleData(1000);
    // Full room from getSaveBufSize, so the first refusal comes from method none alone; the second
    // call changes only the room, cutting it to 100 bytes.
    Bytes out(ucl.getSaveBufSize(1000));
    unsigned int len = static_cast<unsigned int>(out.size());
    EXPECT_FALSE(ucl.compress(data.data(), 1000, out.data(), len, IArcKit::eMethodNone));
    len = 100;
    EXPECT_FALSE(ucl.compress(data.data(), 1000, out.data(), len, IArcKit::eMethodNrv2d));
}

TEST(ArcKitTest, UnZipBlocks)
{
    struct SCase {
        const char* what;
        Bytes data;
        int result;
        const char* output;
    };
    // Ten literals and the end marker in the byte form, the form CHmiUnZipImpl decodes.
    const Bytes ten = CNrv2dTestEncoder().literals("0123456789").end().bytes();
    const Bytes tenBlock = block(10, ten);
    Bytes trailing(ten);
    // One byte after the end marker makes the decoder report input not consumed.
    trailing.push_back(0x42);
    // Example: prefix 9 sizes the scratch at 9 bytes, the tenth literal overruns it, and since 9
    // is not below the prefix it does not grow. Prefix 11 decodes fully but yields 10 bytes, not
    // 11.
    const SCase cases[] = {
        {"prefix 10, stream of 10", block(10, ten), 10, "0123456789"},
        {"trailing garbage", block(10, trailing), -1, nullptr},
        {"prefix smaller than the stream", block(9, ten), -1, nullptr},
        {"stream cut short", Bytes(tenBlock.begin(), tenBlock.end() - 2), -1, nullptr},
        {"prefix 0", block(0, CNrv2dTestEncoder().end().bytes()), -1, nullptr},
        {"shorter than the prefix", Bytes{10, 0}, -1, nullptr},
        // A block must decode to exactly what it announces.
        {"prefix larger than the stream's output", block(11, ten), -1, nullptr},
        {"prefix of 200 MiB, stream of 10", block(200u << 20, ten), -1, nullptr},
        {"prefix at the limit, stream of 10", block(CHmiUnZip::MAX_UNCOMPRESSED_LENGTH, ten), -1, nullptr},
        {"prefix above the limit", block(CHmiUnZip::MAX_UNCOMPRESSED_LENGTH + 1, ten), -1, nullptr},
        {"prefix of 2 GiB, garbage", block(0x7FFFFFFFu, Bytes{0, 1, 2, 3, 4, 5, 6}), -1, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CHmiUnZip unzip;
        CHmiBufferStream out;
        EXPECT_EQ(unzip.uncompressBuffer(out, c.data.data(), static_cast<unsigned int>(c.data.size())), c.result);
        if (c.output != nullptr) {
            EXPECT_EQ(bufferBytes(out), Bytes(c.output, c.output + std::strlen(c.output)));
        } else {
            // uncompressBuffer resets the output first, so every failure must leave it empty.
            EXPECT_EQ(out.getLength(), 0u);
        }
    }
    CHmiUnZip unzip;
    CHmiBuffer out;
    // Null data is refused even with a nonzero length.
    EXPECT_EQ(unzip.uncompressBuffer(out, nullptr, 8), -1);
}

// The length prefix comes with the data and is not trusted: above the limit
// it is refused with a report before anything is allocated; below it, memory
// follows what the stream decodes to, and blocks that expand far beyond
// their own size still come back whole.
TEST(ArcKitTest, UnZipLengthPrefixIsNotTrusted)
{
    // The expected report is the source text of the expression given to HMI_ASSERT in CHmiUnZip.
    const std::string report = "\"CHmiUnZip: announced uncompressed length above the limit\" && false";
    const Bytes ten = CNrv2dTestEncoder().literals("0123456789").end().bytes();
    // Each prefix above the limit, up to the largest unsigned value, must raise exactly one report
    // and leave the output empty.
    for (unsigned int prefix : {CHmiUnZip::MAX_UNCOMPRESSED_LENGTH + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(prefix);
        CHmiDiagCapture cap;
        CHmiUnZip unzip;
        CHmiBufferStream out;
        const Bytes b = block(prefix, ten);
        EXPECT_EQ(unzip.uncompressBuffer(out, b.data(), static_cast<unsigned int>(b.size())), -1);
        EXPECT_EQ(cap.countAssert(report), 1u);
        EXPECT_EQ(out.getLength(), 0u);
    }
    {
        CHmiDiagCapture cap;
        CHmiUnZip unzip;
        CHmiBufferStream out;
        // Exactly at the limit the check, which is strictly greater, passes with no report; the
        // block then fails because it decodes to 10 bytes.
        const Bytes b = block(CHmiUnZip::MAX_UNCOMPRESSED_LENGTH, ten);
        EXPECT_EQ(unzip.uncompressBuffer(out, b.data(), static_cast<unsigned int>(b.size())), -1);
        EXPECT_EQ(cap.countAssert(report), 0u);
    }
    // 3 MiB of one byte from a block of a few bytes: the scratch buffer grows
    // as far as the output goes.
    const unsigned int big = 3u << 20;
    // One literal, then a match one byte back for the rest: the overlapping copy repeats 'r' to 3
    // MiB.
    const Bytes runs = CNrv2dTestEncoder().literal('r').match(1, big - 1).end().bytes();
    const Bytes b = block(big, runs);
    // The block is tiny, so the scratch starts at 64 KiB and grows 64K, 128K, 256K, 512K, 1M, 2M,
    // then jumps to the 3 MiB prefix: seven decode passes.
    ASSERT_LT(b.size(), 64u);
    CHmiUnZip unzip;
    CHmiBufferStream out;
    ASSERT_EQ(unzip.uncompressBuffer(out, b.data(), static_cast<unsigned int>(b.size())), static_cast<int>(big));
    ASSERT_EQ(out.getLength(), big);
    EXPECT_EQ(std::count(out.getData(), out.getData() + big, 'r'), static_cast<long>(big));
}

TEST(ArcKitTest, IsZipLooksAtTheFirstFourBytesAndRewinds)
{
    struct SCase {
        Bytes data;
        bool zip;
    };
    // Only data starting with the first case's four bytes counts; the same first two bytes with
    // another pair, three bytes or nothing do not.
    const SCase cases[] = {
        {{0x50, 0x4B, 0x03, 0x04, 0x14, 0x00}, true},
        {{0x50, 0x4B, 0x03, 0x04}, true},
        {{0x50, 0x4B, 0x05, 0x06, 0, 0}, false},
        {{0x50, 0x4B, 0x03}, false},
        {{}, false},
    };
    for (const SCase& c : cases) {
        CHmiBufferStreamRO stream(c.data.data(), static_cast<unsigned int>(c.data.size()));
        EXPECT_EQ(CArcKit::isZip(&stream), c.zip);
        EXPECT_EQ(stream.tell(), 0);
        // Asked again from another position, the stream is back at 0 as well.
        stream.seek(static_cast<long>(c.data.size() / 2), IHmiStream::eSeekBegin);
        CArcKit::isZip(&stream);
        EXPECT_EQ(stream.tell(), 0);
    }
    // A null stream is not zip.
    EXPECT_FALSE(CArcKit::isZip(nullptr));
}

TEST(ArcKitTest, UncompressRawDeflateAndResultMapping)
{
    const Bytes data = sampleData(100000);
    const Bytes packed = rawDeflate(data, 9);
    struct SCase {
        const char* what;
        Bytes src;
        unsigned long capacity;
        int window;
        int result;
    };
    Bytes garbage(packed);
    for (size_t i = 0; i < 16; ++i) {
        garbage[i] = 0xFF; // block type 3 is invalid
    }
    // Window 8 still inflates a stream made with window 15, because the whole output comes from
    // one inflate call and back references read the output buffer. A cut stream ends as
    // Z_BUF_ERROR with no input left, which hmi_uncompress maps to Z_DATA_ERROR.
    const SCase cases[] = {
        {"whole stream", packed, data.size(), 8, Z_OK},
        {"whole stream, window 15", packed, data.size(), 15, Z_OK},
        {"more room than needed", packed, data.size() + 50, 8, Z_OK},
        {"output too small, input left", packed, data.size() / 2, 8, Z_BUF_ERROR},
        {"input cut short", Bytes(packed.begin(), packed.begin() + packed.size() / 2), data.size(), 8, Z_DATA_ERROR},
        {"invalid data", garbage, data.size(), 8, Z_DATA_ERROR},
        {"window parameter out of range", packed, data.size(), 20, Z_STREAM_ERROR},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(c.capacity);
        unsigned long len = c.capacity;
        EXPECT_EQ(hmi_uncompress(out.data(), &len, c.src.data(), c.src.size(), c.window), c.result);
        // The length and bytes are checked only for successful cases, since a failed call leaves
        // destLen unchanged.
        if (c.result == Z_OK) {
            EXPECT_EQ(len, data.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        }
    }
}
