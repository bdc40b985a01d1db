#ifndef SPEECH_CSPEECH_DLG_CMD_H
#define SPEECH_CSPEECH_DLG_CMD_H
// Speech::CSpeechDlgCmd: a dialog's answer to the dialog manager: what to
// do next (the type), with a text, parameters and a target position.
//
//   return CSpeechDlgCmd(4, DS_TIMEOUT, FB_NONE);   // go to dialog 4, state 4
//   return CSpeechDlgCmd(CSpeechDlgCmd::CMD_NO_ACTION);
#include "CDialogPosition.h"
#include "CSDCParams.h"
#include "SpeechEnums.h"
#include "THmiString.h"

namespace Speech {

class CSpeechDlgCmd {
public:
    enum EType : unsigned int {
        CMD_UNDEFINED = 0,  // nothing decided yet
        CMD_DIALOG_END = 2, // the dialog ends
        CMD_ERROR = 3,      // error, or a state without a handler
        CMD_GC_CHANGED = 4, // the global context changed
        CMD_TEXT = 5,       // a text command
        CMD_GOTO = 6,       // go to the position
        CMD_NO_ACTION = 7   // nothing special
    };

    // Go to (dialog, state, 0, block).
    CSpeechDlgCmd(unsigned int dialogId, DialogState state, EFunctionBlocks block);
    explicit CSpeechDlgCmd(EType type);
    explicit CSpeechDlgCmd(THmiString<char> text);
    CSpeechDlgCmd(const CSpeechDlgCmd& other);
    CSpeechDlgCmd& operator=(const CSpeechDlgCmd& other);
    ~CSpeechDlgCmd();

    EType getType() const { return m_eType; }
    const THmiString<char>& getText() const { return m_strText; }
    const SDC_Params& getParams() const { return m_params; }
    SDC_Params& getParams() { return m_params; }
    const CDialogPosition& getPosition() const { return m_position; }

    EType m_eType;
    THmiString<char> m_strText;
    SDC_Params m_params;
    CDialogPosition m_position;
};

} // namespace Speech

#endif
