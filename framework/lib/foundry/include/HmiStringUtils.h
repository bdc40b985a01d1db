#ifndef HMI_STRING_UTILS_H
#define HMI_STRING_UTILS_H
// Conversions and bounded formatting of the base library.
//
// 8-bit <-> 16-bit conversions are Latin-1: widening copies each byte,
// narrowing keeps characters below 0x100 and turns every other one into '?'.
#include "THmiString.h"

#include <cstdarg>
#include <cstddef>
#include <string>

THmiString<char> toAsciiString(const THmiString<unsigned short>& text);
THmiString<char> toAsciiString(const unsigned short* text);
THmiString<unsigned short> toUnicodeString(const char* text);
THmiString<unsigned short> toUnicodeString(const THmiString<char>& text);
// Narrows zero-terminated UTF-16 'src' into 'dest' of 'destSize' bytes; the
// result is always terminated when destSize > 0. Returns the characters written.
size_t UnicodeToAscii(char* dest, const unsigned short* src, size_t destSize);
size_t UnicodeToAscii(char* dest, const THmiString<unsigned short>& src, size_t destSize);
// Length of a zero-terminated UTF-16 text.
size_t hmi_wcslen(const unsigned short* text);

// Parses an integer: optional blanks, optional sign, then decimal digits or
// "0x"/"0X" and hex digits. Trailing characters end the number. 'ok' (when
// given) tells whether at least one digit was read and the value fits an int;
// on failure the result is 0.
int toInteger(const char* text, bool* ok = nullptr);
int toInteger(const THmiString<char>& text, bool* ok = nullptr);
int toInteger(const THmiString<unsigned short>& text, bool* ok = nullptr);

// In-place ASCII case mapping; returns the argument (null stays null).
char* hmi_strlwr(char* text);
char* hmi_strupr(char* text);

// vsnprintf that never writes past 'size' bytes and always terminates (when
// size > 0). Returns the number of characters stored (not the would-be
// length), or -1 for a null buffer/format or an encoding error.
int hmi_vsnprintf(char* buffer, size_t size, const char* format, va_list ap);
int hmi_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// UTF-16 code units as UTF-8: a surrogate pair becomes one code point, a
// surrogate without its partner becomes U+FFFD.
std::string hmi_utf16_to_utf8(const unsigned short* units, size_t count);
std::string hmi_utf16_to_utf8(const THmiString<unsigned short>& text);

// Standard base64 (RFC 4648 alphabet, '=' padding, no line breaks).
THmiString<char> base64_encode(const unsigned char* data, size_t length);

#endif
