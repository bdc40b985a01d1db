#ifndef SPEECH_IDIALOG_STATE_SERVICE_H
#define SPEECH_IDIALOG_STATE_SERVICE_H
// Speech::IDialogStateService: the speech system's dialog states. Reached as
// the plugin "Speech::IDialogStateService".
//
//   Speech::SlotContainer* global = svc->getGlobalSlotContainer();
//   Speech::SlotContainer* state = svc->getStateSlotContainer(42);
//
// The global container holds the dialog slots shared by every intent and
// dialog (ids 110 and below). Results stay owned by the service; null when it
// has no such container or dialog.
#include "IHmiService.h"

namespace Speech {

class SlotContainer;
class CSpeechDialog;

class IDialogStateService : public IHmiService {
public:
    // The process-wide container of the shared dialog slots.
    virtual SlotContainer* getGlobalSlotContainer() = 0;
    // The container of the dialog state 'stateId' (created by the service on
    // first use, as it sees fit).
    virtual SlotContainer* getStateSlotContainer(unsigned int stateId) = 0;
    // The dialog of a dialog position's dialog id.
    virtual CSpeechDialog* getDialog(unsigned int dialogId) = 0;
};

} // namespace Speech

#endif
