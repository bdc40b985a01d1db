#ifndef SPEECH_CDIALOG_POSITION_H
#define SPEECH_CDIALOG_POSITION_H
// Speech::CDialogPosition: where a dialog goes: dialog id, state, a sub
// value and the function block. Default (4, 11, 0, 0).
#include "SpeechEnums.h"

namespace Speech {

class CDialogPosition {
public:
    CDialogPosition() = default;
    CDialogPosition(unsigned int dialogId, DialogState state, unsigned short subValue, EFunctionBlocks block)
        : m_nDialogID(dialogId), m_eState(state), m_nSubValue(subValue), m_eFunctionBlock(block)
    {
    }

    unsigned int getDialogID() const { return m_nDialogID; }
    DialogState getState() const { return m_eState; }
    unsigned short getSubValue() const { return static_cast<unsigned short>(m_nSubValue); }
    EFunctionBlocks getFunctionBlock() const { return m_eFunctionBlock; }

    bool operator==(const CDialogPosition& o) const
    {
        return m_nDialogID == o.m_nDialogID && m_eState == o.m_eState && m_nSubValue == o.m_nSubValue &&
               m_eFunctionBlock == o.m_eFunctionBlock;
    }
    bool operator!=(const CDialogPosition& o) const { return !(*this == o); }

    unsigned int m_nDialogID = 4;
    DialogState m_eState = DS_DEFAULT;
    unsigned int m_nSubValue = 0; // an unsigned short kept in 32 bits
    EFunctionBlocks m_eFunctionBlock = FB_NONE;
};

} // namespace Speech

#endif
