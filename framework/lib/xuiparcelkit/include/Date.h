#ifndef KVZ_DATE_H
#define KVZ_DATE_H
// Date: day, month, year (all 0 by default). Packed form: day in bits 0-7,
// month in bits 8-15, year in bits 16-31. Text forms use atoi and "%d".
#include "BasicString.h"

#include <cstdint>

namespace kvz {

class Date {
public:
    Date() : m_nDay(0), m_nMonth(0), m_nYear(0) {}
    Date(uint8_t day, uint8_t month, uint16_t year) : m_nDay(day), m_nMonth(month), m_nYear(year) {}
    explicit Date(uint32_t packed) { setDate(packed); }
    Date(const char* day, const char* month, const char* year) { setDate(day, month, year); }
    Date(const BasicString<char>& day, const BasicString<char>& month, const BasicString<char>& year)
    {
        setDate(day, month, year);
    }

    void setDate(uint8_t day, uint8_t month, uint16_t year);
    void setDate(uint32_t packed);
    void setDate(const char* day, const char* month, const char* year);
    void setDate(const BasicString<char>& day, const BasicString<char>& month, const BasicString<char>& year);

    void getDate(uint8_t& day, uint8_t& month, uint16_t& year) const;
    uint32_t getDate() const;
    void getDate(BasicString<char>& day, BasicString<char>& month, BasicString<char>& year) const;

    bool operator==(const Date& other) const
    {
        return m_nDay == other.m_nDay && m_nMonth == other.m_nMonth && m_nYear == other.m_nYear;
    }
    bool operator!=(const Date& other) const { return !(*this == other); }

    // Exchanges the two bytes of a 16-bit year.
    static uint16_t swapYear(uint16_t year) { return static_cast<uint16_t>((year >> 8) | (year << 8)); }

private:
    uint8_t m_nDay;
    uint8_t m_nMonth;
    uint16_t m_nYear;
};

} // namespace kvz

#endif
