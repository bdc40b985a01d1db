#ifndef SPEECH_IFRAMEWORK_H
#define SPEECH_IFRAMEWORK_H
// Speech::IFramework: the speech dialog manager. Reached as the plugin
// "Speech::IFramework".
#include "IHmiService.h"

namespace Speech {

class CSpeechDialog;

class IFramework : public IHmiService {
public:
    // The dialog now active; null when none is. Owned by the framework.
    virtual CSpeechDialog* getCurrentDialog() = 0;
};

} // namespace Speech

#endif
