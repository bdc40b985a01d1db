// Rulesets with their trace lines, the speech text database and the voice
// command service.
#include "VoxTestSupport.h"

#include "CSpeechRuleset.h"
#include "CSpeechVoiceCommandService.h"
#include "Database.h"
#include "HmiDiagCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Speech;
using voxtest::a;
using voxtest::w;

// The ruleset's trace scope, with its level set for one test.
class RulesetTrace {
public:
    // The scope is looked up by its hashed name. If it is missing, m_pEntry is null, m_old is 0,
    // and both the constructor and the destructor leave every level alone.
    explicit RulesetTrace(unsigned char level)
        : m_pEntry(QTX_findEntry(QTX_hash("Speech_SpeechTypes_SpeechRulset")))
    {
        m_old = m_pEntry != nullptr ? m_pEntry->ucLevel : 0;
        if (m_pEntry != nullptr) {
            __atomic_store_n(&m_pEntry->ucLevel, level, __ATOMIC_RELAXED);
        }
    }
    // Restores the saved level, so a test that fails early still leaves the scope as it found it.
    // Nested instances restore in reverse order of construction.
    ~RulesetTrace()
    {
        if (m_pEntry != nullptr) {
            __atomic_store_n(&m_pEntry->ucLevel, m_old, __ATOMIC_RELAXED);
        }
    }
    tagQTX_ScopeEntry* entry() const { return m_pEntry; }

private:
    // Null when the scope was not found; entry() then returns null, which the tests check with
    // ASSERT_NE.
    tagQTX_ScopeEntry* m_pEntry;
    // Level the scope had before construction.
    unsigned char m_old;
};

// Plain fixture with the default set of services.
typedef voxtest::VoxTest Rulesets;

TEST_F(Rulesets, OneRulePerIdWhoseWeightOnlyRises)
{
    CSpeechRuleset r;
    // Each id is kept once. addRule returns true only for a new id or a higher weight; for id 7,
    // weight 3 and a repeated 5 are both refused, and weight 9 replaces 5.
    EXPECT_TRUE(r.addRule(7, 5));
    EXPECT_FALSE(r.addRule(7, 3));
    EXPECT_FALSE(r.addRule(7, 5));
    // The listing writes each rule as a three-digit id and a three-digit weight between bars.
    EXPECT_EQ(r.getRulesetString(), "|007(005)|");
    EXPECT_TRUE(r.addRule(7, 9));
    EXPECT_TRUE(r.addRule(12, 3));
    EXPECT_EQ(r.getRulesetString(), "|007(009)|012(003)|");
    EXPECT_EQ(r.size(), 2u);
    EXPECT_TRUE(r.contains(12));
    EXPECT_FALSE(r.contains(13));
    // Positions are zero-based in insertion order (7 then 12). Any position from size() upward, up
    // to 0xFFFFFFFF, returns 0.
    EXPECT_EQ(r.getRuleIDAt(1), 12u);
    EXPECT_EQ(r.getRuleIDAt(r.size()), 0u);
    EXPECT_EQ(r.getRuleIDAt(0xFFFFFFFFu), 0u);

    CSpeechRuleset other;
    other.addRule(12, 1);
    other.addRule(40, 2);
    // Unlike addRule, addRuleset appends every rule of the other set without merging, so id 12
    // appears twice, with weights 3 and 1.
    r.addRuleset(other);
    EXPECT_EQ(r.getRulesetString(), "|007(009)|012(003)|012(001)|040(002)|");
    // Adding a set to itself doubles it, from 4 rules to 8.
    r.addRuleset(r);
    EXPECT_EQ(r.size(), 8u);
    r.clear();
    // An empty set prints as a single bar.
    EXPECT_EQ(r.getRulesetString(), "|");
}

TEST_F(Rulesets, The257thIdIsRefusedButWeightsStillRise)
{
    CSpeechRuleset r;
    {
        RulesetTrace quiet(0x30); // the listing after each rule would fill the trace queue
        for (unsigned int id = 0; id < 256; ++id) {
            // Ids 0 through 255 take all 256 places.
            ASSERT_TRUE(r.addRule(id, 1));
        }
    }
    // The console bit makes the error reach the printed output (capture.printed) as well as the
    // trace queue.
    RulesetTrace trace(0x30 | QTX_LVL_CONSOLE);
    ASSERT_NE(trace.entry(), nullptr);
    CHmiDiagCapture capture;
    // A 257th distinct id (300) is refused, the size stays 256, and exactly one error line is
    // traced.
    EXPECT_FALSE(r.addRule(300, 1));
    EXPECT_EQ(r.size(), 256u);
    EXPECT_TRUE(capture.printed("Too many intentgroups activated"));
    const std::vector<std::string> errors = linesOf(collect(), trace.entry()->uiId, QTX_LVL_ERROR);
    EXPECT_EQ(errors, (std::vector<std::string>{"Too many intentgroups activated"}));
    // An id that is already present can still have its weight raised when the set is full.
    EXPECT_TRUE(r.addRule(255, 2));
}

TEST_F(Rulesets, TraceLinesNameTheIntentGroups)
{
    // Level 0x3C includes the trace bit. With the default services, groups are named with a
    // "Group" prefix.
    RulesetTrace trace(0x3C);
    ASSERT_NE(trace.entry(), nullptr);
    CSpeechRuleset r;
    r.addRule(5, 10);
    r.addRule(5, 3);
    CSpeechRuleset other;
    other.addRule(9, 1);
    // This call discards the lines of the addRule calls above, so the expectation starts with
    // addRuleset.
    collect();
    r.addRuleset(other);
    r.clear();
    // The listing after addRuleset shows only Group5 and Group9, because the weight-3 rule for 5
    // was refused. addRuleset first lists the incoming rules, then the whole set.
    EXPECT_EQ(linesOf(collect(), trace.entry()->uiId),
              (std::vector<std::string>{"CSpeechRuleset::Add Ruleset called with following rules:",
                                        "CSpeechRuleset: - INTENTGROUP_Group9",
                                        "CSpeechRuleset::Ruleset now looks like:",
                                        "CSpeechRuleset: - INTENTGROUP_Group5",
                                        "CSpeechRuleset: - INTENTGROUP_Group9", "CSpeechRuleset::clear()"}));
    r.addRule(5, 10);
    r.addRule(5, 3);
    // After clear, id 5 with weight 10 is new, so it is traced and followed by a listing. Weight 3
    // is traced as "Adding rule" but gets no listing, because it is refused.
    EXPECT_EQ(linesOf(collect(), trace.entry()->uiId),
              (std::vector<std::string>{"CSpeechRuleset: Adding rule INTENTGROUP_Group5 with weight: 10",
                                        "CSpeechRuleset::Ruleset now looks like:",
                                        "CSpeechRuleset: - INTENTGROUP_Group5",
                                        "CSpeechRuleset: Adding rule INTENTGROUP_Group5 with weight: 3"}));
    // Without the trace bit nothing is sent.
    RulesetTrace quiet(0x30);
    r.addRule(6, 1);
    // The quiet instance was made after trace, so it restores 0x3C first and trace then restores
    // the original level.
    EXPECT_TRUE(linesOf(collect(), trace.entry()->uiId).empty());
}

// Fixture whose resources member backs the text database lookups.
typedef voxtest::VoxTest SpeechDatabase;

TEST_F(SpeechDatabase, EachLookupAsksItsTextType)
{
    // Common signature of the six handle-based getters, so one loop can drive all of them.
    typedef bool (*Lookup)(const SHmiResourceHandle&, THmiString<unsigned short>&);
    struct Case {
        const char* name;
        Lookup lookup;
        unsigned int type;
    };
    // Text type each getter asks for; getPromptDispText and getShortText both use type 4.
    const Case cases[] = {
        {"getPopupText", &Database::getPopupText, 0},       {"getPromptDispText", &Database::getPromptDispText, 4},
        {"getShortText", &Database::getShortText, 4},       {"getVCMDText", &Database::getVCMDText, 5},
        {"getRecog", &Database::getRecog, 6},               {"getRecogDispText", &Database::getRecogDispText, 7},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty speech table, so only the one entry at 100 exists and the
        // lookup for 101 must fail.
        resources.speech.clear();
        resources.setSpeech(100, c.type, c.name);
        THmiString<unsigned short> text;
        EXPECT_TRUE(c.lookup(SHmiResourceHandle(100), text)) << c.name;
        EXPECT_EQ(a(text), c.name);
        EXPECT_FALSE(c.lookup(SHmiResourceHandle(101), text)) << c.name;
    }
    // The recog master text comes from the type-0 speech entry. HMI text and prompt text come from
    // their own tables, hmi and prompts.
    resources.setSpeech(100, 0, "master");
    resources.hmi[100] = "display";
    resources.prompts[100] = "prompt";
    EXPECT_EQ(a(Database::getRecogMasterFromSID(SHmiResourceHandle(100))), "master");
    EXPECT_EQ(a(Database::getRecogMasterFromSID(SHmiResourceHandle(101))), "");
    EXPECT_EQ(a(Database::getHMIText(SHmiResourceHandle(100))), "display");
    EXPECT_EQ(a(Database::getHMIPromptText(SHmiResourceHandle(100))), "prompt");
    // The numeric OrEmpty variant returns the type-7 text left by the last loop case, or an empty
    // string for a missing id.
    EXPECT_EQ(a(Database::getRecogDispTextOrEmpty(100)), "getRecogDispText");
    EXPECT_EQ(a(Database::getRecogDispTextOrEmpty(101)), "");
}

TEST_F(SpeechDatabase, GetTextTriesTheFirstTypeOnlyWhenTheDialogServiceAsks)
{
    struct Case {
        bool firstType;
        std::vector<unsigned int> present;
        const char* text;
        std::vector<unsigned int> asked;
    };
    // getText asks type 3 only when firstType is set, then type 2, then type 0, stopping at the
    // first present. For example, firstType set with {0,2} asks 3 (missing), then 2, and returns
    // "t2". With nothing present it asks 2 and 0 and returns the number "42".
    const Case cases[] = {
        {false, {0, 2, 3}, "t2", {2}},
        {true, {0, 2, 3}, "t3", {3}},
        {true, {0, 2}, "t2", {3, 2}},
        {true, {0}, "t0", {3, 2, 0}},
        {false, {}, "42", {2, 0}},
    };
    for (const Case& c : cases) {
        resources.speech.clear();
        for (unsigned int type : c.present) {
            resources.setSpeech(42, type, ("t" + std::to_string(type)).c_str());
        }
        dialogSettings.firstType = c.firstType;
        resources.asked.clear();
        EXPECT_EQ(a(Database::getText(42u)), c.text);
        EXPECT_EQ(resources.asked, c.asked);
    }
    // The last case left the speech table empty, so the OrEmpty variant gives an empty string
    // rather than the number.
    EXPECT_EQ(a(Database::getTextOrEmpty(42u)), "");
}

TEST_F(SpeechDatabase, MissingShortTextIsReportedAndThePopupTextUsed)
{
    // Trace scope of the speech database, whose error lines are checked below.
    tagQTX_ScopeEntry* entry = QTX_findEntry(QTX_hash("Speech_LibHmiSpeech_SpeechDatabase"));
    ASSERT_NE(entry, nullptr);
    // With only the type-0 popup text present, the popup text is returned and an error line names
    // SID 7.
    resources.setSpeech(7, 0, "popup");
    THmiString<unsigned short> text;
    EXPECT_TRUE(Database::getPopupShortText(SHmiResourceHandle(7), text));
    EXPECT_EQ(a(text), "popup");
    // Once a type-1 short text exists it is returned with no further error line. SID 8 has neither
    // text, so the call fails and still logs its error.
    resources.setSpeech(7, 1, "short");
    EXPECT_TRUE(Database::getPopupShortText(SHmiResourceHandle(7), text));
    EXPECT_EQ(a(text), "short");
    EXPECT_FALSE(Database::getPopupShortText(SHmiResourceHandle(8), text));
    EXPECT_EQ(linesOf(collect(), entry->uiId, QTX_LVL_ERROR),
              (std::vector<std::string>{"CSpeechDatabase::getPopupShortText: Short Text is missing for SID: 7 ",
                                        "CSpeechDatabase::getPopupShortText: Short Text is missing for SID: 8 "}));
}

// A plain test without the fixture: the voice command service is exercised on its own.
TEST(VoiceCommandService, LevelsWrapToOneAndEntriesDefault)
{
    CSpeechVoiceCommandService s;
    // Levels without an entry read as 0x29003A80.
    EXPECT_EQ(s.getVoiceCommandByLevel(2), 0x29003A80u);
    s.setVoiceCommandForLevelAndAbove(0, 1); // no entries yet: nothing to write
    EXPECT_EQ(s.getVoiceCommandByLevel(0), 0x29003A80u);
    // Each increase raises the level from 0 to 5 and then wraps to 1, never back to 0. Only
    // resetVoiceCommandLevel returns it to 0.
    const unsigned int levels[] = {1, 2, 3, 4, 5, 1, 2};
    for (unsigned int expected : levels) {
        s.increaseVoiceCommandLevel();
        EXPECT_EQ(s.getVoiceCommandLevel(), expected);
    }
    s.resetVoiceCommandLevel();
    EXPECT_EQ(s.getVoiceCommandLevel(), 0u);

    s.resetVoiceCommands();
    // After resetVoiceCommands, writing from level 3 sets levels 3, 4 and 5. Levels 0 to 2 and
    // level 6 read the default.
    s.setVoiceCommandForLevelAndAbove(3, 0x1234);
    const unsigned int entries[] = {0x29003A80, 0x29003A80, 0x29003A80, 0x1234, 0x1234, 0x1234, 0x29003A80};
    for (unsigned int level = 0; level < 7; ++level) {
        EXPECT_EQ(s.getVoiceCommandByLevel(level), entries[level]) << level;
    }
    // A start level of 9 lies above every entry, so nothing is written and level 5 keeps 0x1234.
    s.setVoiceCommandForLevelAndAbove(9, 0x99);
    EXPECT_EQ(s.getVoiceCommandByLevel(5), 0x1234u);

    // The copy keeps its own entries: resetting s afterwards leaves the copy's level 4 at 0x1234.
    CSpeechVoiceCommandService copy(s);
    s.resetVoiceCommands();
    EXPECT_EQ(copy.getVoiceCommandByLevel(4), 0x1234u);

    // The failure counter counts up by one per call and goes back to 0 on reset.
    s.increaseASRFailureCount();
    s.increaseASRFailureCount();
    EXPECT_EQ(s.getASRFailureCount(), 2u);
    s.resetASRFailureCount();
    EXPECT_EQ(s.getASRFailureCount(), 0u);
}

} // namespace
