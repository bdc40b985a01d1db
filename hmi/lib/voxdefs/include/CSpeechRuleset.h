#ifndef SPEECH_CSPEECH_RULESET_H
#define SPEECH_CSPEECH_RULESET_H
// Speech::CSpeechRuleset: the intent groups the recogniser listens for, each
// with a weight, in insertion order. addRule keeps one rule per id (raising
// its weight) and at most 256 rules; addRuleset appends without either check.
//
//   rules.addRule(5, 10); rules.addRule(12, 3);
//   rules.getRulesetString() == "|005(010)|012(003)|"
#include <string>
#include <utility>
#include <vector>

namespace Speech {

class CSpeechRuleset {
public:
    static constexpr unsigned int MAX_RULES = 256;

    unsigned int size() const { return static_cast<unsigned int>(m_rules.size()); }
    bool contains(unsigned int id) const;
    // The id at a position from 0; 0 when out of range.
    unsigned int getRuleIDAt(unsigned int position) const;
    void clear();
    // True when the rule was added or its weight raised.
    bool addRule(unsigned int id, unsigned int weight);
    void addRuleset(const CSpeechRuleset& other);
    std::string getRulesetString() const;

private:
    void traceRules() const;

    std::vector<std::pair<unsigned short, unsigned char> > m_rules;
};

} // namespace Speech

#endif
