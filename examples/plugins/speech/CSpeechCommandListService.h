#ifndef SPEECH_STANDIN_CSPEECH_COMMAND_LIST_SERVICE_H
#define SPEECH_STANDIN_CSPEECH_COMMAND_LIST_SERVICE_H
// The stand-in command list service ("Speech::ICommandListService"): the
// coded commands of this vehicle are the ids listed in a small text file,
// one a line (decimal or 0x-hex), read at start:
//
//   # navigation
//   1001
//   0x2A10
//
// The manifest names the file (<MetaInformation key="commands"
// value="speech_commands.txt"/>, relative to the plugin library's folder). A
// file that cannot be read keeps the plugin from starting; a line that is not
// one id is reported and skipped.
#include "ICommandListService.h"
#include "IPlugin.h"
#include "PluginTypes.h"

#include <set>

class CSpeechCommandListService : public Speech::ICommandListService, public PluginFramework::IPlugin {
public:
    bool isCommandCoded(unsigned int commandId) override;

    unsigned int start(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override;

private:
    // Written by start only; read by users while the plugin runs.
    std::set<unsigned int> m_commands;
};

#endif
