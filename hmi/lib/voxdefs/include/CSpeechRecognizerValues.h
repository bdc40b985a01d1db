#ifndef SPEECH_CSPEECH_RECOGNIZER_VALUES_H
#define SPEECH_CSPEECH_RECOGNIZER_VALUES_H
// CSpeechRecognizerValues: what the recogniser filled in, as slot
// combinations: each a 32-bit value of the speech system followed by
// (slot id, text) pairs. Copies are deep.
#include "THmiString.h"

#include <utility>
#include <vector>

class CSpeechRecognizerValues {
public:
    class CSlotCombination {
    public:
        typedef std::pair<unsigned short, THmiString<unsigned short> > TSlotValue;

        CSlotCombination() = default;
        explicit CSlotCombination(unsigned int head) : m_nHead(head) {}

        unsigned int getHead() const { return m_nHead; }
        void setHead(unsigned int head) { m_nHead = head; }
        const std::vector<TSlotValue>& getSlotValues() const { return m_values; }
        void addSlotValue(unsigned short slotId, const THmiString<unsigned short>& value)
        {
            m_values.emplace_back(slotId, value);
        }

    private:
        unsigned int m_nHead = 0;
        std::vector<TSlotValue> m_values;
    };

    const std::vector<CSlotCombination>& getCombinations() const { return m_combinations; }
    std::vector<CSlotCombination>& getCombinations() { return m_combinations; }
    void addCombination(const CSlotCombination& combination) { m_combinations.push_back(combination); }
    size_t size() const { return m_combinations.size(); }

private:
    std::vector<CSlotCombination> m_combinations;
};

#endif
