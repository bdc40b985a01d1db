/*
 * Writes and reads zero-terminated strings in a Parcel, optionally preceded by one byte naming
 * their encoding. An encoded string goes out as the encoding byte, the text converted to that
 * encoding, and a zero terminator (a 16-bit zero for UTF-16). Writers build the bytes in a scratch
 * Parcel and append them whole, so a failure leaves the target unchanged. Readers measure up to
 * the terminator before consuming anything. Encoded reads restore the start position and empty the
 * text on any failure.
 */
#include "StringEncoder.h"

#include "StringConversion.h"
#include "StringEncoding.h"

namespace kvz {

namespace {

// Only four encodings have a table. UTF-8, UTF-16 and any other value give nullptr, so callers
// handle them separately.
const StringEncoding* tableOf(int encoding)
{
    switch (encoding) {
    case eSvcEncodingISO8859_15:
        return &StringEncoding::ISO8859_15;
    case eSvcEncodingEBUCyrillicGreek:
        return &StringEncoding::EBUCyrillicGreek;
    case eSvcEncodingEBUArabicHebrewCyrillicGreek:
        return &StringEncoding::EBUArabicHebrewCyrillicGreek;
    case eSvcEncodingISO8859_2:
        return &StringEncoding::ISO8859_2;
    default:
        return nullptr;
    }
}

// An embedded zero would be read back as the terminator, so writers refuse such text.
template <typename T>
bool hasZero(const BasicString<T>& text)
{
    for (int32_t i = 0; i < text.length(); ++i) {
        if (text.c_str()[i] == 0) {
            return true;
        }
    }
    return false;
}

// Appends encoding byte, text and terminator, or nothing (built aside first,
// so that a refusal of the heap leaves the parcel as it was).
bool writeEncoded8(Parcel& parcel, uint8_t encoding, const BasicString<char>& text)
{
    Parcel encoded;
    return encoded.writeUInt8(encoding) && encoded.writeData(text.c_str(), static_cast<uint32_t>(text.length())) &&
           encoded.writeUInt8(0) && parcel.writeData(encoded.getRawData(), encoded.size());
}

// Bytes of an 8-bit text up to (not including) its zero byte, counted from
// the read position; false when the data ends first.
bool measure8(const Parcel& parcel, uint32_t& n)
{
    const unsigned char* p = parcel.getRawData() + parcel.dataPos();
    uint32_t avail = parcel.dataAvail();
    for (n = 0; n < avail; ++n) {
        if (p[n] == 0) {
            return true;
        }
    }
    return false;
}

// A terminator is two zero bytes at an even offset from the position, and a trailing odd byte is
// never examined.
bool measure16(const Parcel& parcel, uint32_t& n)
{
    const unsigned char* p = parcel.getRawData() + parcel.dataPos();
    uint32_t units = parcel.dataAvail() / 2U;
    for (n = 0; n < units; ++n) {
        if (p[2U * n] == 0 && p[2U * n + 1U] == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool StringEncoder::writeCharBuffer(Parcel& parcel, const char* text)
{
    // A null text counts as length 0, so only the terminator is written.
    uint32_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) {
            ++n;
        }
    }
    Parcel encoded;
    return encoded.writeData(text, n) && encoded.writeUInt8(0) && parcel.writeData(encoded.getRawData(), encoded.size());
}

bool StringEncoder::writeWCharBuffer(Parcel& parcel, const unsigned short* text)
{
    // Writes go straight into parcel. writeEncodedWString passes a scratch parcel here, so a
    // failure part-way never reaches its caller's parcel.
    bool ok = true;
    if (text != nullptr) {
        for (uint32_t i = 0; ok && text[i] != 0; ++i) {
            ok = parcel.writeUInt16(text[i]);
        }
    }
    return ok && parcel.writeUInt16(0);
}

bool StringEncoder::readStringNullTerminated(const Parcel& parcel, BasicString<char>& text)
{
    uint32_t n = 0;
    bool terminated = measure8(parcel, n);
    BasicString<char> result(reinterpret_cast<const char*>(parcel.getRawData() + parcel.dataPos()), static_cast<int32_t>(n));
    // A result shorter than n is taken as failure, and text is left untouched.
    if (result.length() != static_cast<int32_t>(n)) {
        return false;
    }
    text = result;
    // Without a terminator, text holds the bytes up to the end and the position does not move.
    if (!terminated) {
        return false;
    }
    // The extra byte skips the zero terminator.
    parcel.dataSkip(n + 1U);
    return true;
}

bool StringEncoder::readStringNullTerminated(const Parcel& parcel, BasicString<unsigned short>& text)
{
    uint32_t n = 0;
    bool terminated = measure16(parcel, n);
    BasicString<unsigned short> result;
    if (n != 0) {
        unsigned short* dst = result.getBuffer(static_cast<int32_t>(n));
        if (dst == nullptr) {
            return false;
        }
        const unsigned char* p = parcel.getRawData() + parcel.dataPos();
        for (uint32_t i = 0; i < n; ++i) {
            // Units are assembled high byte first, matching Parcel's big-endian writes.
            dst[i] = static_cast<unsigned short>((p[2U * i] << 8) | p[2U * i + 1U]);
        }
        result.releaseBuffer(static_cast<int32_t>(n));
    }
    text = result;
    if (!terminated) {
        return false;
    }
    parcel.dataSkip(2U * n + 2U);
    return true;
}

bool StringEncoder::writeEncodedWString(Parcel& parcel, const BasicString<unsigned short>& text, uint32_t maxLength,
                                        int encoding)
{
    // maxLength limits UTF-16 units before conversion, not the bytes written.
    if (static_cast<uint32_t>(text.length()) > maxLength || hasZero(text)) {
        return false;
    }
    if (encoding == eSvcEncodingAuto) {
        BasicString<char> latin;
        // Auto mode uses ISO8859_15 when every character converts, otherwise UTF-16.
        encoding = StringEncoding::ISO8859_15.convertUnicodeTo8Bit(text, latin) ? eSvcEncodingISO8859_15
                                                                                 : eSvcEncodingUTF16;
    }
    if (encoding == eSvcEncodingUTF16) {
        Parcel encoded;
        if (!encoded.writeUInt8(eSvcEncodingUTF16) || !writeWCharBuffer(encoded, text.c_str())) {
            return false;
        }
        return parcel.writeData(encoded.getRawData(), encoded.size());
    }
    BasicString<char> text8;
    if (encoding == eSvcEncodingUTF8) {
        if (!convertWStringToUTF8String(text, text8)) {
            return false;
        }
    } else {
        const StringEncoding* table = tableOf(encoding);
        if (table == nullptr || !table->convertUnicodeTo8Bit(text, text8)) {
            return false;
        }
    }
    // Example: UTF-8 for a two-unit text that converts to 3 bytes writes the encoding byte, those
    // 3 bytes and a zero, 5 bytes in all.
    return writeEncoded8(parcel, static_cast<uint8_t>(encoding), text8);
}

bool StringEncoder::writeEncodedString(Parcel& parcel, const BasicString<char>& text, uint32_t maxLength)
{
    if (static_cast<uint32_t>(text.length()) > maxLength || hasZero(text)) {
        return false;
    }
    return writeEncoded8(parcel, eSvcEncodingUTF8, text);
}

bool StringEncoder::readEncodedWString(const Parcel& parcel, BasicString<unsigned short>& text, uint32_t maxLength)
{
    uint32_t start = parcel.dataPos();
    uint8_t encoding = 0;
    bool ok = parcel.readUInt8(encoding);
    BasicString<unsigned short> result;
    if (ok && encoding == eSvcEncodingUTF16) {
        ok = readStringNullTerminated(parcel, result);
    } else if (ok) {
        const StringEncoding* table = tableOf(encoding);
        BasicString<char> text8;
        // UTF-8 has no table but is still accepted; any other table-less encoding fails.
        ok = (table != nullptr || encoding == eSvcEncodingUTF8) && readStringNullTerminated(parcel, text8);
        if (ok) {
            ok = table != nullptr ? table->convert8BitToUnicode(text8, result) : convertUTF8StringToWString(text8, result);
        }
    }
    // maxLength is checked on the decoded UTF-16 length.
    if (ok && static_cast<uint32_t>(result.length()) > maxLength) {
        ok = false;
    }
    if (!ok) {
        // Position 'start' is below the size: the encoding byte was there.
        if (start < parcel.size()) {
            parcel.setDataPos(start);
        }
        // On failure the text is emptied and no bytes are consumed.
        text.makeEmpty();
        return false;
    }
    text = result;
    return true;
}

bool StringEncoder::readEncodedString(const Parcel& parcel, BasicString<char>& text, uint32_t maxLength)
{
    uint32_t start = parcel.dataPos();
    uint8_t encoding = 0;
    BasicString<char> result;
    // Only the UTF-8 encoding byte is accepted, and the length limit applies to its bytes.
    bool ok = parcel.readUInt8(encoding) && encoding == eSvcEncodingUTF8 && readStringNullTerminated(parcel, result) &&
              static_cast<uint32_t>(result.length()) <= maxLength;
    if (!ok) {
        if (start < parcel.size()) {
            parcel.setDataPos(start);
        }
        text.makeEmpty();
        return false;
    }
    text = result;
    return true;
}

} // namespace kvz
