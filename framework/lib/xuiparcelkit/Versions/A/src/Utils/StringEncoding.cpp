/*
 * Converts between 8-bit text in one of five single-byte encodings and 16-bit text. Each encoding
 * is a 256-entry table from byte to Unicode value. Decoding indexes that table directly. Encoding
 * searches a reverse index of (unicode, byte) pairs, which init builds and sorts once on first
 * use. When several bytes map to one value, the lowest byte is the one written.
 */
#include "StringEncoding.h"

#include <algorithm>

namespace kvz {

namespace {
#include "StringEncodingTables.inc"
} // namespace

StringEncoding StringEncoding::ISO8859_2(kIso8859_2);
StringEncoding StringEncoding::ISO8859_15(kIso8859_15);
StringEncoding StringEncoding::EBULatin(kEbuLatin);
StringEncoding StringEncoding::EBUCyrillicGreek(kEbuCyrillicGreek);
StringEncoding StringEncoding::EBUArabicHebrewCyrillicGreek(kEbuArabicHebrewCyrillicGreek);

void StringEncoding::init() const
{
    // call_once makes concurrent first lookups build the index only once, and later calls return
    // without locking work.
    std::call_once(m_once, [this]() {
        for (unsigned int b = 0; b < 256U; ++b) {
            m_index[b].unicode = m_pTable[b];
            m_index[b].byte = static_cast<unsigned char>(b);
        }
        // Ties on the Unicode value sort by byte, so lower_bound lands on the smallest byte for a
        // duplicated value.
        std::sort(m_index, m_index + 256, [](const SCodeEntry& a, const SCodeEntry& b) {
            return a.unicode != b.unicode ? a.unicode < b.unicode : a.byte < b.byte;
        });
        m_bInitialized = true;
    });
}

const StringEncoding::SCodeEntry* StringEncoding::findCodeEntry(unsigned short unicode) const
{
    init();
    const SCodeEntry* end = m_index + 256;
    const SCodeEntry* it = std::lower_bound(static_cast<const SCodeEntry*>(m_index), end, unicode,
                                            [](const SCodeEntry& e, unsigned short u) { return e.unicode < u; });
    // A value absent from the table gives null, which the caller turns into the replacement.
    return it != end && it->unicode == unicode ? it : nullptr;
}

bool StringEncoding::convert8BitToUnicode(const BasicString<char>& text8, BasicString<unsigned short>& text16) const
{
    int32_t n = text8.length();
    if (n == 0) {
        text16.makeEmpty();
        return true;
    }
    BasicString<unsigned short> result;
    unsigned short* dst = result.getBuffer(n);
    if (dst == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = m_pTable[static_cast<unsigned char>(text8.c_str()[i])];
    }
    result.releaseBuffer(n);
    text16 = result;
    return true;
}

bool StringEncoding::convertUnicodeTo8Bit(const BasicString<unsigned short>& text16, BasicString<char>& text8,
                                          char replacement) const
{
    int32_t n = text16.length();
    if (n == 0) {
        text8.makeEmpty();
        return true;
    }
    BasicString<char> result;
    char* dst = result.getBuffer(n);
    if (dst == nullptr) {
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
        unsigned short u = text16.c_str()[i];
        // A zero unit is never looked up: it always gets the replacement and makes the result
        // false.
        const SCodeEntry* entry = u != 0 ? findCodeEntry(u) : nullptr;
        if (entry == nullptr) {
            dst[i] = replacement;
            ok = false;
        } else {
            dst[i] = static_cast<char>(entry->byte);
        }
    }
    result.releaseBuffer(n);
    text8 = result;
    // The output is written in full even when false, with each unmappable unit replaced.
    return ok;
}

} // namespace kvz
