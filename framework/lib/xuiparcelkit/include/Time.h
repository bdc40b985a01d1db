/*
 * Holds a time of day as three bytes, set through the constructors or setTime and read back
 * through getTime as numbers or as decimal text; equality compares all three fields.
 */
#ifndef KVZ_TIME_H
#define KVZ_TIME_H
// Time: hour, minute, second (all 0 by default). Text forms use atoi and "%d".
#include "BasicString.h"

#include <cstdint>

namespace kvz {

class Time {
public:
    Time() : m_nHour(0), m_nMinute(0), m_nSecond(0) {}
    // No range check here: any uint8 values, e.g. 25, 61, 99, are stored as given.
    Time(uint8_t hour, uint8_t minute, uint8_t second) : m_nHour(hour), m_nMinute(minute), m_nSecond(second) {}
    Time(const char* hour, const char* minute, const char* second) { setTime(hour, minute, second); }
    Time(const BasicString<char>& hour, const BasicString<char>& minute, const BasicString<char>& second)
    {
        setTime(hour, minute, second);
    }

    void setTime(uint8_t hour, uint8_t minute, uint8_t second);
    void setTime(const char* hour, const char* minute, const char* second);
    void setTime(const BasicString<char>& hour, const BasicString<char>& minute, const BasicString<char>& second);
    void getTime(uint8_t& hour, uint8_t& minute, uint8_t& second) const;
    void getTime(BasicString<char>& hour, BasicString<char>& minute, BasicString<char>& second) const;

    bool operator==(const Time& other) const
    {
        return m_nHour == other.m_nHour && m_nMinute == other.m_nMinute && m_nSecond == other.m_nSecond;
    }
    bool operator!=(const Time& other) const { return !(*this == other); }

private:
    // A Parcel marshals these as three bytes in the order hour, minute, second.
    uint8_t m_nHour;
    uint8_t m_nMinute;
    uint8_t m_nSecond;
};

} // namespace kvz

#endif
