#ifndef SPEECH_INAME_SERVICE_H
#define SPEECH_INAME_SERVICE_H
// Speech::INameService: readable names of the speech system's numbers, for log
// and trace lines. Reached as the plugin "Speech::INameService".
#include "IHmiService.h"
#include "THmiString.h"

namespace Speech {

class INameService : public IHmiService {
public:
    // The name of a dialog state; a made-up text for an unknown id.
    virtual THmiString<char> getStateName(unsigned int stateId) = 0;
    // The name of an intent group (a ruleset's rule id), without any prefix.
    virtual THmiString<char> getIntentGroupName(unsigned int ruleId) = 0;
};

} // namespace Speech

#endif
