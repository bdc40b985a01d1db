#include "StringConversion.h"

#include <cstdio>
#include <cstdlib>

namespace kvz {

namespace {

// Length of the sequence a byte starts (1 for bytes that cannot start one).
size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80U) {
        return 1;
    }
    if ((lead & 0xE0U) == 0xC0U) {
        return 2;
    }
    if ((lead & 0xF0U) == 0xE0U) {
        return 3;
    }
    if ((lead & 0xF8U) == 0xF0U) {
        return 4;
    }
    if ((lead & 0xFCU) == 0xF8U) {
        return 5;
    }
    if ((lead & 0xFEU) == 0xFCU) {
        return 6;
    }
    return 1; // 0xFE, 0xFF and stray continuation bytes
}

const unsigned short kSpace = 0x20;

// The smallest value a sequence of each length (index) may hold; a smaller
// one is an overlong form.
const unsigned long kSmallestOfLength[7] = {0, 0, 0x80UL, 0x800UL, 0x10000UL, 0x200000UL, 0x4000000UL};

} // namespace

bool convertUTF8ToWString(const char* text, size_t size, BasicString<unsigned short>& out)
{
    out.makeEmpty();
    if (text == nullptr || size == 0) {
        return true;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    // One unit per sequence: never more units than bytes.
    if (size > static_cast<size_t>(BasicString<unsigned short>::kMaxLength)) {
        return false;
    }
    unsigned short* dst = out.getBuffer(static_cast<int32_t>(size));
    if (dst == nullptr) {
        return false;
    }
    size_t i = 0;
    int32_t n = 0;
    while (i < size) {
        unsigned char lead = in[i];
        size_t len = sequenceLength(lead);
        if (len == 1) {
            dst[n++] = (lead < 0x80U) ? lead : kSpace;
            ++i;
            continue;
        }
        unsigned long value = lead & (0x7FU >> len);
        size_t taken = 1;
        while (taken < len && i + taken < size && (in[i + taken] & 0xC0U) == 0x80U) {
            value = (value << 6) | (in[i + taken] & 0x3FU);
            ++taken;
        }
        // Malformed as well as cut short (RFC 3629): a value a shorter
        // sequence holds (an overlong form such as C0 80 for U+0000 or C0 AF
        // for '/', which would slip past checks made on the bytes), a
        // surrogate, and anything beyond U+10FFFF. A code point beyond U+FFFF
        // becomes its surrogate pair: the encoder writes a pair as one such
        // sequence, so 16-bit text comes back whole (two units from four
        // bytes: never more units than bytes).
        if (taken < len || value > 0x10FFFFUL || value < kSmallestOfLength[len] || (value >= 0xD800UL && value <= 0xDFFFUL)) {
            dst[n++] = kSpace;
        } else if (value > 0xFFFFUL) {
            dst[n++] = static_cast<unsigned short>(0xD800UL + ((value - 0x10000UL) >> 10));
            dst[n++] = static_cast<unsigned short>(0xDC00UL + ((value - 0x10000UL) & 0x3FFUL));
        } else {
            dst[n++] = static_cast<unsigned short>(value);
        }
        i += taken;
    }
    out.releaseBuffer(n);
    return true;
}

bool convertUTF8StringToWString(const char* text, BasicString<unsigned short>& out)
{
    size_t size = 0;
    if (text != nullptr) {
        while (text[size] != 0) {
            ++size;
        }
    }
    return convertUTF8ToWString(text, size, out);
}

bool convertUTF8StringToWString(const BasicString<char>& text, BasicString<unsigned short>& out)
{
    return convertUTF8ToWString(text.c_str(), static_cast<size_t>(text.length()), out);
}

bool convertWStringToUTF8String(const BasicString<unsigned short>& text, BasicString<char>& out)
{
    BasicString<char> result;
    int32_t n = text.length();
    if (n == 0) {
        out.makeEmpty();
        return true;
    }
    if (n > BasicString<char>::kMaxLength / 3) {
        return false;
    }
    char* dst = result.getBuffer(n * 3);
    if (dst == nullptr) {
        return false;
    }
    int32_t k = 0;
    const unsigned short* src = text.c_str();
    for (int32_t i = 0; i < n; ++i) {
        unsigned int u = src[i];
        if (u >= 0xD800U && u < 0xDC00U && i + 1 < n && src[i + 1] >= 0xDC00U && src[i + 1] < 0xE000U) {
            // A surrogate pair is one code point: four bytes (RFC 3629).
            const unsigned int cp = 0x10000U + ((u - 0xD800U) << 10) + (src[i + 1] - 0xDC00U);
            dst[k++] = static_cast<char>(0xF0U | (cp >> 18));
            dst[k++] = static_cast<char>(0x80U | ((cp >> 12) & 0x3FU));
            dst[k++] = static_cast<char>(0x80U | ((cp >> 6) & 0x3FU));
            dst[k++] = static_cast<char>(0x80U | (cp & 0x3FU));
            ++i;
        } else if (u < 0x80U) {
            dst[k++] = static_cast<char>(u);
        } else if (u < 0x800U) {
            dst[k++] = static_cast<char>(0xC0U | (u >> 6));
            dst[k++] = static_cast<char>(0x80U | (u & 0x3FU));
        } else {
            dst[k++] = static_cast<char>(0xE0U | (u >> 12));
            dst[k++] = static_cast<char>(0x80U | ((u >> 6) & 0x3FU));
            dst[k++] = static_cast<char>(0x80U | (u & 0x3FU));
        }
    }
    result.releaseBuffer(k);
    out = result;
    return true;
}

bool convertStringToWString(const BasicString<char>& text, BasicString<unsigned short>& out)
{
    int32_t n = text.length();
    if (n == 0) {
        out.makeEmpty();
        return true;
    }
    BasicString<unsigned short> result;
    unsigned short* dst = result.getBuffer(n);
    if (dst == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = static_cast<unsigned char>(text.c_str()[i]);
    }
    result.releaseBuffer(n);
    out = result;
    return true;
}

bool convertWStringToString(const BasicString<unsigned short>& text, BasicString<char>& out)
{
    int32_t n = text.length();
    if (n == 0) {
        out.makeEmpty();
        return true;
    }
    BasicString<char> result;
    char* dst = result.getBuffer(n);
    if (dst == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        unsigned short u = text.c_str()[i];
        dst[i] = u > 255U ? ' ' : static_cast<char>(u);
    }
    result.releaseBuffer(n);
    out = result;
    return true;
}

BasicString<unsigned short> toWString(const BasicString<char>& text)
{
    BasicString<unsigned short> out;
    convertStringToWString(text, out);
    return out;
}

BasicString<unsigned short> toWString(const char* text)
{
    return toWString(BasicString<char>(text));
}

BasicString<unsigned short> toWString(const wchar_t* text)
{
    BasicString<unsigned short> out;
    if (text == nullptr) {
        return out;
    }
    int32_t n = 0;
    while (text[n] != 0 && n < BasicString<unsigned short>::kMaxLength) {
        ++n;
    }
    unsigned short* dst = out.getBuffer(n);
    if (dst == nullptr) {
        return out;
    }
    for (int32_t i = 0; i < n; ++i) {
        unsigned long c = static_cast<unsigned long>(text[i]);
        dst[i] = c > 0xFFFFUL ? 0x20 : static_cast<unsigned short>(c);
    }
    out.releaseBuffer(n);
    return out;
}

BasicString<char> toString(const BasicString<unsigned short>& text)
{
    BasicString<char> out;
    convertWStringToString(text, out);
    return out;
}

BasicString<char> toString(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    return BasicString<char>(buffer);
}

int fromString(const char* text)
{
    return text != nullptr ? std::atoi(text) : 0;
}

int toInt32(const BasicString<unsigned short>& text)
{
    const unsigned short* p = text.c_str();
    bool negative = false;
    unsigned int value = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        unsigned short c = p[i];
        if (c == '-') {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            value = value * 10U + static_cast<unsigned int>(c - '0');
        } else {
            break;
        }
    }
    // Wrap-around arithmetic in unsigned: an over-long number does not overflow a signed int.
    return static_cast<int>(negative ? 0U - value : value);
}

unsigned short toWChar(char c)
{
    return static_cast<unsigned char>(c);
}

} // namespace kvz
