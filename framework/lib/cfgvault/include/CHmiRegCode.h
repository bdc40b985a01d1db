#ifndef CHMI_REG_CODE_H
#define CHMI_REG_CODE_H
// CHmiRegCode: the key codes of registry records.
//
// 16-bit record code inside an application:
//   bits 15-14  value type (ERegType)
//   bits 13-10  car key 0..REG_CARKEY_MAX
//   bits  9-0   sub key 0..REG_SUBKEY_MAX
// The 32-bit form adds a flag in bit 16 and the application in bits 31-18.

// Registry handles are 32-bit numbers; 0 is no handle.
const unsigned int HKEY_INVALID = 0;
const unsigned short REG_CARKEY_MAX = 15;
const unsigned short REG_SUBKEY_MAX = 1023;

enum ERegType {
    REG_TYPE_COMPACT = 0, // stored image only: an integer below 65536
    REG_TYPE_UINT32 = 1,  // 32-bit unsigned integer
    REG_TYPE_STRING = 2,  // 16-bit string
    REG_TYPE_BUFFER = 3   // byte array
};

class CHmiRegCode {
public:
    static unsigned short encode(unsigned char type, unsigned short carKey, unsigned short subKey);
    static unsigned short encode(ERegType type, unsigned short carKey, unsigned short subKey)
    {
        return encode(static_cast<unsigned char>(type), carKey, subKey);
    }
    static unsigned int encode(unsigned int app, unsigned char type, unsigned short carKey,
                               unsigned short subKey, unsigned char flag);
    static unsigned int encode(unsigned int app, unsigned short code, unsigned char flag);

    static unsigned int decodeApp(unsigned int x) { return x >> 18; }
    static unsigned short decodeCarKey(unsigned int x) { return static_cast<unsigned short>((x >> 10) & 0xF); }
    static unsigned short decodeSubKey(unsigned int x) { return static_cast<unsigned short>(x & 0x3FF); }
    static unsigned char decodeType(unsigned int x) { return static_cast<unsigned char>((x >> 14) & 3); }
    static bool decodeFlash(unsigned int x) { return (x & 0x30000) != 0; }
};

#endif
