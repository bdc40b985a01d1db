#ifndef CHOST_UNIT_POOL_H
#define CHOST_UNIT_POOL_H
// CHostUnitPool: a host's processing units, offered to plugins as the plugin
// "IHmiHostUnits" (CHmiUnitBoundPlugin finds them there). Part of the
// host kit (libhmihostkit.a), which the example host and any application of
// one's own use the same way:
//
//   modhost::CModHostManager::initPluginManagerGlobals(nullptr);
//   CHmiMainDispatcher dispatcher;
//   CHostUnitPool units(dispatcher);
//   units.start(2, why);             // threads HmiUnit100, HmiUnit101
//   units.offer();                   // "IHmiHostUnits", before the plugins load
//   ... load the plugin folders, start the autostart plugins, run ...
//   units.stopThreads();             // units before plugins: clients detach
//   modhost::CModHostManager::disposePluginManagerGlobal();
//   CHmiTimer::stop();               // no timer fires into a unit once gone
//   units.clear();                   // then the dispatcher may go
//
// Units stop before the plugins because each detaches its plugin clients on
// its own thread; a plugin's stop afterwards finds its client detached.
#include "CHostUnit.h"
#include "IHmiHostUnits.h"

#include <memory>
#include <string>
#include <vector>

class CHmiMainDispatcher;
class IHostUnitWatcher;

class CHostUnitPool : public IHmiHostUnits {
public:
    explicit CHostUnitPool(CHmiMainDispatcher& rMainDispatcher);
    // Stops and deletes the units that are left.
    ~CHostUnitPool() override;
    CHostUnitPool(const CHostUnitPool&) = delete;
    CHostUnitPool& operator=(const CHostUnitPool&) = delete;

    // Constructs nUnits units (identifiers from PUID_FIRST on) and starts
    // their threads; each registers its listeners and its "IHmiProcUnit"
    // plugin on its own thread before its start returns. With a watcher,
    // every unit runs with the alive period and reports to it. False with
    // the reason when a unit does not start (those started keep running).
    bool start(unsigned int nUnits, std::string& why, IHostUnitWatcher* pWatcher = nullptr, int nAlivePeriodMs = 0);
    // Registers the pool as "IHmiHostUnits" (global scope, version 1.0.0.0);
    // the registration goes with the plugin manager.
    void offer();
    // Stops every unit's thread (each detaches its clients first).
    void stopThreads();
    // Deletes the units (after the plugin manager is gone).
    void clear();

    CHostUnit* front() { return m_units.empty() ? nullptr : m_units.front().get(); }

    // IHmiHostUnits
    unsigned int getUnitCount() override;
    IHmiProcUnit* getUnit(unsigned int nIndex) override;
    bool attachToUnit(unsigned int nIndex, IHmiUnitClient* pClient) override;
    bool detachFromUnit(unsigned int nIndex, IHmiUnitClient* pClient) override;

private:
    CHmiMainDispatcher& m_rMainDispatcher;
    std::vector<std::unique_ptr<CHostUnit>> m_units;
};

#endif
