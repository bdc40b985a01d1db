// UTF-8 form of 16-bit texts, for the JSON rows of slot containers.
#include "VoxLog.h"

namespace Speech {
namespace detail {

// Combines a high surrogate followed by a low one into one code point and writes it as four bytes:
// D83D DE00 gives 0x1F600, which is written as F0 9F 98 80. A surrogate without its partner
// becomes U+FFFD (EF BF BD). The reserve of n bytes is only a lower bound, since non-ASCII units
// take two to four bytes.
std::string toUtf8(const THmiString<unsigned short>& text)
{
    std::string out;
    const size_t n = text.getLength();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned int c = text.getAt(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text.getAt(i + 1) >= 0xDC00 && text.getAt(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text.getAt(i + 1) - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace detail
} // namespace Speech
