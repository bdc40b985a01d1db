// CSpeechControlException: a speech control event's record.
#include "CSpeechControlException.h"

#include "HmiStringUtils.h"

// Stores the control ID, the destination dialog ID and the VID exactly as given.
CSpeechControlException::CSpeechControlException(unsigned int controlId, unsigned int destDialogId, int vid)
    : m_nControlID(controlId), m_nDestDialogID(destDialogId), m_iVID(vid)
{
}

// Only the integer made by toInteger from the VID text is stored, so the text form is rebuilt
// later rather than kept.
CSpeechControlException::CSpeechControlException(unsigned int controlId, unsigned int destDialogId,
                                                 const THmiString<unsigned short>& vid)
    : m_nControlID(controlId), m_nDestDialogID(destDialogId), m_iVID(toInteger(vid))
{
}

void CSpeechControlException::setVID(const THmiString<unsigned short>& vid)
{
    m_iVID = toInteger(vid);
}

// The text is rebuilt from the stored integer with "%i", so a stored 42 gives "42".
THmiString<unsigned short> CSpeechControlException::getVIDString() const
{
    THmiString<unsigned short> text;
    text.format("%i", m_iVID);
    return text;
}
