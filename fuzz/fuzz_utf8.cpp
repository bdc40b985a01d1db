// The UTF-8 decoder on arbitrary bytes (in a block of exactly their size),
// and the round trip of what it produces.
#include "StringConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> exact(data, data + size);
    BasicString<unsigned short> wide;
    if (!convertUTF8ToWString(exact.data(), exact.size(), wide)) {
        return 0;
    }
    if (static_cast<size_t>(wide.length()) > size) {
        std::abort(); // never more units than bytes
    }
    BasicString<char> utf8;
    BasicString<unsigned short> again;
    if (convertWStringToUTF8String(wide, utf8) && convertUTF8StringToWString(utf8, again) && !(again == wide)) {
        std::abort(); // what the encoder writes decodes back unchanged
    }
    return 0;
}
