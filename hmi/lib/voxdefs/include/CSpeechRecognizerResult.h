#ifndef SPEECH_CSPEECH_RECOGNIZER_RESULT_H
#define SPEECH_CSPEECH_RECOGNIZER_RESULT_H
// CSpeechRecognizerResult: the recogniser's result as the speech system
// hands it to the HMI: utterance, event, slot values and confidence.
//
//   result.getValue(0, 1)   // text of the second pair of the first combination
#include "CSpeechRecognizerValues.h"
#include "THmiString.h"

class CSpeechRecognizerResult {
public:
    CSpeechRecognizerResult() = default;
    CSpeechRecognizerResult(const THmiString<unsigned short>& utterance, unsigned short confidence,
                            unsigned short event, CSpeechRecognizerValues values);

    THmiString<unsigned short> getUtterance() const { return m_strUtterance; }
    unsigned short getEvent() const { return static_cast<unsigned short>(m_nEvent); }
    unsigned short getConfidence() const { return static_cast<unsigned short>(m_nConfidence); }
    CSpeechRecognizerValues& getValues() { return m_values; }
    const CSpeechRecognizerValues& getValues() const { return m_values; }
    // The text of a pair of a combination (both from 0); empty when either
    // is out of range.
    THmiString<unsigned short> getValue(unsigned int combination, unsigned int pair) const;
    // "W" (1), "H" (2), "C" (3), "0" otherwise.
    static THmiString<unsigned short> getPhoneTypeString(unsigned int type);

private:
    THmiString<unsigned short> m_strUtterance;
    unsigned int m_nEvent = 0;
    CSpeechRecognizerValues m_values;
    unsigned int m_nConfidence = 0;
};

#endif
