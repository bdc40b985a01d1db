#ifndef CHMI_STRING_CONSTANTS_H
#define CHMI_STRING_CONSTANTS_H
// Common texts of the base library.
class CHmiStringConstants {
public:
    static constexpr const char* EMPTY = "";
    static constexpr const char* SPACE = " ";
    // Characters removed by a right trim: blank, tab, carriage return, line feed.
    static constexpr const char* TRIM_RIGHT = " \t\r\n";
};
#endif
