/*
 * Holds an hour, minute and second as 8-bit fields, set from numbers or decimal strings and read
 * back as numbers or decimal strings. No field is range-checked.
 */
#include "Time.h"

#include "StringConversion.h"

namespace kvz {

void Time::setTime(uint8_t hour, uint8_t minute, uint8_t second)
{
    m_nHour = hour;
    m_nMinute = minute;
    m_nSecond = second;
}

void Time::setTime(const char* hour, const char* minute, const char* second)
{
    // fromString gives 0 for null, and the cast keeps the low 8 bits, so "300" becomes 44.
    setTime(static_cast<uint8_t>(fromString(hour)), static_cast<uint8_t>(fromString(minute)),
            static_cast<uint8_t>(fromString(second)));
}

void Time::setTime(const BasicString<char>& hour, const BasicString<char>& minute, const BasicString<char>& second)
{
    setTime(hour.c_str(), minute.c_str(), second.c_str());
}

void Time::getTime(uint8_t& hour, uint8_t& minute, uint8_t& second) const
{
    hour = m_nHour;
    minute = m_nMinute;
    second = m_nSecond;
}

void Time::getTime(BasicString<char>& hour, BasicString<char>& minute, BasicString<char>& second) const
{
    // The output is plain decimal with no leading zero, so minute 5 reads "5".
    hour = toString(m_nHour);
    minute = toString(m_nMinute);
    second = toString(m_nSecond);
}

} // namespace kvz
