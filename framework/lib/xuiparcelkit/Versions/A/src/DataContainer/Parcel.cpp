/*
 * Serializes values into a byte buffer in big-endian order and reads them back through a read
 * position kept separately from the data. Reads are const methods that advance the mutable
 * m_nReadPos, and each checks has() before peekBE touches the bytes. Strings carry a 16-bit length
 * prefix, and string writes roll the data back to its old size on failure. A string read cut short
 * by the end of the data delivers what is present but leaves the position where it was.
 */
#include "Parcel.h"

#include "HmiByteOrder.h"

#include <cstring>

namespace kvz {

uint32_t Parcel::dataSkip(uint32_t n) const
{
    // Clamps to the bytes left. Example: 3 available, n = 10: moves 3 and returns 3.
    uint32_t moved = n < dataAvail() ? n : dataAvail();
    m_nReadPos += moved;
    return moved;
}

bool Parcel::setDataPos(uint32_t pos) const
{
    // Only positions strictly below the size are accepted, so an empty parcel refuses every
    // position, including 0.
    if (pos >= m_data.size()) {
        return false;
    }
    m_nReadPos = pos;
    return true;
}

void Parcel::clear()
{
    m_data.resize(0);
    m_nReadPos = 0;
}

uint32_t Parcel::peekBE(uint32_t offset, uint32_t width) const
{
    // Reads without a bounds check, so callers must have checked has() for offset + width first.
    return static_cast<uint32_t>(hmi_get_be(m_data.data() + m_nReadPos + offset, width));
}

// ---------------------------------------------------------------- writes
bool Parcel::writeBool(bool v)
{
    return writeUInt8(v ? 1 : 0);
}

bool Parcel::writeInt8(int8_t v)
{
    return writeUInt8(static_cast<uint8_t>(v));
}

bool Parcel::writeUInt8(uint8_t v)
{
    return append(&v, 1);
}

bool Parcel::writeChar(char v)
{
    return writeUInt8(static_cast<uint8_t>(v));
}

bool Parcel::writeInt16(int16_t v)
{
    return writeUInt16(static_cast<uint16_t>(v));
}

bool Parcel::writeUInt16(uint16_t v)
{
    // High byte first: 0x1234 is written as 0x12, 0x34.
    unsigned char b[2];
    hmi_put_be16(b, v);
    return append(b, 2);
}

bool Parcel::writeWChar(unsigned short v)
{
    return writeUInt16(v);
}

bool Parcel::writeInt32(int32_t v)
{
    return writeUInt32(static_cast<uint32_t>(v));
}

bool Parcel::writeUInt32(uint32_t v)
{
    unsigned char b[4];
    hmi_put_be32(b, v);
    return append(b, 4);
}

bool Parcel::writeFloat32(float v)
{
    uint32_t bits;
    // The float's bit pattern is sent as a big-endian 32-bit integer.
    std::memcpy(&bits, &v, sizeof(bits));
    return writeUInt32(bits);
}

bool Parcel::writeTime(const Time& v)
{
    uint8_t h, m, s;
    v.getTime(h, m, s);
    unsigned char b[3] = {h, m, s};
    return append(b, 3);
}

bool Parcel::writeDate(const Date& v)
{
    uint8_t d, m;
    uint16_t y;
    v.getDate(d, m, y);
    // Layout is day, month, then the year as a big-endian 16-bit value.
    unsigned char b[4] = {d, m};
    hmi_put_be16(b + 2, y);
    return append(b, 4);
}

bool Parcel::writeDateTime(const DateTime& v)
{
    uint8_t d, mo, h, mi, s;
    uint16_t y;
    v.getDateTime(d, mo, y, h, mi, s);
    // The first four bytes match writeDate and the last three match writeTime, which is the order
    // readDateTime reads them in.
    unsigned char b[7] = {d, mo, 0, 0, h, mi, s};
    hmi_put_be16(b + 2, y);
    return append(b, 7);
}

bool Parcel::writeData(const void* bytes, uint32_t n)
{
    if (bytes == nullptr || n == 0) {
        return true;
    }
    return append(static_cast<const unsigned char*>(bytes), n);
}

bool Parcel::writeString(const BasicString<char>& v)
{
    uint32_t n = static_cast<uint32_t>(v.length());
    // A length over kMaxStringLength is refused before anything is written.
    if (n > kMaxStringLength) {
        return false;
    }
    uint32_t start = m_data.size();
    if (!writeUInt16(static_cast<uint16_t>(n)) || !writeData(v.c_str(), n)) {
        // Truncates back, so a failed string leaves no length prefix behind.
        m_data.resize(start);
        return false;
    }
    return true;
}

bool Parcel::writeWString(const BasicString<unsigned short>& v)
{
    uint32_t n = static_cast<uint32_t>(v.length());
    if (n > kMaxStringLength) {
        return false;
    }
    uint32_t start = m_data.size();
    bool ok = writeUInt16(static_cast<uint16_t>(n));
    // Each UTF-16 unit takes two big-endian bytes after the unit count.
    for (uint32_t i = 0; ok && i < n; ++i) {
        ok = writeUInt16(v.c_str()[i]);
    }
    if (!ok) {
        m_data.resize(start);
    }
    return ok;
}

// ---------------------------------------------------------------- reads
bool Parcel::readBool(bool& v) const
{
    uint8_t b;
    if (!readUInt8(b)) {
        return false;
    }
    // Any nonzero byte reads as true.
    v = b != 0;
    return true;
}

bool Parcel::readInt8(int8_t& v) const
{
    uint8_t b;
    if (!readUInt8(b)) {
        return false;
    }
    v = static_cast<int8_t>(b);
    return true;
}

bool Parcel::readUInt8(uint8_t& v) const
{
    if (!has(1)) {
        return false;
    }
    v = m_data[m_nReadPos];
    m_nReadPos += 1;
    return true;
}

bool Parcel::readChar(char& v) const
{
    uint8_t b;
    if (!readUInt8(b)) {
        return false;
    }
    v = static_cast<char>(b);
    return true;
}

bool Parcel::readInt16(int16_t& v) const
{
    uint16_t u;
    if (!readUInt16(u)) {
        return false;
    }
    v = static_cast<int16_t>(u);
    return true;
}

bool Parcel::readUInt16(uint16_t& v) const
{
    if (!has(2)) {
        return false;
    }
    v = static_cast<uint16_t>(peekBE(0, 2));
    m_nReadPos += 2;
    return true;
}

bool Parcel::readWChar(unsigned short& v) const
{
    return readUInt16(v);
}

bool Parcel::readInt32(int32_t& v) const
{
    uint32_t u;
    if (!readUInt32(u)) {
        return false;
    }
    v = static_cast<int32_t>(u);
    return true;
}

bool Parcel::readUInt32(uint32_t& v) const
{
    if (!has(4)) {
        return false;
    }
    v = peekBE(0, 4);
    m_nReadPos += 4;
    return true;
}

bool Parcel::readFloat32(float& v) const
{
    uint32_t bits;
    if (!readUInt32(bits)) {
        return false;
    }
    std::memcpy(&v, &bits, sizeof(v));
    return true;
}

bool Parcel::readTime(Time& v) const
{
    if (!has(3)) {
        return false;
    }
    v.setTime(static_cast<uint8_t>(peekBE(0, 1)), static_cast<uint8_t>(peekBE(1, 1)), static_cast<uint8_t>(peekBE(2, 1)));
    m_nReadPos += 3;
    return true;
}

bool Parcel::readDate(Date& v) const
{
    if (!has(4)) {
        return false;
    }
    v.setDate(static_cast<uint8_t>(peekBE(0, 1)), static_cast<uint8_t>(peekBE(1, 1)), static_cast<uint16_t>(peekBE(2, 2)));
    m_nReadPos += 4;
    return true;
}

bool Parcel::readDateTime(DateTime& v) const
{
    // All seven bytes or nothing: a date without its time is not taken.
    if (!has(7)) {
        return false;
    }
    Date date;
    Time time;
    // has(7) was checked, so both reads succeed and together consume the seven bytes.
    readDate(date);
    readTime(time);
    v = DateTime(date, time);
    return true;
}

bool Parcel::readData(void* buffer, uint32_t n) const
{
    // has(0) holds, so n == 0 succeeds with any buffer, including null.
    if (!has(n) || (buffer == nullptr && n != 0)) {
        return false;
    }
    if (n != 0) {
        std::memcpy(buffer, m_data.data() + m_nReadPos, n);
        m_nReadPos += n;
    }
    return true;
}

// A string cut short by the end of the data keeps the characters that are
// there and gives false; the position stays at the length either way, so a
// failed read can be retried once more data has arrived.
bool Parcel::readString(BasicString<char>& v) const
{
    if (!has(2)) {
        return false;
    }
    const uint32_t n = peekBE(0, 2);
    const bool bComplete = has(2U + n);
    // Example: a prefix of 10 with only 6 bytes after it gives present = 6. v gets 6 characters
    // and the call returns false.
    const uint32_t present = bComplete ? n : dataAvail() - 2U;
    // Reuses the target's buffer when it is private and large enough; only
    // the characters present are allocated.
    if (!v.assignCopy(static_cast<int32_t>(present), reinterpret_cast<const char*>(m_data.data() + m_nReadPos + 2U))) {
        return false; // the heap refused; v is unchanged
    }
    if (!bComplete) {
        return false;
    }
    m_nReadPos += 2U + n;
    return true;
}

bool Parcel::readWString(BasicString<unsigned short>& v) const
{
    if (!has(2)) {
        return false;
    }
    const uint32_t n = peekBE(0, 2);
    const bool bComplete = has(2U + 2U * n);
    // A trailing odd byte is dropped. For example, 5 bytes after the prefix give 2 units.
    const uint32_t present = bComplete ? n : (dataAvail() - 2U) / 2U;
    BasicString<unsigned short> text;
    if (present != 0) {
        unsigned short* dst = text.getBuffer(static_cast<int32_t>(present));
        if (dst == nullptr) {
            return false;
        }
        for (uint32_t i = 0; i < present; ++i) {
            dst[i] = static_cast<unsigned short>(peekBE(2U + 2U * i, 2));
        }
        text.releaseBuffer(static_cast<int32_t>(present));
    }
    // v is replaced even when incomplete; only a refused buffer leaves it unchanged.
    v = text;
    if (!bComplete) {
        return false;
    }
    m_nReadPos += 2U + 2U * n;
    return true;
}

bool Parcel::readCount(uint32_t& count, uint32_t minItemBytes) const
{
    if (!has(4)) {
        return false;
    }
    uint64_t n = peekBE(0, 4);
    // Multiplying in 64 bits cannot wrap. Example: n = 1000 with minItemBytes = 4 needs 4000 bytes
    // after the count, or the count is refused and the position stays.
    uint64_t need = n * (minItemBytes != 0 ? minItemBytes : 1U);
    if (need > dataAvail() - 4U) {
        return false;
    }
    count = static_cast<uint32_t>(n);
    m_nReadPos += 4;
    return true;
}

} // namespace kvz
