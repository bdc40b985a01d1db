/*
 * Holds a day, month and year as plain numbers and converts them to and from separate numbers, one
 * packed 32-bit value and decimal strings. No setter checks that the three values form a real
 * calendar date.
 */
#include "Date.h"

#include "StringConversion.h"

namespace kvz {

void Date::setDate(uint8_t day, uint8_t month, uint16_t year)
{
    m_nDay = day;
    m_nMonth = month;
    m_nYear = year;
}

void Date::setDate(uint32_t packed)
{
    // The day sits in bits 0 to 7, the month in bits 8 to 15 and the year in bits 16 to 31; e.g.
    // 0x00640305 gives day 5, month 3, year 100.
    m_nDay = static_cast<uint8_t>(packed & 0xFFU);
    m_nMonth = static_cast<uint8_t>((packed >> 8) & 0xFFU);
    m_nYear = static_cast<uint16_t>(packed >> 16);
}

void Date::setDate(const char* day, const char* month, const char* year)
{
    // The parsed numbers are narrowed by the casts, so a day string of "300" is stored as 44.
    setDate(static_cast<uint8_t>(fromString(day)), static_cast<uint8_t>(fromString(month)),
            static_cast<uint16_t>(fromString(year)));
}

void Date::setDate(const BasicString<char>& day, const BasicString<char>& month, const BasicString<char>& year)
{
    setDate(day.c_str(), month.c_str(), year.c_str());
}

void Date::getDate(uint8_t& day, uint8_t& month, uint16_t& year) const
{
    day = m_nDay;
    month = m_nMonth;
    year = m_nYear;
}

uint32_t Date::getDate() const
{
    // Inverse of setDate(uint32_t): each part goes back into its own bit field.
    return static_cast<uint32_t>(m_nDay) | (static_cast<uint32_t>(m_nMonth) << 8) | (static_cast<uint32_t>(m_nYear) << 16);
}

void Date::getDate(BasicString<char>& day, BasicString<char>& month, BasicString<char>& year) const
{
    day = toString(m_nDay);
    month = toString(m_nMonth);
    year = toString(m_nYear);
}

} // namespace kvz
