#ifndef KVZ_STRING_CONVERSION_H
#define KVZ_STRING_CONVERSION_H
// Text conversions between UTF-8, 8-bit and UTF-16 strings, and numbers.
//
// UTF-8 to UTF-16 gives one code unit per sequence: a sequence whose value
// does not fit in 16 bits, an incomplete sequence, a stray continuation byte
// and the bytes 0xFE/0xFF each become one space. Decoding never looks past
// the end of the input. UTF-16 to UTF-8 writes one to three bytes per unit
// (surrogates one by one). Narrowing turns units above 255 into spaces;
// widening maps each byte to the unit of the same value.
// Every conversion returns false when the heap refuses (output then empty).
#include "BasicString.h"

#include <cstddef>

namespace kvz {

// Decodes 'size' bytes of UTF-8 (no terminator needed). 
bool convertUTF8ToWString(const char* text, size_t size, BasicString<unsigned short>& out);
bool convertUTF8StringToWString(const char* text, BasicString<unsigned short>& out);
bool convertUTF8StringToWString(const BasicString<char>& text, BasicString<unsigned short>& out);
bool convertWStringToUTF8String(const BasicString<unsigned short>& text, BasicString<char>& out);
bool convertStringToWString(const BasicString<char>& text, BasicString<unsigned short>& out);
bool convertWStringToString(const BasicString<unsigned short>& text, BasicString<char>& out);

BasicString<unsigned short> toWString(const BasicString<char>& text);
BasicString<unsigned short> toWString(const char* text);
// Each wchar_t above 0xFFFF becomes a space.
BasicString<unsigned short> toWString(const wchar_t* text);
BasicString<char> toString(const BasicString<unsigned short>& text);
BasicString<char> toString(int value);
// atoi: 0 for a null text.
int fromString(const char* text);
// Reads a decimal number from the start of a 16-bit text: digits accumulate,
// a '-' before the first other character makes the result negative, the
// first other character ends the number.
int toInt32(const BasicString<unsigned short>& text);
// The code unit of one 8-bit character (0..255).
unsigned short toWChar(char c);

} // namespace kvz

#endif
