/*
 * Computes a 16-bit CRC with polynomial 0x1021, most significant bit first, starting from 0xFFFF,
 * with no final XOR. The table is built at compile time.
 */
#include "CHmiCRC16.h"

namespace {

struct SCrc16Table {
    unsigned short v[256];
    constexpr SCrc16Table() : v()
    {
        for (unsigned int i = 0; i < 256; ++i) {
            unsigned int crc = i << 8;
            for (int b = 0; b < 8; ++b) {
                crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
            }
            v[i] = static_cast<unsigned short>(crc & 0xFFFFu);
        }
    }
};

constexpr SCrc16Table s_table;

} // namespace

// Passing the previous result back as crc continues the checksum, so data fed in chunks gives the
// same value as one call. Null data leaves crc unchanged.
unsigned short CHmiCRC16::update(unsigned short crc, const void* pData, unsigned int nLength)
{
    if (pData == nullptr) {
        return crc;
    }
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    for (unsigned int i = 0; i < nLength; ++i) {
        crc = static_cast<unsigned short>((crc << 8) ^ s_table.v[((crc >> 8) ^ p[i]) & 0xFFu]);
    }
    return crc;
}

unsigned short CHmiCRC16::calculate(const void* pData, unsigned int nLength)
{
    return update(0xFFFFu, pData, nLength);
}
