// Bit fields under a mask.
#include "HmiBits.h"

#include <gtest/gtest.h>

namespace {

TEST(HmiBits, MaskShiftAndValue)
{
    struct SCase {
        unsigned int word;
        unsigned int mask;
        unsigned int shift;
        unsigned int value;
    } cases[] = {
        {0xFF, 0x00, 0, 0},           // no field
        {0xA5, 0xFF, 0, 0xA5},        // the whole byte
        {0xA5, 0x01, 0, 1},           // lowest bit
        {0x80, 0x80, 7, 1},           // highest bit of a byte
        {0x7F, 0x80, 7, 0},
        {0xB4, 0x3C, 2, 0xD},         // a field in the middle
        {0xB4, 0x28, 3, 0x4},         // a mask with a gap keeps its own shape
        {0x12345678, 0x00F0F000, 12, 0x305},
        {0xFFFFFFFF, 0x80000000, 31, 1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(hmi_mask_shift(c.mask), c.shift) << std::hex << c.mask;
        EXPECT_EQ(hmi_mask_value(c.word, c.mask), c.value) << std::hex << c.word << " " << c.mask;
    }
}

} // namespace
