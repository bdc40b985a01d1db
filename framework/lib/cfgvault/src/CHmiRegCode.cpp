/*
 * Packs registry codes: type in bits 14 and 15, the car key's low four bits in 10 to 13 and
 * subKey's low ten bits below, with flag and app shifted left by two placed above bit 16.
 */
#include "CHmiRegCode.h"

unsigned short CHmiRegCode::encode(unsigned char type, unsigned short carKey, unsigned short subKey)
{
    unsigned int code = (static_cast<unsigned int>(type) << 14) | ((static_cast<unsigned int>(carKey) << 10) & 0x3FFF) |
                        (subKey & 0x3FFu);
    return static_cast<unsigned short>(code);
}

unsigned int CHmiRegCode::encode(unsigned int app, unsigned char type, unsigned short carKey, unsigned short subKey,
                                 unsigned char flag)
{
    return encode(type, carKey, subKey) | (((flag & 0xFFu) | (app << 2)) << 16);
}

unsigned int CHmiRegCode::encode(unsigned int app, unsigned short code, unsigned char flag)
{
    return code | ((flag | app * 4) << 16);
}
