#include "SpeechDataFile.h"

#include "DynamicLibrary.h"
#include "DynamicLibraryPluginProxy.h"
#include "HmiAssert.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace SpeechDataFile {

namespace {

// Only space, tab and carriage return count as blanks, so a CRLF line ending trims like an LF one.
const char* const kBlanks = " \t\r";

// Splits off the first blank-separated word of 'rest' (rest keeps the remainder).
std::string nextWord(std::string& rest)
{
    const size_t begin = rest.find_first_not_of(kBlanks);
    if (begin == std::string::npos) {
        rest.clear();
        return std::string();
    }
    const size_t end = rest.find_first_of(kBlanks, begin);
    std::string word = rest.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    return word;
}

std::string trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = text.find_last_not_of(kBlanks);
    return text.substr(begin, end - begin + 1);
}

} // namespace

void reportLine(const std::string& path, unsigned int nLine, const char* why)
{
    // The message reads as "path:line: why; line skipped", and a caller can match on the
    // "path:line:" prefix.
    HMI_ASSERT_TEXT("speech data line", "%s:%u: %s; line skipped", path.c_str(), nLine, why);
}

bool read(const std::string& path, unsigned int nFields, std::vector<SLine>& lines)
{
    boost::system::error_code ec;
    if (!boost::filesystem::is_regular_file(path, ec)) {
        HMI_ASSERT_TEXT("speech data file", "cannot read %s (not a file)", path.c_str());
        return false;
    }
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    if (!in) {
        HMI_ASSERT_TEXT("speech data file", "cannot read %s (%s)", path.c_str(), strerror(errno));
        return false;
    }
    std::string text;
    unsigned int nLine = 0;
    // Read in bounded pieces: a line is never held longer than the limit,
    // whatever the file holds.
    while (in) {
        text.clear();
        bool tooLong = false;
        char ch = 0;
        // Once the limit is reached, the remaining characters are still read up to the newline, so
        // the next pass starts on the next line.
        while (in.get(ch) && ch != '\n') {
            if (text.size() < kMaxLineLength) {
                text.push_back(ch);
            } else {
                tooLong = true;
            }
        }
        // This stops only when the stream ends with nothing gathered, such as after a final
        // newline. A last line with no newline is still read as an entry.
        if (!in && text.empty() && !tooLong) {
            break;
        }
        // Blank, comment and refused lines are counted too, so reported numbers match the line
        // numbers in the file.
        ++nLine;
        if (tooLong) {
            reportLine(path, nLine, "line too long");
            continue;
        }
        std::string rest = trimmed(text);
        if (rest.empty() || rest[0] == '#') {
            continue;
        }
        SLine line;
        line.nLine = nLine;
        // Up to nFields-1 words are split off here. For example, with nFields 3, "0x13 prompt   a
        // prompt  with  blanks " gives "0x13", "prompt" and "a prompt  with  blanks". With nFields
        // 0 or 1, the whole trimmed line becomes one field.
        for (unsigned int i = 0; i + 1 < nFields && !rest.empty(); ++i) {
            line.fields.push_back(nextWord(rest));
        }
        rest = trimmed(rest);
        if (!rest.empty()) {
            line.fields.push_back(rest);
        }
        lines.push_back(line);
    }
    // Reaching the end of the file only sets eof and fail, so bad() is the only sign of a real
    // read error.
    if (in.bad()) {
        HMI_ASSERT_TEXT("speech data file", "read error in %s", path.c_str());
        return false;
    }
    return true;
}

std::string pluginFile(PluginFramework::IDependencyResolver& resolver, const char* szInterface, void* pInstance,
                       const char* key, const char* fallback)
{
    const char* value = resolver.getMetaInformationInternal(szInterface, pInstance, key);
    // A missing value and an empty value both select the fallback.
    const boost::filesystem::path name(value != nullptr && *value != '\0' ? value : fallback);
    if (name.is_absolute()) {
        return name.string();
    }
    // The plugin library's folder; a plugin not made from a library (a test
    // registering the class itself) takes names from the current folder.
    const PluginFramework::DynamicLibraryPluginProxy* proxy =
        dynamic_cast<const PluginFramework::DynamicLibraryPluginProxy*>(
            resolver.findProxyInternal(szInterface, pInstance));
    // This covers a proxy that is not a library proxy, or one with no library. Either way the name
    // is returned unchanged and is resolved against the current folder.
    if (proxy != nullptr && proxy->getLibrary() != nullptr) {
        return (boost::filesystem::path(proxy->getLibrary()->getPath()).parent_path() / name).string();
    }
    return name.string();
}

bool parseNumber(const std::string& text, unsigned int& value)
{
    // A sign or leading space is refused because strtoull would accept it, and a '-' would wrap
    // around to a large value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // With base 0, a 0x prefix reads as hex and a leading 0 as octal; anything else is decimal.
    const unsigned long long n = strtoull(text.c_str(), &end, 0);
    // Every character must be used, and the value must fit in 32 bits. For example, "4294967296"
    // is refused.
    if (errno != 0 || end == text.c_str() || *end != '\0' || n > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<unsigned int>(n);
    return true;
}

unsigned int pluginNumber(PluginFramework::IDependencyResolver& resolver, const char* szInterface, void* pInstance,
                          const char* key, unsigned int fallback)
{
    const char* value = resolver.getMetaInformationInternal(szInterface, pInstance, key);
    unsigned int n = 0;
    return value != nullptr && parseNumber(value, n) ? n : fallback;
}

THmiString<unsigned short> fromUtf8(const std::string& text)
{
    THmiString<unsigned short> out;
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        unsigned int cp = b;
        size_t more = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            more = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            more = 3;
        }
        // All continuation bytes must be inside the text. Bytes 0x80-0xC1 and 0xF5-0xFF leave more
        // at 0, so they fail here.
        bool valid = more > 0 && i + more < size;
        for (size_t k = 1; valid && k <= more; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            // Each continuation byte adds six bits. For example, E2 82 AC builds 0x2, then 0x82,
            // then 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Over-long forms, surrogates and values past the last code point.
        if (valid && ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                      (cp >= 0xD800 && cp <= 0xDFFF))) {
            valid = false;
        }
        // Only the lead byte is used as Latin-1, and decoding starts again at the byte after it.
        // For example, FF C3 gives 0xFF and 0xC3.
        if (!valid) {
            out += static_cast<unsigned short>(b);
            ++i;
            continue;
        }
        // Code points past the BMP become a surrogate pair. For example, U+1F600 gives 0xF600,
        // which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<unsigned short>(0xD800 + (cp >> 10));
            out += static_cast<unsigned short>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<unsigned short>(cp);
        }
        i += more + 1;
    }
    return out;
}

} // namespace SpeechDataFile
