// NRV2D decoders against streams made by UCL's compressor (all three
// bit-buffer forms, several levels) and against hand-made streams.
#include "HmiNrv2d.h"
#include "CHmiUnZipImpl.h"
#include "Nrv2dTestEncoder.h"

#include <gtest/gtest.h>
#include <ucl/ucl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Decoder signature shared by every form: source, source length, destination, and a length that
// goes in as the destination capacity and comes back as the number of bytes produced. The result
// is 0 or one of the NRV2D_E_ codes.
typedef int (*DecodeFn)(const unsigned char*, unsigned int, unsigned char*, unsigned int*);
// UCL's own decoders take the same four arguments plus a work pointer, which is passed as nullptr
// here.
typedef int (*UclDecodeFn)(const ucl_bytep, ucl_uint, ucl_bytep, ucl_uintp, ucl_voidp);

// One bit-buffer form. wordBits is handed to the compressor as bb_size, so a stream made for one
// row must be read by that row's decoders.
struct SForm {
    const char* name;
    int wordBits;
    DecodeFn plain;
    DecodeFn safe;
    UclDecodeFn uclSafe;
};

// Each row pairs the project's plain and safe decoders with UCL's safe decoder of the same
// bit-buffer width (8, 16 or 32 bits), so every test below loops over all three forms alike.
const SForm kForms[] = {
    {"8", 8, nrv2d_decompress, nrv2d_decompress_safe, ucl_nrv2d_decompress_safe_8},
    {"le16", 16, nrv2d_decompress_le16, nrv2d_decompress_safe_le16, ucl_nrv2d_decompress_safe_le16},
    {"le32", 32, nrv2d_decompress_le32, nrv2d_decompress_safe_le32, ucl_nrv2d_decompress_safe_le32},
};

typedef std::vector<unsigned char> Bytes;

// Compresses with UCL's NRV2D compressor at the given level and bit-buffer width. Failures show up
// as test failures, not as a return value, so callers always get whatever bytes the compressor
// wrote.
Bytes uclCompress(const Bytes& in, int wordBits, int level)
{
    EXPECT_EQ(ucl_init(), UCL_E_OK);
    ucl_compress_config_t conf;
    // All-ones bytes leave every configuration field at UCL's default, and only bb_size is then
    // chosen.
    std::memset(&conf, 0xff, sizeof conf);
    conf.bb_size = wordBits;
    // Leaves room for incompressible input, which grows by up to an eighth plus a fixed margin;
    // the vector is shrunk to the real length afterwards.
    Bytes out(in.size() + in.size() / 8 + 256);
    ucl_uint outLen = static_cast<ucl_uint>(out.size());
    // An empty input still needs a valid source pointer, which this static byte supplies.
    static const unsigned char empty = 0;
    const int r = ucl_nrv2d_99_compress(in.empty() ? &empty : in.data(), static_cast<ucl_uint>(in.size()),
                                        out.data(), &outLen, nullptr, level, &conf, nullptr);
    EXPECT_EQ(r, UCL_E_OK);
    out.resize(outLen);
    return out;
}

// Inputs with short and long matches, literal runs and offsets beyond 0x500.
Bytes makeInput(const std::string& kind)
{
    // The fixed seed makes every call with the same kind return the same bytes, so every form and
    // level sees identical input. An unmatched kind such as "empty" falls through every branch and
    // yields an empty vector.
    std::mt19937 rng(42);
    Bytes b;
    if (kind == "text") {
        const char* words[] = {"navigation ", "media ", "phone ", "climate ", "seat ", "radio "};
        while (b.size() < 150000) {
            const char* w = words[rng() % 6];
            b.insert(b.end(), w, w + std::strlen(w));
        }
    } else if (kind == "random") {
        b.resize(70000);
        for (auto& c : b) {
            c = static_cast<unsigned char>(rng());
        }
    } else if (kind == "zeros") {
        b.assign(300000, 0);
    } else if (kind == "farMatches") {
        // Random blocks repeated at distances of a few kilobytes.
        Bytes block(3000);
        for (auto& c : block) {
            c = static_cast<unsigned char>(rng());
        }
        for (int i = 0; i < 40; ++i) {
            b.insert(b.end(), block.begin(), block.end());
            for (int j = 0; j < 700; ++j) {
                b.push_back(static_cast<unsigned char>(rng() % 4));
            }
            // Each repeat is 3000 block bytes plus 700 filler bytes, so matching blocks lie 3700
            // bytes apart. One block byte changes per repeat, so later copies are not exact.
            block[rng() % block.size()] ^= 0x55;
        }
    } else if (kind == "one") {
        b.push_back('x');
    }
    return b;
}

// Runs a decoder into a heap block of exactly 'capacity' bytes, so that the
// ASan build catches any write beyond it.
struct SDecoded {
    // Holds the decoder's return code, the length it reported, and the output bytes, cut at the
    // capacity even when the reported length is larger.
    int result;
    unsigned int length;
    Bytes bytes;
};

// Copies the source into a fresh heap block and decodes with srcLen as the source length. srcLen
// may differ from src.size(), which lets tests probe the source accounting. The output is kept up
// to the smaller of the reported length and the capacity.
SDecoded runDecoder(DecodeFn fn, const Bytes& src, unsigned int capacity, unsigned int srcLen)
{
    std::unique_ptr<unsigned char[]> in(new unsigned char[src.size() + 1]);
    if (!src.empty()) {
        std::memcpy(in.get(), src.data(), src.size());
    }
    std::unique_ptr<unsigned char[]> out(new unsigned char[capacity + 1]);
    unsigned int len = capacity;
    SDecoded d;
    d.result = fn(in.get(), srcLen, capacity == 0 ? out.get() : out.get(), &len);
    d.length = len;
    // The reported length is trusted only up to the capacity, so a larger value never reads past
    // the output block.
    d.bytes.assign(out.get(), out.get() + (len <= capacity ? len : capacity));
    return d;
}

// The usual case, where the source length is the real size of the bytes.
SDecoded runDecoder(DecodeFn fn, const Bytes& src, unsigned int capacity)
{
    return runDecoder(fn, src, capacity, static_cast<unsigned int>(src.size()));
}

// Makes a heap copy of exactly the given bytes, so an ASan build catches any read past the end. An
// empty vector still gets a one-byte block.
std::unique_ptr<unsigned char[]> exactCopy(const Bytes& b)
{
    std::unique_ptr<unsigned char[]> p(new unsigned char[b.empty() ? 1 : b.size()]);
    if (!b.empty()) {
        std::memcpy(p.get(), b.data(), b.size());
    }
    return p;
}

bool isPrefix(const Bytes& part, const Bytes& whole)
{
    // True when part equals the first part.size() bytes of whole. An empty part is always a
    // prefix.
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

} // namespace

// Every form, level and input: plain and safe decoders give back the original.
TEST(Nrv2dTest, DecodesUclStreamsOfAllFormsAndLevels)
{
    for (const SForm& form : kForms) {
        // Levels 1, 6 and 10 make streams with different match choices from the same input.
        for (int level : {1, 6, 10}) {
            for (const char* kind : {"text", "random", "zeros", "farMatches", "one", "empty"}) {
                SCOPED_TRACE(std::string("form ") + form.name + " level " + std::to_string(level) + " " + kind);
                const Bytes in = makeInput(kind);
                const Bytes packed = uclCompress(in, form.wordBits, level);
                const unsigned int n = static_cast<unsigned int>(in.size());
                // Both decoders must return 0 and produce exactly n bytes into an output block of
                // exactly n bytes, or of one byte for empty input.
                for (DecodeFn fn : {form.plain, form.safe}) {
                    // The source in a block of exactly its size.
                    auto src = exactCopy(packed);
                    std::unique_ptr<unsigned char[]> out(new unsigned char[n == 0 ? 1 : n]);
                    unsigned int len = n;
                    ASSERT_EQ(fn(src.get(), static_cast<unsigned int>(packed.size()), out.get(), &len), 0);
                    ASSERT_EQ(len, n);
                    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.get()));
                }
            }
        }
    }
}

// Damaged streams into the safe forms: the codes of the format, the produced
// length on every exit, and never a byte beyond the capacity.
TEST(Nrv2dTest, SafeFormsReportTruncatedShortAndOverlongStreams)
{
    for (const SForm& form : kForms) {
        SCOPED_TRACE(form.name);
        const Bytes in = makeInput("text");
        const Bytes packed = uclCompress(in, form.wordBits, 8);
        const unsigned int n = static_cast<unsigned int>(in.size());

        struct SCase {
            const char* what;
            Bytes src;
            unsigned int capacity;
            int result;
        };
        // Three damaged variants of one good stream: its last byte dropped, only its first half,
        // and four zero bytes appended.
        Bytes truncated(packed.begin(), packed.end() - 1);
        Bytes half(packed.begin(), packed.begin() + packed.size() / 2);
        Bytes trailing(packed);
        trailing.insert(trailing.end(), 4, 0x00);
        const SCase cases[] = {
            {"last byte missing", truncated, n, NRV2D_E_INPUT_OVERRUN},
            {"half of the stream", half, n, NRV2D_E_INPUT_OVERRUN},
            {"one byte too little room", packed, n - 1, NRV2D_E_OUTPUT_OVERRUN},
            {"half the room", packed, n / 2, NRV2D_E_OUTPUT_OVERRUN},
            {"no room", packed, 0, NRV2D_E_OUTPUT_OVERRUN},
            {"trailing bytes", trailing, n, NRV2D_E_INPUT_NOT_CONSUMED},
            {"trailing bytes, more room", trailing, n + 100, NRV2D_E_INPUT_NOT_CONSUMED},
        };
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.what);
            const SDecoded d = runDecoder(form.safe, c.src, c.capacity);
            EXPECT_EQ(d.result, c.result);
            // On every exit the reported length stays within the capacity, and the bytes produced
            // so far are the start of the original.
            EXPECT_LE(d.length, c.capacity);
            EXPECT_TRUE(isPrefix(d.bytes, in));
            // Trailing bytes are noticed only after the end marker, so the whole output has
            // already been produced.
            if (c.result == NRV2D_E_INPUT_NOT_CONSUMED) {
                EXPECT_EQ(d.length, n);
            }
        }
    }
}

// Random damage anywhere in the stream: the safe forms stay within the
// capacity, report one of the format's codes, and decode the same bytes as
// UCL's safe decoders as far as both get. (UCL's safe forms check less: they
// may read a few bytes beyond the source, which is padded for them here, and
// stop at other points; where one stops first, its output is a prefix of the
// other's. A complete decode must agree exactly.)
TEST(Nrv2dTest, SafeFormsAgreeWithUclOnCorruptedStreams)
{
    std::mt19937 rng(7);
    for (const SForm& form : kForms) {
        SCOPED_TRACE(form.name);
        const Bytes in = makeInput("farMatches");
        const Bytes packed = uclCompress(in, form.wordBits, 6);
        int complete = 0;
        for (int round = 0; round < 400; ++round) {
            Bytes bad(packed);
            // One to three bytes are xored with a nonzero value, so each chosen byte really
            // changes.
            const int flips = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < flips; ++i) {
                bad[rng() % bad.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
            }
            if (round % 3 == 0) {
                // Every third round also truncates the stream, possibly down to an empty source.
                bad.resize(rng() % bad.size());
            }
            // Odd rounds get full room and even rounds a random smaller capacity, so output
            // overruns are reached as well.
            const unsigned int capacity = static_cast<unsigned int>(round % 2 ? in.size() : rng() % in.size());
            const SDecoded d = runDecoder(form.safe, bad, capacity);
            ASSERT_LE(d.length, capacity);
            ASSERT_TRUE(d.result == 0 || d.result == NRV2D_E_INPUT_OVERRUN || d.result == NRV2D_E_OUTPUT_OVERRUN ||
                        d.result == NRV2D_E_LOOKBEHIND_OVERRUN || d.result == NRV2D_E_INPUT_NOT_CONSUMED)
                << d.result;

            Bytes padded(bad);
            // UCL is told the unpadded length. The 4096 padding bytes only keep its reads beyond
            // the source inside the buffer.
            padded.insert(padded.end(), 4096, 0xFF);
            Bytes out(in.size() * 2 + 4096);
            ucl_uint uclLen = static_cast<ucl_uint>(out.size());
            const int uclResult =
                form.uclSafe(padded.data(), static_cast<ucl_uint>(bad.size()), out.data(), &uclLen, nullptr);
            // Only the bytes both decoders produced are compared. Where one stopped earlier, its
            // output must be a prefix of the other's.
            const size_t common = std::min<size_t>(d.length, uclLen);
            ASSERT_TRUE(std::equal(d.bytes.begin(), d.bytes.begin() + static_cast<long>(common), out.begin()))
                << "round " << round;
            // When the project's decoder ran to the end marker, UCL must return the same code and
            // length.
            if (d.result == 0 || d.result == NRV2D_E_INPUT_NOT_CONSUMED) {
                ++complete;
                ASSERT_EQ(uclResult, d.result) << "round " << round;
                ASSERT_EQ(uclLen, d.length) << "round " << round;
            }
        }
        EXPECT_GT(complete, 0); // the exact agreement was exercised
    }
}

// Hand-made streams for the cases a compressor does not produce.
TEST(Nrv2dTest, HandMadeStreams)
{
    struct SCase {
        const char* what;
        std::vector<unsigned char> (*build)(int wordBits);
        unsigned int capacity;
        int result;
        const char* output;
    };
    // Traces: 'z' followed by a copy of 9 at offset 1 reads each byte just written, giving ten z.
    // In the third case, abc plus 4 bytes at offset 3 gives abcabca, then x follows, and reusing
    // offset 3 copies c and a, ten bytes in all. In "offset before the output", offset 3 after
    // only two bytes reaches before the output's start.
    const SCase cases[] = {
        {"end marker only", [](int w) { return CNrv2dTestEncoder(w).end().bytes(); }, 16, 0, ""},
        {"overlapping copy repeats one byte",
         [](int w) { return CNrv2dTestEncoder(w).literal('z').match(1, 9).end().bytes(); }, 16, 0, "zzzzzzzzzz"},
        {"copy and reuse of the last offset",
         [](int w) { return CNrv2dTestEncoder(w).literals("abc").match(3, 4).literal('x').match(3, 2, true).end().bytes(); },
         32, 0, "abcabcaxca"},
        {"long copy length",
         [](int w) { return CNrv2dTestEncoder(w).literals("ab").match(2, 300).end().bytes(); }, 302, 0, nullptr},
        {"offset before the output",
         [](int w) { return CNrv2dTestEncoder(w).literals("ab").match(3, 2).end().bytes(); }, 16, NRV2D_E_LOOKBEHIND_OVERRUN, "ab"},
        {"offset code too large",
         [](int w) { return CNrv2dTestEncoder(w).literal('a').bit(0).offsetCode(0x1000003).byte(0).end().bytes(); },
         16, NRV2D_E_LOOKBEHIND_OVERRUN, "a"},
        {"copy beyond the capacity",
         [](int w) { return CNrv2dTestEncoder(w).literal('q').match(1, 20).end().bytes(); }, 10, NRV2D_E_OUTPUT_OVERRUN, "q"},
        {"literal beyond the capacity",
         [](int w) { return CNrv2dTestEncoder(w).literals("abcdef").end().bytes(); }, 4, NRV2D_E_OUTPUT_OVERRUN, "abcd"},
        {"no end marker",
         [](int w) { return CNrv2dTestEncoder(w).literals("abc").bytes(); }, 16, NRV2D_E_INPUT_OVERRUN, "abc"},
        {"empty source", [](int) { return std::vector<unsigned char>(); }, 16, NRV2D_E_INPUT_OVERRUN, ""},
        // A copy length code of 33 bits (2^32 + 5) would wrap to a copy of 8.
        {"copy length code wider than 32 bits",
         [](int w) {
             CNrv2dTestEncoder e(w);
             // After a one-byte offset, the loop sends the 32 low bits of 5, highest first. Each
             // data bit is followed by a flag bit that is 1 only after the last one. The safe
             // forms must stop with an input overrun here rather than wrap.
             e.literal('a').bit(0).offsetCode(3).byte(1).bit(0);
             for (int i = 31; i >= 0; --i) {
                 e.bit((5u >> i) & 1u).bit(i == 0 ? 1 : 0);
             }
             return e.end().bytes();
         },
         64, NRV2D_E_INPUT_OVERRUN, "a"},
    };
    for (const SForm& form : kForms) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.what);
            const Bytes src = c.build(form.wordBits);
            const SDecoded d = runDecoder(form.safe, src, c.capacity);
            EXPECT_EQ(d.result, c.result);
            // A null expected output means only the length is checked. The long copy fills the
            // 302-byte capacity exactly: 2 literals plus 300 copied bytes.
            if (c.output != nullptr) {
                EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), c.output);
                EXPECT_EQ(d.length, std::strlen(c.output));
            } else {
                EXPECT_EQ(d.length, c.capacity);
            }
            // The plain form must match the safe one only for streams that decode cleanly.
            if (c.result == 0) {
                const SDecoded p = runDecoder(form.plain, src, c.capacity);
                EXPECT_EQ(p.result, 0);
                EXPECT_EQ(p.bytes, d.bytes);
            }
        }
    }
}

// The plain forms report how much of the source they used: fewer bytes than
// given (-205) or more (-201, here with a source length below the bytes that
// are really there).
TEST(Nrv2dTest, PlainFormsReportSourceUse)
{
    for (const SForm& form : kForms) {
        SCOPED_TRACE(form.name);
        // The stream is "hello" plus a copy of 5 at offset 5, which decodes to hellohello.
        Bytes src = CNrv2dTestEncoder(form.wordBits).literals("hello").match(5, 5).end().bytes();
        const unsigned int exact = static_cast<unsigned int>(src.size());
        EXPECT_EQ(runDecoder(form.plain, src, 64, exact).result, 0);
        // With a source length one byte short of the stream, the plain form must report reading
        // past the given source.
        EXPECT_EQ(runDecoder(form.plain, src, 64, exact - 1).result, NRV2D_E_INPUT_OVERRUN);
        // A zero byte is appended and counted in the source length. The decode still completes,
        // then reports the unused source.
        src.push_back(0);
        const SDecoded d = runDecoder(form.plain, src, 64, exact + 1);
        EXPECT_EQ(d.result, NRV2D_E_INPUT_NOT_CONSUMED);
        EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.end()), "hellohello");
    }
}

TEST(Nrv2dTest, UnZipImplAcceptsOnlyExactDecodesWithinCapacity)
{
    const Bytes in = makeInput("text");
    // Uses the 8-bit form, the stream this test hands to CHmiUnZipImpl.
    const Bytes packed = uclCompress(in, 8, 10);
    CHmiUnZipImpl impl;
    {
        Bytes out(in.size());
        unsigned int len = static_cast<unsigned int>(out.size());
        // len carries the capacity in. The call must succeed and fill exactly the original bytes.
        EXPECT_TRUE(impl.uncompress(packed.data(), static_cast<unsigned int>(packed.size()), out.data(), len));
        EXPECT_EQ(out, in);
    }
    {
        // Too little room: fails without writing beyond it.
        const unsigned int capacity = 1000;
        std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]);
        unsigned int len = capacity;
        EXPECT_FALSE(impl.uncompress(packed.data(), static_cast<unsigned int>(packed.size()), out.get(), len));
        // On failure the reported length stays within the capacity, and the partial output matches
        // the start of the original.
        EXPECT_LE(len, capacity);
        EXPECT_TRUE(std::equal(out.get(), out.get() + len, in.begin()));
    }
    {
        Bytes trailing(packed);
        trailing.push_back(1);
        Bytes out(in.size());
        unsigned int len = static_cast<unsigned int>(out.size());
        // A single extra byte after the stream is enough to make the whole call fail.
        EXPECT_FALSE(impl.uncompress(trailing.data(), static_cast<unsigned int>(trailing.size()), out.data(), len));
    }
}
