#ifndef SPEECH_STANDIN_CSPEECH_DIALOG_STATE_SERVICE_H
#define SPEECH_STANDIN_CSPEECH_DIALOG_STATE_SERVICE_H
// The stand-in dialog state service ("Speech::IDialogStateService"): one
// global slot container for the shared dialog slots, and a slot container and
// a plain dialog per state or dialog id, made on first use. Ids come from
// callers, so the number of states and dialogs kept is bounded; an id past
// the bound gets null (and a report).
//
// Stopping the service forgets every state and dialog and empties the global
// container: a restarted speech system starts a fresh conversation.
#include "IDialogStateService.h"
#include "IPlugin.h"
#include "PluginTypes.h"

#include <map>
#include <memory>
#include <mutex>

namespace Speech {
class CSpeechDialog;
class SlotContainer;
} // namespace Speech

class CSpeechDialogStateService : public Speech::IDialogStateService, public PluginFramework::IPlugin {
public:
    static constexpr unsigned int kMaxStates = 1024;
    static constexpr unsigned int kMaxDialogs = 256;

    CSpeechDialogStateService();
    ~CSpeechDialogStateService() override;

    Speech::SlotContainer* getGlobalSlotContainer() override;
    Speech::SlotContainer* getStateSlotContainer(unsigned int stateId) override;
    Speech::CSpeechDialog* getDialog(unsigned int dialogId) override;

    unsigned int start(PluginFramework::IDependencyResolver& resolver) override;
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override;

private:
    void forgetAll();

    std::mutex m_mutex; // guards the two maps
    std::unique_ptr<Speech::SlotContainer> m_pGlobal;
    std::map<unsigned int, std::unique_ptr<Speech::SlotContainer> > m_states;
    std::map<unsigned int, std::unique_ptr<Speech::CSpeechDialog> > m_dialogs;
};

#endif
