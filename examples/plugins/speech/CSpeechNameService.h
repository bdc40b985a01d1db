#ifndef SPEECH_STANDIN_CSPEECH_NAME_SERVICE_H
#define SPEECH_STANDIN_CSPEECH_NAME_SERVICE_H
// The stand-in name service ("Speech::INameService"): readable names of
// dialog states and intent groups from a small text file, read at start:
//
//   state 13 Recog
//   group 12 NavDestination
//
// The manifest names the file (<MetaInformation key="names"
// value="speech_names.txt"/>). An id without a name reads "STATE_<id>" or
// "GROUP_<id>". A file that cannot be read keeps the plugin from starting; a
// line that does not parse is reported and skipped.
#include "INameService.h"
#include "IPlugin.h"
#include "PluginTypes.h"

#include <map>
#include <string>

class CSpeechNameService : public Speech::INameService, public PluginFramework::IPlugin {
public:
    THmiString<char> getStateName(unsigned int stateId) override;
    THmiString<char> getIntentGroupName(unsigned int ruleId) override;

    unsigned int start(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override;

private:
    static THmiString<char> lookup(const std::map<unsigned int, std::string>& names, unsigned int id,
                                   const char* madeUpPrefix);

    // Written by start only.
    std::map<unsigned int, std::string> m_states;
    std::map<unsigned int, std::string> m_groups;
};

#endif
