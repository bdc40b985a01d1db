#ifndef CHOST_UNIT_H
#define CHOST_UNIT_H
// CHostUnit: a processing unit of the example host. Besides what every unit
// does, it runs the attach and detach calls of plugin clients on its thread
// (IHmiUnitClient), detaches the remaining clients when it stops, and frees
// its own alive record after exit (after handing it back to its watcher).
#include "CHmiEvent.h"
#include "CHmiProcUnit.h"
#include "IHmiHostUnits.h"
#include "IHostUnitWatcher.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// Carries a function to run on the unit it is pushed into.
class CHostUnitCallEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHostUnitCallEvent)
public:
    virtual void initEvent() {}
    virtual void freeEvent() { m_fn = nullptr; }
    std::function<void()> m_fn;
};

class CHostUnit : public CHmiProcUnit {
public:
    CHostUnit(CHmiMainDispatcher& rMainDispatcher, unsigned char nID);
    ~CHostUnit() override;

    // Before the thread starts: the unit runs with the alive period and hands
    // its alive record to the watcher when its alive event reaches it (and
    // takes it back before freeing it).
    void watchWith(IHostUnitWatcher* pWatcher, int nAlivePeriodMs);

    bool attachClient(IHmiUnitClient* pClient);
    bool detachClient(IHmiUnitClient* pClient);

    bool init() override;
    void exit() override;

private:
    struct SClient {
        IHmiUnitClient* pClient;
        bool bAttached; // onAttach has run
    };

    void onCall(const CHmiEvent* pEvent);
    void onAlive(const CHmiEvent* pEvent);
    // Queues fn while the unit still accepts calls; m_mutex is held.
    bool postLocked(std::function<void()> fn);
    // On the unit's thread.
    void runAttach(IHmiUnitClient* pClient);
    void runDetach(IHmiUnitClient* pClient);
    bool hasClientLocked(IHmiUnitClient* pClient) const;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SClient> m_clients;
    bool m_bAccepting; // between init and exit
    IHostUnitWatcher* m_pWatcher = nullptr;
};

#endif
