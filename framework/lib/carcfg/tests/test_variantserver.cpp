// The variant server: the generated IVA rule table, the number spaces, the
// composite rules, variant clients, checksums, production date, the plugin
// registration and a coding from a real settings page.
#include "CCarCfgService.h"
#include "CFileBinaryStreamSource.h"
#include "CHmiVariantServer.h"
#include "CodingBlocks.h"
#include "CodingTestUtil.h"
#include "IvaRule.h"

#include "HmiDiagCapture.h"
#include "PluginInstanceGetter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace coding_test;

namespace {

// printf format of the report for a number no registered client covers. The tests fill in the
// number so they can compare whole messages.
const char kNoClient[] = "no variant client found for variant: %d";

// Index of the record of 'feature' in the coding-feature table, or 0.
unsigned int recordOf(unsigned int feature)
{
    // Index 0 and the last entry are skipped, so 0 can mean "not found"; the first matching record
    // wins.
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        if (sCODING_FEATURES[x].eVACodingFeature == feature) {
            return x;
        }
    }
    return 0;
}

// Codes the parameter of 'feature' to that feature's value.
void setFeature(Blocks& blocks, unsigned int feature)
{
    // A fatal ASSERT in a void helper only returns from the helper: the calling test continues
    // with the blocks unchanged but is marked failed.
    const unsigned int x = recordOf(feature);
    ASSERT_NE(x, 0u) << feature;
    // uByteValue is the value that selects this record, so writing it into the record's parameter
    // turns the feature on.
    setValue(blocks, x, sCODING_FEATURES[x].uByteValue);
}

// Every coding feature some IVA rule reads.
std::set<unsigned int> featuresTheRulesRead()
{
    std::set<unsigned int> read;
    // A run rule stores only its first feature and covers nCount consecutive numbers; for example,
    // a run from 115 with count 3 reads 115, 116 and 117. Other rule kinds list nCount terms
    // starting at nFirstTerm, and False rules have none.
    for (unsigned int x = 0; x < sIVA_RULES_COUNT; ++x) {
        const IVA_RULE& r = sIVA_RULES[x];
        if (r.eKind == eIvaRuleRun) {
            for (unsigned int i = 0; i < r.nCount; ++i) {
                read.insert(sIVA_RULE_TERMS[r.nFirstTerm] + i);
            }
        } else if (r.eKind != eIvaRuleFalse) {
            for (unsigned int i = 0; i < r.nCount; ++i) {
                read.insert(sIVA_RULE_TERMS[r.nFirstTerm + i]);
            }
        }
    }
    return read;
}

// The first one-byte parameter none of whose records a rule reads.
unsigned int parameterNoRuleReads()
{
    const std::set<unsigned int> read = featuresTheRulesRead();
    // Steps from one parameter to the next by its record count, so x always points at a
    // parameter's first record.
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT;) {
        const unsigned int n = recordCount(x);
        // Only one-byte parameters whose first record lies below index 1000 qualify, and then only
        // if no rule reads any of their records.
        bool unread = sCODING_FEATURES[x].nFirstByte == sCODING_FEATURES[x].nLastByte && x < 1000;
        for (unsigned int i = 0; i < n && unread; ++i) {
            unread = read.count(sCODING_FEATURES[x + i].eVACodingFeature) == 0;
        }
        if (unread) {
            return x;
        }
        x += n;
    }
    return 0;
}

// A variant server over a plugin manager with a coding from block files.
class CServerFixture {
public:
    // Members are built in declaration order: m_host, then m_dir (whose path m_source needs), then
    // m_source and m_server. The block files are written in the body, after the source exists but
    // before init() reads through it.
    explicit CServerFixture(const Blocks& blocks, EProcUnitRole role = eProcUnitRoleMain)
        : m_source(THmiString<char>(m_dir.path().c_str())), m_server(role)
    {
        writeBlocks(m_dir.path(), blocks);
        m_server.init(&m_source);
    }
    CHmiVariantServer& server() { return m_server; }

private:
    // Declared first, so it is destroyed last, after the server.
    CPropertyHost m_host;
    CTempDir m_dir;
    CFileBinaryStreamSource m_source;
    CHmiVariantServer m_server;
};

// Client with a fixed range and a fixed answer; asked logs every number it is queried for, in
// order.
class CRangeClient : public IHmiAppVariantClient {
public:
    CRangeClient(unsigned int lower, unsigned int upper, bool answer) : m_lower(lower), m_upper(upper), m_answer(answer) {}
    bool isVariantSet(unsigned int id) override
    {
        asked.push_back(id);
        return m_answer;
    }
    unsigned int getLowerBoundary() override { return m_lower; }
    unsigned int getUpperBoundary() override { return m_upper; }
    std::vector<unsigned int> asked;

private:
    unsigned int m_lower;
    unsigned int m_upper;
    bool m_answer;
};

// Records every query that goes through the virtual isVariantSet.
class CRecordingServer : public CHmiVariantServer {
public:
    CRecordingServer() : CHmiVariantServer(eProcUnitRoleMain) {}
    // Composite rules query their terms through this virtual, so asked holds the top-level number
    // followed by every term evaluated, in evaluation order.
    bool isVariantSet(unsigned int id) override
    {
        asked.push_back(id);
        return CHmiVariantServer::isVariantSet(id);
    }
    std::vector<unsigned int> asked;
};

} // namespace

// The shape of any generated table; the figures of the sample descriptions
// only when the build is configured with them (CARCFG_VARIANT_DESCRIPTION and
// CARCFG_CODING_DESCRIPTION).
TEST(IvaRuleTable, FiguresOfTheDescription)
{
    // Counts IVA numbers per rule kind; a run counts once for each number it covers.
    std::map<int, unsigned int> slotsByKind;
    unsigned int runs = 0;
    unsigned int longestRun = 0;
    std::set<unsigned int> slots;
    // Every coding feature number in the table, used to check that each term names a real feature.
    const std::set<unsigned int> known = [] {
        std::set<unsigned int> k;
        for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
            k.insert(sCODING_FEATURES[x].eVACodingFeature);
        }
        return k;
    }();
    for (unsigned int x = 0; x < sIVA_RULES_COUNT; ++x) {
        const IVA_RULE& r = sIVA_RULES[x];
        // A run occupies nCount consecutive IVA numbers starting at nIva; every other kind
        // occupies nIva alone.
        const unsigned int n = r.eKind == eIvaRuleRun ? r.nCount : 1u;
        for (unsigned int i = 0; i < n; ++i) {
            // insert reports a repeat through .second, which catches two rules claiming one IVA
            // number.
            EXPECT_TRUE(slots.insert(r.nIva + i).second) << "IVA " << r.nIva + i << " assigned twice";
            EXPECT_GE(r.nIva + i, 20000u);
            EXPECT_LE(r.nIva + i, 21618u);
        }
        slotsByKind[r.eKind] += n;
        if (r.eKind == eIvaRuleRun) {
            ++runs;
            longestRun = std::max<unsigned int>(longestRun, r.nCount);
            EXPECT_GE(r.nCount, 2u);
            // Both ends of a run must be known features, which keeps the whole consecutive span
            // inside the table's numbers.
            EXPECT_EQ(known.count(sIVA_RULE_TERMS[r.nFirstTerm]), 1u);
            EXPECT_EQ(known.count(sIVA_RULE_TERMS[r.nFirstTerm] + r.nCount - 1), 1u);
        } else {
            // False rules must have no terms and Copy rules exactly one. For Or and And the right
            // side is nCount itself, so the lines below carry their check of at least two terms.
            EXPECT_EQ(r.nCount, r.eKind == eIvaRuleFalse ? 0u : r.eKind == eIvaRuleCopy ? 1u : r.nCount);
            if (r.eKind == eIvaRuleOr || r.eKind == eIvaRuleAnd) {
                EXPECT_GE(r.nCount, 2u);
            }
            for (unsigned int i = 0; i < r.nCount; ++i) {
                EXPECT_EQ(known.count(sIVA_RULE_TERMS[r.nFirstTerm + i]), 1u) << "IVA " << r.nIva;
            }
        }
    }
    // Everything above holds for any generated table; the figures below hold only for the sample
    // descriptions.
    if (!CARCFG_SAMPLE_VARIANTS) {
        GTEST_SKIP() << "the figures are those of the sample descriptions";
    }
    // The parts add up: 783 copy + 13 false + 180 or/and + 35 run slots = 1011 numbers, and the 35
    // run slots come from 17 runs of 2 or 3.
    EXPECT_EQ(slots.size(), 1011u);
    EXPECT_EQ(slotsByKind[eIvaRuleCopy], 783u);
    EXPECT_EQ(slotsByKind[eIvaRuleFalse], 13u);
    EXPECT_EQ(slotsByKind[eIvaRuleOr] + slotsByKind[eIvaRuleAnd], 180u);
    EXPECT_EQ(runs, 17u);
    EXPECT_EQ(slotsByKind[eIvaRuleRun], 35u);
    EXPECT_EQ(longestRun, 3u);

    // The rows the variant description is known by.
    struct SRow {
        unsigned int nIva;
        int eKind;
        std::vector<unsigned int> terms; // a run: first VA, then its length
    };
    const SRow kRows[] = {
        {20870, eIvaRuleCopy, {160}},
        {21490, eIvaRuleCopy, {3463}},
        {20000, eIvaRuleFalse, {}},
        {20351, eIvaRuleFalse, {}},
        {20872, eIvaRuleFalse, {}},
        {21609, eIvaRuleFalse, {}},
        {21610, eIvaRuleFalse, {}},
        {21618, eIvaRuleFalse, {}},
        {20052, eIvaRuleOr, {413, 416}},
        {21389, eIvaRuleOr, {1726, 1727, 1729, 1731, 1730}},
        {20115, eIvaRuleAnd, {1175, 1043}},
        {20798, eIvaRuleAnd, {566, 452}},
        {20417, eIvaRuleRun, {115, 3}},
        {21574, eIvaRuleRun, {3725, 2}},
    };
    for (const SRow& row : kRows) {
        SCOPED_TRACE(row.nIva);
        const IVA_RULE* found = nullptr;
        // There is no break, but the uniqueness check above allows at most one match.
        for (unsigned int x = 0; x < sIVA_RULES_COUNT; ++x) {
            if (sIVA_RULES[x].nIva == row.nIva) {
                found = &sIVA_RULES[x];
            }
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->eKind, row.eKind);
        std::vector<unsigned int> terms;
        if (found->eKind == eIvaRuleRun) {
            // A run is compared as its first feature and its length, e.g. {115, 3} for IVA 20417,
            // which is how kRows writes runs.
            terms = {sIVA_RULE_TERMS[found->nFirstTerm], found->nCount};
        } else {
            terms.assign(sIVA_RULE_TERMS + found->nFirstTerm, sIVA_RULE_TERMS + found->nFirstTerm + found->nCount);
        }
        EXPECT_EQ(terms, row.terms);
    }
}

// Which part answers a number, and what is reported on the way.
TEST(VariantServer, NumberSpaces)
{
    Blocks blocks = validCoding();
    setFeature(blocks, 1);                                        // SL01 on
    setFeature(blocks, 160);                                      // copied to IVA 20870
    CServerFixture f(blocks);
    CHmiVariantServer& vs = f.server();
    // Reads back through the slots the IVA numbers the loaded table assigns. The 1011 checked
    // below is the sample-description figure.
    const std::set<unsigned int> assigned = [&] {
        std::set<unsigned int> s;
        for (unsigned int k = 0; k < CHmiVariantServer::IVA_SLOT_COUNT; ++k) {
            if (vs.getIVAEntry(k).eFeature != 0) {
                s.insert(vs.getIVAEntry(k).eFeature);
            }
        }
        return s;
    }();
    ASSERT_EQ(assigned.size(), 1011u);
    // The first IVA number above 20000 that no rule claims; it must answer false without a report.
    unsigned int unassigned = 20001;
    while (assigned.count(unassigned) != 0) {
        ++unassigned;
    }

    struct SCase {
        unsigned int id;
        bool expected;
        bool clientReport; // "no variant client found"
    };
    // Per these cases, a missing-client report comes at 0, 3882, 20000, 21618, 40000, 40999 and
    // 0xFFFFFFFF. Numbers inside those bounds answer without a report, even when unassigned, as
    // with 40002 and 40998.
    const SCase kCases[] = {
        {1, true, false},         {2, false, false},        {3881, true, false}, // a raw value 0
        {20870, true, false},     {20872, false, false},    {unassigned, false, false},
        {40015, true, false},     {40016, false, false},    {40047, false, false},
        {40048, true, false},     {40002, false, false},    {40998, false, false},
        {40001, true, false},     {40023, false, false},    {40038, true, false},
        {0, false, true},         {3882, false, true},      {20000, false, true},
        {21618, false, true},     {40000, false, true},     {40999, false, true},
        {0xFFFFFFFFu, false, true},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.id);
        // A fresh capture per case, so each case sees only the reports of its own query.
        CHmiDiagCapture cap;
        EXPECT_EQ(vs.isVariantSet(c.id), c.expected);
        if (c.clientReport) {
            ASSERT_EQ(cap.asserts().size(), 1u);
            EXPECT_EQ(cap.asserts()[0].expression, "false");
            char text[80];
            // The number is printed through %d after a cast to int, so 0xFFFFFFFF is expected as
            // "no variant client found for variant: -1". 80 bytes hold the message for any int.
            snprintf(text, sizeof text, kNoClient, static_cast<int>(c.id));
            EXPECT_EQ(cap.asserts()[0].message, text);
        } else {
            EXPECT_TRUE(cap.asserts().empty());
        }
    }
}

// Every coding feature answers as the coding tables do, with their reports:
// a feature past the end of a short block is reported on each query. A
// second init answers from the new coding.
TEST(VariantServer, CodingFeaturesAnswerAsTheCodingTables)
{
    // Fills every block except 0x300F with a pattern seeded by seed plus the block id, so the two
    // seeds give different codings. Block 0x3000 is cut to 149 bytes, so features placed past that
    // byte fall beyond its end.
    auto patterned = [](unsigned char seed) {
        Blocks blocks = validCoding();
        for (auto& block : blocks) {
            if (block.first != 0x300F) { // the identification stays valid
                block.second = pattern(block.second.size(), static_cast<unsigned char>(seed + block.first));
            }
        }
        blocks[0x3000].resize(149);
        return blocks;
    };
    CTempDir dirB;
    writeBlocks(dirB.path(), patterned(91));
    CFileBinaryStreamSource b{THmiString<char>(dirB.path().c_str())};
    std::unique_ptr<CServerFixture> f;
    {
        // Swallows the reports the patterned coding causes during construction, so they do not
        // count inside the loop.
        CHmiDiagCapture cap;
        f.reset(new CServerFixture(patterned(3)));
    }
    CHmiVariantServer& vs = f->server();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        unsigned int set = 0;
        unsigned int reported = 0;
        // Runs from 0 to one past VA_LAST, so the numbers just outside the feature space are
        // checked to answer false.
        for (unsigned int id = 0; id <= CHmiVariantServer::VA_LAST + 1; ++id) {
            // Captures only the reports isCodingFeature itself makes, giving the count that each
            // query of the same id must reproduce.
            CHmiDiagCapture expectedCap;
            const bool expected = id >= CHmiVariantServer::VA_FIRST && id <= CHmiVariantServer::VA_LAST &&
                                  vs.getCoding().isCodingFeature(id);
            const size_t reports = expectedCap.asserts().size();
            // Each id is asked twice: a report that appeared only on the first query would fail
            // the second comparison.
            for (int ask = 0; ask < 2; ++ask) {
                CHmiDiagCapture cap;
                ASSERT_EQ(vs.isVariantSet(id), expected) << id;
                // Outside the feature space a query may report a missing client, so report counts
                // are compared only inside it.
                if (id >= CHmiVariantServer::VA_FIRST && id <= CHmiVariantServer::VA_LAST) {
                    ASSERT_EQ(cap.asserts().size(), reports) << id;
                }
            }
            set += expected ? 1 : 0;
            reported += reports != 0 ? 1 : 0;
        }
        // Guards the patterns: the coding must turn on many features and trigger at least one
        // report, or the comparison checks little.
        EXPECT_GT(set, 100u);
        EXPECT_GT(reported, 0u);
        CHmiDiagCapture cap;
        // Re-inits from the seed-91 coding, so round 1 checks that the answers follow the new
        // coding.
        vs.init(&b);
    }
}

// Left to right, stopping once the result is known, every term through the
// virtual query.
TEST(VariantServer, CompositeRulesAskThroughTheVirtualQuery)
{
    CPropertyHost host;
    CTempDir dir;
    // In this coding 1482 (a raw value 0) and 1352 are set, 1351 and 1483 are not.
    writeBlocks(dir.path(), validCoding());
    CFileBinaryStreamSource source{THmiString<char>(dir.path().c_str())};
    CRecordingServer vs;
    vs.init(&source);
    // The expected term lists below rest on these four answers; if the coding changed them, the
    // lists would no longer follow.
    ASSERT_TRUE(vs.isVariantSet(1482));
    ASSERT_FALSE(vs.isVariantSet(1351));
    ASSERT_TRUE(vs.isVariantSet(1352));

    struct SCase {
        unsigned int id;
        bool expected;
        std::vector<unsigned int> asked;
    };
    // Each list starts with the number itself, because the recording override also logs the
    // top-level call; the terms follow in evaluation order.
    const SCase kCases[] = {
        {40009, false, {40009, 1482, 1351, 1352}},        // 1487 skipped: the OR is known
        {40011, true, {40011, 1482, 1351, 1352}},
        {40010, false, {40010, 1483}},
        {40016, false, {40016, 40015}},
        {40048, true, {40048, 40047}},
        {40017, true, {40017, 40019, 20052}},             // 20052 = 413 or 416 (416 set)
        {40050, false, {40050, 227}},                      // AND stops at the first false
        {40038, true, {40038, 40001}},
        {40013, true, {40013, 1485}},                      // the OR stops at the first true
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.id);
        vs.asked.clear();
        EXPECT_EQ(vs.isVariantSet(c.id), c.expected);
        EXPECT_EQ(vs.asked, c.asked);
    }
}

TEST(VariantServer, RoleRules)
{
    // Built with no role; setRole then changes the answers for 40001, 40038 and 40023 without a
    // new init.
    CServerFixture f(validCoding(), eProcUnitRoleNone);
    CHmiVariantServer& vs = f.server();
    // Per the rows, 40001 and 40038 are set only for the main role, 40023 for rear and cluster,
    // and none for no role. 40038 follows 40001 because its rule asks 40001.
    const struct {
        EProcUnitRole role;
        bool b40001, b40023;
    } kRoles[] = {{eProcUnitRoleNone, false, false},
                  {eProcUnitRoleMain, true, false},
                  {eProcUnitRoleRear, false, true},
                  {eProcUnitRoleCluster, false, true}};
    for (const auto& r : kRoles) {
        SCOPED_TRACE(r.role);
        vs.setRole(r.role);
        EXPECT_EQ(vs.getRole(), r.role);
        EXPECT_EQ(vs.isVariantSet(40001), r.b40001);
        EXPECT_EQ(vs.isVariantSet(40038), r.b40001);
        EXPECT_EQ(vs.isVariantSet(40023), r.b40023);
    }
}

TEST(VariantServer, Clients)
{
    CServerFixture f(validCoding());
    CHmiVariantServer& vs = f.server();
    CRangeClient low(100, 200, true);
    CRangeClient high(200, 300, false);
    CRangeClient overlapping(150, 250, true);
    CRangeClient inside(120, 130, true);
    {
        CHmiDiagCapture cap;
        // A null client is refused without a report; only the two overlapping ranges below report,
        // one assert each.
        EXPECT_FALSE(vs.registerVariantClient(nullptr));
        EXPECT_TRUE(vs.registerVariantClient(&low));
        // Ranges may share an end point, so 100-200 and 200-300 both register.
        EXPECT_TRUE(vs.registerVariantClient(&high)); // touches at 200
        EXPECT_TRUE(cap.asserts().empty());
        // 150-250 crosses low, and 120-130 lies wholly inside it; both are refused.
        EXPECT_FALSE(vs.registerVariantClient(&overlapping));
        EXPECT_FALSE(vs.registerVariantClient(&inside));
        ASSERT_EQ(cap.asserts().size(), 2u);
        EXPECT_EQ(cap.asserts()[0].expression, "!\"variant boundary overlapps with other client, variantclient not added \"");
    }
    // Clients are searched in registration order, so 200 goes to low, which answers true; 201 and
    // 300 are covered only by high.
    EXPECT_TRUE(vs.isVariantSetInAClient(200)); // the first client wins the shared number
    EXPECT_FALSE(vs.isVariantSetInAClient(201));
    EXPECT_TRUE(vs.isVariantSetInAClient(100));
    EXPECT_FALSE(vs.isVariantSetInAClient(300));
    // Each client logs only the numbers it answered: low 200 then 100, high 201 then 300.
    EXPECT_EQ(low.asked, (std::vector<unsigned int>{200, 100}));
    EXPECT_EQ(high.asked, (std::vector<unsigned int>{201, 300}));
    // Coding numbers never reach a client whose range covers them.
    low.asked.clear();
    EXPECT_FALSE(vs.isVariantSet(150));
    EXPECT_TRUE(low.asked.empty());
    // Numbers outside the feature spaces do, through isVariantSet.
    CRangeClient app(5000, 5999, true);
    EXPECT_TRUE(vs.registerVariantClient(&app));
    EXPECT_TRUE(vs.isVariantSet(5999));
    EXPECT_EQ(app.asked, (std::vector<unsigned int>{5999}));

    // After this, 150 has no client in isVariantSetInAClient, which reports the missing-client
    // message once.
    vs.unregisterVariantClient(&low);
    {
        CHmiDiagCapture cap;
        EXPECT_FALSE(vs.isVariantSetInAClient(150));
        ASSERT_EQ(cap.asserts().size(), 1u);
        EXPECT_EQ(cap.asserts()[0].message, "no variant client found for variant: 150");
    }
    CRangeClient again(50, 200, true);
    // 50-200 now only touches high at 200, so it registers.
    EXPECT_TRUE(vs.registerVariantClient(&again)); // room again once 'low' left
    // again was registered after high, so high answers 200 with false and again is never asked.
    EXPECT_FALSE(vs.isVariantSetInAClient(200));   // 'high' came first now
    EXPECT_EQ(high.asked.back(), 200u);
    EXPECT_TRUE(again.asked.empty());
}

TEST(VariantServer, ValuesOnlyForCodingFeatures)
{
    Blocks blocks = validCoding();
    setFeature(blocks, 310); // May
    CServerFixture f(blocks);
    CHmiVariantServer& vs = f.server();
    const char kOnlyVA[] = "!\"Variant values may only be requestet for va's\"";
    // Ids from each non-coding space: 0 and 3882 fall outside it, 20001 is an IVA number, 40015 a
    // fixed-rule number, and 100000 lies far above all of them.
    for (unsigned int id : {0u, 3882u, 20001u, 40015u, 100000u}) {
        SCOPED_TRACE(id);
        CHmiDiagCapture cap;
        unsigned char b = 0x5A;
        unsigned int u = 0x5A5A;
        THmiString<unsigned short> text;
        EXPECT_FALSE(vs.getVariantVal(id, b));
        EXPECT_FALSE(vs.getVariantVal(id, u));
        EXPECT_FALSE(vs.getVariantDefaultVal(id, b));
        EXPECT_FALSE(vs.getVariantValAsString(id, text));
        // The refused getters leave their outputs at the 0x5A sentinels, and each of the four
        // calls reports once.
        EXPECT_EQ(b, 0x5A);
        EXPECT_EQ(u, 0x5A5Au);
        ASSERT_EQ(cap.asserts().size(), 4u);
        for (const auto& a : cap.asserts()) {
            EXPECT_EQ(a.expression, kOnlyVA);
        }
    }
    CHmiDiagCapture cap;
    unsigned char b = 0;
    // Record 310 was coded above; both its value and its default read back 5.
    EXPECT_TRUE(vs.getVariantVal(310, b));
    EXPECT_EQ(b, 5);
    EXPECT_TRUE(vs.getVariantDefaultVal(310, b));
    EXPECT_EQ(b, 5);
    THmiString<unsigned short> text;
    // The string form of parameter 306 names its coded value record (the one set through 310),
    // while getCodingName gives the bare parameter name.
    ASSERT_TRUE(vs.getVariantValAsString(306, text));
    std::string name;
    // The 16-bit characters are narrowed one by one; all of them are ASCII here.
    for (size_t i = 0; i < text.getLength(); ++i) {
        name += static_cast<char>(text.getAt(i));
    }
    EXPECT_EQ(name, "va_KXK_PROD_MONTH_Mai");
    EXPECT_STREQ(vs.getCodingName(306), "KXK_PROD_MONTH");
    EXPECT_TRUE(cap.asserts().empty());
}

TEST(VariantServer, ProductionDate)
{
    struct SCase {
        std::vector<unsigned int> features;
        unsigned int month, year;
    };
    // Per the cases, month records run from 306 (month 1) to 317 (month 12) and year records from
    // 318 (12) to 323 (17), so 310 gives month 5 and 320 gives year 14.
    const SCase kCases[] = {
        {{306, 318}, 1, 12},
        {{317, 323}, 12, 17},
        {{310, 320}, 5, 14},
    };
    for (const SCase& c : kCases) {
        Blocks blocks = validCoding();
        for (unsigned int feature : c.features) {
            setFeature(blocks, feature);
        }
        CServerFixture f(blocks);
        EXPECT_EQ(f.server().getProductionMonth(), c.month);
        EXPECT_EQ(f.server().getProductionYear(), c.year);
    }
    // Raw values the tables map to no month or year make both getters return 0.
    Blocks blocks = validCoding();
    setValue(blocks, recordOf(306), 0);  // month 0
    setValue(blocks, recordOf(318), 15); // year value outside 2..7
    CServerFixture f(blocks);
    EXPECT_EQ(f.server().getProductionMonth(), 0u);
    EXPECT_EQ(f.server().getProductionYear(), 0u);
}

// The checksum covers the whole array, unassigned slots and filler included,
// so it follows the rule results and nothing else.
TEST(VariantServer, IVACheckSum)
{
    // A parameter no IVA rule reads, so changing it can move only the VA checksum.
    const unsigned int unread = parameterNoRuleReads();
    ASSERT_NE(unread, 0u);
    Blocks base = validCoding();
    // The setValue below shifts the mask down by its trailing zero count, which gives the largest
    // value that fits; a mask of 0x0C, for example, gives 3.
    Blocks other = base;
    // Zero in the base coding; its highest value in the other.
    setValue(other, unread, static_cast<unsigned char>(sCODING_FEATURES[unread].uBitMask >> ctz8(sCODING_FEATURES[unread].uBitMask)));
    Blocks copied = base;
    setFeature(copied, 160); // IVA 20870 copies it

    unsigned int ivaBase = 0;
    unsigned int vaBase = 0;
    {
        CServerFixture f(base);
        ivaBase = f.server().getIVACheckSum();
        vaBase = f.server().getVACheckSum();
        // Rebuilds what the checksum covers: 8 bytes per slot, with the feature number
        // little-endian in bytes 0-3, bSet in byte 4 and bytes 5-7 left zero. Slot 870, holding
        // 20870 (0x5186), starts 86 51 00 00.
        std::vector<unsigned char> image(CHmiVariantServer::IVA_IMAGE_SIZE, 0);
        for (unsigned int k = 0; k < CHmiVariantServer::IVA_SLOT_COUNT; ++k) {
            const unsigned int e = f.server().getIVAEntry(k).eFeature;
            EXPECT_TRUE(e == 0 || e == 20000 + k);
            for (unsigned int b = 0; b < 4; ++b) {
                image[k * 8 + b] = static_cast<unsigned char>(e >> (8 * b));
            }
            image[k * 8 + 4] = f.server().getIVAEntry(k).bSet;
        }
        // zlib crc32, started from 0 over the whole image, must equal the server's value, so any
        // change of layout shows up here.
        EXPECT_EQ(ivaBase, static_cast<unsigned int>(crc32(0, image.data(), static_cast<uInt>(image.size()))));
    }
    {
        CServerFixture f(other);
        // other differs from base only in a parameter no rule reads, so the VA checksum moves and
        // the IVA checksum does not.
        EXPECT_NE(f.server().getVACheckSum(), vaBase);
        EXPECT_EQ(f.server().getIVACheckSum(), ivaBase);
    }
    {
        // copied sets feature 160, which IVA 20870 copies, so a rule result changes and the IVA
        // checksum with it.
        CServerFixture f(copied);
        EXPECT_TRUE(f.server().isVariantSet(20870));
        EXPECT_NE(f.server().getIVACheckSum(), ivaBase);
    }
    CPropertyHost host;
    CHmiVariantServer fresh(eProcUnitRoleMain);
    // Before any init the IVA checksum is 0xFFFFFFFF, no feature is set and the coding is not
    // valid.
    EXPECT_EQ(fresh.getIVACheckSum(), 0xFFFFFFFFu);
    EXPECT_FALSE(fresh.isVariantSet(1)); // no coding loaded
    EXPECT_FALSE(fresh.isVACodingValid());
}

TEST(VariantServer, PathsAndVehicleSpec)
{
    CPropertyHost host;
    CHmiVariantServer vs(eProcUnitRoleMain);
    vs.setPath(eHmiPathLog, THmiString<char>("/var/log/hmi"));
    EXPECT_STREQ(vs.getPath(eHmiPathLog).c_str(), "/var/log/hmi");
    EXPECT_EQ(vs.getPath(eHmiPathRoot).getLength(), 0u);
    {
        CHmiDiagCapture cap;
        // 9 is not one of the path kinds the test uses; setPath and getPath each report once
        // (hence two asserts), and the getter returns an empty string.
        vs.setPath(static_cast<EHmiPath>(9), THmiString<char>("x"));
        EXPECT_EQ(vs.getPath(static_cast<EHmiPath>(9)).getLength(), 0u);
        EXPECT_EQ(cap.asserts().size(), 2u);
    }
    THmiString<unsigned short> first;
    THmiString<unsigned short> second;
    // Widens each char to unsigned short to build the 16-bit strings setVehicleSpec takes;
    // getVehicleSpec hands them back as char strings.
    for (char c : std::string("WVW123")) {
        first += static_cast<unsigned short>(c);
    }
    for (char c : std::string("B8")) {
        second += static_cast<unsigned short>(c);
    }
    vs.setVehicleSpec(first, second);
    THmiString<char> a;
    THmiString<char> b;
    vs.getVehicleSpec(a, b);
    EXPECT_STREQ(a.c_str(), "WVW123");
    EXPECT_STREQ(b.c_str(), "B8");
}

// Registered while it lives, gone with it; cycles leave no proxy behind; a
// server that outlives the manager does not touch it.
TEST(VariantServer, PluginRegistration)
{
    CPropertyHost host;
    PluginFramework::PluginManager* manager = modhost::getPluginManager()->getManager();
    THmiList<PluginFramework::PluginProxy*> before;
    // Counting proxies from here keeps the checks independent of what earlier tests left
    // registered.
    manager->getAllProxies(before);
    {
        CHmiVariantServer vs(eProcUnitRoleMain);
        // While the server lives, the plugin lookup returns this very object and there is one
        // proxy more.
        IHmiVariantServer* got = modhost::get<IHmiVariantServer>();
        EXPECT_EQ(got, static_cast<IHmiVariantServer*>(&vs));
        THmiList<PluginFramework::PluginProxy*> during;
        manager->getAllProxies(during);
        EXPECT_EQ(during.getCount(), before.getCount() + 1);
    }
    // 300 create-and-destroy cycles must leave no proxy behind, so the count ends where it began.
    for (int i = 0; i < 300; ++i) {
        CHmiVariantServer vs(eProcUnitRoleMain);
    }
    THmiList<PluginFramework::PluginProxy*> after;
    manager->getAllProxies(after);
    EXPECT_EQ(after.getCount(), before.getCount());
}

TEST(VariantServer, OutlivesThePluginManager)
{
    modhost::CModHostManager::initPluginManagerGlobals(nullptr);
    CHmiVariantServer* vs = new CHmiVariantServer(eProcUnitRoleMain);
    // The globals are disposed first, so the server's destructor runs with no manager; the delete
    // must neither crash nor touch freed memory.
    modhost::CModHostManager::disposePluginManagerGlobal();
    delete vs; // the manager destroyed the proxy already
}

// init() attaches the settings page through the coding service.
TEST(VariantServer, FromTheSettingsPage)
{
    CPropertyHost host;
    CTestPage page;
    Blocks blocks = validCoding();
    setFeature(blocks, 1);
    setFeature(blocks, 160);
    ASSERT_TRUE(writeCodingPage(page, blocks));
    CHmiDiagCapture cap;
    CHmiVariantServer vs(eProcUnitRoleMain);
    // setCodingPage must come before init(); without a source, init() reads the coding through the
    // page.
    vs.setCodingPage(page.page(), page.lock());
    vs.init();
    EXPECT_TRUE(cap.asserts().empty());
    EXPECT_TRUE(vs.isVariantSet(1));
    EXPECT_TRUE(vs.isVariantSet(20870));
    // The date comes from validCoding itself; features 1 and 160 do not touch it.
    EXPECT_EQ(vs.getProductionMonth(), 1u);
    EXPECT_EQ(vs.getProductionYear(), 12u);
    // The VA checksum is zlib crc32, started from 0, over the bytes checksummed() picks from the
    // blocks.
    EXPECT_EQ(vs.getVACheckSum(), static_cast<unsigned int>(crc32(0, checksummed(blocks).data(),
                                                                  static_cast<uInt>(checksummed(blocks).size()))));
    EXPECT_NE(vs.getIVACheckSum(), 0xFFFFFFFFu);
}

namespace {

// Two HMI parameters coded to a value they do not define: two value errors.
Blocks codingWithTwoValueErrors()
{
    Blocks blocks = validCoding();
    unsigned int done = 0;
    // Walks from parameter to parameter by record count and stops after two hits.
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT && done < 2; x += recordCount(x)) {
        const CODING_FEATURE& r = sCODING_FEATURES[x];
        // A two-bit parameter of block 0x3000 with three records; coding it to 3 gives a value the
        // parameter does not define.
        if (r.nCafId == 0x3000 && (r.uBitMask >> ctz8(r.uBitMask)) == 3 && recordCount(x) == 3) {
            setValue(blocks, x, 3);
            ++done;
        }
    }
    return blocks;
}

unsigned int crcOf(const Blocks& blocks)
{
    const std::vector<unsigned char> all = checksummed(blocks);
    return static_cast<unsigned int>(crc32(0, all.data(), static_cast<uInt>(all.size())));
}

// Page text expected after every init in the step loop and after the last block-file init; it is
// compared byte for byte, control bytes included.
const char kEmptyPage[] = "\r\x03" "HMI Coding Verification:\x01" "FAILED\n\n\x03" "Based on CAF:\x07"
                          "HU_HXU_ULM_00001ef6_006_031_001.xml";

} // namespace

// A second init reads the source it is given now and recomputes validity,
// checksums and the diagnostic page.
TEST(VariantServer, SecondInitStartsOver)
{
    CPropertyHost host;
    CTestPage pageA;
    const Blocks invalid = codingWithTwoValueErrors();
    ASSERT_TRUE(writeCodingPage(pageA, invalid));
    Blocks valid = validCoding();
    setFeature(valid, 1);
    CTestPage pageB; // under names of its own
    ASSERT_TRUE(writeCodingPage(pageB, valid));

    CHmiVariantServer vs(eProcUnitRoleMain);
    {
        CHmiDiagCapture cap;
        vs.setCodingPage(pageA.page(), pageA.lock());
        vs.init();
    }
    // After the first init from page A: attached, two coding errors, invalid coding, SL01 off, and
    // the VA checksum of the invalid blocks.
    ASSERT_TRUE(vs.getCodingService() != nullptr && vs.getCodingService()->isAttached());
    EXPECT_FALSE(vs.isVACodingValid());
    EXPECT_FALSE(vs.getCoding().isValid());
    EXPECT_EQ(vs.getCoding().getVerification().getCodingErrors().getCount(), 2u);
    EXPECT_EQ(vs.getVACheckSum(), crcOf(invalid));
    EXPECT_FALSE(vs.isVariantSet(1));
    // Kept to show that later inits leave the IVA checksum where it was.
    const unsigned int ivaA = vs.getIVACheckSum();

    struct SStep {
        const char* what;
        const char* page;
        const char* lock;
        bool bAttached;
        bool bValid;
        unsigned int nErrors;
    };
    // Reading page B twice must give the same state both times. The missing page leaves a coding
    // service that is not attached, and page B afterwards must attach again.
    const SStep steps[] = {
        {"page B", pageB.page(), pageB.lock(), true, true, 0},
        {"page B again", pageB.page(), pageB.lock(), true, true, 0},
        {"no page", "/carcfg-test-no-such-page", "/carcfg-test-no-such-lock", false, false, 0},
        {"page B after none", pageB.page(), pageB.lock(), true, true, 0},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        CHmiDiagCapture cap;
        vs.setCodingPage(step.page, step.lock);
        vs.init();
        ASSERT_NE(vs.getCodingService(), nullptr);
        EXPECT_EQ(vs.getCodingService()->isAttached(), step.bAttached);
        EXPECT_EQ(vs.isVACodingValid(), step.bValid);
        EXPECT_EQ(vs.getCoding().isValid(), step.bValid);
        EXPECT_EQ(vs.getCoding().getVerification().getCodingErrors().getCount(), step.nErrors);
        EXPECT_EQ(vs.getCodingErrorsVTPage().str(), kEmptyPage);
        if (step.bAttached) {
            EXPECT_EQ(vs.getVACheckSum(), crcOf(valid));
            EXPECT_TRUE(vs.isVariantSet(1));
            EXPECT_EQ(vs.getIVACheckSum(), ivaA); // SL01 feeds no IVA rule
        } else {
            EXPECT_EQ(vs.getVACheckSum(), 0u); // nothing read
            EXPECT_FALSE(vs.isVariantSet(1));
        }
    }

    // The same from block files.
    CTempDir dirA;
    CTempDir dirB;
    writeBlocks(dirA.path(), invalid);
    writeBlocks(dirB.path(), valid);
    CFileBinaryStreamSource a{THmiString<char>(dirA.path().c_str())};
    CFileBinaryStreamSource b{THmiString<char>(dirB.path().c_str())};
    CHmiDiagCapture cap;
    // Block-file inits follow the same rule: a, with its two errors, then b, valid, with the
    // checksum of valid.
    vs.init(&a);
    EXPECT_FALSE(vs.isVACodingValid());
    EXPECT_EQ(vs.getCoding().getVerification().getCodingErrors().getCount(), 2u);
    vs.init(&b);
    EXPECT_TRUE(vs.isVACodingValid());
    EXPECT_EQ(vs.getCodingErrorsVTPage().str(), kEmptyPage);
    EXPECT_EQ(vs.getVACheckSum(), crcOf(valid));
}

namespace {

// A client on the heap that answers from its own member, so that a query
// reaching it after it was deleted is a use after free.
class CHeapClient : public IHmiAppVariantClient {
public:
    CHeapClient(unsigned int lower, unsigned int upper) : m_lower(lower), m_upper(upper) {}
    // Answers from its members, so a query is right only while the object lives.
    bool isVariantSet(unsigned int id) override { return id >= m_lower && id <= m_upper; }
    unsigned int getLowerBoundary() override { return m_lower; }
    unsigned int getUpperBoundary() override { return m_upper; }

private:
    unsigned int m_lower;
    unsigned int m_upper;
};

} // namespace

// Four threads query while a fifth loads the coding again and again and
// registers, unregisters and deletes a client. Each answer belongs to one of
// the two codings; nothing reads freed memory (run under ASan and TSan).
TEST(VariantServer, QueriesDuringInitAndClientChanges)
{
    Blocks codingA = validCoding();
    setFeature(codingA, 1);
    setFeature(codingA, 160); // IVA 20870
    Blocks codingB = validCoding();
    setFeature(codingB, 2);
    CTempDir dirA;
    CTempDir dirB;
    writeBlocks(dirA.path(), codingA);
    writeBlocks(dirB.path(), codingB);
    CFileBinaryStreamSource a{THmiString<char>(dirA.path().c_str())};
    CFileBinaryStreamSource b{THmiString<char>(dirB.path().c_str())};
    const unsigned int crcA = crcOf(codingA);
    const unsigned int crcB = crcOf(codingB);

    CPropertyHost host;
    CHmiVariantServer vs(eProcUnitRoleMain);
    // Loaded before the readers start, so no reader ever sees a server without a coding.
    vs.init(&a);
    // Stays registered for the whole run, so 30042 must always answer true.
    CHeapClient fixed(30000, 30099);
    ASSERT_TRUE(vs.registerVariantClient(&fixed));

    // Only the reports for 31042 are allowed here; the check after the join rejects any other
    // message.
    CHmiDiagCapture cap; // the client of 31000-31099 is sometimes missing
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> queries{0};
    std::atomic<unsigned long> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            unsigned long n = 0;
            while (!stop.load()) {
                // Each answer from one of the two codings.
                vs.isVariantSet(1);
                vs.isVariantSet(20870);
                vs.isVariantSet(40022);
                const unsigned int crc = vs.getVACheckSum();
                // Under both codings 30042 comes from the fixed client, 40016 is false and the
                // coding is valid, and the checksum must be one of the two. Anything else means a
                // reader saw a half-loaded state.
                if ((crc != crcA && crc != crcB) || !vs.isVariantSet(30042) || vs.isVariantSet(40016) ||
                    !vs.isVACodingValid()) {
                    ++wrong;
                }
                // Each thread asks 31042 once every 64 iterations, offset by t so the four threads
                // spread out their asks.
                if ((n + t) % 64 == 0) {
                    vs.isVariantSet(31042);
                }
                ++n;
            }
            queries += n;
        });
    }
    // Bounded by count and by 10 s, whichever comes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    unsigned int cycles = 0;
    // Even cycles load b and odd cycles load a. Each cycle then registers a client, yields once,
    // unregisters it and deletes it; readers must never reach it after the delete.
    for (; cycles < 400 && std::chrono::steady_clock::now() < deadline; ++cycles) {
        vs.init(cycles % 2 == 0 ? &b : &a);
        CHeapClient* client = new CHeapClient(31000, 31099);
        EXPECT_TRUE(vs.registerVariantClient(client));
        std::this_thread::yield();
        vs.unregisterVariantClient(client);
        delete client;
    }
    // Set only after the writer has finished, so readers complete their current loop and add their
    // counts.
    stop = true;
    for (std::thread& r : readers) {
        r.join();
    }
    EXPECT_GT(cycles, 0u);
    EXPECT_GT(queries.load(), 0u);
    EXPECT_EQ(wrong.load(), 0u);
    for (const auto& r : cap.asserts()) {
        EXPECT_EQ(r.message, "no variant client found for variant: 31042");
    }
    // fixed is declared after vs and so is destroyed first; unregistering it here keeps vs from
    // holding its pointer afterwards.
    vs.unregisterVariantClient(&fixed);
}
