// Speech::CSpeechDialog: state dispatch and the base answers of the handlers.
#include "CSpeechDialog.h"

#include "IFramework.h"
#include "PluginInstanceGetter.h"
#include "VoxTrace.h"

QTX_SCOPE(Speech_SpeechDialogManager_CSpeechDialog, 60);

namespace Speech {

// The framework interface is looked up once, when the dialog is constructed, and the raw pointer
// is kept for the dialog's lifetime.
CSpeechDialog::CSpeechDialog() : m_pFramework(modhost::get<IFramework>().get()) {}

CSpeechDialog::~CSpeechDialog() = default;

// Records the requested state and then calls its handler, passing value and block through
// unchanged; the handler's command is the result. DS_LAST_ENTERED replays the recorded state. For
// example, gotoState(DS_TIMEOUT) followed by gotoState(DS_LAST_ENTERED) runs onTimeout twice.
CSpeechDlgCmd CSpeechDialog::gotoState(DialogState state, unsigned short& value, EFunctionBlocks block)
{
    // DS_LAST_ENTERED is never recorded itself, so repeated replays keep reaching the same
    // handler.
    if (state == DS_LAST_ENTERED) {
        state = m_eLastState;
    } else {
        // The state is recorded before dispatch, so it is remembered even when it falls to the
        // default branch and no handler runs.
        m_eLastState = state;
    }
    switch (state) {
    case DS_PTT: return onPTT(value, block);
    case DS_ENTERED_BY_INTENT: return onEnteredByIntent(value, block);
    case DS_TIMEOUT: return onTimeout(value, block);
    case DS_NOTHING_UNDERSTOOD: return onNothingUnderstood(value, block);
    case DS_CANCEL: return onCancel(value, block);
    case DS_INTERRUPT: return onInterrupt(value, block);
    case DS_PRE_ACTION: return onPreAction(value, block);
    case DS_DIALOG_END: return onDialogEnd(value, block);
    case DS_GC_CHANGED: return onGCChanged(value, block);
    case DS_DEFAULT: return onDefault(value, block);
    case DS_POST_ACTION: return onPostAction(value, block);
    case DS_RECOG: return onRecog(value, block);
    case DS_PROCESS_SLOT_INPUT: return onProcessSlotInput(value, block);
    case DS_RETURN_BY_CONFIRMATION: return onReturnByConfirmation(value, block);
    case DS_GENERAL_SDC_ERROR: return onGeneralSDCError(value, block);
    case DS_CONTROL_INTERRUPT: return onControlInterrupt(value, block);
    case DS_CONTROL: return onControl(value, block);
    case DS_RETURN_BY_NEGATION: return onReturnByNegation(value, block);
    case DS_RECOGNIZER_PROCESSING: return onRecognizerProcessing(value, block);
    case DS_POPUP_SET: return onPopupSet(value, block);
    case DS_RECOG_DONE: return onRecogDone(value, block);
    // Any state value without a case here is traced and answered with a CMD_ERROR command instead
    // of a transition.
    default:
        QTX_TRACE(Speech_SpeechDialogManager_CSpeechDialog, "gotoState: no handler for state %u",
                  static_cast<unsigned int>(state));
        return CSpeechDlgCmd(CSpeechDlgCmd::CMD_ERROR);
    }
}

// This is the base answer that derived dialogs can replace. It is a goto to dialog 1 in DS_RECOG.
// The base handlers ignore value and block.
CSpeechDlgCmd CSpeechDialog::onPTT(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(1, DS_RECOG, FB_NONE);
}

// Timeout, nothing understood, cancel, interrupt and popup set each answer with a goto to dialog
// 4, carrying their own state.
CSpeechDlgCmd CSpeechDialog::onTimeout(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(4, DS_TIMEOUT, FB_NONE);
}

CSpeechDlgCmd CSpeechDialog::onNothingUnderstood(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(4, DS_NOTHING_UNDERSTOOD, FB_NONE);
}

CSpeechDlgCmd CSpeechDialog::onCancel(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(4, DS_CANCEL, FB_NONE);
}

// A control interrupt is answered like a cancel: a goto to dialog 4 in DS_CANCEL.
CSpeechDlgCmd CSpeechDialog::onControlInterrupt(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(4, DS_CANCEL, FB_NONE);
}

// A control is also answered with a goto to dialog 4 in DS_CANCEL, not in a control state of its
// own.
CSpeechDlgCmd CSpeechDialog::onControl(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(4, DS_CANCEL, FB_NONE);
}

CSpeechDlgCmd CSpeechDialog::onInterrupt(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(4, DS_INTERRUPT, FB_NONE);
}

// The recogniser still working, a recognition, a finished recognition and the other CMD_NO_ACTION
// handlers below leave the dialog where it is.
CSpeechDlgCmd CSpeechDialog::onRecognizerProcessing(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onRecog(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onRecogDone(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

// A GC change is reported as its own command type, not as a goto.
CSpeechDlgCmd CSpeechDialog::onGCChanged(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_GC_CHANGED);
}

// A general SDC error yields a plain CMD_ERROR command, the same answer gotoState gives for a
// state without a handler.
CSpeechDlgCmd CSpeechDialog::onGeneralSDCError(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_ERROR);
}

CSpeechDlgCmd CSpeechDialog::onPopupSet(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(4, DS_POPUP_SET, FB_NONE);
}

// The end of a dialog is signalled as a CMD_DIALOG_END command, not as a goto to another dialog.
CSpeechDlgCmd CSpeechDialog::onDialogEnd(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_DIALOG_END);
}

CSpeechDlgCmd CSpeechDialog::onEnteredByIntent(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onPreAction(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onDefault(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onPostAction(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onProcessSlotInput(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onReturnByConfirmation(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

CSpeechDlgCmd CSpeechDialog::onReturnByNegation(unsigned short&, EFunctionBlocks)
{
    return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
}

} // namespace Speech
