#ifndef HMI_TOOL_TEXT_H
#define HMI_TOOL_TEXT_H
// Text output shared by the command-line tools: JSON strings, terminal-safe
// text and hex dumps (UTF-8 from 16-bit strings: hmi_utf16_to_utf8 of the base library).
//
// JSON escaping works on bytes: '"' and '\' get a backslash, newline,
// carriage return and tab become \n, \r and \t, every other byte below 0x20
// becomes \u00XX (lower-case hex), and every byte from 0x20 up (0x7F and
// bytes of UTF-8 sequences included) is copied as it is.
#include <cstddef>
#include <string>
#include <vector>

// The text escaped for use between the quotes of a JSON string.
std::string jsonEscape(const std::string& text);
// The text as a JSON string: escaped and in double quotes.
std::string jsonString(const std::string& text);

// The text safe to print on a line of a terminal: control characters (bytes
// below 0x20, 0x7F, and the UTF-8 encoded C1 controls U+0080..U+009F) are
// escaped as \n, \r, \t or \xNN (lower-case hex, per byte), a backslash is
// doubled so escapes stay unambiguous; everything else, UTF-8 included, is
// copied as it is.
std::string textEscape(const std::string& text);

// Each byte as two lower-case hex digits, 'sep' between two bytes
// ("01 02 ab" with " ", "0102ab" with "").
std::string hexBytes(const unsigned char* pData, size_t nLength, const char* sep);
std::string hexBytes(const std::vector<unsigned char>& bytes, const char* sep);

#endif
