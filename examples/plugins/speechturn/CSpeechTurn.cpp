/*
 * Runs one scripted speech turn from start to end and reports how far it got in an SResult. run
 * builds a fixed recogniser result and picks the reading whose intent group has the highest weight
 * in kRules. It copies that reading's slot values into an intent and from there into the shared
 * city and street slots, then hands them to dialog kTargetDialog. Last, it fills the prompt text's
 * placeholders from the shared slots. Each step traces its outcome, and a step that finds nothing
 * returns the partial result early with bDone still false.
 */
#include "CSpeechTurn.h"

#include "CSpeechDialog.h"
#include "CSpeechIntent.h"
#include "CSpeechRecognizerResult.h"
#include "CSpeechRuleset.h"
#include "Database.h"
#include "HmiStringUtils.h"
#include "IDialogStateService.h"
#include "INameService.h"
#include "PluginInstanceGetter.h"
#include "Prompt.h"
#include "QTX_tracesite.h"
#include "SHmiResourceHandle.h"
#include "SlotContainer.h"
#include "SpeechUtilities.h"

QTX_SCOPE(Sample_CSampleSpeechTurn, 0x34);

namespace {

typedef THmiString<unsigned short> WString;

// The intent groups the recogniser listens for in this turn, with weights.
struct SRule {
    unsigned int id;
    unsigned int weight;
};
// Both the ruleset and weightOf read this one table, so membership and weight always agree; group
// 12 (weight 80) outranks group 30 (weight 40).
const SRule kRules[] = {{12, 80}, {30, 40}, {41, 60}};

// Scans kRules in order, so with a repeated id the first entry's weight counts; an unknown group
// weighs 0.
unsigned int weightOf(unsigned int group)
{
    for (const SRule& rule : kRules) {
        if (rule.id == group) {
            return rule.weight;
        }
    }
    return 0;
}

WString w(const char* text)
{
    return toUnicodeString(text);
}

std::string narrow(const WString& text)
{
    return std::string(toAsciiString(text).c_str());
}

// What the recogniser heard: each reading (slot combination) is headed by its
// intent group.
CSpeechRecognizerResult scriptedResult()
{
    CSpeechRecognizerValues values;
    // The reading headed by group 30 is added first and group 12's second, so the loop in run
    // first picks 30 and then replaces it with 12.
    CSpeechRecognizerValues::CSlotCombination music(30);
    music.addSlotValue(Speech::RECOG_SLOT_Ent_ArtistName, w("Berlin"));
    values.addCombination(music);
    CSpeechRecognizerValues::CSlotCombination destination(12);
    destination.addSlotValue(Speech::RECOG_SLOT_Nav_CityName, w("Berlin"));
    destination.addSlotValue(Speech::RECOG_SLOT_Nav_StreetName, w("Unter den Linden"));
    values.addCombination(destination);
    // The result carries the full utterance, confidence 87 and both readings.
    return CSpeechRecognizerResult(w("navigate to Berlin Unter den Linden"), 87, Speech::DS_RECOG, values);
}

std::string groupName(unsigned int group)
{
    Speech::INameService* names = modhost::get<Speech::INameService>();
    // Without a name service the group is shown by its number, so the trace still works.
    return names != nullptr ? std::string(names->getIntentGroupName(group).c_str()) : std::to_string(group);
}

} // namespace

CSpeechTurn::SResult CSpeechTurn::run()
{
    SResult result;
    const CSpeechRecognizerResult recognised = scriptedResult();
    QTX_TRACE(Sample_CSampleSpeechTurn, "turn: heard '%s' (confidence %u, %u readings)",
              narrow(recognised.getUtterance()).c_str(), recognised.getConfidence(),
              static_cast<unsigned int>(recognised.getValues().size()));

    // The ruleset chooses the reading.
    Speech::CSpeechRuleset rules;
    for (const SRule& rule : kRules) {
        rules.addRule(rule.id, rule.weight);
    }
    QTX_TRACE(Sample_CSampleSpeechTurn, "turn: ruleset %s", rules.getRulesetString().c_str());
    const CSpeechRecognizerValues::CSlotCombination* chosen = nullptr;
    for (const CSpeechRecognizerValues::CSlotCombination& reading : recognised.getValues().getCombinations()) {
        // Only groups in the ruleset count, and the strict comparison keeps the earlier of two
        // readings with equal weight.
        if (rules.contains(reading.getHead()) &&
            (chosen == nullptr || weightOf(reading.getHead()) > weightOf(chosen->getHead()))) {
            chosen = &reading;
        }
    }
    // Neither nIntentGroup nor any later field is set on this path.
    if (chosen == nullptr) {
        QTX_TRACE(Sample_CSampleSpeechTurn, "turn: no reading of an active intent group");
        return result;
    }
    result.nIntentGroup = chosen->getHead();
    QTX_TRACE(Sample_CSampleSpeechTurn, "turn: intent group %u (%s) chosen, weight %u", result.nIntentGroup,
              groupName(result.nIntentGroup).c_str(), weightOf(result.nIntentGroup));

    // The reading fills the intent's recogniser slots, and those the shared
    // dialog slots.
    Speech::CSpeechIntent intent;
    intent.setRecognitionValues(recognised.getUtterance(), recognised.getConfidence());
    Speech::SlotContainer& slots = intent.getSlotContainer();
    for (const CSpeechRecognizerValues::CSlotCombination::TSlotValue& value : chosen->getSlotValues()) {
        // Each key of the reading is cast straight to ESlot and stored with its value in the
        // intent's container.
        slots.setSlotValue(static_cast<Speech::ESlot>(value.first), value.second);
    }
    // Index 1 is written here and read again at index 1 when the prompt is built, so the two must
    // match.
    slots.setSlotValueFromRecogSlot(Speech::RECOG_SLOT_Nav_CityName, Speech::SLOT_Nav_CityName, 1);
    slots.setSlotValueFromRecogSlot(Speech::RECOG_SLOT_Nav_StreetName, Speech::SLOT_Nav_StreetName, 1);
    for (const WString& line : slots.getAllSlotsAsString()) {
        QTX_TRACE(Sample_CSampleSpeechTurn, "turn: intent slot%s", narrow(line).c_str());
    }

    // The intent's slots go to its target dialog, which reacts.
    intent.setCurrentTargetState(Speech::CSpeechDlgCmd(kTargetDialog, Speech::DS_RECOG, Speech::FB_NONE));
    const bool written = intent.writeSlotValuesToTargetState();
    Speech::IDialogStateService* states = modhost::get<Speech::IDialogStateService>();
    Speech::CSpeechDialog* dialog = states != nullptr ? states->getDialog(kTargetDialog) : nullptr;
    // The chosen group is already in the result here, while nDialogAnswer stays 0.
    if (!written || dialog == nullptr) {
        QTX_TRACE(Sample_CSampleSpeechTurn, "turn: no dialog %u to go to", kTargetDialog);
        return result;
    }
    unsigned short value = 0;
    // gotoState gets DS_RECOG, so the dialog reacts as if to a recognition, and the type of its
    // returned command is kept.
    const Speech::CSpeechDlgCmd answer = dialog->gotoState(Speech::DS_RECOG, value, Speech::FB_NONE);
    result.nDialogAnswer = answer.getType();
    QTX_TRACE(Sample_CSampleSpeechTurn, "turn: dialog %u got %u slot values, answers command type %u", kTargetDialog,
              static_cast<unsigned int>(dialog->getSlotContainer().getAllSlotsAsString().size()),
              result.nDialogAnswer);

    // The prompt, its placeholders filled from the shared dialog slots (any
    // container reads them).
    Speech::SlotContainer reader;
    const WString city = reader.getStringValueFromSlotByIndex(Speech::SLOT_Nav_CityName, 1);
    const WString street = reader.getStringValueFromSlotByIndex(Speech::SLOT_Nav_StreetName, 1);
    // The city is recorded before the prompt lookup, so it is reported even when the prompt text
    // is missing.
    result.city = narrow(city);
    WString text;
    if (!Speech::Database::getText(SHmiResourceHandle(kPromptText), text)) {
        QTX_TRACE(Sample_CSampleSpeechTurn, "turn: no prompt text 0x%08X", kPromptText);
        return result;
    }
    // %CITY% is replaced first and %STREET% second, each across the whole text.
    text = Speech::Types::Utilities::StringReplace(text, w("%CITY%"), city);
    text = Speech::Types::Utilities::StringReplace(text, w("%STREET%"), street);
    // The filled text is wrapped with address-context tags before it becomes the prompt.
    Speech::Prompt prompt(Speech::Types::Utilities::AddPromptTags(text, Speech::SVS_PROMPT_CONTEXT_ADDRESS),
                          CPxyISpeechTTS::PC_NONE, Speech::PT_NONE);
    result.prompt = narrow(prompt.getAudioText());
    result.appName = narrow(Speech::Types::Utilities::ResolveAppName(SHmiResourceHandle(kAppName)));
    QTX_TRACE(Sample_CSampleSpeechTurn, "turn: %s says: %s", result.appName.c_str(), result.prompt.c_str());
    // Set only on this path, after every earlier check has passed.
    result.bDone = true;
    return result;
}
