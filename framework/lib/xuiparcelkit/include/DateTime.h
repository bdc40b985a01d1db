/*
 * Pairs a Date with a Time; every constructor and setter passes the day, month and year to Date
 * and the hour, minute and second to Time, so range handling and text parsing are theirs. Two
 * values are equal only when both parts match.
 */
#ifndef KVZ_DATE_TIME_H
#define KVZ_DATE_TIME_H
// DateTime: a Date followed by a Time; every form takes the date first.
#include "Date.h"
#include "Time.h"

namespace kvz {

class DateTime {
public:
    // The date fields are all 0, as Date's default constructor sets them.
    DateTime() {}
    DateTime(uint8_t day, uint8_t month, uint16_t year, uint8_t hour, uint8_t minute, uint8_t second)
        : m_date(day, month, year), m_time(hour, minute, second)
    {
    }
    DateTime(const Date& date, const Time& time) : m_date(date), m_time(time) {}
    // Date's text forms convert each field with atoi, so text that is not a number gives 0.
    DateTime(const char* day, const char* month, const char* year, const char* hour, const char* minute,
             const char* second)
        : m_date(day, month, year), m_time(hour, minute, second)
    {
    }

    void setDateTime(uint8_t day, uint8_t month, uint16_t year, uint8_t hour, uint8_t minute, uint8_t second)
    {
        m_date.setDate(day, month, year);
        m_time.setTime(hour, minute, second);
    }
    void setDateTime(const char* day, const char* month, const char* year, const char* hour, const char* minute,
                     const char* second)
    {
        m_date.setDate(day, month, year);
        m_time.setTime(hour, minute, second);
    }
    void getDateTime(uint8_t& day, uint8_t& month, uint16_t& year, uint8_t& hour, uint8_t& minute, uint8_t& second) const
    {
        m_date.getDate(day, month, year);
        m_time.getTime(hour, minute, second);
    }
    const Date& date() const { return m_date; }
    const Time& time() const { return m_time; }
    // These references let a caller change one part while the other stays as it is.
    Date& date() { return m_date; }
    Time& time() { return m_time; }

    bool operator==(const DateTime& other) const { return m_date == other.m_date && m_time == other.m_time; }
    bool operator!=(const DateTime& other) const { return !(*this == other); }

private:
    Date m_date;
    Time m_time;
};

} // namespace kvz

#endif
