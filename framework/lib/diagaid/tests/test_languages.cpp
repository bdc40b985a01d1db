// The languages of the coding, read through a real variant server.
#include "CHmiLanguageCodingHelper.h"
#include "DiagAidTestSupport.h"

#include "HmiDiagCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace diagtest;

namespace {

// Every feature the language tables read, and the Asian coding's.
std::vector<unsigned int> languageFeatures()
{
    // The list starts with ASIA_VARIANT and then takes the master and available feature of every
    // row in both tables. Duplicates are kept; the list is the set of features a language coding
    // is made from.
    std::vector<unsigned int> all{CHmiLanguageCodingHelper::ASIA_VARIANT};
    for (const SLanguageCodingEntry& e : MasterListLanguageTable_ECE_US) {
        all.push_back(e.nMasterFeature);
        all.push_back(e.nAvailableFeature);
    }
    for (const SLanguageCodingEntry& e : MasterListLanguageTable_ASIA) {
        all.push_back(e.nMasterFeature);
        all.push_back(e.nAvailableFeature);
    }
    return all;
}

// A coding with exactly these language features set. 20593 and 20631 copy
// the two values of one coding bit: every coding sets exactly one of them,
// so each case names one.
Blocks languageCoding(const std::vector<unsigned int>& ivas)
{
    // The second argument is the full feature list, and the test at 247 checks that afterwards
    // only the features in ivas are set among them.
    return codingWith(ivas, languageFeatures());
}

// Converts the helper's languages to plain ints in the helper's order, so results compare directly
// with the expected number lists.
std::vector<int> languages()
{
    std::vector<int> out;
    for (CStbManMachineInterface::ELanguage l : CHmiLanguageCodingHelper::readAvailableLanguagesFromCoding()) {
        out.push_back(static_cast<int>(l));
    }
    return out;
}

TEST(LanguageTables, RowsAsTheCodingDefinesThem)
{
    // Each row pins one table entry as {master feature, available feature, language}.
    struct Row {
        const SLanguageCodingEntry* table;
        unsigned int index;
        SLanguageCodingEntry row;
    } rows[] = {
        {MasterListLanguageTable_ECE_US, 0, {20590, 20589, 28}},  {MasterListLanguageTable_ECE_US, 8, {21406, 21409, 33}},
        {MasterListLanguageTable_ECE_US, 15, {21452, 21446, 24}}, {MasterListLanguageTable_ECE_US, 23, {21450, 21451, 34}},
        {MasterListLanguageTable_ECE_US, 24, {20632, 20631, 11}}, {MasterListLanguageTable_ASIA, 0, {20634, 20633, 10}},
        {MasterListLanguageTable_ASIA, 3, {20636, 20635, 13}},    {MasterListLanguageTable_ASIA, 4, {20600, 20599, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(r.table[r.index].nMasterFeature, r.row.nMasterFeature);
        EXPECT_EQ(r.table[r.index].nAvailableFeature, r.row.nAvailableFeature);
        EXPECT_EQ(r.table[r.index].nLanguage, r.row.nLanguage);
    }
    // Table sizes: 25 ECE/US rows and 5 Asian rows.
    EXPECT_EQ(sizeof MasterListLanguageTable_ECE_US / sizeof MasterListLanguageTable_ECE_US[0], 25u);
    EXPECT_EQ(sizeof MasterListLanguageTable_ASIA / sizeof MasterListLanguageTable_ASIA[0], 5u);
}

TEST(LanguageCodingHelper, MasterFirstThenEveryOfferedLanguageInTableOrder)
{
    // The expected list is the master language first, then each offered language in table order.
    // Example from the second case: 20589, 21451 and 20631 are the available features of ECE/US
    // rows 0, 23 and 24, so 28, 34 and 11 appear in that order after the master's 21. The Asian
    // cases add 20255 to their features.
    struct Case {
        const char* name;
        std::vector<unsigned int> ivas;
        std::vector<int> expected;
    } cases[] = {
        {"ECE/US: the earlier row's master wins", {20592, 20594, 20593}, {30, 1}},
        {"ECE/US: offered languages follow in table order", {20608, 20599, 20589, 20591, 21451, 20631},
         {21, 28, 30, 2, 34, 11}},
        {"ECE/US: a master row far down", {21450, 20617, 20593}, {34, 1, 14}},
        {"ASIA: master 20632, offered 20633 and 20631", {20255, 20632, 20633, 20631}, {11, 10, 11}},
        {"ASIA: ECE/US features outside its table do not count", {20255, 20634, 20589, 20599, 20593}, {10, 2}},
        {"ASIA: an ECE/US master is no master there", {20255, 20590, 20633, 20593}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Blocks coding = languageCoding(c.ivas);
        CCodingHost host(&coding);
        // Confirms that the fixture set exactly the named features before the helper is judged, so
        // a failure here points at the coding rather than the helper.
        for (unsigned int iva : languageFeatures()) {
            const bool wanted = std::find(c.ivas.begin(), c.ivas.end(), iva) != c.ivas.end();
            ASSERT_EQ(host.server()->isVariantSet(iva), wanted) << "the fixture does not code " << iva;
        }
        CHmiDiagCapture cap;
        EXPECT_EQ(languages(), c.expected);
        // An empty result comes with exactly one report; a non-empty one comes with none.
        EXPECT_EQ(cap.asserts().size(), c.expected.empty() ? 1u : 0u);
    }
}

TEST(LanguageCodingHelper, WithoutAMasterLanguageOrAVariantServerTheListIsEmpty)
{
    // Each case expects an empty list and a last report naming the failed check, its message and
    // the helper's source path.
    struct Case {
        const char* name;
        bool server;
        std::vector<unsigned int> ivas;
        const char* expression;
        const char* message;
    } cases[] = {
        {"offered languages but no master", true, {20589, 20591, 20599, 20593}, "! vecEncodedLanguages.empty()",
         "No master language set in coding!"},
        {"one offered language only", true, {20631}, "! vecEncodedLanguages.empty()",
         "No master language set in coding!"},
        {"no variant server", false, {}, "pVariantServer.isValid()", "modhost::getVariantServer() invalid!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Blocks coding = languageCoding(c.ivas);
        // A null coding builds a host without a variant server.
        CCodingHost host(c.server ? &coding : nullptr);
        CHmiDiagCapture cap;
        EXPECT_TRUE(languages().empty());
        auto reports = cap.asserts();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().expression, c.expression);
        EXPECT_EQ(reports.back().message, c.message);
        EXPECT_EQ(reports.back().file, "framework/lib/diagaid/CHmiLanguageCodingHelper");
    }
}

} // namespace
