#ifndef CHMI_MAIN_DISPATCHER_H
#define CHMI_MAIN_DISPATCHER_H
// CHmiMainDispatcher: the process-wide router between processing units.
//
// It knows, per dispatch info, which units have at least one listener for it
// (learned from the units' register events) and pushes every sent event into
// the normal queue of each of them: first the units of the exact dispatch
// info, then those of the group's wildcard. One instance is created by the
// host and passed to every unit. Every public operation holds its mutex.
#include "COSMutex.h"

#include <map>
#include <vector>

class CHmiEvent;
class CHmiRegisterEvent;
class IHmiProcUnit;

class CHmiMainDispatcher {
public:
    CHmiMainDispatcher() {}
    CHmiMainDispatcher(const CHmiMainDispatcher&) = delete;
    CHmiMainDispatcher& operator=(const CHmiMainDispatcher&) = delete;

    // Register events update the unit map; every other event is forwarded.
    bool dispatch(CHmiEvent* pEvent);
    bool onRegisterEvent(const CHmiRegisterEvent* pRegisterEvent);
    void onForwardEvent(CHmiEvent* pEvent);
    void iterateEntries(std::vector<IHmiProcUnit*>& units, CHmiEvent* pEvent);
    // Forgets the unit for every dispatch info.
    void removeProcUnit(IHmiProcUnit* pProcUnit);

private:
    // onForwardEvent and iterateEntries with the mutex already held.
    void forward(CHmiEvent* pEvent);
    static void pushToUnits(const std::vector<IHmiProcUnit*>& units, CHmiEvent* pEvent);

    std::map<unsigned int, std::vector<IHmiProcUnit*>> m_Units;
    COSMutex m_Mutex;
};

#endif
