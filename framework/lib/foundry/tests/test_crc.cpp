// CRC-32 and CRC-16 check values.
#include "CHmiCRC16.h"
#include "CHmiCRC32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each case pairs one input with its expected CRC-32 and CRC-16, and the loop below checks both
// functions against it.
TEST(CHmiCRC, CheckValues)
{
    // The empty case shows how each CRC finishes. CRC-16 returns its start register 0xFFFF
    // untouched, with no final xor. CRC-32 starts at 0xFFFFFFFF and xors that back out, giving 0.
    struct SCase {
        std::string data;
        unsigned int crc32;
        unsigned short crc16;
    } cases[] = {
        {"123456789", 0xCBF43926u, 0x29B1},
        {"", 0x00000000u, 0xFFFF},
        {"a", 0xE8B7BE43u, 0x9D77},
        {std::string("\0\0\0\0", 4), 0x2144DF1Cu, 0x84C0},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x8FDD},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.data);
        unsigned int n = static_cast<unsigned int>(c.data.size());
        EXPECT_EQ(CHmiCRC32::calculate(c.data.data(), n), c.crc32);
        EXPECT_EQ(CHmiCRC16::calculate(c.data.data(), n), c.crc16);
    }
    // A null pointer with a nonzero length gives the empty-input values, 0 and 0xFFFF, as if no
    // bytes had been given.
    EXPECT_EQ(CHmiCRC32::calculate(nullptr, 5), 0u);
    EXPECT_EQ(CHmiCRC16::calculate(nullptr, 5), 0xFFFF);
}

TEST(CHmiCRC, PiecewiseUpdateEqualsWhole)
{
    const char* text = "123456789";
    // Splits run from 0 to 9, so both an empty first piece and an empty second piece are covered.
    for (unsigned int split = 0; split <= 9; ++split) {
        // CRC-32 update works on the raw register: the caller seeds 0xFFFFFFFF and applies the
        // final xor itself, as the check below does.
        unsigned int c = CHmiCRC32::update(0xFFFFFFFFu, text, split);
        c = CHmiCRC32::update(c, text + split, 9 - split);
        EXPECT_EQ(c ^ 0xFFFFFFFFu, 0xCBF43926u) << split;
        // CRC-16 update needs no final step: seeding 0xFFFF and chaining the pieces yields the
        // finished value directly.
        unsigned short h = CHmiCRC16::update(0xFFFF, text, split);
        EXPECT_EQ(CHmiCRC16::update(h, text + split, 9 - split), 0x29B1) << split;
    }
}

TEST(CHmiCRC, TableIsTheReflectedStep)
{
    // Pinned entries at both ends and in the middle guard the table against edits; the loop below
    // then rebuilds the whole check value from it.
    EXPECT_EQ(CHmiCRC32::CRC32TAB[0], 0u);
    EXPECT_EQ(CHmiCRC32::CRC32TAB[1], 0x77073096u);
    EXPECT_EQ(CHmiCRC32::CRC32TAB[128], 0xEDB88320u);
    EXPECT_EQ(CHmiCRC32::CRC32TAB[255], 0x2D02EF8Du);
    // The step callers write themselves gives the same CRC.
    const unsigned char* p = reinterpret_cast<const unsigned char*>("123456789");
    unsigned int crc = 0xFFFFFFFFu;
    for (int i = 0; i < 9; ++i) {
        // The low byte of the register xored with the input byte picks the entry, and the register
        // shifts right by eight bits; this is the step callers write inline.
        crc = CHmiCRC32::CRC32TAB[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

// Reproducible bytes of no pattern (a linear congruential sequence).
std::vector<unsigned char> noiseBytes(size_t n, unsigned int seed)
{
    // The sequence depends only on the seed, so failures repeat. The upper bits of the state are
    // taken because the low bits of such a sequence cycle quickly.
    std::vector<unsigned char> data(n);
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    return data;
}

} // namespace

// Long buffers take eight bytes per step; every length and alignment must
// give what the plain byte step gives.
TEST(CHmiCRC, LongBuffersMatchTheByteStep)
{
    const std::vector<unsigned char> data = noiseBytes(1100, 12345);
    // Offsets 0 to 7 start the buffer at every residue modulo eight. The lengths sit on and around
    // 64 and 72, to hit whole eight-byte runs and leftover tails. The farthest end, 7 + 1091 =
    // 1098, stays inside the 1100 bytes.
    for (unsigned int offset = 0; offset < 8; ++offset) {
        for (unsigned int len : {63u, 64u, 65u, 71u, 72u, 73u, 200u, 1000u, 1091u}) {
            const unsigned char* p = data.data() + offset;
            unsigned int crc = 0xFFFFFFFFu;
            for (unsigned int i = 0; i < len; ++i) {
                crc = CHmiCRC32::CRC32TAB[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
            }
            EXPECT_EQ(CHmiCRC32::calculate(p, len), crc ^ 0xFFFFFFFFu) << offset << "/" << len;
        }
    }
}

// Joined CRCs of two adjacent pieces equal the CRC of the whole, for every
// split (empty pieces included) and lengths across the operator's bits.
TEST(CHmiCRC, CombinedPiecesEqualTheWhole)
{
    const std::vector<unsigned char> data = noiseBytes(70000, 777);
    struct SCase {
        unsigned int nTotal;
        unsigned int nSplit;
    };
    // A split of 0 or of nTotal makes one piece empty, and second-piece lengths run from 0 up to
    // 69999.
    const SCase cases[] = {{0, 0},    {1, 0},     {1, 1},       {9, 4},         {64, 63},
                           {256, 1},  {300, 44},  {4096, 2048}, {65537, 1},     {70000, 3},
                           {70000, 69999}, {70000, 35001}};
    for (const SCase& c : cases) {
        // nSplit never exceeds nTotal in the table; otherwise this unsigned difference would wrap.
        const unsigned int nB = c.nTotal - c.nSplit;
        const unsigned int crcA = CHmiCRC32::calculate(data.data(), c.nSplit);
        const unsigned int crcB = CHmiCRC32::calculate(data.data() + c.nSplit, nB);
        // The operator depends only on the second piece's length, and both inputs are finished
        // CRCs from calculate.
        EXPECT_EQ(CHmiCRC32::combine(crcA, crcB, CHmiCRC32::combineOperator(nB)),
                  CHmiCRC32::calculate(data.data(), c.nTotal))
            << c.nTotal << "/" << c.nSplit;
    }
    // "123456789" in three pieces gives the check value.
    const char* t = "123456789";
    // Pieces of 2, 3 and 4 bytes cover all 9, and each combine takes the running CRC as its first
    // piece.
    unsigned int crc = CHmiCRC32::calculate(t, 2);
    crc = CHmiCRC32::combine(crc, CHmiCRC32::calculate(t + 2, 3), CHmiCRC32::combineOperator(3));
    crc = CHmiCRC32::combine(crc, CHmiCRC32::calculate(t + 5, 4), CHmiCRC32::combineOperator(4));
    EXPECT_EQ(crc, 0xCBF43926u);
}
