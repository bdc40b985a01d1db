// Speech::CSpeechDlgCmd: a value type; copies carry all four fields.
#include "CSpeechDlgCmd.h"

namespace Speech {

// Builds a goto command: the type is CMD_GOTO and the position holds the dialog, the state, a
// third field of 0 and the function block.
CSpeechDlgCmd::CSpeechDlgCmd(unsigned int dialogId, DialogState state, EFunctionBlocks block)
    : m_eType(CMD_GOTO), m_position(dialogId, state, 0, block)
{
}

// Builds a command of the given type only; the position and the text keep their default values.
CSpeechDlgCmd::CSpeechDlgCmd(EType type) : m_eType(type) {}

// Builds a CMD_TEXT command that carries the given text.
CSpeechDlgCmd::CSpeechDlgCmd(THmiString<char> text) : m_eType(CMD_TEXT), m_strText(text) {}

CSpeechDlgCmd::CSpeechDlgCmd(const CSpeechDlgCmd& other) = default;
CSpeechDlgCmd& CSpeechDlgCmd::operator=(const CSpeechDlgCmd& other) = default;
CSpeechDlgCmd::~CSpeechDlgCmd() = default;

} // namespace Speech
