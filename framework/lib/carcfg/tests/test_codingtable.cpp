// The generated coding-feature table and the coding tables over it: loading
// from block files, from a real settings page and without a page; queries,
// the VA checksum and the coding verification.
#include "CCarCfgService.h"
#include "CFileBinaryStreamSource.h"
#include "CL6CodingVerification.h"
#include "CVACoding.h"
#include "CodingBlocks.h"
#include "CodingTestUtil.h"

#include "HmiDiagCapture.h"
#include "HmiTestFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <set>

using namespace coding_test;

namespace {

// Expected as the first table row's file name and after "Based on CAF:" in every verification page
// text; the tests compare it verbatim and never take it apart.
const char kDescription[] = "HU_HXU_ULM_00001ef6_006_031_001.xml";

// True when tail is a suffix of s. The size test comes first, so s.size() - tail.size() cannot
// wrap around when tail is longer. An empty tail always matches.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Plain CRC-32 through zlib. The seed crc32(0, Z_NULL, 0) is 0, so an empty vector gives 0, which
// lets NoPageMeansZeros compare a checksum over nothing with both 0 and zlibCrc({}).
unsigned int zlibCrc(const std::vector<unsigned char>& data)
{
    return static_cast<unsigned int>(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

// Keeps the low eight bits of each 16-bit unit. That is enough for the ASCII feature names
// compared in ValueNames; other characters would come out mangled.
std::string narrow(const THmiString<unsigned short>& w)
{
    std::string s;
    for (size_t i = 0; i < w.getLength(); ++i) {
        s += static_cast<char>(w.getAt(i));
    }
    return s;
}

// Loads 'blocks' as block files.
class CFileCoding {
public:
    // m_source takes m_dir's path in the initializer list. This works only because m_dir is
    // declared before m_source, and members are built in declaration order. The block files are
    // written after the source exists and before any open().
    explicit CFileCoding(const Blocks& blocks) : m_source(THmiString<char>(m_dir.path().c_str()))
    {
        writeBlocks(m_dir.path(), blocks);
    }
    // Hands the file source to the coding and returns the coding, which lives as long as this
    // object. BadBlockFiles removes or resizes files between construction and this call, so the
    // files are read here and not in the constructor.
    CVACoding& open()
    {
        m_coding.open(&m_source);
        return m_coding;
    }
    // Owns the temporary directory. Its path feeds m_source, so it must stay the first member.
    CTempDir m_dir;
    CFileBinaryStreamSource m_source;
    CVACoding m_coding;
};

} // namespace

// The shape of any generated table; the figures of the sample description
// only when the build is configured with it (CARCFG_CODING_DESCRIPTION).
TEST(CodingFeatureTable, FiguresOfTheDescription)
{
    // At least the two sentinel rows, va_FIRST_ENTRY and va_LAST_ENTRY, which are checked below.
    ASSERT_GE(sCODING_FEATURES_COUNT, 2u);
    const unsigned int lastRow = sCODING_FEATURES_COUNT - 1;
    const CODING_FEATURE& first = sCODING_FEATURES[0];
    EXPECT_STREQ(first.pszFeatureName, "va_FIRST_ENTRY");
    EXPECT_STREQ(first.pszName, "");
    EXPECT_EQ(first.eVACodingFeature, 0u);
    EXPECT_EQ(first.nCafId, 0);
    const CODING_FEATURE& last = sCODING_FEATURES[lastRow];
    EXPECT_STREQ(last.pszFeatureName, "va_LAST_ENTRY");
    EXPECT_EQ(last.eVACodingFeature, 3882u);
    EXPECT_STREQ(last.pszName, "");
    EXPECT_STREQ(last.pszFileName, "");

    // Rows per CAF in the sample description. Key 0 counts only the two sentinel rows, since every
    // other row is asserted to lie in 0x3000..0x3010.
    const std::map<unsigned int, unsigned int> kPerCaf = {
        {0x3000, 998}, {0x3001, 348}, {0x3002, 251}, {0x3003, 402}, {0x3004, 280}, {0x3005, 192},
        {0x3006, 327}, {0x3007, 116}, {0x3008, 96},  {0x3009, 183}, {0x300A, 281}, {0x300B, 84},
        {0x300C, 89},  {0x300D, 99},  {0x300E, 1},   {0x300F, 1},   {0x3010, 1},   {0, 2}};
    std::map<unsigned int, unsigned int> perCaf;
    std::map<unsigned int, unsigned int> spans;
    std::set<unsigned int> numbers;
    std::set<std::string> parameters;
    unsigned int variantVal = 0;
    unsigned int lastCaf = 0;
    unsigned int lastByte = 0;
    // Counting runs over every row, sentinels included. Only the name, order and block checks
    // further down skip them.
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        ++perCaf[r.nCafId];
        // A span is inclusive: nFirstByte 0 and nLastByte 4 count as 5 bytes.
        ++spans[r.nLastByte - r.nFirstByte + 1u];
        // A feature number seen twice fails here, because set::insert reports false for a
        // duplicate.
        EXPECT_TRUE(numbers.insert(r.eVACodingFeature).second) << r.eVACodingFeature;
        EXPECT_EQ(r.nByteOffset, 0);
        // The value must fit inside the mask. With mask 0xF0 (shift 4) and value 2, (0x20 & 0xFF)
        // >> 4 & 0x0F gives 2 and passes. Value 0x1F gives 0x0F and fails.
        EXPECT_EQ(r.uByteValue, (((r.uByteValue << ctz8(r.uBitMask)) & 0xFF) >> ctz8(r.uBitMask)) &
                                    (r.uBitMask >> ctz8(r.uBitMask)));
        // The sentinels have empty names and CAF 0, so the prefix, order and block-name rules
        // below would reject them.
        if (x == 0 || x == lastRow) {
            continue;
        }
        parameters.insert(r.pszName);
        // rfind with position 0 is a prefix test: the feature name must start with "va_" plus the
        // parameter name.
        EXPECT_EQ(std::string(r.pszFeatureName).rfind(std::string("va_") + r.pszName, 0), 0u) << r.pszFeatureName;
        if (endsWith(r.pszFeatureName, "_VariantVal")) {
            ++variantVal;
            EXPECT_EQ(r.uByteValue, 0);
        }
        // Ordered by CAF, then byte; the block name comes from the block list.
        EXPECT_TRUE(r.nCafId > lastCaf || (r.nCafId == lastCaf && r.nFirstByte >= lastByte)) << x;
        // Rows are expected to ascend by CAF and then by first byte. Equal first bytes are
        // allowed, since several records share a byte.
        lastCaf = r.nCafId;
        lastByte = r.nFirstByte;
        // These bounds give 17 CAFs, which index the 17 block names.
        ASSERT_GE(r.nCafId, 0x3000);
        ASSERT_LE(r.nCafId, 0x3010);
        // EXPECT_EQ on two const char* compares addresses. The row must therefore point at the
        // very entry in sCODING_BLOCK_NAMES, not just at equal text.
        EXPECT_EQ(r.pszFileName, sCODING_BLOCK_NAMES[r.nCafId - 0x3000]);
    }
    // The 17 block names must all be distinct.
    EXPECT_EQ(std::set<std::string>(sCODING_BLOCK_NAMES, sCODING_BLOCK_NAMES + 17).size(), 17u);
    // Everything above holds for any generated table. The counts from here on belong only to the
    // sample description.
    if (!CARCFG_SAMPLE_CODING) {
        GTEST_SKIP() << "the figures are those of the sample coding description";
    }
    EXPECT_EQ(sCODING_FEATURES_COUNT, 3751u);
    EXPECT_STREQ(first.pszFileName, kDescription);
    EXPECT_EQ(perCaf, kPerCaf);
    EXPECT_EQ(parameters.size(), 1336u);
    EXPECT_EQ(spans, (std::map<unsigned int, unsigned int>{{1, 3677}, {2, 52}, {4, 18}, {5, 1}, {8, 1}, {24, 1}, {132, 1}}));
    EXPECT_EQ(variantVal, 274u);
    // Counts numbers between the sentinels that no row uses. 3751 rows minus the two sentinels
    // leave 3749 numbers in 1..3881, so 3881 - 3749 = 132 gaps.
    unsigned int unused = 0;
    for (unsigned int n = 1; n <= 3881; ++n) {
        unused += numbers.count(n) == 0 ? 1 : 0;
    }
    EXPECT_EQ(unused, 132u);
    EXPECT_STREQ(sCODING_BLOCK_NAMES[0], "HMI");
    EXPECT_STREQ(sCODING_BLOCK_NAMES[0xF], "CAF_ID");
}

TEST(CodingFeatureTable, TellingRowsAndNamingRules)
{
    // One expected row, keyed by feature number. A null name skips the name check.
    struct SRow {
        unsigned int feature;
        const char* name;
        const char* parameter;
        unsigned short caf;
        unsigned short first;
        unsigned short last;
        unsigned char mask;
        unsigned char value;
    };
    const SRow rows[] = {
        {1, "va_SL01", "SL01", 0x3000, 0, 0, 0x01, 1},
        {2, "va_SL01_nicht_aktiv", "SL01", 0x3000, 0, 0, 0x01, 0},
        {306, "va_KXK_PROD_MONTH_Januar", "KXK_PROD_MONTH", 0x3000, 95, 95, 0x0F, 1},
        {317, "va_KXK_PROD_MONTH_Dezember", "KXK_PROD_MONTH", 0x3000, 95, 95, 0x0F, 12},
        {318, "va_KXK_PROD_YEAR_2012", "KXK_PROD_YEAR", 0x3000, 95, 95, 0xF0, 2},
        {323, "va_KXK_PROD_YEAR_2017", "KXK_PROD_YEAR", 0x3000, 95, 95, 0xF0, 7},
        {2264, "va_TL_ID_value", "TL_ID", 0x300E, 0, 4, 0xFF, 1},
        {2265, "va_CAF_ID_value", "CAF_ID", 0x300F, 0, 7, 0xFF, 1},
        {2266, "va_SIGNATURE_value", "SIGNATURE", 0x3010, 0, 131, 0xFF, 1},
        {2598, "va_VIDEO_SPEEDLOCK_CONDITION_alle_anderen", "VIDEO_SPEEDLOCK_CONDITION", 0x3006, 0, 0, 0x07, 0},
        {2602, nullptr, "VIDEO_SPEEDLOCK_CONDITION", 0x3006, 0, 0, 0x07, 4},
        {2603, "va_VIDEO_SPEEDLOCK_CONDITION_VariantVal", "VIDEO_SPEEDLOCK_CONDITION", 0x3006, 0, 0, 0x07, 0},
    };
    // Maps each feature number to its row, so rows can be found by number whatever their position
    // in the table.
    std::map<unsigned int, const CODING_FEATURE*> byNumber;
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        byNumber[sCODING_FEATURES[x].eVACodingFeature] = &sCODING_FEATURES[x];
    }
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.feature);
        ASSERT_EQ(byNumber.count(row.feature), 1u);
        const CODING_FEATURE& r = *byNumber[row.feature];
        if (row.name != nullptr) {
            EXPECT_STREQ(r.pszFeatureName, row.name);
        }
        EXPECT_STREQ(r.pszName, row.parameter);
        EXPECT_EQ(r.nCafId, row.caf);
        // For CAF 0x3006 only the span is compared, not the first byte itself.
        if (row.caf != 0x3006) {
            EXPECT_EQ(r.nFirstByte, row.first);
        }
        EXPECT_EQ(r.nLastByte - r.nFirstByte, row.last - row.first);
        EXPECT_EQ(r.uBitMask, row.mask);
        EXPECT_EQ(r.uByteValue, row.value);
    }
    // The twelve month records carry the month as the value: 306 holds 1 and 317 holds 12, i.e. n
    // - 305.
    for (unsigned int n = 306; n <= 317; ++n) {
        EXPECT_EQ(byNumber[n]->uByteValue, n - 305);
    }
    // Switch twins: every _nicht_aktiv record (value 0) has a record without
    // suffix (value 1) at the same place; the pair is the whole parameter.
    unsigned int twins = 0;
    // Starts at 1 and stops before the last row, so the sentinels are never tested as _nicht_aktiv
    // records. The "on" twin is expected directly before each one.
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        if (!endsWith(r.pszFeatureName, "_nicht_aktiv")) {
            continue;
        }
        ++twins;
        const CODING_FEATURE& on = sCODING_FEATURES[x - 1];
        EXPECT_EQ(r.uByteValue, 0);
        EXPECT_EQ(on.uByteValue, 1);
        EXPECT_EQ(std::string(on.pszFeatureName), std::string("va_") + r.pszName);
        EXPECT_EQ(on.uBitMask, r.uBitMask);
        // The on record and its _nicht_aktiv twin must make up the parameter's whole record count,
        // 2.
        EXPECT_EQ(recordCount(x - 1), 2u);
    }
    // A lower bound, so the test does not depend on the exact table.
    EXPECT_GT(twins, 500u);
    // ignoreVA is true for both sentinels and for 2264 (TL_ID) and 2266 (SIGNATURE), but false for
    // 2265 (CAF_ID) and for an ordinary switch such as 1.
    for (VACodingFeature f : {0u, 2264u, 2266u, 3882u}) {
        EXPECT_TRUE(ignoreVA(f));
    }
    EXPECT_FALSE(ignoreVA(2265));
    EXPECT_FALSE(ignoreVA(1));
}

TEST(VACoding, ValidCodingFromFiles)
{
    Blocks blocks = validCoding();
    // A two-byte, a four-byte and the 24-byte raw value.
    unsigned int two = 0;
    unsigned int four = 0;
    unsigned int wide = 0;
    // Each variable keeps the first row index found with span 2, 4 or 24. The ternary only assigns
    // while the variable is still 0.
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        const unsigned int span = sCODING_FEATURES[x].nLastByte - sCODING_FEATURES[x].nFirstByte + 1u;
        two = (span == 2 && two == 0) ? x : two;
        four = (span == 4 && four == 0) ? x : four;
        wide = (span == 24 && wide == 0) ? x : wide;
    }
    // Index 0 means not found. This is unambiguous because the search starts at row 1.
    ASSERT_TRUE(two != 0 && four != 0 && wide != 0);
    const unsigned char twoBytes[] = {0x12, 0x34};
    // Writes straight into the block at the feature's first byte, most significant byte first,
    // ready for the multi-byte reads below.
    memcpy(&blocks[sCODING_FEATURES[two].nCafId][sCODING_FEATURES[two].nFirstByte], twoBytes, 2);
    const unsigned char fourBytes[] = {0x12, 0x34, 0x56, 0x78};
    memcpy(&blocks[sCODING_FEATURES[four].nCafId][sCODING_FEATURES[four].nFirstByte], fourBytes, 4);
    // Fills the 24-byte value with 1..24, so the four-byte read further down can show which four
    // bytes it returns.
    for (unsigned int i = 0; i < 24; ++i) {
        blocks[sCODING_FEATURES[wide].nCafId][sCODING_FEATURES[wide].nFirstByte + i] = static_cast<unsigned char>(i + 1);
    }
    setValue(blocks, findParameter("VIDEO_SPEEDLOCK_CONDITION"), 3);

    CHmiDiagCapture cap;
    CFileCoding files(blocks);
    CVACoding& coding = files.open();
    EXPECT_TRUE(coding.isValid());
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_TRUE(coding.getVerification().getCodingErrors().isEmpty());
    // The checksum over the opened coding must equal zlib's CRC over the bytes that checksummed()
    // picks from the same blocks.
    EXPECT_EQ(coding.getVACheckSum(), zlibCrc(checksummed(blocks)));

    EXPECT_TRUE(coding.isCodingFeature(306));  // January
    EXPECT_FALSE(coding.isCodingFeature(307));
    EXPECT_TRUE(coding.isCodingFeature(318));  // 2012
    EXPECT_TRUE(coding.isCodingFeature(2));    // SL01 off
    EXPECT_FALSE(coding.isCodingFeature(1));
    // The test expects the speed-lock record at 2601 to match the coded value 3.
    EXPECT_TRUE(coding.isCodingFeature(2601)); // speed lock value 3
    unsigned char value = 0;
    // 2603 is the _VariantVal record, and getCodingVal returns the raw coded value 3 through it.
    EXPECT_TRUE(coding.getCodingVal(2603, value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(coding.getCodingDefaultVal(2600, value));
    EXPECT_EQ(value, 2);
    EXPECT_STREQ(coding.getCodingName(2598), "VIDEO_SPEEDLOCK_CONDITION");

    // Unknown numbers: false and silent.
    EXPECT_FALSE(coding.isCodingFeature(4000));
    EXPECT_FALSE(coding.getCodingVal(4000, value));
    EXPECT_EQ(coding.getCodingName(4000), nullptr);
    EXPECT_TRUE(cap.asserts().empty());

    // Multi-byte values: the whole bytes, most significant first; the one-byte
    // form reads the first byte and says so.
    unsigned int number = 0;
    EXPECT_TRUE(coding.getCodingVal(sCODING_FEATURES[two].eVACodingFeature, number));
    EXPECT_EQ(number, 0x1234u);
    EXPECT_TRUE(coding.getCodingVal(sCODING_FEATURES[four].eVACodingFeature, number));
    EXPECT_EQ(number, 0x12345678u);
    EXPECT_TRUE(coding.getCodingVal(sCODING_FEATURES[wide].eVACodingFeature, number));
    // For a value wider than four bytes, the last four bytes count. Bytes 21..24 are 0x15..0x18.
    EXPECT_EQ(number, 0x15161718u); // the last four
    // The one-byte overload on a two-byte feature returns the first byte, 0x12, and raises exactly
    // one report.
    EXPECT_TRUE(coding.getCodingVal(sCODING_FEATURES[two].eVACodingFeature, value));
    EXPECT_EQ(value, 0x12);
    EXPECT_EQ(cap.countAssert(
                  "!\"trying to request a multibyte coding variant result will contain evaluate first byte\""),
              1u);
    EXPECT_EQ(cap.asserts()[0].file, "framework/lib/carcfg/L6Coding");

    bool bMatches = false;
    unsigned char a = 0;
    unsigned char b = 0;
    // Returns a match flag and two bytes from the identification block. The valid coding yields
    // 0x06 and 0x1F.
    EXPECT_TRUE(coding.getCodingCafId(bMatches, a, b));
    EXPECT_TRUE(bMatches);
    EXPECT_EQ(a, 0x06);
    EXPECT_EQ(b, 0x1F);
}

// Value names: the lowest feature number with the value wins.
TEST(VACoding, ValueNames)
{
    Blocks blocks = validCoding();
    CFileCoding files(blocks);
    CVACoding& loaded = files.open();
    struct SCase {
        VACodingFeature feature;
        unsigned char value;
        const char* name; // null: none
    };
    const SCase cases[] = {
        {2603, 0, "va_VIDEO_SPEEDLOCK_CONDITION_alle_anderen"}, // not the VariantVal record
        {2598, 4, "va_VIDEO_SPEEDLOCK_CONDITION_Handbremse"},
        {2598, 5, nullptr},
        {1, 0, "va_SL01_nicht_aktiv"},
        {2, 1, "va_SL01"},
        {310, 12, "va_KXK_PROD_MONTH_Dezember"},
        {4000, 0, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.feature);
        THmiString<unsigned short> name;
        // The return value alone says whether a name was found. For case 2598 with value 5, no
        // record holds 5, so it returns false.
        EXPECT_EQ(loaded.getCodingValName(c.feature, c.value, name), c.name != nullptr);
        if (c.name != nullptr) {
            EXPECT_EQ(narrow(name), c.name);
        }
    }
}

// A pattern coding: whatever the bytes, a switch and its twin are never both
// (nor neither) set.
TEST(VACoding, SwitchTwinsNeverBothSet)
{
    Blocks blocks = validCoding();
    // Each byte becomes the low eight bits of i * 37 plus the CAF. For CAF 0x3000, byte 1 gets 37;
    // for CAF 0x300D, byte 0 gets 0x0D.
    for (auto& b : blocks) {
        for (size_t i = 0; i < b.second.size(); ++i) {
            b.second[i] = static_cast<unsigned char>(i * 37 + b.first);
        }
    }
    CHmiDiagCapture cap;
    CFileCoding files(blocks);
    CVACoding& coding = files.open();
    unsigned int pairs = 0;
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        if (endsWith(r.pszFeatureName, "_nicht_aktiv")) {
            const bool on = coding.isCodingFeature(sCODING_FEATURES[x - 1].eVACodingFeature);
            const bool off = coding.isCodingFeature(r.eVACodingFeature);
            // Exactly one of each pair must match, whatever the coded bit.
            EXPECT_NE(on, off) << r.pszName;
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 500u);
}

// No settings page: every block reads as zeros, the coding is invalid and the
// checksum covers nothing.
TEST(VACoding, NoPageMeansZeros)
{
    CPropertyHost host;
    CTestPage page; // never written
    CHmiDiagCapture cap;
    CCarCfgService service(page.page(), page.lock());
    ASSERT_FALSE(service.isAttached());
    CVACoding coding;
    // The service stands in as the stream source. With no page attached, its openBinaryStream
    // yields no stream, as the first file's fresh-process test shows.
    coding.open(&service);
    EXPECT_FALSE(coding.isValid());
    // Nothing was read, so the checksum is zlib's CRC over no bytes, which is 0.
    EXPECT_EQ(coding.getVACheckSum(), 0u);
    EXPECT_EQ(coding.getVACheckSum(), zlibCrc({}));
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        if (ignoreVA(r.eVACodingFeature)) {
            continue;
        }
        // All blocks read as zeros, so a feature matches exactly when its record's value is 0.
        // Features for which ignoreVA returns true are skipped.
        ASSERT_EQ(coding.isCodingFeature(r.eVACodingFeature), r.uByteValue == 0) << r.pszFeatureName;
    }
}

// The coding from a real settings page equals the coding from files.
TEST(VACoding, FromTheSettingsPage)
{
    CPropertyHost host;
    CTestPage page;
    Blocks blocks = validCoding();
    setValue(blocks, 1, 1); // SL01 on
    // Writes all blocks to the page, so the coding reads them through CCarCfgService rather than
    // through files.
    ASSERT_TRUE(writeCodingPage(page, blocks));
    CHmiDiagCapture cap;
    CCarCfgService service(page.page(), page.lock());
    ASSERT_TRUE(service.isAttached());
    CVACoding coding;
    coding.open(&service);
    EXPECT_TRUE(coding.isValid());
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_EQ(coding.getVACheckSum(), zlibCrc(checksummed(blocks)));
    EXPECT_TRUE(coding.isCodingFeature(1));
    EXPECT_FALSE(coding.isCodingFeature(2));
}

// Reports that name a coding block as not read.
static size_t notReadReports(const CHmiDiagCapture& cap, const std::string& block)
{
    // Counts reports whose message begins with "coding block <name> (CAF". rfind at position 0 is
    // a prefix test.
    size_t n = 0;
    for (const auto& a : cap.asserts()) {
        n += a.message.rfind("coding block " + block + " (CAF", 0) == 0 ? 1 : 0;
    }
    return n;
}

// Missing, empty, short, long, oversized and sparse block files. A block not
// read completely at its size makes the coding invalid with one report naming
// it; it reads as zeros and is not in the checksum.
TEST(VACoding, BadBlockFiles)
{
    const unsigned int month = findParameter("KXK_PROD_MONTH");
    struct SCase {
        const char* what;
        unsigned short caf;
        unsigned long long length; // block file length
        bool bMissing;
        bool bValid;
        bool bRead;                // loaded and in the checksum
        const char* expression;    // the not-read report's check, or null: none
    };
    const SCase cases[] = {
        {"missing", 0x3000, 150, true, false, false, "pStream != nullptr"},
        {"empty", 0x3000, 0, false, false, false, "0 < nFileSize"},
        {"empty SOUND", 0x300D, 0, false, false, false, "0 < nFileSize"},
        {"short", 0x3000, 149, false, false, true, nullptr},
        {"long", 0x3000, 200, false, true, true, nullptr},
        {"70000 bytes", 0x3000, 70000, false, false, false, "nFileSize <= 0xFFFF"},
        {"4 GiB + 150 bytes", 0x3000, (1ull << 32) + 150, false, false, false, "nFileSize <= 0xFFFF"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = sCODING_BLOCK_NAMES[c.caf - CODING_CAF_FIRST];
        Blocks blocks = validCoding();
        // Only lengths under 100000 are written as real content. resize truncates (149 drops the
        // last byte) or pads with 0xAB (200 adds 50 bytes).
        if (c.length < 100000) {
            blocks[c.caf].resize(static_cast<size_t>(c.length), 0xAB);
        }
        CFileCoding files(blocks);
        const std::string path = files.m_dir.path() + "/" + name;
        if (c.bMissing) {
            // Removed after writing, so the file is gone when open() runs.
            std::remove(path.c_str());
        } else if (c.length >= 100000) {
            // Sparse: no disk space taken.
            std::filesystem::resize_file(path, c.length);
        }
        CHmiDiagCapture cap;
        CVACoding& coding = files.open();
        EXPECT_EQ(coding.isValid(), c.bValid);
        if (c.expression != nullptr) {
            EXPECT_EQ(notReadReports(cap, name), 1u);
            EXPECT_EQ(cap.countAssert(c.expression), 1u);
            EXPECT_EQ(cap.asserts()[0].file, "framework/lib/carcfg/L6Coding");
            EXPECT_EQ(cap.asserts()[0].function, "open");
        } else {
            EXPECT_EQ(notReadReports(cap, name), 0u);
        }
        // Blocks that were not read drop out of the expected checksum.
        Blocks counted = blocks;
        if (!c.bRead) {
            counted.erase(c.caf);
        }
        EXPECT_EQ(coding.getVACheckSum(), zlibCrc(checksummed(counted)));
        const VACodingFeature january = sCODING_FEATURES[month].eVACodingFeature;
        // When HMI is unread it reads as zeros, so the January month record (value 1) fails.
        // Feature 2, SL01 off with value 0, matches.
        if (!c.bRead && c.caf == 0x3000) {
            EXPECT_FALSE(coding.isCodingFeature(january)); // zeros
            EXPECT_TRUE(coding.isCodingFeature(2));
        } else {
            EXPECT_TRUE(coding.isCodingFeature(january));
        }
        // A short block is still read and checksummed (bRead true) but leaves the coding invalid
        // through a length error of type 1.
        if (c.length == 149) {
            // One length error and no value errors for the block.
            const auto& errors = coding.getVerification().getCodingErrors();
            ASSERT_EQ(errors.getCount(), 1u);
            EXPECT_EQ(errors.getHead()->nType, 1u);
            EXPECT_EQ(errors.getHead()->nDefaultLen, 150u);
            EXPECT_EQ(errors.getHead()->nRealLen, 149u);
            EXPECT_EQ(errors.getHead()->strFile, "HMI");
            // A feature in the missing byte: the version-mismatch report.
            const CODING_FEATURE* lastByte = nullptr;
            // Keeps the last HMI row starting at byte 149, the one byte the 149-byte file lacks.
            for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
                if (sCODING_FEATURES[x].nCafId == 0x3000 && sCODING_FEATURES[x].nFirstByte == 149) {
                    lastByte = &sCODING_FEATURES[x];
                }
            }
            ASSERT_NE(lastByte, nullptr);
            EXPECT_FALSE(coding.isCodingFeature(lastByte->eVACodingFeature));
            const std::string text = std::string("trying to access codingflag \"") + lastByte->pszFeatureName +
                                     "\" which is outside of available codingdata -> Caf version mismatch ?";
            EXPECT_TRUE(cap.hasAssert("false", text.c_str()));
            EXPECT_NE(coding.getVerification().getCodingErrorsVTPage().str().find("\x03" "Coding Block:\x07HMI\n"
                                                                                  "def:(150) real:(149)"),
                      std::string::npos);
        }
    }
    // The identification block shorter than the bytes the CAF check reads.
    Blocks blocks = validCoding();
    // Five bytes are fewer than the CAF check reads, so getCodingCafId must return false.
    blocks[0x300F].resize(5);
    CFileCoding files(blocks);
    CHmiDiagCapture cap;
    CVACoding& coding = files.open();
    bool bMatches = true;
    unsigned char a = 0;
    unsigned char b = 0;
    EXPECT_FALSE(coding.getCodingCafId(bMatches, a, b));
}

// Blocks on the settings page that the page does not deliver at their size
// or in the data version of the coding: not read, so the coding is invalid
// and the blocks are not in the checksum.
TEST(VACoding, PageBlocksNotReadCompletely)
{
    struct SCase {
        const char* what;
        unsigned short caf;          // the changed item's block
        unsigned int length;         // its length on the page
        unsigned short version;      // its data version
        std::set<unsigned short> unread;
        const char* pageReport;      // the page read's own report, or null
    };
    // Blocks expected unread when the HMI item carries another major version: 0x3001..0x300F
    // except 0x300E.
    const std::set<unsigned short> allButHmi = {0x3001, 0x3002, 0x3003, 0x3004, 0x3005, 0x3006, 0x3007,
                                                0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300F};
    const SCase cases[] = {
        {"HMI item of 149 bytes", 0x3000, 149, 0x0613, {0x3000},
         "SysetPageGetSh_getBuffer for id 7 : size 149 != len 150 "},
        {"AUDIO item of another data version", 0x3002, 150, 0x0513, {0x3002},
         "SysetPageGetSh_getBuffer for id 0x00000001 failed"},
        {"HMI item of another major version", 0x3000, 150, 0x0513, allButHmi, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CPropertyHost host;
        CTestPage page;
        Blocks blocks = validCoding();
        CSysetPageImage image;
        for (const auto& b : blocks) {
            unsigned int item = 0;
            unsigned int length = 0;
            // Gives the page item and the full length for a CAF. Every block of the valid coding
            // must have one.
            ASSERT_TRUE(CMxbBinaryStream::blockOfCaf(b.first, item, length));
            const unsigned short version = b.first == c.caf ? c.version : 0x0613;
            // The two-byte data version is stored low byte first: 0x0613 becomes 0x13, 0x06, as
            // item 7 in the first file's page test shows.
            Bytes raw = {static_cast<unsigned char>(version), static_cast<unsigned char>(version >> 8)};
            // Only the changed block is cut to the case length. The others keep their full length.
            raw.insert(raw.end(), b.second.begin(), b.second.begin() + (b.first == c.caf ? c.length : length));
            ASSERT_TRUE(image.addItem(item, raw.data(), static_cast<unsigned int>(raw.size())));
        }
        std::vector<unsigned char> raw(SYSETPAGE_SIZE);
        ASSERT_TRUE(image.build(raw.data()));
        CSysetPageWriter writer(page.page(), page.lock());
        ASSERT_TRUE(writer.create(raw.data()));

        CHmiDiagCapture cap;
        CCarCfgService service(page.page(), page.lock());
        ASSERT_TRUE(service.isAttached());
        CVACoding coding;
        coding.open(&service);
        EXPECT_FALSE(coding.isValid());
        if (c.pageReport != nullptr) {
            EXPECT_TRUE(cap.hasAssert("false", c.pageReport));
        }
        // Each block must be named by exactly one not-read report if it is in the unread set, and
        // by none otherwise.
        for (unsigned short caf = 0x3000; caf <= 0x300F; ++caf) {
            EXPECT_EQ(notReadReports(cap, sCODING_BLOCK_NAMES[caf - CODING_CAF_FIRST]), c.unread.count(caf)) << caf;
        }
        Blocks counted = blocks;
        for (unsigned short caf : c.unread) {
            counted.erase(caf);
        }
        EXPECT_EQ(coding.getVACheckSum(), zlibCrc(checksummed(counted)));
    }
}

// Undefined values: value errors naming the parameters, and the page text.
TEST(CodingVerification, ValueErrorsAndPage)
{
    // Two-bit parameters of the HMI block with three values (3 is undefined).
    std::vector<unsigned int> params;
    unsigned int rawOnly = 0;
    // Stepping by recordCount(x) visits the first record of each parameter, so each parameter is
    // examined once.
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; x += recordCount(x)) {
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        const unsigned int n = recordCount(x);
        // The mask shifted down to bit 0 equals 3 for a two-bit field. For example 0x0C shifts by
        // 2 to 3. Three records define values 0..2, which leaves 3 undefined.
        if (r.nCafId == 0x3000 && (r.uBitMask >> ctz8(r.uBitMask)) == 3 && n == 3) {
            params.push_back(x);
        }
        if (r.nCafId == 0x3000 && r.uBitMask == 0xFF && n == 1 && r.nFirstByte == r.nLastByte && rawOnly == 0) {
            rawOnly = x;
        }
    }
    ASSERT_GE(params.size(), 2u);
    ASSERT_NE(rawOnly, 0u);
    Blocks blocks = validCoding();
    setValue(blocks, params[0], 3);
    setValue(blocks, params[1], 3);
    setValue(blocks, rawOnly, 0x77); // a raw byte is never checked
    CFileCoding files(blocks);
    CHmiDiagCapture cap;
    CVACoding& coding = files.open();
    EXPECT_FALSE(coding.isValid());
    const auto& errors = coding.getVerification().getCodingErrors();
    ASSERT_EQ(errors.getCount(), 2u);
    unsigned int i = 0;
    // Errors arrive in table order: type 0 (value error), the parameter's row index and the coded
    // value 3.
    for (const CL6CodingVerification::CodingError* e : errors) {
        EXPECT_EQ(e->nType, 0u);
        EXPECT_EQ(e->nIndex, params[i]);
        EXPECT_EQ(e->nValue, 3u);
        ++i;
    }
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
        return s;
    };
    // The page text: a header with FAILED, the description file, the block name, then each failing
    // parameter in lower case with its value.
    const std::string expected = std::string("\r\x03" "HMI Coding Verification:\x01" "FAILED\n\n") +
                                 "\x03" "Based on CAF:\x07" + kDescription + "\n\n\x03" "Coding Block:\x07" "HMI\n" +
                                 lower(sCODING_FEATURES[params[0]].pszName) + "(3), " +
                                 lower(sCODING_FEATURES[params[1]].pszName) + "(3)";
    EXPECT_EQ(coding.getVerification().getCodingErrorsVTPage().str(), expected);
    // The features still answer from the coded bits.
    EXPECT_FALSE(coding.isCodingFeature(sCODING_FEATURES[params[0]].eVACodingFeature));
}

TEST(CodingVerification, PageWithoutErrorsAndNullBlock)
{
    CHmiDiagCapture cap;
    CL6CodingVerification verification;
    // A null block fails and raises the "pCoding != nullptr" report, yet the page still carries
    // the header and the description line.
    EXPECT_FALSE(verification.execute(nullptr));
    EXPECT_TRUE(cap.hasAssert("pCoding != nullptr"));
    EXPECT_EQ(cap.asserts()[0].file, "framework/lib/carcfg/L6CodingVerification");
    EXPECT_EQ(verification.getCodingErrorsVTPage().str(),
              std::string("\r\x03" "HMI Coding Verification:\x01" "FAILED\n\n\x03" "Based on CAF:\x07") + kDescription);
    // Masks and then shifts down by the mask's trailing zeros: 0xB4 & 0x3C = 0x34, and 0x34 >> 2 =
    // 0x0D. An empty mask gives 0.
    EXPECT_EQ(verification.retrieveCodingValue(0xB4, 0x3C), 0x0D);
    EXPECT_EQ(verification.retrieveCodingValue(0xFF, 0x00), 0);
    // _ctz counts up to eight bits, so 0 gives 8 and 0x80 gives 7.
    EXPECT_EQ(CVACoding::_ctz(0), 8u);
    EXPECT_EQ(CVACoding::_ctz(0x80), 7u);
}

// Open/close cycles leave no block, file descriptor or record pointer behind.
TEST(VACoding, OpenCloseCycles)
{
    CTempDir dir;
    writeBlocks(dir.path(), validCoding());
    CFileBinaryStreamSource source{THmiString<char>(dir.path().c_str())};
    // Counts open descriptors, so a descriptor leaked per open would show up after 1000 cycles.
    auto openFiles = [] { return hmitest::countOpenFds(); };
    const size_t before = openFiles();
    unsigned int checksum = 0;
    for (int i = 0; i < 1000; ++i) {
        // Each coding is destroyed at the end of its iteration, so every cycle runs one open and
        // one close.
        CVACoding coding;
        coding.open(&source);
        ASSERT_TRUE(coding.isValid());
        // Reopening the same files must give the same checksum every time.
        ASSERT_TRUE(i == 0 || coding.getVACheckSum() == checksum);
        checksum = coding.getVACheckSum();
    }
    EXPECT_EQ(openFiles(), before);
    // After the last close, no table row may keep a data pointer or length from any coding.
    for (unsigned int x = 0; x < sCODING_FEATURES_COUNT; ++x) {
        ASSERT_EQ(sCODING_FEATURES[x].pData, nullptr);
        ASSERT_EQ(sCODING_FEATURES[x].nDataLen, 0);
    }
}
