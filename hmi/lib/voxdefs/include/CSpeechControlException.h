#ifndef SPEECH_CSPEECH_CONTROL_EXCEPTION_H
#define SPEECH_CSPEECH_CONTROL_EXCEPTION_H
// CSpeechControlException: the record of a speech control event (a plain
// value, not thrown): control id, destination dialog id and VID.
#include "THmiString.h"

class CSpeechControlException {
public:
    CSpeechControlException(unsigned int controlId, unsigned int destDialogId, int vid);
    // The VID text is read as a number (0 when it is none).
    CSpeechControlException(unsigned int controlId, unsigned int destDialogId, const THmiString<unsigned short>& vid);

    void setKeyID(unsigned int controlId) { m_nControlID = controlId; }
    void setEventID(unsigned int destDialogId) { m_nDestDialogID = destDialogId; }
    void setVID(int vid) { m_iVID = vid; }
    void setVID(const THmiString<unsigned short>& vid);

    unsigned int getControlID() const { return m_nControlID; }
    unsigned int getDestDialogID() const { return m_nDestDialogID; }
    int getVID() const { return m_iVID; }
    THmiString<unsigned short> getVIDString() const;

private:
    unsigned int m_nControlID;
    unsigned int m_nDestDialogID;
    int m_iVID;
};

#endif
