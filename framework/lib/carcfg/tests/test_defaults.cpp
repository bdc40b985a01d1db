// The generated defaults table and getters, and the lookups over them.
#include "SysetDefaults.h"
#include "SysetDefaultsGetters.h"
#include "SysetPageTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Counts table entries of one kind by scanning the whole table; the tests compare these totals
// against the getter families, for example 19 entries of kind 0 against 19 getters named "…_CB".
unsigned int countKind(unsigned int kind)
{
    unsigned int n = 0;
    unsigned int count = 0;
    // The getter returns the table and writes its length into count; the loop relies on that
    // length, not on a terminator entry.
    const SSysetDefaultsEntry* t = sysetDefaults_getTable(&count);
    for (unsigned int i = 0; i < count; ++i) {
        n += SysetId_kind(t[i].nId) == kind ? 1 : 0;
    }
    return n;
}

// compare(0, p.size(), p) takes at most p.size() characters of s, so a shorter s compares unequal:
// "ab" with prefix "abc" gives false.
bool startsWith(const std::string& s, const std::string& p)
{
    return s.compare(0, p.size(), p) == 0;
}

bool endsWith(const std::string& s, const std::string& p)
{
    // The size check must come first: with s shorter than p, s.size() - p.size() wraps around as
    // an unsigned value and compare would throw std::out_of_range.
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

} // namespace

// Pins the table length, its strictly ascending ids and the split by kind. The strict order also
// rules out duplicate ids, which the binary search in the lookup needs.
TEST(SysetDefaults, TableIsSortedWithTheCountsPerKind)
{
    unsigned int count = 0;
    const SSysetDefaultsEntry* t = sysetDefaults_getTable(&count);
    ASSERT_EQ(count, 1552u);
    for (unsigned int i = 1; i < count; ++i) {
        // ASSERT_LT is strict, so two equal neighbours fail as well; streaming i names the first
        // index that is out of order.
        ASSERT_LT(t[i - 1].nId, t[i].nId) << i;
    }
    // The four kinds add up to the table length: 19 + 1286 + 168 + 79 = 1552, so no entry has any
    // other kind.
    EXPECT_EQ(countKind(0), 19u);
    EXPECT_EQ(countKind(1), 1286u);
    EXPECT_EQ(countKind(2), 168u);
    EXPECT_EQ(countKind(3), 79u);
    // Every entry is found by the binary search, with its own bytes; ids next to it are not.
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned char* p = nullptr;
        unsigned int n = 0;
        ASSERT_EQ(hxuSysetDefaults_getBuffer(t[i].nId, &p, &n), SYSET_OK);
        // The lookup must hand out the table's own pointer, not a copy; pointer equality checks
        // this.
        EXPECT_EQ(p, t[i].pData);
        EXPECT_EQ(n, t[i].nDataLen);
        // Outside kind 3 a default fills its whole item. A kind-3 default may be shorter: id
        // 0xF0004001 has a 1-byte default in a 51-byte item, as TellingRows shows.
        if (SysetId_kind(t[i].nId) != 3) {
            EXPECT_EQ(t[i].nDataLen, t[i].nItemSize) << std::hex << t[i].nId;
        }
        // Probes id + 1 only when the next table entry does not already hold it. 0xFFFFFFFF is
        // skipped because adding 1 to it wraps around to 0.
        if ((i + 1 == count || t[i + 1].nId != t[i].nId + 1) && t[i].nId != 0xFFFFFFFFu) {
            EXPECT_FALSE(sysetDefaults_isValidId(t[i].nId + 1));
        }
    }
}

TEST(SysetDefaults, CodingBlocksHaveTheirSizes)
{
    // The exact map comparison below fails on any kind-0 id that is extra or missing. Its 19 pairs
    // match countKind(0).
    const std::map<unsigned int, unsigned int> sizes = {
        {1, 150}, {2, 8},   {3, 150}, {4, 76},  {5, 150}, {6, 80},  {7, 150}, {8, 50},   {9, 100}, {10, 50},
        {11, 132}, {12, 50}, {13, 149}, {14, 5}, {15, 30}, {16, 80}, {17, 79}, {0x3E, 1}, {0x3F, 4}};
    unsigned int count = 0;
    const SSysetDefaultsEntry* t = sysetDefaults_getTable(&count);
    std::map<unsigned int, unsigned int> found;
    for (unsigned int i = 0; i < count; ++i) {
        if (SysetId_kind(t[i].nId) == 0) {
            // Ids are unique (checked above), so no entry overwrites another one here.
            found[t[i].nId] = t[i].nItemSize;
        }
    }
    EXPECT_EQ(found, sizes);
}

TEST(SysetDefaults, AdjustmentRangeAndEntriesWithoutGetter)
{
    // The id that covers the whole adjustment range; its size of 2036 bytes bounds every kind-2
    // slice checked below.
    EXPECT_EQ(sysetDefaults_getAdjBlockId(), 0x800007F4u);
    EXPECT_EQ(sysetDefaults_getSizeById(0x800007F4u), 2036u);
    unsigned int nGetters = 0;
    const SSysetDefaultsGetter* g = sysetDefaults_getGetters(&nGetters);
    std::map<unsigned int, std::string> byId;
    for (unsigned int i = 0; i < nGetters; ++i) {
        // Maps each getter's id to its name, so each table entry can be looked up by id. If two
        // getters share an id, the later name wins, but count() stays 1 either way.
        byId[g[i].nId] = g[i].pszName;
    }
    unsigned int count = 0;
    const SSysetDefaultsEntry* t = sysetDefaults_getTable(&count);
    unsigned int without = 0;
    // Starts at 0xFFFF so that the first item without a getter lowers it.
    unsigned int smallest = 0xFFFF;
    unsigned int largest = 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (SysetId_kind(t[i].nId) != 2) {
            // Every entry outside kind 2 has exactly one getter.
            EXPECT_EQ(byId.count(t[i].nId), 1u) << std::hex << t[i].nId;
            continue;
        }
        // Each slice ends inside the 2036-byte range, so the memcmp against whole further down
        // stays in bounds.
        EXPECT_LE(SysetId_rangeOffset(t[i].nId) + SysetId_rangeLength(t[i].nId), 2036u);
        if (byId.count(t[i].nId) == 0) {
            ++without;
            // The whole-range entry is left out of the minimum and maximum; its 2036 bytes would
            // otherwise become the largest size.
            if (t[i].nId != 0x800007F4u) {
                smallest = std::min<unsigned int>(smallest, t[i].nItemSize);
                largest = std::max<unsigned int>(largest, t[i].nItemSize);
            }
        }
    }
    // 31 of the 168 kind-2 entries have no getter; 168 − 31 = 137, which is the count of Adj
    // getters in the next test.
    EXPECT_EQ(without, 31u);
    EXPECT_EQ(byId.count(0x800007F4u), 0u);
    EXPECT_EQ(smallest, 3u);
    EXPECT_EQ(largest, 2024u);
    // The single values are slices of the whole range's default.
    const unsigned char* whole = nullptr;
    unsigned int n = 0;
    ASSERT_EQ(sysetDefaults_getBuffer(0x800007F4u, &whole, &n), SYSET_OK);
    for (unsigned int i = 0; i < count; ++i) {
        if (SysetId_kind(t[i].nId) == 2) {
            // Each kind-2 default must equal the bytes of the whole-range default at that entry's
            // range offset.
            EXPECT_EQ(memcmp(t[i].pData, whole + SysetId_rangeOffset(t[i].nId), t[i].nDataLen), 0);
        }
    }
    EXPECT_EQ(whole[8], sysetDefaults_getAdjVersion()); // the block's own version byte
}

// Sorts each getter into a family by its name's prefix and suffix. The family counts mirror the
// kinds: Cb 19 = kind 0, Cbf 1286 = kind 1, Adj 137 = kind 2 with a getter, Key 79 = kind 3.
TEST(SysetDefaults, GetterFamiliesNamePrefixesAndKeyTypes)
{
    unsigned int nGetters = 0;
    const SSysetDefaultsGetter* g = sysetDefaults_getGetters(&nGetters);
    std::map<std::string, unsigned int> families;
    std::map<std::string, unsigned int> adjPrefixes;
    std::map<std::string, unsigned int> keyTypes;
    const char* prefixes[] = {"E2P_ADJUSTDATA", "E2P_PRODLOGISTIC", "E2P_CUSTOMERLOGISTIC", "E2P_NETWORKING",
                              "E2P_RESERVED", "E2P_END"};
    const char* types[] = {"UINT64", "CHBBUFFER", "UINT8", "BOOL", "INT16", "UINT16", "UINT32",
                           "INT8", "INT32", "INT64", "CHBSTRING", "CHBBYTESTREAM"};
    for (unsigned int i = 0; i < nGetters; ++i) {
        std::string name = g[i].pszName;
        // The Cbf test must come before the Cb test, because every "getCbf" name also starts with
        // "getCb".
        if (startsWith(name, "hxuSysetDefaults_getCbf")) {
            // Counts a name only if it contains "_CB_F". If find returns npos, npos + 5 wraps
            // around to 4, so substr gives "hxuS"; that does not end in "_CB_F" and adds 0.
            families["Cbf"] += endsWith(name.substr(0, name.find("_CB_F") + 5), "_CB_F") ? 1 : 0;
        } else if (startsWith(name, "hxuSysetDefaults_getCb") && endsWith(name, "_CB")) {
            families["Cb"]++;
        } else if (startsWith(name, "hxuSysetDefaults_getAdj") && endsWith(name, "_ADJ")) {
            families["Adj"]++;
            // rest is the name after the family prefix, for example
            // "E2P_PRODLOGISTIC_HWCODING_APIX_ADJ".
            std::string rest = name.substr(strlen("hxuSysetDefaults_getAdj"));
            for (const char* p : prefixes) {
                // A prefix counts only as a whole word. Either rest is just the prefix plus "_ADJ"
                // (length strlen(p) + 4, as in "E2P_END_ADJ"), or an underscore follows it. Only
                // the first matching prefix is counted.
                if (startsWith(rest, p) && (rest.size() == strlen(p) + 4 || rest[strlen(p)] == '_')) {
                    adjPrefixes[p]++;
                    break;
                }
            }
        } else if (startsWith(name, "hxuSysetDefaults_getKey") && endsWith(name, "_KEY")) {
            families["Key"]++;
            std::string body = name.substr(0, name.size() - 4);
            // The type is the word between the last '_' and "_KEY": "…_CHBBUFFER_KEY" gives the
            // body "…_CHBBUFFER" and then "CHBBUFFER". This works because none of the type names
            // contains an underscore.
            std::string type = body.substr(body.rfind('_') + 1);
            keyTypes[type]++;
        } else {
            // A getter name outside the four families fails the test.
            ADD_FAILURE() << name;
        }
    }
    EXPECT_EQ(families, (std::map<std::string, unsigned int>{{"Cb", 19}, {"Cbf", 1286}, {"Adj", 137}, {"Key", 79}}));
    EXPECT_EQ(adjPrefixes, (std::map<std::string, unsigned int>{{"E2P_ADJUSTDATA", 67}, {"E2P_PRODLOGISTIC", 57},
                                                                {"E2P_CUSTOMERLOGISTIC", 6}, {"E2P_NETWORKING", 5},
                                                                {"E2P_RESERVED", 1}, {"E2P_END", 1}}));
    // These type counts add up to the 79 keys: 31+14+13+10+2+2+2+1+1+1+1+1.
    std::map<std::string, unsigned int> expectTypes = {{"UINT64", 31}, {"CHBBUFFER", 14}, {"UINT8", 13},
                                                       {"BOOL", 10},   {"INT16", 2},      {"UINT16", 2},
                                                       {"UINT32", 2},  {"INT8", 1},       {"INT32", 1},
                                                       {"INT64", 1},   {"CHBSTRING", 1},  {"CHBBYTESTREAM", 1}};
    EXPECT_EQ(keyTypes, expectTypes);
    (void)types;
    // Getters with the same body are one function.
    EXPECT_LT(g_nSysetDefaultsGetterBodies, nGetters);
    // Two getters whose bodies are the same must resolve to one address.
    EXPECT_EQ(reinterpret_cast<void*>(&hxuSysetDefaults_getKeyBST00_UINT64_KEY),
              reinterpret_cast<void*>(&hxuSysetDefaults_getKeyBST02_UINT64_KEY));
}

TEST(SysetDefaults, VersionsPerKindAndConstants)
{
    // 1555 is 0x0613, the version the cases below expect for coding blocks and their fields.
    EXPECT_EQ(sysetDefaults_getCBVersion(), 1555u);
    EXPECT_EQ(sysetDefaults_getAdjVersion(), 2u);
    EXPECT_EQ(sysetDefaults_getKeysVersion(), 0u);
    EXPECT_EQ(sysetDefaults_getHBSDVersion(), 4u);
    EXPECT_EQ(sysetDefaults_getEarlyVersion(), 1u);
    EXPECT_FALSE(sysetDefaults_isMirrorId(1));
    EXPECT_FALSE(sysetDefaults_isMirrorId(0x800007F4u));
    struct {
        unsigned int id;
        unsigned short version;
    } cases[] = {{1, 0x0613}, {0x3F, 0x0613}, {SysetId_makeBitField(1, 3, 0xFF), 0x0613}, {0x800007F4u, 2}, {0xF0004001u, 0},
                 {0x12345u, 0xFFFF}, {0xF0004999u, 0xFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(hxuSysetDefaults_getDataVersionById(c.id), c.version) << std::hex << c.id;
        // The hxu and non-hxu lookups must agree on every case.
        EXPECT_EQ(sysetDefaults_getDataVersionById(c.id), c.version) << std::hex << c.id;
    }
}

TEST(SysetDefaults, TellingRows)
{
    const unsigned char* p = nullptr;
    unsigned int n = 0;
    hxuSysetDefaults_getCbAUDIO_TUNER_TRAFFIC_CB(&p, &n);
    const unsigned char* q = nullptr;
    unsigned int m = 0;
    ASSERT_EQ(hxuSysetDefaults_getBuffer(1, &q, &m), SYSET_OK);
    EXPECT_EQ(n, 150u);
    // The block getter hands out the same pointer that the id lookup returns.
    EXPECT_EQ(p, q);
    EXPECT_EQ(hxuSysetDefaults_getCbfAUDIO_TUNER_TRAFFIC_CB_FTIME_OUT_GONG(), 250u);
    // The field getter's 250 is byte 3 of block 1's default, the same byte as the bit field (1, 3,
    // 0xFF) used in later tests.
    EXPECT_EQ(p[3], 250u); // the field inside its block's default
    EXPECT_EQ(hxuSysetDefaults_getKeyBST00_UINT64_KEY(), 0ULL);

    p = nullptr;
    hxuSysetDefaults_getKeyTELEFONNUMBEREMERGENCYSERVICES_CHBBUFFER_KEY(&p, &n);
    ASSERT_EQ(sysetDefaults_getBuffer(0xF0004001u, &q, &m), SYSET_OK);
    EXPECT_EQ(p, q);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(m, 1u); // default of one byte ...
    EXPECT_EQ(sysetDefaults_getSizeById(0xF0004001u), 51u); // ... in an item of 51

    hxuSysetDefaults_getAdjE2P_PRODLOGISTIC_HWCODING_APIX_ADJ(&p, &n);
    EXPECT_EQ(n, 1u);

    // Null outputs leave the caller's values alone.
    p = reinterpret_cast<const unsigned char*>(&n);
    hxuSysetDefaults_getCbAUDIO_TUNER_TRAFFIC_CB(&p, nullptr);
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(&n));
}

TEST(SysetDefaults, LookupResults)
{
    const unsigned char* p = nullptr;
    unsigned int n = 0;
    unsigned int v = 0;
    // A null output of either kind is rejected before the id is looked up.
    EXPECT_EQ(hxuSysetDefaults_getBuffer(1, nullptr, &n), SYSET_INVALID);
    EXPECT_EQ(hxuSysetDefaults_getBuffer(1, &p, nullptr), SYSET_INVALID);
    EXPECT_EQ(hxuSysetDefaults_getBuffer(0x12345u, &p, &n), SYSET_NO_ITEM);
    EXPECT_EQ(hxuSysetDefaults_getValue(1, nullptr), SYSET_INVALID);
    EXPECT_EQ(hxuSysetDefaults_getValue(0x12345u, &v), SYSET_NO_ITEM);
    // A whole 150-byte coding block cannot be returned as an unsigned int.
    EXPECT_EQ(hxuSysetDefaults_getValue(1, &v), SYSET_VALUE_TOO_LONG); // a whole coding block
    EXPECT_EQ(sysetDefaults_getValue(1, &v), SYSET_VALUE_TOO_LONG);
    // Field FREMOTE_START_MODE: item 5, byte 65, mask 0x06, default 2.
    ASSERT_EQ(hxuSysetDefaults_getValue(SysetId_makeBitField(5, 65, 0x06), &v), SYSET_OK);
    EXPECT_EQ(v, 2u);
    ASSERT_EQ(sysetDefaults_getBuffer(SysetId_makeBitField(5, 65, 0x06), &p, &n), SYSET_OK);
    EXPECT_EQ(n, 1u);
    // The buffer keeps the value in place under the mask: 2 << 1 = 0x04 under mask 0x06. getValue
    // shifts it back down to 2.
    EXPECT_EQ(p[0], 0x04u); // stored where the mask puts it
    ASSERT_EQ(sysetDefaults_getValue(0xF0004001u, &v), SYSET_OK);
    EXPECT_EQ(v, 0u);
    // An unknown id has size 0 rather than an error code.
    EXPECT_EQ(sysetDefaults_getSizeById(0x12345u), 0u);
}

TEST(SysetDefaults, ValidateItemSize)
{
    const unsigned int oneBit = SysetId_makeBitField(5, 65, 0x01);   // FPARKING_HEATER_PRESENT
    const unsigned int twoBits = SysetId_makeBitField(5, 65, 0x06);  // FREMOTE_START_MODE
    const unsigned int word = SysetId_makeBufferField(1, 10, 2);     // FW01_010
    const unsigned char b0 = 0, b1 = 1, b2 = 2, b3 = 3, b4 = 4;
    // Zeroed scratch data for the length-only cases; 64 bytes covers every length used below.
    unsigned char big[64] = {0};
    // Bit fields take the value unshifted. Mask 0x01 accepts 0 and 1 but not 2; mask 0x06 is two
    // bits wide, so 3 fits and 4 does not. Null data, wrong lengths and length 0 fail. Item 2
    // needs exactly 8 bytes, the key accepts 1 to 51 bytes, 64 bytes for the 2036-byte range fail,
    // and an unknown id fails.
    struct {
        unsigned int id;
        const unsigned char* data;
        unsigned int length;
        bool ok;
    } cases[] = {
        {oneBit, &b0, 1, true},     {oneBit, &b1, 1, true},    {oneBit, &b2, 1, false},
        {oneBit, nullptr, 1, false}, {oneBit, big, 2, false},  {oneBit, &b1, 0, false},
        {twoBits, &b3, 1, true},    {twoBits, &b4, 1, false},
        {word, big, 2, true},       {word, big, 1, false},     {word, big, 3, false},
        {2, big, 8, true},          {2, big, 7, false},        {2, big, 0, false},
        {0x800007F4u, big, 64, false},
        {0xF0004001u, big, 51, true}, {0xF0004001u, big, 1, true}, {0xF0004001u, big, 52, false},
        {0x12345u, big, 1, false},
    };
    for (const auto& c : cases) {
        // Prints the id in hex and the length in decimal, so a failing case can be told apart from
        // the others.
        EXPECT_EQ(sysetDefaults_validateItemSize(c.id, c.data, c.length), c.ok)
            << std::hex << c.id << " length " << std::dec << c.length;
    }
}
