// What every operation does when a speech service is not there: dialog slots
// up to 110 have no container (reported, nothing stored), no position counts
// as coded, texts resolve to nothing, intents cannot write into dialogs.
#include "VoxTestSupport.h"

#include "CSpeechIntent.h"
#include "CSpeechRuleset.h"
#include "Database.h"
#include "HmiDiagCapture.h"
#include "SpeechUtilities.h"

#include <gtest/gtest.h>

namespace {

using namespace Speech;
using voxtest::a;
using voxtest::w;

// The services() override returns 0, so every test in this fixture runs with no speech service
// present.
class WithoutServices : public voxtest::VoxTest {
protected:
    unsigned int services() const override { return 0; }
};

TEST_F(WithoutServices, GlobalSlotsAreReportedAndHoldNothing)
{
    CHmiDiagCapture capture;
    SlotContainer c;
    // With no global container, the map lookup for a dialog slot yields null and creating the slot
    // fails. setSlotValue still reports true, but the slot stays undefined and empty.
    EXPECT_EQ(c.getSpeechSlotMapAccordingToSlot(SLOT_Nav_CityName), nullptr);
    EXPECT_FALSE(c.createSlotIfNotExisting(SLOT_Nav_CityName));
    EXPECT_TRUE(c.setSlotValue(SLOT_Nav_CityName, w("Ulm")));
    EXPECT_FALSE(c.hasSlotDefined(SLOT_Nav_CityName));
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(SLOT_Nav_CityName, 1)), "");
    EXPECT_EQ(c.getNumberOfItemsInSlot(SLOT_Nav_CityName), 0u);
    // The fallback slot is handed out empty, whatever was written into it.
    c.getSlot(SLOT_Nav_CityName).addValue(w("stale"));
    // This reads a different dialog slot after the "stale" write above and sees size 0, so nothing
    // written into the fallback carries over.
    EXPECT_EQ(c.getSlot(SLOT_Apps_DriverName).getSize(), 0u);
    // Each access above goes through the missing global container, and the capture must have
    // recorded this assert text.
    EXPECT_TRUE(capture.hasAssert("global != nullptr"));
    // Slots above 110 still live in the container itself.
    EXPECT_TRUE(c.setSlotValue(SLOT_GlobalLast, w("own")));
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(SLOT_GlobalLast, 1)), "own");
    // Slot 111 and the recog slot both live in the container's own map, so this copy works without
    // services; index 1 takes the first value.
    EXPECT_TRUE(c.setSlotValueFromRecogSlot(SLOT_GlobalLast, RECOG_SLOT_Nav_CityName, 1));
    EXPECT_EQ(a(c.getStringValueFromSlotByIndex(RECOG_SLOT_Nav_CityName, 1)), "own");
}

TEST_F(WithoutServices, NoPositionIsCodedAndNoStateIsReached)
{
    CHmiDiagCapture capture;
    SlotContainer c;
    c.setSlotValue(RECOG_SLOT_Apps_CommandName, w("5"));
    // A result of 0 means no position is coded. Without the command list service even "5" does not
    // count.
    EXPECT_EQ(c.getIndexFromFirstCodedCommandInSlot(RECOG_SLOT_Apps_CommandName), 0u);
    // State 3 cannot be looked up without the states service, so the copy fails and the assert
    // text is captured.
    EXPECT_FALSE(c.copySlotValuesToState(3, RECOG_SLOT_Apps_CommandName));
    EXPECT_TRUE(capture.hasAssert("state != nullptr"));

    CSpeechIntent intent;
    intent.getSlotContainer().setSlotValue(RECOG_SLOT_Apps_CommandName, w("5"));
    // An intent cannot write its slot values into either the current or the target state when no
    // service is present.
    EXPECT_FALSE(intent.writeSlotValuesToCurrentState());
    EXPECT_FALSE(intent.writeSlotValuesToTargetState());
}

TEST_F(WithoutServices, TextsResolveToNothingAndFeaturesAreOff)
{
    THmiString<unsigned short> text = w("old");
    // The handle lookup fails. The numeric getText falls back to the decimal number "42", while
    // getTextOrEmpty and getHMIText give an empty string.
    EXPECT_FALSE(Database::getText(SHmiResourceHandle(42), text));
    EXPECT_EQ(a(Database::getText(42u)), "42");
    EXPECT_EQ(a(Database::getTextOrEmpty(42u)), "");
    EXPECT_EQ(a(Database::getHMIText(SHmiResourceHandle(42))), "");
    EXPECT_FALSE(Database::getPopupShortText(SHmiResourceHandle(42), text));
    EXPECT_EQ(a(Types::Utilities::ResolveAppName(SHmiResourceHandle(42))), "");
    EXPECT_FALSE(Types::Utilities::checkIVACoding(20763));
    // The phonetics wrapper still applies the "lhp" tag without services.
    EXPECT_EQ(a(Types::Utilities::AddPhoneticsTags(w("x"))), "<toi name=\"lhp\">x</toi>");
}

TEST_F(WithoutServices, RuleNamesFallBackToTheNumber)
{
    // The ruleset trace scope is found by its hashed name. Its level is raised to 0x3C only around
    // addRule, and the old level is put back before the lines are collected.
    tagQTX_ScopeEntry* entry = QTX_findEntry(QTX_hash("Speech_SpeechTypes_SpeechRulset"));
    ASSERT_NE(entry, nullptr);
    const unsigned char old = entry->ucLevel;
    __atomic_store_n(&entry->ucLevel, static_cast<unsigned char>(0x3C), __ATOMIC_RELAXED);
    CSpeechRuleset r;
    EXPECT_TRUE(r.addRule(5, 1));
    __atomic_store_n(&entry->ucLevel, old, __ATOMIC_RELAXED);
    // Only lines of this scope are kept. With no name service the rule is named by its bare
    // number, "INTENTGROUP_5".
    const std::vector<std::string> lines = linesOf(collect(), entry->uiId);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CSpeechRuleset: Adding rule INTENTGROUP_5 with weight: 1");
}

} // namespace
