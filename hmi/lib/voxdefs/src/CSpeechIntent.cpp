// Speech::CSpeechIntent: the recognised values and the dialog target.
#include "CSpeechIntent.h"

#include "CSpeechDialog.h"
#include "IDialogStateService.h"
#include "IFramework.h"
#include "PluginInstanceGetter.h"
#include "VoxTrace.h"

QTX_SCOPE(Speech_SpeechDialogManager_CSpeechIntent, 60);

namespace Speech {

// Holds all state behind the pointer. Copy construction and assignment copy this struct member by
// member, so two intents never share slots or targets.
struct CSpeechIntent::SPrivate {
    SlotContainer slots;
    THmiString<unsigned short> utterance;
    unsigned int confidence = 0;
    CSpeechDlgCmd defaultTarget{4, DS_GENERAL_SDC_ERROR, FB_NONE}; // go to dialog 4, state 16
    // The current target starts undefined and stays hidden while currentTargetCleared is true.
    CSpeechDlgCmd currentTarget{CSpeechDlgCmd::CMD_UNDEFINED};
    unsigned int recogDispText = 0x29001D40;
    bool flag = true;
    // While this is true, getTargetState returns defaultTarget and ignores currentTarget.
    bool currentTargetCleared = true;
};

CSpeechIntent::CSpeechIntent() : pimpl(new SPrivate) {}

// Deep copy: the new intent gets its own SPrivate built from the other's.
CSpeechIntent::CSpeechIntent(const CSpeechIntent& other) : pimpl(new SPrivate(*other.pimpl)) {}

CSpeechIntent& CSpeechIntent::operator=(const CSpeechIntent& other)
{
    if (this != &other) {
        *pimpl = *other.pimpl;
    }
    return *this;
}

CSpeechIntent::~CSpeechIntent()
{
    delete pimpl;
}

SlotContainer& CSpeechIntent::getSlotContainer()
{
    return pimpl->slots;
}

// Removes the slot entries themselves, not just their values, so hasSlotDefined is false
// afterwards for the intent's own slots.
bool CSpeechIntent::clearSlotValues()
{
    return pimpl->slots.removeAllSlots();
}

// Both values are overwritten together; there is no way to set only one of them.
void CSpeechIntent::setRecognitionValues(const THmiString<unsigned short>& utterance, unsigned int confidence)
{
    pimpl->utterance = utterance;
    pimpl->confidence = confidence;
}

THmiString<unsigned short> CSpeechIntent::getUtterance() const
{
    return pimpl->utterance;
}

unsigned int CSpeechIntent::getConfidence() const
{
    return pimpl->confidence;
}

unsigned int CSpeechIntent::getRecogDispText() const
{
    return pimpl->recogDispText;
}

void CSpeechIntent::setRecogDispText(unsigned int textHandle)
{
    pimpl->recogDispText = textHandle;
}

void CSpeechIntent::setDefaultTargetState(CSpeechDlgCmd target)
{
    pimpl->defaultTarget = target;
}

// Setting a target also makes it the one reported, until clearCurrentTargetState is called.
void CSpeechIntent::setCurrentTargetState(CSpeechDlgCmd target)
{
    pimpl->currentTarget = target;
    pimpl->currentTargetCleared = false;
}

// Only sets the flag; the stored current target remains but is no longer reported.
void CSpeechIntent::clearCurrentTargetState()
{
    pimpl->currentTargetCleared = true;
}

// Without setCurrentTargetState, or after clearCurrentTargetState, this returns the default target
// (dialog 4 unless setDefaultTargetState changed it). After setCurrentTargetState(t) it returns t.
CSpeechDlgCmd CSpeechIntent::getTargetState() const
{
    return pimpl->currentTargetCleared ? pimpl->defaultTarget : pimpl->currentTarget;
}

// Copies this intent's slots into the framework's current dialog. It returns false, and logs an
// error, when either the framework or the current dialog is missing.
bool CSpeechIntent::writeSlotValuesToCurrentState()
{
    IFramework* framework = modhost::get<IFramework>();
    CSpeechDialog* dialog = framework != nullptr ? framework->getCurrentDialog() : nullptr;
    if (dialog == nullptr) {
        QTX_ERROR(Speech_SpeechDialogManager_CSpeechIntent, "writeSlotValuesToCurrentState: no current dialog");
        return false;
    }
    dialog->getSlotContainer().copyFromSlotContainer(pimpl->slots);
    return true;
}

// The dialog comes from getTargetState, so with no current target set the slots go to the default
// target's dialog.
bool CSpeechIntent::writeSlotValuesToTargetState()
{
    const unsigned int dialogId = getTargetState().getPosition().getDialogID();
    IDialogStateService* states = modhost::get<IDialogStateService>();
    CSpeechDialog* dialog = states != nullptr ? states->getDialog(dialogId) : nullptr;
    if (dialog == nullptr) {
        QTX_ERROR(Speech_SpeechDialogManager_CSpeechIntent, "writeSlotValuesToTargetState: no dialog %u", dialogId);
        return false;
    }
    dialog->getSlotContainer().copyFromSlotContainer(pimpl->slots);
    return true;
}

} // namespace Speech
