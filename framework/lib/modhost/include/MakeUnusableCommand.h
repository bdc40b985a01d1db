#ifndef PLUGINFRAMEWORK_MAKE_UNUSABLE_COMMAND_H
#define PLUGINFRAMEWORK_MAKE_UNUSABLE_COMMAND_H
// Stops (when started) and unloads a proxy, under its state lock and the
// write side of its sync-usage shutdown lock (so after every synchronous user
// has released it). Its hard dependents are made unusable first.
#include "Runnable.h"

class CHmiSingleLock;

namespace PluginFramework {

class PluginManager;
class PluginProxy;

class MakeUnusableCommand : public Runnable {
public:
    MakeUnusableCommand(PluginProxy& proxy, PluginManager& manager) : m_rProxy(proxy), m_rManager(manager) {}
    void run() override;
    // Whether the proxy was unloaded when the command let go of its state lock.
    bool succeeded() const { return m_bSucceeded; }

private:
    // The stop itself, entered and left with the state lock held through 'lock'.
    bool stopAndUnload(CHmiSingleLock& lock);

    PluginProxy& m_rProxy;
    PluginManager& m_rManager;
    bool m_bSucceeded = false;
};

} // namespace PluginFramework

#endif
