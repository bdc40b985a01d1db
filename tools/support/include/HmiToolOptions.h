#ifndef HMI_TOOL_OPTIONS_H
#define HMI_TOOL_OPTIONS_H
// Values of command-line options shared by the tools.
#include <string>
#include <vector>

// A whole number as strtoull reads it with base 0 (decimal, "0x" hex, a
// leading 0 octal), at most 'max': false for an empty text, a sign, anything
// after the number, or a value out of range.
bool hmiToolParseNumber(const std::string& text, unsigned long long max, unsigned long long& value);

// Pairs of hex digits ("0a1B") appended to 'out' as bytes: false for an odd
// number of digits or any other character.
bool hmiToolParseHex(const std::string& text, std::vector<unsigned char>& out);

#endif
