#ifndef CODING_BLOCKS_H
#define CODING_BLOCKS_H
// A coding as a set of blocks (CAF -> bytes): a valid one built from the
// coding-feature table, helpers to find parameters in the table, and writing
// the blocks as block files.
#include "CMxbBinaryStream.h"
#include "CodingFeature.h"

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace coding_test {

typedef std::map<unsigned short, std::vector<unsigned char>> Blocks;

inline unsigned int ctz8(unsigned char m)
{
    unsigned int n = 0;
    while (n < 8 && !((m >> n) & 1)) {
        ++n;
    }
    return n;
}

// Index of the first record of the named parameter, or 0.
inline unsigned int findParameter(const char* name)
{
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        if (strcmp(sCODING_FEATURES[x].pszName, name) == 0) {
            return x;
        }
    }
    return 0;
}

// Number of records of the parameter starting at 'first'.
inline unsigned int recordCount(unsigned int first)
{
    unsigned int n = 0;
    while (first + n < sCODING_FEATURES_COUNT &&
           strcmp(sCODING_FEATURES[first + n].pszName, sCODING_FEATURES[first].pszName) == 0) {
        ++n;
    }
    return n;
}

// Stores 'value' into the parameter's bits.
inline void setValue(Blocks& blocks, unsigned int first, unsigned char value)
{
    const CODING_FEATURE& r = sCODING_FEATURES[first];
    unsigned char& b = blocks[r.nCafId][r.nFirstByte];
    b = static_cast<unsigned char>((b & ~r.uBitMask) | ((value << ctz8(r.uBitMask)) & r.uBitMask));
}

// Every block at its length, zero but for production month and year and the
// CAF number in the identification block: no verification error.
inline Blocks validCoding()
{
    Blocks blocks;
    for (unsigned short caf = 0x3000; caf <= 0x3010; ++caf) {
        unsigned int item = 0;
        unsigned int length = 0;
        CMxbBinaryStream::blockOfCaf(caf, item, length);
        blocks[caf].assign(length, 0);
    }
    setValue(blocks, findParameter("KXK_PROD_MONTH"), 1);
    setValue(blocks, findParameter("KXK_PROD_YEAR"), 2);
    std::vector<unsigned char>& id = blocks[0x300F];
    id[3] = 0x1E;
    id[4] = 0xF6;
    id[5] = 0x06;
    id[6] = 0x1F;
    return blocks;
}

inline void writeBlocks(const std::string& dir, const Blocks& blocks)
{
    for (const auto& b : blocks) {
        std::ofstream out(dir + "/" + sCODING_BLOCK_NAMES[b.first - CODING_CAF_FIRST], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.second.data()), static_cast<std::streamsize>(b.second.size()));
    }
}

// The blocks the checksum covers, concatenated in CAF order.
inline std::vector<unsigned char> checksummed(const Blocks& blocks)
{
    std::vector<unsigned char> all;
    for (const auto& b : blocks) {
        if (b.first != 0x300E && b.first != 0x3010) {
            all.insert(all.end(), b.second.begin(), b.second.end());
        }
    }
    return all;
}

} // namespace coding_test

#endif
