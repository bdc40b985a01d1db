#ifndef CHMI_CRC32_H
#define CHMI_CRC32_H
// CHmiCRC32: the standard reflected CRC-32 (polynomial 0x04C11DB7 reflected
// to 0xEDB88320, initial value and final XOR 0xFFFFFFFF; the CRC of zip,
// Ethernet and PNG). calculate("123456789") is 0xCBF43926.
class CHmiCRC32 {
public:
    // CRC-32 of the bytes (null data counts as no bytes: 0).
    static unsigned int calculate(const void* pData, unsigned int nLength);
    // The bare table step over the bytes, without initial value and final
    // XOR: crc = CRC32TAB[(crc ^ byte) & 0xFF] ^ (crc >> 8) for each byte.
    // calculate(d, n) == update(0xFFFFFFFF, d, n) ^ 0xFFFFFFFF, and a CRC over
    // several pieces is update() applied piece by piece between the two.
    static unsigned int update(unsigned int crc, const void* pData, unsigned int nLength);

    // Joining the CRCs of adjacent pieces without reading them again: for
    // bytes A followed by B,
    //   calculate(AB) == combine(calculate(A), calculate(B), combineOperator(len(B))).
    // The operator depends only on the length of B and can be kept with it.
    static unsigned int combineOperator(unsigned long long nLengthB);
    static unsigned int combine(unsigned int crcA, unsigned int crcB, unsigned int nOperator);

    static const unsigned int CRC32TAB[256];
};

#endif
