#ifndef SPEECH_CSPEECH_INTENT_H
#define SPEECH_CSPEECH_INTENT_H
// Speech::CSpeechIntent: what the recogniser understood (utterance,
// confidence, slot values) and where the dialog goes with it.
//
// The target is the default target (go to dialog 4, state 16) until a
// current target is set, and again after clearCurrentTargetState().
// writeSlotValuesToCurrentState/-TargetState copy the intent's slots into
// the active dialog (framework service) or the target's dialog (dialog
// state service); both answer false when the service or dialog is missing.
#include "CSpeechDlgCmd.h"
#include "SlotContainer.h"
#include "THmiString.h"

namespace Speech {

class CSpeechIntent {
public:
    CSpeechIntent();
    CSpeechIntent(const CSpeechIntent& other);
    CSpeechIntent& operator=(const CSpeechIntent& other);
    virtual ~CSpeechIntent();

    SlotContainer& getSlotContainer();
    bool clearSlotValues();
    void setRecognitionValues(const THmiString<unsigned short>& utterance, unsigned int confidence);
    THmiString<unsigned short> getUtterance() const;
    unsigned int getConfidence() const;
    unsigned int getRecogDispText() const;
    void setRecogDispText(unsigned int textHandle);
    void setDefaultTargetState(CSpeechDlgCmd target);
    void setCurrentTargetState(CSpeechDlgCmd target);
    void clearCurrentTargetState();
    CSpeechDlgCmd getTargetState() const;
    bool writeSlotValuesToCurrentState();
    bool writeSlotValuesToTargetState();

private:
    struct SPrivate;
    SPrivate* pimpl;
};

} // namespace Speech

#endif
