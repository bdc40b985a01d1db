#ifndef KVZ_STRING_ENCODER_H
#define KVZ_STRING_ENCODER_H
// StringEncoder: string operations on a parcel, among them the encoded
// strings: one encoding byte, then the text ended by a zero character.
//   0 UTF-16 units big-endian, ended by the unit 0
//   1 ISO 8859-15      2 UTF-8      4 EBU Cyrillic/Greek
//   5 EBU Arabic/Hebrew/Cyrillic/Greek      6 ISO 8859-2
// (8-bit texts ended by the byte 0). 3 and values above 6 are refused.
//
// A refused write appends nothing; a failed read leaves the read position
// where it was and empties the output text.
#include "BasicString.h"
#include "Parcel.h"

namespace kvz {

enum ESvcCharacterEncoding {
    eSvcEncodingAuto = -1,
    eSvcEncodingUTF16 = 0,
    eSvcEncodingISO8859_15 = 1,
    eSvcEncodingUTF8 = 2,
    eSvcEncodingEBUCyrillicGreek = 4,
    eSvcEncodingEBUArabicHebrewCyrillicGreek = 5,
    eSvcEncodingISO8859_2 = 6
};

class StringEncoder {
public:
    static bool writeString(Parcel& parcel, const BasicString<char>& text) { return parcel.writeString(text); }
    static bool readString(const Parcel& parcel, BasicString<char>& text) { return parcel.readString(text); }
    static bool writeWString(Parcel& parcel, const BasicString<unsigned short>& text) { return parcel.writeWString(text); }
    static bool readWString(const Parcel& parcel, BasicString<unsigned short>& text) { return parcel.readWString(text); }

    // The bytes of a zero-terminated text and a zero (just the zero for null).
    static bool writeCharBuffer(Parcel& parcel, const char* text);
    static bool writeWCharBuffer(Parcel& parcel, const unsigned short* text);
    // Characters up to a zero character. When the data ends first, 'text' gets
    // the characters that were there, the position stays and the result is false.
    static bool readStringNullTerminated(const Parcel& parcel, BasicString<char>& text);
    static bool readStringNullTerminated(const Parcel& parcel, BasicString<unsigned short>& text);

    // A text longer than maxLength characters, one holding a zero character,
    // or one the chosen table cannot represent is refused.
    static bool writeEncodedWString(Parcel& parcel, const BasicString<unsigned short>& text, uint32_t maxLength,
                                    int encoding);
    // Always encoding byte 2 followed by the 8-bit text as it is.
    static bool writeEncodedString(Parcel& parcel, const BasicString<char>& text, uint32_t maxLength);
    // False for an unknown encoding byte, a missing terminator or a text
    // longer than maxLength.
    static bool readEncodedWString(const Parcel& parcel, BasicString<unsigned short>& text, uint32_t maxLength);
    // Accepts only encoding byte 2; the text is taken unchanged.
    static bool readEncodedString(const Parcel& parcel, BasicString<char>& text, uint32_t maxLength);
};

} // namespace kvz

#endif
