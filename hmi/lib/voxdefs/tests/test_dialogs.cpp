// Dialogs, intents, dialog commands, prompts and dialog control parameters.
#include "VoxTestSupport.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CSDCParams.h"
#include "CSpeechDialog.h"
#include "CSpeechIntent.h"
#include "HmiStreamIO.h"
#include "Prompt.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace Speech;
using voxtest::a;
using voxtest::w;

// Counts the handler calls it gets, answers like the base class.
class CCountingDialog : public CSpeechDialog {
public:
    // Counts each dialog-end call, then answers exactly as the base class would.
    CSpeechDlgCmd onDialogEnd(unsigned short& value, EFunctionBlocks block) override
    {
        ++ends;
        return CSpeechDialog::onDialogEnd(value, block);
    }
    // Records the incoming value and block, and overwrites the value, so the test can see a
    // handler's change reach the caller. It answers with a text command.
    CSpeechDlgCmd onRecog(unsigned short& value, EFunctionBlocks block) override
    {
        lastValue = value;
        lastBlock = block;
        value = 77;
        return CSpeechDlgCmd(THmiString<char>("recog"));
    }
    int ends = 0;
    unsigned short lastValue = 0;
    EFunctionBlocks lastBlock = FB_NONE;
};

typedef voxtest::VoxTest SpeechDialog;

// Each state goes to a fresh dialog. Goto answers must carry the listed dialog and target with the
// default remaining fields, and every other answer an empty position. States 0, 1, 20, 25 and the
// maximum value all give an error.
TEST_F(SpeechDialog, EveryStateCallsItsHandlerAndTheBaseAnswers)
{
    struct Case {
        unsigned int state;
        CSpeechDlgCmd::EType type;
        unsigned int dialog; // go to (dialog, target) for type 6
        unsigned int target;
    };
    const Case cases[] = {
        {2, CSpeechDlgCmd::CMD_GOTO, 1, 13},  {3, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0},
        {4, CSpeechDlgCmd::CMD_GOTO, 4, 4},   {5, CSpeechDlgCmd::CMD_GOTO, 4, 5},
        {6, CSpeechDlgCmd::CMD_GOTO, 4, 6},   {7, CSpeechDlgCmd::CMD_GOTO, 4, 7},
        {8, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0}, {9, CSpeechDlgCmd::CMD_DIALOG_END, 0, 0},
        {10, CSpeechDlgCmd::CMD_GC_CHANGED, 0, 0}, {11, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0},
        {12, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0}, {13, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0},
        {14, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0}, {15, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0},
        {16, CSpeechDlgCmd::CMD_ERROR, 0, 0},  {17, CSpeechDlgCmd::CMD_GOTO, 4, 6},
        {18, CSpeechDlgCmd::CMD_GOTO, 4, 6},  {19, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0},
        {21, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0}, {22, CSpeechDlgCmd::CMD_GOTO, 4, 22},
        {23, CSpeechDlgCmd::CMD_NO_ACTION, 0, 0}, {0, CSpeechDlgCmd::CMD_ERROR, 0, 0},
        {1, CSpeechDlgCmd::CMD_ERROR, 0, 0},  {20, CSpeechDlgCmd::CMD_ERROR, 0, 0},
        {25, CSpeechDlgCmd::CMD_ERROR, 0, 0}, {0xFFFFFFFFu, CSpeechDlgCmd::CMD_ERROR, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh dialog per case keeps one state's last-entered record from leaking into the next
        // case.
        CSpeechDialog dialog;
        unsigned short value = 0;
        const CSpeechDlgCmd cmd = dialog.gotoState(static_cast<DialogState>(c.state), value, FB_NONE);
        EXPECT_EQ(cmd.getType(), c.type) << c.state;
        if (c.type == CSpeechDlgCmd::CMD_GOTO) {
            EXPECT_EQ(cmd.getPosition(), CDialogPosition(c.dialog, static_cast<DialogState>(c.target), 0, FB_NONE))
                << c.state;
        } else {
            EXPECT_EQ(cmd.getPosition(), CDialogPosition()) << c.state;
        }
    }
}

// The last-entered state fails while no state has been entered yet. After dialog end it repeats
// that state, calling onDialogEnd again, which brings the count to 2.
TEST_F(SpeechDialog, State24RepeatsTheLastEnteredState)
{
    CCountingDialog dialog;
    unsigned short value = 0;
    EXPECT_EQ(dialog.gotoState(DS_LAST_ENTERED, value, FB_NONE).getType(), CSpeechDlgCmd::CMD_ERROR);
    EXPECT_EQ(dialog.gotoState(DS_DIALOG_END, value, FB_NONE).getType(), CSpeechDlgCmd::CMD_DIALOG_END);
    EXPECT_EQ(dialog.gotoState(DS_LAST_ENTERED, value, FB_NONE).getType(), CSpeechDlgCmd::CMD_DIALOG_END);
    EXPECT_EQ(dialog.ends, 2);
    EXPECT_EQ(dialog.getLastState(), DS_DIALOG_END);
    // The handler sees and may change the value and the block.
    value = 5;
    const CSpeechDlgCmd cmd = dialog.gotoState(DS_RECOG, value, static_cast<EFunctionBlocks>(3));
    EXPECT_EQ(dialog.lastValue, 5);
    EXPECT_EQ(dialog.lastBlock, static_cast<EFunctionBlocks>(3));
    EXPECT_EQ(value, 77);
    EXPECT_EQ(cmd.getType(), CSpeechDlgCmd::CMD_TEXT);
    EXPECT_STREQ(cmd.getText().c_str(), "recog");
}

// After assignment, clearing the source's parameters leaves the copy's queued value in place.
TEST(SpeechDlgCmd, CopiesCarryAllFields)
{
    CSpeechDlgCmd cmd(9, DS_POPUP_SET, static_cast<EFunctionBlocks>(2));
    cmd.getParams().push(5);
    cmd.m_strText = "t";
    CSpeechDlgCmd copy(CSpeechDlgCmd::CMD_UNDEFINED);
    copy = cmd;
    cmd.getParams().clear();
    EXPECT_EQ(copy.getType(), CSpeechDlgCmd::CMD_GOTO);
    EXPECT_EQ(copy.getPosition(), CDialogPosition(9, DS_POPUP_SET, 0, static_cast<EFunctionBlocks>(2)));
    EXPECT_STREQ(copy.getText().c_str(), "t");
    int n = 0;
    EXPECT_TRUE(copy.getParams().pop(n));
    EXPECT_EQ(n, 5);
}

typedef voxtest::VoxTest Intents;

// A current target, while set, overrides the default target. Clearing it brings the default back,
// and a replaced default applies while no current target is set.
TEST_F(Intents, TargetIsTheDefaultUntilACurrentOneIsSet)
{
    CSpeechIntent intent;
    EXPECT_EQ(intent.getTargetState().getType(), CSpeechDlgCmd::CMD_GOTO);
    EXPECT_EQ(intent.getTargetState().getPosition(), CDialogPosition(4, static_cast<DialogState>(16), 0, FB_NONE));
    EXPECT_EQ(intent.getRecogDispText(), 0x29001D40u);
    intent.setCurrentTargetState(CSpeechDlgCmd(THmiString<char>("cmd")));
    EXPECT_EQ(intent.getTargetState().getType(), CSpeechDlgCmd::CMD_TEXT);
    EXPECT_STREQ(intent.getTargetState().getText().c_str(), "cmd");
    intent.clearCurrentTargetState();
    EXPECT_EQ(intent.getTargetState().getType(), CSpeechDlgCmd::CMD_GOTO);
    intent.setDefaultTargetState(CSpeechDlgCmd(CSpeechDlgCmd::CMD_DIALOG_END));
    EXPECT_EQ(intent.getTargetState().getType(), CSpeechDlgCmd::CMD_DIALOG_END);

    intent.setRecognitionValues(w("navigate to Ulm"), 4711);
    intent.getSlotContainer().setSlotValue(RECOG_SLOT_Nav_CityName, w("Ulm"));
    // The copy keeps utterance, confidence and slots even after the original's slots are cleared.
    CSpeechIntent copy(intent);
    intent.clearSlotValues();
    EXPECT_EQ(a(copy.getUtterance()), "navigate to Ulm");
    EXPECT_EQ(copy.getConfidence(), 4711u);
    EXPECT_EQ(a(copy.getSlotContainer().getStringValueFromSlotByIndex(RECOG_SLOT_Nav_CityName, 1)), "Ulm");
    EXPECT_FALSE(intent.getSlotContainer().hasSlotDefined(RECOG_SLOT_Nav_CityName));
}

// The current-state write goes to the framework's current dialog. The target-state write goes to
// the dialog that the dialog states service returns for the target's dialog id.
TEST_F(Intents, SlotValuesGoToTheCurrentAndTheTargetDialog)
{
    CSpeechDialog current;
    CSpeechDialog target;
    framework.current = &current;
    states.dialogs[12] = &target;

    CSpeechIntent intent;
    intent.getSlotContainer().setSlotValue(RECOG_SLOT_Nav_StreetName, w("Main"));
    intent.getSlotContainer().setSlotValue(SLOT_GlobalLast, w("last"));
    EXPECT_TRUE(intent.writeSlotValuesToCurrentState());
    EXPECT_EQ(a(current.getSlotContainer().getStringValueFromSlotByIndex(RECOG_SLOT_Nav_StreetName, 1)), "Main");
    EXPECT_EQ(a(current.getSlotContainer().getStringValueFromSlotByIndex(SLOT_GlobalLast, 1)), "last");

    // The default target (dialog 4) has no dialog; a current target of 12 has.
    EXPECT_FALSE(intent.writeSlotValuesToTargetState());
    intent.setCurrentTargetState(CSpeechDlgCmd(12, DS_DEFAULT, FB_NONE));
    EXPECT_TRUE(intent.writeSlotValuesToTargetState());
    EXPECT_EQ(a(target.getSlotContainer().getStringValueFromSlotByIndex(RECOG_SLOT_Nav_StreetName, 1)), "Main");

    // With no current dialog the write reports failure.
    framework.current = nullptr;
    EXPECT_FALSE(intent.writeSlotValuesToCurrentState());
}

// Round-trips a prompt through the class factory by name. Every field survives except KXK, which
// loads as false. A default-constructed prompt has a different phonem type from one built with
// text. Saving or loading with a null stream fails, and deleting null through the factory
// succeeds.
TEST(PromptStream, SavedAndLoadedByClassNameKeepsEverythingButKXK)
{
    Prompt prompt(w("Turn left"), static_cast<CPxyISpeechTTS::EPromptContext>(3), static_cast<EPromptType>(2));
    EXPECT_EQ(prompt.getPhonemType(), PHONEM_NONE);
    prompt.setPhonemType(static_cast<ESpeech_PhonemType>(4));
    prompt.setKXK(true);
    EXPECT_EQ(prompt.getClassSize(), 24u);
    EXPECT_STREQ(prompt.getClassInfo().getClassName(), "Prompt");

    CHmiBufferStream stream;
    ASSERT_TRUE(writeStreamable(&stream, &prompt));
    stream.seek(0, IHmiStream::eSeekBegin);
    IHmiStreamable* loaded = nullptr;
    ASSERT_TRUE(readStreamable(&stream, &loaded));
    Prompt* p = dynamic_cast<Prompt*>(loaded);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a(p->getAudioText()), "Turn left");
    EXPECT_EQ(p->getPromptContext(), static_cast<CPxyISpeechTTS::EPromptContext>(3));
    EXPECT_EQ(p->getPromptType(), static_cast<EPromptType>(2));
    EXPECT_EQ(p->getPhonemType(), static_cast<ESpeech_PhonemType>(4));
    EXPECT_FALSE(p->getKXK());
    EXPECT_TRUE(CHmiClassFactory::deleteObjectByName(loaded));

    Prompt fresh;
    EXPECT_EQ(fresh.getPhonemType(), PHONEM_DEFAULT);
    EXPECT_FALSE(fresh.save(nullptr));
    EXPECT_FALSE(fresh.load(nullptr));
    Prompt::PromptFactory* factory = static_cast<Prompt::PromptFactory*>(CHmiClassFactory::findFactory("Prompt"));
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(factory->deleteObject(nullptr));
}

// Every prefix shorter than the full save must be refused, and the target must keep its previous
// text, so a failed load changes nothing.
TEST(PromptStream, ShortStreamsAreRefusedAtEveryCut)
{
    Prompt prompt(w("Hello"), static_cast<CPxyISpeechTTS::EPromptContext>(1), static_cast<EPromptType>(1));
    CHmiBufferStream full;
    ASSERT_TRUE(prompt.save(&full));
    const long size = full.tell();
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    full.seek(0, IHmiStream::eSeekBegin);
    ASSERT_EQ(full.read(bytes.data(), static_cast<unsigned int>(bytes.size())), static_cast<int>(bytes.size()));
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CHmiBufferStreamRO shortStream(bytes.data(), static_cast<unsigned int>(cut));
        Prompt target(w("keep"), static_cast<CPxyISpeechTTS::EPromptContext>(8), static_cast<EPromptType>(8));
        EXPECT_FALSE(target.load(&shortStream)) << cut;
        EXPECT_EQ(a(target.getAudioText()), "keep") << cut;
    }
    // A text length announced beyond the bytes present is refused too.
    std::vector<unsigned char> lying = {0, 1, 0xFF, 0xFF, 0, 'a'};
    CHmiBufferStreamRO lyingStream(lying.data(), static_cast<unsigned int>(lying.size()));
    Prompt target;
    EXPECT_FALSE(target.load(&lyingStream));
}

typedef voxtest::VoxTest DialogControlParams;

// Values pop in the order they were pushed. A null wide pointer pushes an empty text, 3000000000
// survives the unsigned round trip, and each of the two empty entries pops as int 0.
TEST_F(DialogControlParams, ValuesComeOutInTheOrderTheyWentIn)
{
    SDC_Params p;
    p.push(1);
    p.push(true);
    p.push("x");
    p.push(static_cast<const unsigned short*>(nullptr));
    p.push(3000000000u);
    p.push(1.5f);
    p.pushEmpty(2);
    EXPECT_EQ(p.size(), 8u);
    int i = 0;
    bool b = false;
    std::string s;
    THmiString<unsigned short> t = w("untouched");
    unsigned int u = 0;
    float f = 0;
    EXPECT_TRUE(p.pop(i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(p.pop(b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(p.pop(s));
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(p.pop(t));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(p.pop(u));
    EXPECT_EQ(u, 3000000000u);
    // The float is queued as text with six decimals before being popped back as 1.5.
    EXPECT_EQ(a(p.getList().getTail()), "1.500000");
    EXPECT_TRUE(p.pop(f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_TRUE(p.pop(i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(p.pop(i));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(p.size(), 0u);

    SDC_Params copy;
    copy.push(9);
    SDC_Params source;
    source.push(1);
    source.push(2);
    copy = source;
    SDC_Params copied(source);
    source.clear();
    EXPECT_TRUE(copy.pop(i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(copied.pop(i));
    EXPECT_EQ(i, 1);
    // Assignment replaced the 9 rather than appending to it: after one pop, one of the two copied
    // values remains.
    EXPECT_EQ(copy.size(), 1u);
}

// Each text is popped as unsigned and then as int, and a refused pop must leave the value queued.
// The bounds are checked on both sides of INT_MAX, INT_MIN and UINT_MAX. An empty text counts as
// 0, a lone "-" is int 0 but not unsigned, and a leading space is refused.
TEST_F(DialogControlParams, NumberChecksRefuseAndKeepTheValue)
{
    struct Case {
        const char* text;
        bool asInt;
        int intValue;
        bool asUnsigned;
        unsigned int unsignedValue;
    };
    const Case cases[] = {
        {"-5", true, -5, false, 0},   {"12", true, 12, true, 12},         {"", true, 0, true, 0},
        {"1a", false, 0, false, 0},   {" 1", false, 0, false, 0},        {"-", true, 0, false, 0},
        {"2147483647", true, INT_MAX, true, 2147483647u},                 // INT_MAX
        {"2147483648", false, 0, true, 2147483648u},                      // INT_MAX + 1
        {"-2147483648", true, INT_MIN, false, 0},                         // INT_MIN
        {"-2147483649", false, 0, false, 0},                              // INT_MIN - 1
        {"3000000000", false, 0, true, 3000000000u},
        {"4294967295", false, 0, true, 4294967295u},
        {"4294967296", false, 0, false, 0}, {"99999999999999999999", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SDC_Params p;
        p.push(c.text);
        unsigned int u = 0;
        EXPECT_EQ(p.pop(u), c.asUnsigned) << c.text;
        if (c.asUnsigned) {
            EXPECT_EQ(u, c.unsignedValue) << c.text;
            EXPECT_EQ(p.size(), 0u) << c.text;
            // The successful unsigned pop consumed the value, so it is pushed again before the
            // signed pop.
            p.push(c.text); // and once more for the signed pop
        }
        // A refused value stays queued for the next pop.
        EXPECT_EQ(p.size(), 1u) << c.text;
        int i = 0;
        EXPECT_EQ(p.pop(i), c.asInt) << c.text;
        EXPECT_EQ(p.size(), c.asInt ? 0u : 1u) << c.text;
        if (c.asInt) {
            EXPECT_EQ(i, c.intValue) << c.text;
        } else {
            // The value a failed int pop left behind is still there, with its text unchanged.
            THmiString<unsigned short> kept;
            EXPECT_TRUE(p.pop(kept));
            EXPECT_EQ(a(kept), c.text);
        }
    }
    // A code unit above 255 whose low byte is a digit is no digit.
    SDC_Params p;
    THmiString<unsigned short> tricky;
    // The low byte here is 0x31, the digit '1', so a check that looked at the low byte alone would
    // accept this unit.
    tricky += static_cast<unsigned short>(0x0131);
    p.push(tricky);
    int i = 0;
    EXPECT_FALSE(p.pop(i));
}

TEST_F(DialogControlParams, NarrowTextsComeBackByteForByte)
{
    // push(const char*) makes each byte one code unit of the same value, and
    // pop(std::string&) gives each unit up to 0xFF back as that byte: every
    // narrow text, whatever its encoding, comes back unchanged.
    std::string all;
    // The loop starts at 1 because a 0 byte would end the C string passed to push.
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    const std::string utf8 = "M\xC3\xBCnchen \xF0\x9F\x98\x80";
    SDC_Params p;
    p.push(all.c_str());
    // Multi-byte UTF-8 text goes in byte by byte and must come back as the same bytes.
    p.push(utf8.c_str());
    // A unit above 0xFF has no byte of its own and comes out as '?'.
    const unsigned short wide[] = {0xE9, 0xD83D, 0xDE00, 'a', 0};
    // 0xE9 fits a byte, while each of the two surrogate units exceeds 0xFF and becomes '?', which
    // gives two '?' in the result.
    p.push(wide);
    std::string s;
    EXPECT_TRUE(p.pop(s));
    EXPECT_EQ(s, all);
    EXPECT_TRUE(p.pop(s));
    EXPECT_EQ(s, utf8);
    EXPECT_TRUE(p.pop(s));
    EXPECT_EQ(s, "\xE9??a");
}

// The scope name is derived from the SDC_Params type. Popping an empty queue fails for every type,
// but only the bool and int pops log an error, so two lines are expected.
TEST_F(DialogControlParams, EmptyPopsFailAndAllButFloatLogAnError)
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(SDC_Params));
    EXPECT_EQ(scope->getName(), "voxdefs_SDC-Params");
    SDC_Params p;
    float f = 0;
    bool b = false;
    int i = 0;
    EXPECT_FALSE(p.pop(f));
    EXPECT_FALSE(p.pop(b));
    EXPECT_FALSE(p.pop(i));
    // Only events on the SDC_Params scope are taken, so log lines from other scopes cannot disturb
    // the count.
    const std::vector<std::string> errors = linesOf(collect(), scope->uiId);
    EXPECT_EQ(errors, (std::vector<std::string>{"[voxdefs::SDC_Params::pop] m_Params.empty()\n",
                                                "[voxdefs::SDC_Params::pop] m_Params.empty()\n"}));
}

} // namespace
