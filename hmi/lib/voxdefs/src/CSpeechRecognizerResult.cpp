// CSpeechRecognizerResult: the recogniser's result.
#include "CSpeechRecognizerResult.h"

#include "HmiStringUtils.h"

// Values is taken by value and moved into the member, so callers can pass a temporary without a
// second copy.
CSpeechRecognizerResult::CSpeechRecognizerResult(const THmiString<unsigned short>& utterance,
                                                 unsigned short confidence, unsigned short event,
                                                 CSpeechRecognizerValues values)
    : m_strUtterance(utterance), m_nEvent(event), m_values(std::move(values)), m_nConfidence(confidence)
{
}

// Both indexes count from 0, and an index out of range gives an empty string. For example, pair 2
// of a combination holding two pairs is empty. The value returned is the second element of the
// pair.
THmiString<unsigned short> CSpeechRecognizerResult::getValue(unsigned int combination, unsigned int pair) const
{
    const std::vector<CSpeechRecognizerValues::CSlotCombination>& combinations = m_values.getCombinations();
    if (combination >= combinations.size()) {
        return THmiString<unsigned short>();
    }
    const auto& values = combinations[combination].getSlotValues();
    if (pair >= values.size()) {
        return THmiString<unsigned short>();
    }
    return values[pair].second;
}

// Maps 1, 2 and 3 to one-letter codes; any other number, including 0, gives "0".
THmiString<unsigned short> CSpeechRecognizerResult::getPhoneTypeString(unsigned int type)
{
    switch (type) {
    case 1: return toUnicodeString("W");
    case 2: return toUnicodeString("H");
    case 3: return toUnicodeString("C");
    default: return toUnicodeString("0");
    }
}
