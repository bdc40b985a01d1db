#ifndef SPEECH_CSPEECH_DIALOG_H
#define SPEECH_CSPEECH_DIALOG_H
// Speech::CSpeechDialog: base of the application dialogs. gotoState calls
// the handler of a dialog state; each handler answers with the command the
// dialog manager carries out next. Derived dialogs override the handlers
// they care about:
//
//   class CCityDialog : public Speech::CSpeechDialog {
//       Speech::CSpeechDlgCmd onRecog(unsigned short&, Speech::EFunctionBlocks) override { ... }
//   };
//
// State 24 repeats the last entered state; a state without a handler
// answers CMD_ERROR. The member layout is fixed: derived dialogs outside
// this library rely on it.
#include "CSpeechDlgCmd.h"
#include "SlotContainer.h"
#include "SpeechEnums.h"

namespace Speech {

class IFramework;

class CSpeechDialog {
public:
    CSpeechDialog();
    virtual ~CSpeechDialog();

    virtual CSpeechDlgCmd gotoState(DialogState state, unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onPTT(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onTimeout(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onNothingUnderstood(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onCancel(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onControlInterrupt(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onControl(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onInterrupt(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onRecognizerProcessing(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onRecog(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onRecogDone(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onGCChanged(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onGeneralSDCError(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onPopupSet(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onDialogEnd(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onEnteredByIntent(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onPreAction(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onDefault(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onPostAction(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onProcessSlotInput(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onReturnByConfirmation(unsigned short& value, EFunctionBlocks block);
    virtual CSpeechDlgCmd onReturnByNegation(unsigned short& value, EFunctionBlocks block);

    SlotContainer& getSlotContainer() { return m_slots; }
    DialogState getLastState() const { return m_eLastState; }

protected:
    unsigned int m_nReserved = 0;
    IFramework* m_pFramework; // the speech framework, null when it was not available
    unsigned int m_nTimeout = 500;
    unsigned int m_nRepeat = 1;
    unsigned int m_nFlags = 0;
    SlotContainer m_slots;
    DialogState m_eLastState = DS_NONE;
};

} // namespace Speech

#endif
