#ifndef KVZ_STRING_ENCODING_H
#define KVZ_STRING_ENCODING_H
// StringEncoding: an 8-bit code table, one Unicode value per byte, and its
// reverse index (every (value, byte) pair sorted by value, built on first
// use; the smallest byte wins where a value appears twice).
//
// The five tables are class members: ISO8859_2, ISO8859_15 (per the ISO/IEC
// standards), EBULatin, EBUCyrillicGreek and EBUArabicHebrewCyrillicGreek
// (the repertoires of the broadcast character sets; see docs/parcelkit.md).
// Conversions are thread-safe; the first use builds the index once.
#include "BasicString.h"

#include <mutex>

namespace kvz {

class StringEncoding {
public:
    struct SCodeEntry {
        unsigned short unicode;
        unsigned char byte;
    };

    constexpr explicit StringEncoding(const unsigned short* table) : m_pTable(table), m_bInitialized(false), m_index{} {}
    StringEncoding(const StringEncoding&) = delete;
    StringEncoding& operator=(const StringEncoding&) = delete;

    // Maps every byte through the table (a zero byte too: the output has as
    // many units as the input has bytes). False only when the heap refuses.
    bool convert8BitToUnicode(const BasicString<char>& text8, BasicString<unsigned short>& text16) const;
    // Maps every unit back; a unit the table lacks, or the unit 0, becomes
    // 'replacement' and makes the result false. The output has one byte per unit.
    bool convertUnicodeTo8Bit(const BasicString<unsigned short>& text16, BasicString<char>& text8,
                              char replacement = ' ') const;
    // The index entry of a Unicode value, or null.
    const SCodeEntry* findCodeEntry(unsigned short unicode) const;
    // The Unicode value of one byte.
    unsigned short toUnicode(unsigned char byte) const { return m_pTable[byte]; }
    // Builds the reverse index (done by the first conversion as well).
    void init() const;

    static StringEncoding ISO8859_2;
    static StringEncoding ISO8859_15;
    static StringEncoding EBULatin;
    static StringEncoding EBUCyrillicGreek;
    static StringEncoding EBUArabicHebrewCyrillicGreek;

private:
    const unsigned short* m_pTable;
    mutable std::once_flag m_once;
    mutable bool m_bInitialized;
    mutable SCodeEntry m_index[256];
};

} // namespace kvz

#endif
