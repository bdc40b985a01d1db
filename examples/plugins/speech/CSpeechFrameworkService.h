#ifndef SPEECH_STANDIN_CSPEECH_FRAMEWORK_SERVICE_H
#define SPEECH_STANDIN_CSPEECH_FRAMEWORK_SERVICE_H
// The stand-in speech framework ("Speech::IFramework"): the active dialog is
// the dialog state service's dialog of one fixed dialog id, named by the
// manifest (<MetaInformation key="currentDialog" value="1"/>, 1 when absent).
// It reaches the dialog state service through its instance cache, like every
// other user.
#include "IFramework.h"
#include "IPlugin.h"
#include "PluginTypes.h"

#include <atomic>

class CSpeechFrameworkService : public Speech::IFramework, public PluginFramework::IPlugin {
public:
    Speech::CSpeechDialog* getCurrentDialog() override;

    unsigned int start(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override;

private:
    std::atomic<unsigned int> m_nCurrentDialog{1};
};

#endif
