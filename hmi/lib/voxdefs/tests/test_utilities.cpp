// Prompt text shaping, coding features, file dumps into the trace, slot row
// filters, recogniser results and control exceptions.
#include "VoxTestSupport.h"

#include "CSpeechControlException.h"
#include "CSpeechRecognizerResult.h"
#include "CTestTempDir.h"
#include "SpeechUtilities.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace Speech;
using namespace Speech::Types::Utilities;
using voxtest::a;
using voxtest::w;

// Mode 3 reads a value of three or four digits as two spoken halves. A zero tens digit in the
// lower half becomes "oh" (1905 gives "19 oh 5", 101 gives "1 oh 1"), and a lower half of 00
// becomes "hundred" (1500). Round hundreds below 1000, round thousands and values with other digit
// counts (50, 10001) stay as plain digits.
TEST(SpeechUtilities, Convert2StringSpeaksYearsInModeThree)
{
    struct Case {
        unsigned int value;
        unsigned char mode;
        const char* text;
    };
    // The largest unsigned 32-bit value must come back unchanged in modes 3 and 1, like the three-
    // and four-digit values in mode 0.
    const Case cases[] = {
        {1905, 3, "19 oh 5"},  {1984, 3, "19 84"},   {1500, 3, "15 hundred"}, {305, 3, "3 oh 5"},
        {305, 0, "305"},       {1000, 3, "1000"},    {2000, 3, "2000"},       {50, 3, "50"},
        {100, 3, "100"},       {101, 3, "1 oh 1"},   {9999, 3, "99 99"},      {10001, 3, "10001"},
        {1999, 3, "19 99"},    {4294967295u, 3, "4294967295"}, {4294967295u, 1, "4294967295"},
    };
    // The value and mode are streamed so a failure names its case; the mode is cast to int so it
    // prints as a number rather than as a character.
    for (const Case& c : cases) {
        EXPECT_EQ(a(Convert2String(c.value, c.mode)), c.text) << c.value << "/" << int(c.mode);
    }
}

// Searching resumes after each inserted copy, so "aaa" with "a" to "aa" ends at six a's instead of
// growing without end. An empty search text leaves the input as is, and an empty replacement
// deletes every match.
TEST(SpeechUtilities, StringReplaceNeverSearchesWhatItInserted)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"aaa", "", "b", "aaa"},  {"abcabc", "bc", "", "aa"},
        {"x", "xy", "z", "x"},        {"", "a", "b", ""},       {"a.b.c", ".", "..", "a..b..c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a(StringReplace(w(c.text), w(c.from), w(c.to))), c.result) << c.text << "/" << c.from;
    }
    // Passing one object as both search and replacement must leave the text unchanged.
    const THmiString<unsigned short> same = w("a");
    EXPECT_EQ(a(StringReplace(w("aaa"), same, same)), "aaa");
    // SpellZIPCode puts a space after every character, the last one included, and leaves empty
    // input empty.
    EXPECT_EQ(a(SpellZIPCode(w("80809"))), "8 0 8 0 9 ");
    EXPECT_EQ(a(SpellZIPCode(w(""))), "");
    EXPECT_EQ(a(StringUpper(w("Ulm an der Donau 1"))), "ULM AN DER DONAU 1");
}

// The alias lets the fixture tests read as Utilities; the fixture supplies variants, resources,
// collect and linesOf.
typedef voxtest::VoxTest Utilities;

// Contexts 1 to 8 other than 5 wrap the text in a fixed tag, while 0 and 9 return it bare. For
// context 5 the toi name follows the features: 20763 wins when both are set, and it replaces any
// trailing whitespace with one period ("x \t\r\n" gives "x.", and "x" also gives "x.").
TEST_F(Utilities, PromptAndPhoneticTagsFollowTheCoding)
{
    struct Case {
        std::set<unsigned int> features;
        unsigned int context;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {{}, 1, "x", "<media>x</media>"},
        {{}, 2, "x", "<adb>x</adb>"},
        {{}, 3, "x", "<address>x</address>"},
        {{}, 4, "x", "<phone>x</phone>"},
        {{}, 6, "x", "<radio>x</radio>"},
        {{}, 7, "x", "<poi>x</poi>"},
        {{}, 8, "x", "<sms>x</sms>"},
        {{}, 9, "x", "x"},
        {{}, 0, "x", "x"},
        {{}, 1, "", ""},
        {{}, 5, "x ", "<toi name=\"lhp\">x </toi>"},
        {{20764}, 5, "x ", "<toi name=\"pyt\">x </toi>"},
        {{20763}, 5, "x \t\r\n", "<toi name=\"jeita\">x.</toi>"},
        {{20763, 20764}, 5, "x", "<toi name=\"jeita\">x.</toi>"},
    };
    for (const Case& c : cases) {
        // Each case replaces the whole feature set, so features from an earlier case cannot carry
        // over.
        variants.set = c.features;
        EXPECT_EQ(a(AddPromptTags(w(c.text), static_cast<SVS_ENUM_SpeechPromptContext>(c.context))), c.result)
            << c.context << " " << c.text;
    }
    struct Phonetic {
        std::set<unsigned int> features;
        const char* result;
    };
    const Phonetic phonetics[] = {
        {{}, "<toi name=\"lhp\">x </toi>"},
        {{20764}, "<toi name=\"pyt\">x </toi>"},
        {{20763}, "<toi name=\"kat\">x </toi>"},
    };
    // Unlike context 5, phonetic tags keep the trailing space under 20763 and use the name "kat".
    for (const Phonetic& p : phonetics) {
        variants.set = p.features;
        EXPECT_EQ(a(AddPhoneticsTags(w("x "))), p.result);
    }
}

TEST_F(Utilities, CodingChecksAreLogged)
{
    // The scope is found by the type Scope; linesOf uses its uiId to keep only this scope's trace
    // lines.
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Scope));
    EXPECT_EQ(scope->getName(), "Speech_Types_Utilities_Scope");
    variants.set = {20763};
    // Each check is logged with the queried number and its answer, as the expected lines show.
    EXPECT_TRUE(checkIVACoding(20763));
    EXPECT_FALSE(checkIVACoding(20764));
    EXPECT_EQ(linesOf(collect(), scope->uiId),
              (std::vector<std::string>{"[Speech::Types::Utilities::Scope::checkIVACoding] 20763 is true\n",
                                        "[Speech::Types::Utilities::Scope::checkIVACoding] 20764 is false\n"}));
    resources.hmi[0x2A] = "Navigation";
    // The handle is looked up in the fixture's HMI resource table, and an unknown handle such as
    // 0x2B yields an empty name.
    EXPECT_EQ(a(ResolveAppName(SHmiResourceHandle(0x2A))), "Navigation");
    EXPECT_EQ(a(ResolveAppName(SHmiResourceHandle(0x2B))), "");
}

// The key slot rows a, b, a run parallel to the ContactName rows a1, b2, a3. Rows whose key equals
// "a" are kept, or removed when inverted, and rows whose 1-based index is below first are always
// kept. So first 3 with invert keeps rows 1 and 2 and drops row 3, and first 9 keeps all rows.
TEST_F(Utilities, FilterKeepsMatchingRowsOfEverySlotOfTheKeySize)
{
    struct Case {
        const char* what;
        bool invert;
        unsigned int first;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"equal values", false, 1, {"a1", "a3"}},
        {"inverted", true, 1, {"b2"}},
        {"inverted, rows before 3 stay", true, 3, {"a1", "b2"}},
        {"rows before 0 and 1: none stay anyway", false, 0, {"a1", "a3"}},
        {"every row before the first filtered", false, 9, {"a1", "b2", "a3"}},
    };
    for (const Case& c : cases) {
        // A fresh container is built for each case because the filter changes it in place.
        SlotContainer container;
        for (const char* k : {"a", "b", "a"}) {
            container.getSlot(RECOG_SLOT_Com_Phonetype).addValue(w(k));
        }
        for (const char* v : {"a1", "b2", "a3"}) {
            container.getSlot(RECOG_SLOT_Com_ContactName).addValue(w(v));
        }
        // NumberString holds one value while the key slot holds three, so the filter leaves it
        // alone, as the last check of each case confirms.
        container.setSlotValue(RECOG_SLOT_Com_NumberString, w("other size"));
        EXPECT_TRUE(FilterSlotsAccordingToSlot(container, RECOG_SLOT_Com_Phonetype, w("a"), c.invert, c.first));
        std::vector<std::string> kept;
        for (unsigned int i = 1; i <= container.getNumberOfItemsInSlot(RECOG_SLOT_Com_ContactName); ++i) {
            kept.push_back(a(container.getStringValueFromSlotByIndex(RECOG_SLOT_Com_ContactName, i)));
        }
        EXPECT_EQ(kept, c.kept) << c.what;
        // The key slot is filtered along with the others, so it ends with as many rows as
        // ContactName.
        EXPECT_EQ(container.getNumberOfItemsInSlot(RECOG_SLOT_Com_Phonetype), c.kept.size()) << c.what;
        EXPECT_EQ(container.getNumberOfItemsInSlot(RECOG_SLOT_Com_NumberString), 1u) << c.what;
    }
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Scope));
    // collect() here drains the trace left by the loop, so the next check sees only the following
    // call.
    collect();
    SlotContainer container;
    container.getSlot(RECOG_SLOT_Com_Phonetype).addValue(w(""));
    container.getSlot(RECOG_SLOT_Com_Phonetype).addValue(w("b"));
    // With invert, the non-matching "b" is kept, but the empty key value at index 1 is removed;
    // each decision is logged with its index.
    FilterSlotsAccordingToSlot(container, RECOG_SLOT_Com_Phonetype, w("a"), true, 1);
    EXPECT_EQ(linesOf(collect(), scope->uiId),
              (std::vector<std::string>{
                  "[Speech::Types::Utilities::Scope::FilterSlotsAccordingToSlot] Removing all values with idx: 1\n",
                  "[Speech::Types::Utilities::Scope::FilterSlotsAccordingToSlot] Keeping all values with idx: 2\n"}));
    // An empty or missing key slot filters nothing.
    SlotContainer none;
    none.setSlotValue(RECOG_SLOT_Com_ContactName, w("x"));
    // The container has no key slot, yet the call returns true and ContactName keeps its one
    // value.
    EXPECT_TRUE(FilterSlotsAccordingToSlot(none, RECOG_SLOT_Com_Phonetype, w("a"), false, 1));
    EXPECT_EQ(none.getNumberOfItemsInSlot(RECOG_SLOT_Com_ContactName), 1u);
}

TEST_F(Utilities, FileDumpArrivesInLinesOf230WithoutPrefix)
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Scope));
    hmitest::CTestTempDir dir;
    const std::string path = dir.path() + "/dump.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // i * 7 wraps when cast to char, giving varied byte values.
        for (int i = 0; i < 501; ++i) { // 501 bytes encode to 668 characters
            out.put(static_cast<char>(i * 7));
        }
    }
    EXPECT_TRUE(dumpFileToQtx(THmiString<char>(path.c_str())));
    const std::vector<std::string> lines = linesOf(collect(), scope->uiId);
    // ASSERT ends the test here so lines[4] is never read from a shorter vector.
    ASSERT_EQ(lines.size(), 5u);
    const std::string prefix = "[Speech::Types::Utilities::Scope::dumpFileToQtx] ";
    EXPECT_EQ(lines[0], prefix + "Dumping '" + path + "' started.\n");
    // The 668 characters split into 230, 230 and 208; each size counts the trailing newline, hence
    // 231, 231 and 209, and none of these lines carries the scope prefix.
    EXPECT_EQ(lines[1].size(), 231u);
    EXPECT_EQ(lines[2].size(), 231u);
    EXPECT_EQ(lines[3].size(), 209u);
    EXPECT_EQ(lines[1].compare(0, 4, "AAcO"), 0) << lines[1]; // bytes 0, 7, 14
    EXPECT_EQ(lines[4], prefix + "Dumping '" + path + "' finished.\n");
    // The prefix is back for the scope's later lines.
    checkIVACoding(1);
    EXPECT_EQ(linesOf(collect(), scope->uiId), (std::vector<std::string>{
                                                   "[Speech::Types::Utilities::Scope::checkIVACoding] 1 is false\n"}));
}

TEST_F(Utilities, UnusableDumpPathsFailWithAWarning)
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(Scope));
    hmitest::CTestTempDir dir;
    const std::string missing = dir.path() + "/missing.bin";
    EXPECT_FALSE(dumpFileToQtx(THmiString<char>(missing.c_str())));
    // A directory is refused like a missing file, and both calls leave a warning.
    EXPECT_FALSE(dumpFileToQtx(THmiString<char>(dir.path().c_str()))); // a directory
    // Only warning-level lines are kept, so the counts and text below ignore other levels.
    const std::vector<std::string> warnings = linesOf(collect(), scope->uiId, QTX_LVL_WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "[Speech::Types::Utilities::Scope::dumpFileToQtx] Error opening '" + missing + "'.\n");
    // An empty file dumps no line between start and finish.
    const std::string empty = dir.path() + "/empty.bin";
    // The temporary stream creates a zero-length file and closes it at once.
    std::ofstream(empty).close();
    EXPECT_TRUE(dumpFileToQtx(THmiString<char>(empty.c_str())));
    // Only the start and finish lines remain.
    EXPECT_EQ(linesOf(collect(), scope->uiId).size(), 2u);
}

// getValue picks a combination and then a value within it; any index past the end, 0xFFFFFFFF
// included, yields an empty string.
TEST(RecognizerResult, ValuesByCombinationAndPair)
{
    CSpeechRecognizerValues values;
    CSpeechRecognizerValues::CSlotCombination first(0xABCD);
    first.addSlotValue(RECOG_SLOT_Nav_CityName, w("Ulm"));
    first.addSlotValue(RECOG_SLOT_Nav_StreetName, w("Main"));
    CSpeechRecognizerValues::CSlotCombination second(2);
    second.addSlotValue(RECOG_SLOT_Nav_CityName, w("Bonn"));
    values.addCombination(first);
    values.addCombination(second);
    CSpeechRecognizerResult result(w("to Ulm"), 60, 3, values);
    // The lookups below expect the result to still hold both combinations after the local values
    // are cleared.
    values.getCombinations().clear();
    struct Case {
        unsigned int combination;
        unsigned int pair;
        const char* text;
    };
    const Case cases[] = {{0, 0, "Ulm"}, {0, 1, "Main"}, {1, 0, "Bonn"}, {0, 5, ""}, {1, 1, ""}, {3, 0, ""},
                          {0xFFFFFFFFu, 0, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(a(result.getValue(c.combination, c.pair)), c.text) << c.combination << "," << c.pair;
    }
    EXPECT_EQ(a(result.getUtterance()), "to Ulm");
    EXPECT_EQ(result.getConfidence(), 60);
    EXPECT_EQ(result.getEvent(), 3);
    // A combination's head is the number passed to its constructor.
    EXPECT_EQ(result.getValues().getCombinations()[0].getHead(), 0xABCDu);
    CSpeechRecognizerResult empty;
    EXPECT_EQ(a(empty.getValue(0, 0)), "");
    EXPECT_EQ(empty.getConfidence(), 0);
    // Types 1 to 3 map to W, H and C, while 0 and 4 both map to "0".
    const char* types[] = {"0", "W", "H", "C", "0"};
    for (unsigned int t = 0; t < 5; ++t) {
        EXPECT_EQ(a(CSpeechRecognizerResult::getPhoneTypeString(t)), types[t]);
    }
}

TEST(ControlException, VidFromNumberOrText)
{
    // A VID given as text is parsed as a number, so "17" gives 17.
    CSpeechControlException e(1, 2, w("17"));
    EXPECT_EQ(e.getVID(), 17);
    EXPECT_EQ(a(e.getVIDString()), "17");
    EXPECT_EQ(e.getControlID(), 1u);
    EXPECT_EQ(e.getDestDialogID(), 2u);
    e.setVID(w("not a number"));
    // Text that is not a number gives a VID of 0.
    EXPECT_EQ(e.getVID(), 0);
    e.setVID(-3);
    EXPECT_EQ(a(e.getVIDString()), "-3");
    e.setKeyID(8);
    e.setEventID(9);
    // setKeyID and setEventID change the values returned by getControlID and getDestDialogID.
    EXPECT_EQ(e.getControlID(), 8u);
    EXPECT_EQ(e.getDestDialogID(), 9u);
}

} // namespace
