// Speech::CSpeechRuleset: intent groups with weights, traced by name.
#include "CSpeechRuleset.h"

#include "INameService.h"
#include "PluginInstanceGetter.h"
#include "VoxTrace.h"

#include <cstdio>

QTX_SCOPE(Speech_SpeechTypes_SpeechRulset, 60);

namespace Speech {

namespace {
// "INTENTGROUP_" and the intent group's name from the name service (the
// number when the service is not available).
std::string ruleName(unsigned int id)
{
    // The name service is asked on every call, which is why callers first check traceOn before
    // building names.
    INameService* names = modhost::get<INameService>();
    if (names != nullptr) {
        return std::string("INTENTGROUP_") + names->getIntentGroupName(id).c_str();
    }
    return "INTENTGROUP_" + std::to_string(id);
}

// True when the scope's level has the trace or the console bit set, so that name lookups are
// skipped when nothing would be printed.
bool traceOn()
{
    return (QTX_levelOf(QTX_SCOPE_OBJ(Speech_SpeechTypes_SpeechRulset)) & (QTX_LVL_TRACE | QTX_LVL_CONSOLE)) != 0;
}
} // namespace

bool CSpeechRuleset::contains(unsigned int id) const
{
    for (const auto& rule : m_rules) {
        if (rule.first == id) {
            return true;
        }
    }
    return false;
}

// Positions count from 0; a position out of range gives 0, which cannot be told apart from a
// stored ID 0.
unsigned int CSpeechRuleset::getRuleIDAt(unsigned int position) const
{
    return position < m_rules.size() ? m_rules[position].first : 0;
}

void CSpeechRuleset::clear()
{
    QTX_TRACE(Speech_SpeechTypes_SpeechRulset, "CSpeechRuleset::clear()");
    m_rules.clear();
}

void CSpeechRuleset::traceRules() const
{
    if (!traceOn()) {
        return;
    }
    QTX_TRACE(Speech_SpeechTypes_SpeechRulset, "CSpeechRuleset::Ruleset now looks like:");
    for (const auto& rule : m_rules) {
        QTX_TRACE(Speech_SpeechTypes_SpeechRulset, "CSpeechRuleset: - %s", ruleName(rule.first).c_str());
    }
}

// Adding an ID already present only raises its weight, and true means the weight was raised. For
// example, with rule 5 at weight 3, addRule(5, 7) stores weight 7 and returns true, while
// addRule(5, 2) leaves it unchanged and returns false.
bool CSpeechRuleset::addRule(unsigned int id, unsigned int weight)
{
    if (traceOn()) {
        QTX_TRACE(Speech_SpeechTypes_SpeechRulset, "CSpeechRuleset: Adding rule %s with weight: %d",
                  ruleName(id).c_str(), static_cast<int>(weight));
    }
    // The ID is kept as 16 bits and the weight as 8 bits before any comparison, so a weight of 300
    // is stored and compared as 44.
    const unsigned short storedId = static_cast<unsigned short>(id);
    const unsigned char storedWeight = static_cast<unsigned char>(weight);
    for (auto& rule : m_rules) {
        if (rule.first == storedId) {
            if (rule.second < storedWeight) {
                rule.second = storedWeight;
                return true;
            }
            return false;
        }
    }
    // The limit is checked only for new IDs; raising the weight of an existing rule succeeds even
    // when the set is full.
    if (m_rules.size() >= MAX_RULES) {
        QTX_ERROR(Speech_SpeechTypes_SpeechRulset, "Too many intentgroups activated");
        return false;
    }
    m_rules.emplace_back(storedId, storedWeight);
    traceRules();
    return true;
}

// Appends every rule of the other set as it is: unlike addRule, it neither merges duplicate IDs
// nor checks MAX_RULES.
void CSpeechRuleset::addRuleset(const CSpeechRuleset& other)
{
    if (traceOn()) {
        QTX_TRACE(Speech_SpeechTypes_SpeechRulset, "CSpeechRuleset::Add Ruleset called with following rules:");
        for (const auto& rule : other.m_rules) {
            QTX_TRACE(Speech_SpeechTypes_SpeechRulset, "CSpeechRuleset: - %s", ruleName(rule.first).c_str());
        }
    }
    // A copy first: the other ruleset may be this one.
    const std::vector<std::pair<unsigned short, unsigned char> > rules = other.m_rules;
    m_rules.insert(m_rules.end(), rules.begin(), rules.end());
    traceRules();
}

// Each rule becomes its ID and weight as three digits, each piece closed by a bar. For example,
// rules (5, 3) and (12, 100) give "|005(003)|012(100)|", and an empty set gives "|".
std::string CSpeechRuleset::getRulesetString() const
{
    std::string text = "|";
    char piece[32];
    for (const auto& rule : m_rules) {
        snprintf(piece, sizeof piece, "%03u(%03u)|", static_cast<unsigned int>(rule.first),
                 static_cast<unsigned int>(rule.second));
        text += piece;
    }
    return text;
}

} // namespace Speech
