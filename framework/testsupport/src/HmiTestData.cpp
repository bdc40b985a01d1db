/*
 * Builds test contents from std::mt19937, whose sequence the C++ standard fixes, so a seed gives
 * the same bytes on every platform.
 */
#include "HmiTestData.h"

#include <random>
#include <string>

namespace hmitest {

std::vector<unsigned char> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> b(n);
    for (auto& c : b) {
        // The cast keeps the low 8 bits of each 32-bit draw.
        c = static_cast<unsigned char>(rng());
    }
    return b;
}

std::vector<unsigned char> textBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    const char* words[] = {"station ", "volume ", "route ", "contact ", "album ", "traffic\n"};
    std::vector<unsigned char> b;
    while (b.size() < n) {
        const char* w = words[rng() % 6];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    // resize cuts the last word: n = 10 with "station " first keeps its 8 bytes and 2 of the next
    // word.
    b.resize(n);
    return b;
}

} // namespace hmitest
