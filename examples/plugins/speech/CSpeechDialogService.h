#ifndef SPEECH_STANDIN_CSPEECH_DIALOG_SERVICE_H
#define SPEECH_STANDIN_CSPEECH_DIALOG_SERVICE_H
// The stand-in speech dialog service ("Speech::IDialog"): whether texts of
// the first choice type are tried first is set by the manifest
// (<MetaInformation key="firstTextType" value="1"/>, off when absent).
#include "IDialog.h"
#include "IPlugin.h"
#include "PluginTypes.h"

#include <atomic>

class CSpeechDialogService : public Speech::IDialog, public PluginFramework::IPlugin {
public:
    bool useFirstTextType() override;

    unsigned int start(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override;

private:
    std::atomic<bool> m_bFirstTextType{false};
};

#endif
