// Values of command-line options shared by the tools.
#include "HmiToolOptions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool hmiToolParseNumber(const std::string& text, unsigned long long max, unsigned long long& value)
{
    // strtoull would take a leading '-' and negate the result, so any text starting with a minus,
    // "-0" included, is refused here.
    if (text.empty() || text[0] == '-') {
        return false;
    }
    char* end = nullptr;
    // errno is cleared so that only an ERANGE from this call counts. *end must be the terminator,
    // which is why "5x" fails, and so does "0x", which stops at the 'x'.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max) {
        return false;
    }
    value = v;
    return true;
}

bool hmiToolParseHex(const std::string& text, std::vector<unsigned char>& out)
{
    if (text.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned long long v = 0;
        // Both characters are checked as hex digits before parsing. Two hex digits after "0x"
        // always parse to at most 0xFF.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !hmiToolParseNumber("0x" + text.substr(i, 2), 0xFF, v)) {
            return false;
        }
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}
