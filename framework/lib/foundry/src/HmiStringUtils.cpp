// Conversions and bounded formatting.
#include "HmiStringUtils.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Counts 16-bit units up to the first zero unit; a null pointer gives 0.
size_t hmi_wcslen(const unsigned short* text)
{
    size_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) {
            ++n;
        }
    }
    return n;
}

// Units below 0x100 keep their value as one byte and all others become '?'; for example {0x41,
// 0xE9, 0x263A} gives 'A', byte 0xE9, '?'. A null input gives an empty string, and
// releaseBuffer(n) fixes the length at exactly n.
THmiString<char> toAsciiString(const unsigned short* text)
{
    THmiString<char> out;
    if (text == nullptr) {
        return out;
    }
    size_t n = hmi_wcslen(text);
    char* buf = out.getBuffer(n);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
    }
    out.releaseBuffer(static_cast<long>(n));
    return out;
}

THmiString<char> toAsciiString(const THmiString<unsigned short>& text)
{
    THmiString<char> out;
    size_t n = text.getLength();
    char* buf = out.getBuffer(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned short c = text.getAt(i);
        buf[i] = c < 0x100 ? static_cast<char>(c) : '?';
    }
    out.releaseBuffer(static_cast<long>(n));
    return out;
}

// Each byte is widened through unsigned char, so bytes 0x80 to 0xFF become units 0x80 to 0xFF
// instead of sign-extended values; no multi-byte decoding is done.
THmiString<unsigned short> toUnicodeString(const char* text)
{
    THmiString<unsigned short> out;
    if (text == nullptr) {
        return out;
    }
    size_t n = strlen(text);
    unsigned short* buf = out.getBuffer(n);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = static_cast<unsigned char>(text[i]);
    }
    out.releaseBuffer(static_cast<long>(n));
    return out;
}

THmiString<unsigned short> toUnicodeString(const THmiString<char>& text)
{
    return toUnicodeString(text.c_str());
}

// Copies at most destSize - 1 units, always zero-terminates, and returns the count copied:
// destSize 4 with a 10-unit source copies 3 and writes dest[3] = 0. A null src gives an empty
// string.
size_t UnicodeToAscii(char* dest, const unsigned short* src, size_t destSize)
{
    if (dest == nullptr || destSize == 0) {
        return 0;
    }
    size_t i = 0;
    if (src != nullptr) {
        for (; i + 1 < destSize && src[i] != 0; ++i) {
            dest[i] = src[i] < 0x100 ? static_cast<char>(src[i]) : '?';
        }
    }
    dest[i] = '\0';
    return i;
}

size_t UnicodeToAscii(char* dest, const THmiString<unsigned short>& src, size_t destSize)
{
    return UnicodeToAscii(dest, src.c_str(), destSize);
}

namespace {
// Skips leading spaces and tabs, takes one sign and an optional 0x or 0X, then stops quietly at
// the first non-digit, so "12abc" gives 12 with ok true. Every failure returns 0 with ok false, so
// only ok tells a failure apart from a real 0.
template <typename C>
int parseInteger(const C* p, bool* ok)
{
    if (ok != nullptr) {
        *ok = false;
    }
    if (p == nullptr) {
        return 0;
    }
    while (*p == C(' ') || *p == C('\t')) {
        ++p;
    }
    bool negative = false;
    if (*p == C('-') || *p == C('+')) {
        negative = *p == C('-');
        ++p;
    }
    unsigned base = 10;
    // "0x" with no hex digits after it leaves digits false and fails, while a lone "0" parses as
    // decimal zero.
    if (p[0] == C('0') && (p[1] == C('x') || p[1] == C('X'))) {
        base = 16;
        p += 2;
    }
    long long value = 0;
    bool digits = false;
    for (;; ++p) {
        unsigned d;
        if (*p >= C('0') && *p <= C('9')) {
            d = static_cast<unsigned>(*p - C('0'));
        } else if (base == 16 && *p >= C('a') && *p <= C('f')) {
            d = static_cast<unsigned>(*p - C('a')) + 10;
        } else if (base == 16 && *p >= C('A') && *p <= C('F')) {
            d = static_cast<unsigned>(*p - C('A')) + 10;
        } else {
            break;
        }
        digits = true;
        value = value * base + d;
        // INT_MAX + 1 is let through so that "-2147483648" can still become INT_MIN; the check
        // runs on every digit, so value stays far inside long long. "2147483648" without a sign
        // passes here and is refused below.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            return 0; // out of range
        }
    }
    if (negative) {
        value = -value;
    }
    if (!digits || value > INT_MAX || value < INT_MIN) {
        return 0;
    }
    if (ok != nullptr) {
        *ok = true;
    }
    return static_cast<int>(value);
}
}

int toInteger(const char* text, bool* ok) { return parseInteger(text, ok); }
int toInteger(const THmiString<char>& text, bool* ok) { return parseInteger(text.c_str(), ok); }
int toInteger(const THmiString<unsigned short>& text, bool* ok) { return parseInteger(text.c_str(), ok); }

// Changes ASCII letters in place and returns the same pointer; a null pointer is returned
// untouched.
char* hmi_strlwr(char* text)
{
    for (char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
    return text;
}

char* hmi_strupr(char* text)
{
    for (char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
    return text;
}

// The result is the count of characters stored, never more than size - 1. Unlike vsnprintf,
// truncation returns size - 1, not the length that was needed: size 8 and "hello world" leave
// "hello w" and return 7. An encoding error leaves an empty buffer and -1.
int hmi_vsnprintf(char* buffer, size_t size, const char* format, va_list ap)
{
    if (buffer == nullptr || format == nullptr || size == 0) {
        return -1;
    }
    int n = vsnprintf(buffer, size, format, ap);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    if (static_cast<size_t>(n) >= size) {
        buffer[size - 1] = '\0';
        return static_cast<int>(size - 1);
    }
    return n;
}

int hmi_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = hmi_vsnprintf(buffer, size, format, ap);
    va_end(ap);
    return n;
}

THmiString<char> base64_encode(const unsigned char* data, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    THmiString<char> out;
    if (data == nullptr || length == 0) {
        return out;
    }
    // Every three input bytes become four characters, and a partial last group is padded: length 4
    // gives (6 / 3) * 4 = 8. Null or empty input gives an empty string.
    size_t outLen = (length + 2) / 3 * 4;
    char* p = out.getBuffer(outLen);
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        // Up to three bytes are packed into 24 bits, first byte highest; missing bytes are zero
        // and their positions become '='. One byte 0x4D gives v = 0x4D0000, indices 19 and 16, so
        // the output is "TQ==".
        unsigned v = static_cast<unsigned>(data[i]) << 16;
        if (i + 1 < length) v |= static_cast<unsigned>(data[i + 1]) << 8;
        if (i + 2 < length) v |= data[i + 2];
        p[o++] = alphabet[(v >> 18) & 0x3F];
        p[o++] = alphabet[(v >> 12) & 0x3F];
        p[o++] = i + 1 < length ? alphabet[(v >> 6) & 0x3F] : '=';
        p[o++] = i + 2 < length ? alphabet[v & 0x3F] : '=';
    }
    out.releaseBuffer(static_cast<long>(o));
    return out;
}

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes chosen by range; for example 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, unsigned int cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string hmi_utf16_to_utf8(const unsigned short* units, size_t count)
{
    std::string out;
    if (units == nullptr) {
        return out;
    }
    // Exactly count units are read, whatever their values, and each produces at least one byte, so
    // count is a lower bound for the size.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        unsigned int c = units[i];
        // A high surrogate followed by a low one is combined: 0xD83D, 0xDE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, and the low unit is skipped.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string hmi_utf16_to_utf8(const THmiString<unsigned short>& text)
{
    return hmi_utf16_to_utf8(text.c_str(), text.getLength());
}
