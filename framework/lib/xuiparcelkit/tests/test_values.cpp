// Dates, times and resource identifiers.
#include "Date.h"
#include "DateTime.h"
#include "ID.h"
#include "ImageID.h"
#include "ParcelkitTestUtil.h"
#include "PreinstImageID.h"
#include "PreinstTextID.h"
#include "TextID.h"
#include "Time.h"

#include <gtest/gtest.h>

using namespace kvz;
using ptest::s8;

TEST(DateTest, PacksDayMonthAndYearIntoOneWord)
{
    Date d(31, 12, 2024);
    // Day sits in bits 0–7, month in bits 8–15 and year from bit 16: 0x07E80C1F is year 0x07E8 =
    // 2024, month 0x0C = 12, day 0x1F = 31.
    EXPECT_EQ(d.getDate(), 31U | (12U << 8) | (2024U << 16));
    EXPECT_EQ(Date(d.getDate()), d);
    Date e;
    e.setDate(0x07E80C1FU);
    uint8_t day, month;
    uint16_t year;
    e.getDate(day, month, year);
    EXPECT_EQ(day, 31);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(year, 2024);
    // swapYear exchanges the two bytes of a 16-bit year, so applying it twice gives back the
    // original year.
    EXPECT_EQ(Date::swapYear(Date::swapYear(2024)), 2024);
    EXPECT_EQ(Date::swapYear(0x07E8), 0xE807);
    EXPECT_EQ(Date().getDate(), 0U);
}

TEST(DateTest, TextFormsUseAtoiAndPlainDecimals)
{
    // Text parts go through atoi: "05" gives 5 and "3x" stops at 'x' to give 3. getDate writes
    // them back as plain decimals without leading zeros.
    Date d("05", "3x", "2024");
    BasicString<char> day, month, year;
    d.getDate(day, month, year);
    EXPECT_EQ(s8(day), "5");
    EXPECT_EQ(s8(month), "3");
    EXPECT_EQ(s8(year), "2024");

    // "abc" has no leading digits, so the seconds become 0.
    Time t(BasicString<char>("7"), BasicString<char>("08"), BasicString<char>("abc"));
    BasicString<char> h, m, s;
    t.getTime(h, m, s);
    EXPECT_EQ(s8(h) + ":" + s8(m) + ":" + s8(s), "7:8:0");

    DateTime dt("1", "2", "2003", "4", "5", "6");
    EXPECT_EQ(dt, DateTime(1, 2, 2003, 4, 5, 6));
    EXPECT_NE(dt, DateTime(1, 2, 2003, 4, 5, 7));
}

TEST(IdTest, SubclassesFixTheirTypes)
{
    struct Case {
        ID id;
        uint32_t type;
    };
    // Each subclass fixes a type when given only an id; a second argument, as in ImageID(7, 99),
    // replaces it, and a plain ID defaults to type 0.
    const Case cases[] = {{TextID(7), 40}, {ImageID(7), 43}, {PreinstTextID(7), 84}, {PreinstImageID(7), 87},
                          {ImageID(7, 99), 99}, {ID(7), 0}, {ID(7, 5), 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.id.getID(), 7U);
        EXPECT_EQ(c.id.getType(), c.type);
    }
    ID id(1, 40);
    // setID changes only the id and keeps type 40, so the result equals TextID(9).
    id.setID(9);
    EXPECT_EQ(id, TextID(9));
}
