/*
 * Derives a DLT id of at most four characters from the name alone and picks the first free one for
 * a holder. A name of up to four letters and digits gives them upper-cased. Any other name, and
 * the later tries of a short name, give a two-character stem from the last word plus two base-36
 * digits of an FNV-1a hash shifted by the try number. choose prefers the file's id, then walks the
 * tries, skipping taken and reserved ids.
 */
#include "CQtxDltIds.h"

#include "CQtxDltIdMap.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Two base-36 digits give 1296 values, "00" to "ZZ".
const unsigned int kHashValues = 36 * 36;
const size_t kShortName = 4;

bool isAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

char upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

uint32_t fnv1a(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// The name's words: runs of letters and digits, split again where a
// lower-case letter or a digit is followed by an upper-case one.
std::vector<std::string> wordsOf(const std::string& name)
{
    // The list starts with one empty word, and a separator opens a new word only when the current
    // one has text; a trailing empty word can remain, and stemOf skips it by its length check.
    // "Sample_CSampleClock" gives "Sample", "CSample" and "Clock".
    std::vector<std::string> words(1);
    char previous = 0;
    for (char c : name) {
        if (!isAlnum(c)) {
            if (!words.back().empty()) {
                words.emplace_back();
            }
            previous = 0;
            continue;
        }
        const bool bUpper = std::isupper(static_cast<unsigned char>(c)) != 0;
        const bool bAfterLowerOrDigit = previous != 0 && (std::islower(static_cast<unsigned char>(previous)) != 0 ||
                                                          std::isdigit(static_cast<unsigned char>(previous)) != 0);
        if (bUpper && bAfterLowerOrDigit && !words.back().empty()) {
            words.emplace_back();
        }
        words.back() += c;
        previous = c;
    }
    return words;
}

std::string stemOf(const std::string& name)
{
    const std::vector<std::string> words = wordsOf(name);
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        if (it->size() >= 2) {
            return std::string{upper((*it)[0]), upper((*it)[1])};
        }
    }
    // When no word has two characters, the stem is the name's first two letters or digits, padded
    // with 'X': "a_b" gives "AB" and "_" gives "XX".
    std::string stem;
    for (char c : name) {
        if (isAlnum(c) && stem.size() < 2) {
            stem += upper(c);
        }
    }
    while (stem.size() < 2) {
        stem += 'X';
    }
    return stem;
}

} // namespace

std::string CQtxDltIds::derive(const std::string& name, unsigned int nTry)
{
    std::string letters;
    for (char c : name) {
        if (isAlnum(c)) {
            letters += upper(c);
        }
    }
    if (!letters.empty() && letters.size() <= kShortName) {
        if (nTry == 0) {
            return letters;
        }
        --nTry;  // then the hashed form, from its first try on
    }
    // The try shifts the hash value with wrap-around: a remainder of 1295 at try 1 becomes 0,
    // giving the stem plus "00".
    const unsigned int value = (fnv1a(name) % kHashValues + nTry) % kHashValues;
    return stemOf(name) + kDigits[value / 36] + kDigits[value % 36];
}

std::string CQtxDltIds::choose(const std::string& name, bool bApplication, const std::set<std::string>& taken,
                               const CQtxDltIdMap& map)
{
    const std::string fixed = map.find(name, bApplication);
    if (!fixed.empty() && taken.count(fixed) == 0) {
        return fixed;
    }
    // There are 1297 tries: for a short name, its own letters plus all 1296 hashed values; for any
    // other name, every hashed value, with the first one repeated.
    for (unsigned int nTry = 0; nTry <= kHashValues; ++nTry) {
        const std::string id = derive(name, nTry);
        if (taken.count(id) == 0 && !map.fixes(id, bApplication)) {
            return id;
        }
    }
    return std::string();
}
