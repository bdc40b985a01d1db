#ifndef KVZ_PARCEL_H
#define KVZ_PARCEL_H
// Parcel: a growable byte buffer with a read position, in which values are
// marshalled for a peer. Multi-byte values are big-endian, with no alignment,
// padding or type tags:
//   bool 1 (0/1, any non-zero reads as true) | int8, uint8, char 1 |
//   int16, uint16, wide char 2 | int32, uint32, float32 (IEEE 754) 4 |
//   Time 3 (h, m, s) | Date 4 (day, month, year16) | DateTime 7 (Date, Time) |
//   raw data n | string 2 + n (uint16 length, bytes) |
//   wide string 2 + 2n (uint16 length, UTF-16 units).
// Writes append at the end; reads start at the read position and advance it.
//
// Every read checks the bytes left first: a read that cannot be satisfied
// returns false, leaves its output untouched and the read position where it
// was, and never looks past the data. A length announced inside the parcel
// that is larger than the bytes left is refused before anything is allocated.
#include "BasicString.h"
#include "Date.h"
#include "DateTime.h"
#include "Time.h"
#include "Vector.h"

#include <cstdint>

namespace kvz {

class Parcel {
public:
    // Strings of this many characters or more are refused.
    static const uint32_t kMaxStringLength = 65535;

    Parcel() : m_nReadPos(0) {}
    Parcel(const void* bytes, uint32_t n) : m_nReadPos(0) { writeData(bytes, n); }
    explicit Parcel(bool v) : m_nReadPos(0) { writeBool(v); }
    explicit Parcel(int8_t v) : m_nReadPos(0) { writeInt8(v); }
    explicit Parcel(uint8_t v) : m_nReadPos(0) { writeUInt8(v); }
    explicit Parcel(char v) : m_nReadPos(0) { writeChar(v); }
    explicit Parcel(int16_t v) : m_nReadPos(0) { writeInt16(v); }
    explicit Parcel(uint16_t v) : m_nReadPos(0) { writeUInt16(v); }
    explicit Parcel(int32_t v) : m_nReadPos(0) { writeInt32(v); }
    explicit Parcel(uint32_t v) : m_nReadPos(0) { writeUInt32(v); }
    explicit Parcel(float v) : m_nReadPos(0) { writeFloat32(v); }
    explicit Parcel(const Time& v) : m_nReadPos(0) { writeTime(v); }
    explicit Parcel(const Date& v) : m_nReadPos(0) { writeDate(v); }
    explicit Parcel(const DateTime& v) : m_nReadPos(0) { writeDateTime(v); }
    explicit Parcel(const BasicString<char>& v) : m_nReadPos(0) { writeString(v); }
    explicit Parcel(const BasicString<unsigned short>& v) : m_nReadPos(0) { writeWString(v); }

    uint32_t size() const { return m_data.size(); }
    uint32_t dataPos() const { return m_nReadPos; }
    uint32_t dataAvail() const { return m_data.size() - m_nReadPos; }
    // Advances by n, at most to the end; returns the distance moved.
    uint32_t dataSkip(uint32_t n) const;
    // False, and no change, when pos is not below the size.
    bool setDataPos(uint32_t pos) const;
    unsigned char& operator[](uint32_t i) { return m_data[i]; }
    unsigned char operator[](uint32_t i) const { return m_data[i]; }
    unsigned char* getRawData() { return m_data.data(); }
    const unsigned char* getRawData() const { return m_data.data(); }
    // Empties the parcel (position 0).
    void clear();

    // Writes return false only when the heap refuses (nothing appended) or a
    // string is refused.
    bool writeBool(bool v);
    bool writeInt8(int8_t v);
    bool writeUInt8(uint8_t v);
    bool writeChar(char v);
    bool writeInt16(int16_t v);
    bool writeUInt16(uint16_t v);
    bool writeWChar(unsigned short v);
    bool writeInt32(int32_t v);
    bool writeUInt32(uint32_t v);
    bool writeFloat32(float v);
    bool writeTime(const Time& v);
    bool writeDate(const Date& v);
    bool writeDateTime(const DateTime& v);
    bool writeData(const void* bytes, uint32_t n);
    bool writeString(const BasicString<char>& v);
    bool writeWString(const BasicString<unsigned short>& v);

    bool readBool(bool& v) const;
    bool readInt8(int8_t& v) const;
    bool readUInt8(uint8_t& v) const;
    bool readChar(char& v) const;
    bool readInt16(int16_t& v) const;
    bool readUInt16(uint16_t& v) const;
    bool readWChar(unsigned short& v) const;
    bool readInt32(int32_t& v) const;
    bool readUInt32(uint32_t& v) const;
    bool readFloat32(float& v) const;
    bool readTime(Time& v) const;
    bool readDate(Date& v) const;
    bool readDateTime(DateTime& v) const;
    // Needs all n bytes.
    bool readData(void* buffer, uint32_t n) const;
    bool readString(BasicString<char>& v) const;
    bool readWString(BasicString<unsigned short>& v) const;

    // The gate for every length a peer announces: reads a uint32 count and
    // accepts it only when count x minItemBytes bytes are still there (a
    // minItemBytes of 0 counts as 1). Containers that read a count followed by
    // items use it before they allocate anything.
    bool readCount(uint32_t& count, uint32_t minItemBytes) const;

private:
    bool append(const unsigned char* bytes, uint32_t n) { return m_data.append(bytes, n); }
    bool has(uint32_t n) const { return n <= dataAvail(); }
    uint32_t peekBE(uint32_t offset, uint32_t width) const;

    Vector<unsigned char> m_data;
    mutable uint32_t m_nReadPos;
};

} // namespace kvz

#endif
