// JSON strings and hex dumps of the command-line tools.
#include "HmiToolText.h"

#include <cstdio>

std::string jsonEscape(const std::string& text)
{
    std::string out;
    // The output is at least as long as the input, so reserving its size avoids most regrowth.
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

std::string textEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char buf[16];
    // A continuation byte is copied unchanged only while a lead byte still expects one. The same
    // byte with no sequence open is judged on its own.
    size_t nFollow = 0;  // continuation bytes the current UTF-8 sequence still has
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool bContinuation = c >= 0x80 && c <= 0xBF;
        if (nFollow > 0 && bContinuation) {
            out += static_cast<char>(c);
            --nFollow;
            continue;
        }
        // Any byte that is not an expected continuation ends the open sequence.
        nFollow = 0;
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(buf, sizeof buf, "\\x%02x\\x%02x", c, next);  // a C1 control in UTF-8
            out += buf;
            ++i;
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);  // also a stray C1 byte
            out += buf;
        } else {
            // The lead byte sets the count: F0..F4 expect 3, E0..EF expect 2, C2..DF expect 1. Any
            // other byte (C0, C1, F5..FF, stray A0..BF) opens nothing, so a following 80..9F byte
            // is escaped. In E2 82 9B, the 9B is copied because it is the second expected
            // continuation.
            nFollow = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string hexBytes(const unsigned char* pData, size_t nLength, const char* sep)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < nLength; ++i) {
        // Four bytes hold two digits and the terminator. With nLength 0 the loop never reads
        // pData, so a null pointer gives "".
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
