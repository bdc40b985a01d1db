/*
 * Formats printf-style text on its own, without the C library except for very large %f values.
 * kvz_hmi_vsnprintf walks the format, parses each conversion's flags, width, precision and length
 * into an SSpec, reads the matching argument and passes the digits to emitNumber for padding and
 * justification. All output goes through COutput, which stores what fits but counts everything, so
 * the result is the full length, as with snprintf. formatFixed handles %f, while %e, %E, %g and %G
 * use up their argument but print nothing. formatWStringV builds on this, retrying with bigger
 * buffers until the text fits, then widening each byte to an unsigned short.
 */
#include "KvzFormat.h"

#include "KvzMemory.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvz {

namespace {

// Collects output up to the buffer's room and counts all of it.
class COutput {
public:
    // A size of 0 stores nothing, not even a terminator, so only counting happens.
    COutput(char* buffer, size_t size) : m_pBuffer(buffer), m_nSize(size) {}
    void put(char c)
    {
        // The last slot stays free for the terminator; with size 4 at most 3 characters are stored
        // while the count keeps rising.
        if (m_nSize != 0 && m_nCount < m_nSize - 1U) {
            m_pBuffer[m_nCount] = c;
        }
        ++m_nCount;
    }
    void put(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            put(s[i]);
        }
    }
    void pad(char c, long n)
    {
        for (long i = 0; i < n; ++i) {
            put(c);
        }
    }
    void finish()
    {
        if (m_nSize != 0) {
            // The terminator goes after the stored text, or into the last slot when output was cut
            // short; e.g. size 4 with 10 characters counted writes it at index 3.
            m_pBuffer[m_nCount < m_nSize ? m_nCount : m_nSize - 1U] = 0;
        }
    }
    size_t count() const { return m_nCount; }

private:
    char* m_pBuffer;
    size_t m_nSize;
    size_t m_nCount = 0;
};

// Width and precision of -1 mean not given; emitNumber treats a negative width as no padding.
struct SSpec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    long width = -1;
    long precision = -1;
    int length = 0; // 0 none, 1 h, 2 l, 3 ll
};

// Writes prefix (sign, 0x) + zeros + digits, justified in the width.
void emitNumber(COutput& out, const SSpec& spec, const char* prefix, const char* digits, size_t nDigits)
{
    size_t nPrefix = std::strlen(prefix);
    // Precision is a minimum digit count filled with leading zeros; e.g. %.5d of 42 has 2 digits
    // and gets 3 zeros.
    long zeros = spec.precision > static_cast<long>(nDigits) ? spec.precision - static_cast<long>(nDigits) : 0;
    long body = static_cast<long>(nPrefix + nDigits) + zeros;
    long fill = spec.width > body ? spec.width - body : 0;
    // The '0' flag turns the width fill into zeros after the prefix, but only when right-justified
    // with no precision; e.g. %#08x of 255 has body "0xff" of 4 and fill 4, giving "0x0000ff".
    if (!spec.left && spec.zero && spec.precision < 0) {
        zeros += fill;
        fill = 0;
    }
    if (!spec.left) {
        out.pad(' ', fill);
    }
    out.put(prefix, nPrefix);
    out.pad('0', zeros);
    out.put(digits, nDigits);
    if (spec.left) {
        out.pad(' ', fill);
    }
}

// Digits come out least significant first into tmp and are then reversed; do-while makes 0 give
// "0". A 64-bit value needs at most 22 digits (base 8), so 32 bytes are enough.
size_t toDigits(unsigned long long v, unsigned int base, bool upper, char* buf /* 32 */)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[32];
    size_t n = 0;
    do {
        tmp[n++] = set[v % base];
        v /= base;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = tmp[n - 1 - i];
    }
    return n;
}

void formatFixed(COutput& out, const SSpec& spec, double value)
{
    const char* sign = "";
    // signbit also catches -0.0, so it prints as "-0.000000".
    if (std::signbit(value)) {
        sign = "-";
        value = -value;
    } else if (spec.plus) {
        sign = "+";
    } else if (spec.space) {
        sign = " ";
    }
    // NaN and infinity go through emitNumber with precision and the zero flag cleared, so they are
    // padded with spaces only.
    if (std::isnan(value) || std::isinf(value)) {
        SSpec s = spec;
        s.precision = -1;
        s.zero = false;
        emitNumber(out, s, sign, std::isnan(value) ? "nan" : "inf", 3);
        return;
    }
    // Precision defaults to 6 and is capped at 16.
    long precision = spec.precision < 0 ? 6 : (spec.precision > 16 ? 16 : spec.precision);
    char digits[400];
    size_t n = 0;
    double scale = std::pow(10.0, static_cast<double>(precision));
    // Rounds half up by scaling to an integer; e.g. 1.25 at precision 1 becomes floor(12.5 + 0.5)
    // = 13, printed "1.3".
    double scaled = std::floor(value * scale + 0.5);
    // 1.8e19 stays below the largest unsigned long long, so the cast cannot overflow.
    if (scaled < 1.8e19) {
        unsigned long long whole = static_cast<unsigned long long>(scaled);
        unsigned long long p10 = 1;
        for (long i = 0; i < precision; ++i) {
            p10 *= 10ULL;
        }
        // Integer part is whole / p10, fraction whole % p10 padded with leading zeros; e.g. whole
        // 1005 at precision 3 gives "1", ".", "005".
        n = toDigits(whole / p10, 10, false, digits);
        // The '#' flag keeps the decimal point even at precision 0.
        if (precision > 0 || spec.alt) {
            digits[n++] = '.';
        }
        if (precision > 0) {
            char frac[32];
            size_t nf = toDigits(whole % p10, 10, false, frac);
            for (long i = static_cast<long>(nf); i < precision; ++i) {
                digits[n++] = '0';
            }
            std::memcpy(digits + n, frac, nf);
            n += nf;
        }
    } else {
        // Too large for the integer path: the C library's fixed notation.
        int len = std::snprintf(digits, sizeof(digits), spec.alt ? "%#.*f" : "%.*f", static_cast<int>(precision), value);
        n = len > 0 ? static_cast<size_t>(len) : 0;
        // snprintf returns the length it wanted to write, which may exceed what was stored, so n
        // is clamped to the buffer.
        if (n >= sizeof(digits)) {
            n = sizeof(digits) - 1U;
        }
    }
    // Precision already shaped the digits; clearing it stops emitNumber from adding leading zeros.
    SSpec s = spec;
    s.precision = -1;
    emitNumber(out, s, sign, digits, n);
}

} // namespace

// Returns the full formatted length, capped at INT_MAX, whatever the buffer size; a null format
// leaves an empty string and returns 0.
int kvz_hmi_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    COutput out(buffer, size);
    if (format == nullptr) {
        out.finish();
        return 0;
    }
    va_list ap;
    // Arguments are read from a copy, so args itself stays as it was passed in.
    va_copy(ap, args);
    const char* f = format;
    while (*f != 0) {
        if (*f != '%') {
            out.put(*f++);
            continue;
        }
        ++f;
        SSpec spec;
        // Flags may repeat and come in any order.
        for (;; ++f) {
            if (*f == '-') {
                spec.left = true;
            } else if (*f == '+') {
                spec.plus = true;
            } else if (*f == ' ') {
                spec.space = true;
            } else if (*f == '#') {
                spec.alt = true;
            } else if (*f == '0') {
                spec.zero = true;
            } else {
                break;
            }
        }
        if (*f == '*') {
            int w = va_arg(ap, int);
            // A negative '*' width means left-justify with its magnitude.
            if (w < 0) {
                spec.left = true;
                spec.width = -static_cast<long>(w);
            } else {
                spec.width = w;
            }
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') {
                spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*f - '0');
                // The cap keeps a long run of digits from overflowing the running value.
                if (spec.width > 0x7FFFFFF) {
                    spec.width = 0x7FFFFFF;
                }
                ++f;
            }
        }
        if (*f == '.') {
            ++f;
            // A '.' with no digits means precision 0; a negative '*' precision counts as not
            // given.
            spec.precision = 0;
            if (*f == '*') {
                int p = va_arg(ap, int);
                spec.precision = p < 0 ? -1 : p;
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') {
                    spec.precision = spec.precision * 10 + (*f - '0');
                    if (spec.precision > 0x7FFFFFF) {
                        spec.precision = 0x7FFFFFF;
                    }
                    ++f;
                }
            }
        }
        // Only h, l and ll are recognised as length modifiers.
        if (*f == 'h') {
            spec.length = 1;
            ++f;
        } else if (*f == 'l') {
            spec.length = 2;
            ++f;
            if (*f == 'l') {
                spec.length = 3;
                ++f;
            }
        }
        char conv = *f;
        // A format that ends inside a conversion stops output there.
        if (conv == 0) {
            break;
        }
        ++f;
        char digits[32];
        switch (conv) {
        case 'd':
        case 'i': {
            long long v;
            if (spec.length == 3) {
                v = va_arg(ap, long long);
            } else if (spec.length == 2) {
                v = va_arg(ap, long);
            } else {
                v = va_arg(ap, int);
                if (spec.length == 1) {
                    // h narrows the promoted int to short; e.g. 70000 prints as 4464.
                    v = static_cast<short>(v);
                }
            }
            // The magnitude is computed in unsigned arithmetic, so the most negative long long
            // negates without overflow.
            unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            const char* sign = v < 0 ? "-" : (spec.plus ? "+" : (spec.space ? " " : ""));
            // Precision 0 with value 0 prints no digits, so %.0d of 0 gives only padding.
            size_t n = (spec.precision == 0 && mag == 0) ? 0 : toDigits(mag, 10, false, digits);
            emitNumber(out, spec, sign, digits, n);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long v;
            if (spec.length == 3) {
                v = va_arg(ap, unsigned long long);
            } else if (spec.length == 2) {
                v = va_arg(ap, unsigned long);
            } else {
                v = va_arg(ap, unsigned int);
                if (spec.length == 1) {
                    v = static_cast<unsigned short>(v);
                }
            }
            unsigned int base = conv == 'u' ? 10U : (conv == 'o' ? 8U : 16U);
            size_t n = (spec.precision == 0 && v == 0) ? 0 : toDigits(v, base, conv == 'X', digits);
            const char* prefix = "";
            // The prefix is added only for nonzero values, and %u never gets one.
            if (spec.alt && v != 0) {
                prefix = conv == 'o' ? "0" : (conv == 'x' ? "0x" : (conv == 'X' ? "0X" : ""));
            }
            emitNumber(out, spec, prefix, digits, n);
            break;
        }
        case 'p': {
            void* p = va_arg(ap, void*);
            // %p prints lowercase hex with no 0x unless '#' is given.
            size_t n = toDigits(reinterpret_cast<unsigned long long>(p), 16, false, digits);
            emitNumber(out, spec, spec.alt ? "0x" : "", digits, n);
            break;
        }
        case 'c': {
            // %c ignores precision and the zero flag, so it is padded with spaces.
            char c = static_cast<char>(va_arg(ap, int));
            SSpec s = spec;
            s.precision = -1;
            s.zero = false;
            emitNumber(out, s, "", &c, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (s == nullptr) {
                s = "(null)";
            }
            size_t len = 0;
            // Reading stops at precision, so s does not have to be terminated within that many
            // characters.
            while (s[len] != 0 && (spec.precision < 0 || len < static_cast<size_t>(spec.precision))) {
                ++len;
            }
            long width = spec.width;
            if (width < 0) {
                // With no width, a given precision also acts as the field width; e.g. %.5s of "ab"
                // gives three spaces then "ab".
                width = spec.precision >= 0 ? spec.precision : static_cast<long>(len);
            }
            long fill = width > static_cast<long>(len) ? width - static_cast<long>(len) : 0;
            if (!spec.left) {
                out.pad(' ', fill);
            }
            out.put(s, len);
            if (spec.left) {
                out.pad(' ', fill);
            }
            break;
        }
        case 'f':
            formatFixed(out, spec, va_arg(ap, double));
            break;
        // These read their double so later arguments stay in step, but write nothing.
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            (void)va_arg(ap, double);
            break;
        // %n stores the full count so far, including characters that did not fit; with h it stores
        // a short.
        case 'n':
            if (spec.length == 1) {
                *va_arg(ap, short*) = static_cast<short>(out.count());
            } else {
                *va_arg(ap, int*) = static_cast<int>(out.count());
            }
            break;
        case '%':
            out.put('%');
            break;
        // %w skips the next format character and reads no argument.
        case 'w':
            if (*f != 0) {
                ++f;
            }
            break;
        // Unknown conversions print nothing and read no argument.
        default:
            break;
        }
    }
    va_end(ap);
    out.finish();
    return static_cast<int>(out.count() > 0x7FFFFFFFU ? 0x7FFFFFFFU : out.count());
}

int kvz_hmi_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = kvz_hmi_vsnprintf(buffer, size, format, ap);
    va_end(ap);
    return n;
}

bool formatWStringV(BasicString<unsigned short>& text, const char* format, va_list args)
{
    // Tries buffers from 128 bytes up to 1 MiB; after a too-small try the size becomes needed + 1,
    // so the second try normally fits.
    const size_t kLimit = 1048576U;
    size_t size = 128;
    while (size < kLimit) {
        char* buffer = static_cast<char*>(kvz_malloc(size));
        if (buffer == nullptr) {
            break;
        }
        va_list ap;
        va_copy(ap, args);
        int needed = kvz_hmi_vsnprintf(buffer, size, format, ap);
        va_end(ap);
        // needed < size means the whole text and its terminator were stored.
        if (needed >= 0 && static_cast<size_t>(needed) < size) {
            BasicString<unsigned short> result;
            // Empty output never asks for a buffer and leaves result empty.
            unsigned short* dst = needed > 0 ? result.getBuffer(needed) : nullptr;
            if (needed > 0 && dst == nullptr) {
                kvz_free(buffer);
                break;
            }
            for (int i = 0; i < needed; ++i) {
                // Each byte is widened on its own through unsigned char, so 0xE9 becomes 0x00E9;
                // multibyte sequences are not decoded.
                dst[i] = static_cast<unsigned char>(buffer[i]);
            }
            if (needed > 0) {
                result.releaseBuffer(needed);
            }
            kvz_free(buffer);
            text = result;
            return true;
        }
        kvz_free(buffer);
        size = needed >= 0 ? static_cast<size_t>(needed) + 1U : size * 2U;
    }
    // On failure text is left empty.
    text.makeEmpty();
    return false;
}

bool formatWString(BasicString<unsigned short>& text, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    bool ok = formatWStringV(text, format, ap);
    va_end(ap);
    return ok;
}

} // namespace kvz
