/*
 * Hands out slot containers and dialogs per id, making each one on first request and keeping it
 * until stop or destruction. The global container lives as long as the object. State containers
 * and dialogs sit in two maps under one mutex, and each map is capped by kMaxStates or
 * kMaxDialogs, so ids chosen by callers cannot grow them without bound. forgetAll empties both
 * maps and clears the global container's slots; it runs from both stop and the destructor.
 */
#include "CSpeechDialogStateService.h"

#include "CSpeechDialog.h"
#include "HmiAssert.h"
#include "QTX_tracesite.h"
#include "SlotContainer.h"

QTX_SCOPE(SpeechStandIn_CSpeechDialogStateService, 0x34);

CSpeechDialogStateService::CSpeechDialogStateService() : m_pGlobal(new Speech::SlotContainer()) {}

CSpeechDialogStateService::~CSpeechDialogStateService()
{
    forgetAll();
}

Speech::SlotContainer* CSpeechDialogStateService::getGlobalSlotContainer()
{
    return m_pGlobal.get();
}

Speech::SlotContainer* CSpeechDialogStateService::getStateSlotContainer(unsigned int stateId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_states.find(stateId);
    if (it != m_states.end()) {
        return it->second.get();
    }
    // At the cap, a new id gets null and an assertion report, while ids already kept still
    // resolve.
    if (!HMI_ASSERT_COMMENT(m_states.size() < kMaxStates, "no container for state %u: %u states kept already",
                            stateId, kMaxStates)) {
        return nullptr;
    }
    Speech::SlotContainer* container = new Speech::SlotContainer();
    m_states[stateId].reset(container);
    return container;
}

Speech::CSpeechDialog* CSpeechDialogStateService::getDialog(unsigned int dialogId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_dialogs.find(dialogId);
        if (it != m_dialogs.end()) {
            return it->second.get();
        }
        if (!HMI_ASSERT_COMMENT(m_dialogs.size() < kMaxDialogs, "no dialog %u: %u dialogs kept already", dialogId,
                                kMaxDialogs)) {
            return nullptr;
        }
    }
    // A dialog looks the framework up when it is made, which may start that
    // plugin: never under our lock, which stop() takes under the plugin
    // manager's locks.
    std::unique_ptr<Speech::CSpeechDialog> made(new Speech::CSpeechDialog());
    // Another caller may have made the same dialog while the lock was free. The first one stored
    // wins, and this call's object is freed when made goes out of scope.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::unique_ptr<Speech::CSpeechDialog>& slot = m_dialogs[dialogId];
    if (!slot) {
        slot = std::move(made);
        QTX_TRACE(SpeechStandIn_CSpeechDialogStateService, "dialog %u made", dialogId);
    }
    return slot.get();
}

unsigned int CSpeechDialogStateService::start(PluginFramework::IDependencyResolver&)
{
    QTX_TRACE(SpeechStandIn_CSpeechDialogStateService, "dialog state service started");
    return PluginFramework::PluginOk;
}

unsigned int CSpeechDialogStateService::stop(PluginFramework::IDependencyResolver&)
{
    forgetAll();
    QTX_TRACE(SpeechStandIn_CSpeechDialogStateService, "dialog state service stopped");
    return PluginFramework::PluginOk;
}

void CSpeechDialogStateService::forgetAll()
{
    std::map<unsigned int, std::unique_ptr<Speech::SlotContainer> > states;
    std::map<unsigned int, std::unique_ptr<Speech::CSpeechDialog> > dialogs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The contents are swapped out under the lock and destroyed when the function returns, so
        // no container or dialog is destroyed while m_mutex is held.
        states.swap(m_states);
        dialogs.swap(m_dialogs);
    }
    // The global container's own slots are the shared dialog slots.
    m_pGlobal->removeAllSlots();
}
