#ifndef SPEECH_ICOMMAND_LIST_SERVICE_H
#define SPEECH_ICOMMAND_LIST_SERVICE_H
// Speech::ICommandListService: which voice commands this vehicle offers.
// Reached as the plugin "Speech::ICommandListService".
#include "IHmiService.h"

namespace Speech {

class ICommandListService : public IHmiService {
public:
    // True when the command is coded (available in this vehicle).
    virtual bool isCommandCoded(unsigned int commandId) = 0;
};

} // namespace Speech

#endif
