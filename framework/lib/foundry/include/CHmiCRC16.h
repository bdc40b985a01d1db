#ifndef CHMI_CRC16_H
#define CHMI_CRC16_H
// CHmiCRC16: CRC-16/CCITT-FALSE (polynomial 0x1021, not reflected, initial
// value 0xFFFF, no final XOR). calculate("123456789") is 0x29B1.
class CHmiCRC16 {
public:
    // CRC of the bytes (null data counts as no bytes: 0xFFFF).
    static unsigned short calculate(const void* pData, unsigned int nLength);
    // Continues a CRC over more bytes: calculate(d, n) == update(0xFFFF, d, n).
    static unsigned short update(unsigned short crc, const void* pData, unsigned int nLength);
};

#endif
