// JSON strings and hex dumps of the command-line tools.
#include "HmiToolText.h"

#include <cstdio>

std::string jsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string jsonString(const std::string& text)
{
    return "\"" + jsonEscape(text) + "\"";
}

std::string hexBytes(const unsigned char* pData, size_t nLength, const char* sep)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < nLength; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", pData[i]);
        if (i > 0) {
            out += sep;
        }
        out += buf;
    }
    return out;
}

std::string hexBytes(const std::vector<unsigned char>& bytes, const char* sep)
{
    return hexBytes(bytes.data(), bytes.size(), sep);
}
