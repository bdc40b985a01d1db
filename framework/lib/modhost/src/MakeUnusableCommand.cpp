#include "MakeUnusableCommand.h"

#include "CHmiSingleLock.h"
#include "PluginManager.h"
#include "PluginProxy.h"

namespace PluginFramework {

void MakeUnusableCommand::run()
{
    // The hard dependents go first, each under its own state lock only: a
    // start takes a dependent's lock before its dependency's, so this proxy's
    // lock must not be held while theirs are taken. The stop below finds
    // them unloaded (unless one was started again meanwhile).
    THmiList<PluginProxy*> dependents;
    m_rProxy.getHardDependents(dependents);
    for (HMI_POSITION pos = dependents.getHeadPosition(); pos != nullptr;) {
        if (m_rManager.makeUnusableSync(*dependents.getNext(pos)) != PluginOk) {
            // As a stop that cannot stop a dependent: this proxy stays started.
            CHmiSingleLock lock(m_rProxy.getStateLock());
            m_rProxy.notifyUsagesOfError();
            return;
        }
    }

    CHmiSingleLock lock(m_rProxy.getStateLock());
    if (m_rProxy.getState() == Unloaded) {
        m_bSucceeded = true;
        return;
    }
    // Waits until every synchronous user has released the plugin. The wait
    // runs without the state lock: a user that still holds the plugin may need
    // it (to register another usage) before it gets to its release. New
    // synchronous users only appear under the state lock, so once the write
    // side is taken with the state lock held, none can come.
    SyncUsageShutdownLock& shutdownLock = m_rProxy.getSyncUsageShutdownLock();
    while (!shutdownLock.tryLockWrite()) {
        lock.unlock();
        shutdownLock.waitUntilWritable();
        lock.lock();
        if (m_rProxy.getState() == Unloaded) {
            m_bSucceeded = true;
            return;
        }
    }
    if (m_rProxy.getState() == Started) {
        if (m_rProxy.stop(m_rManager) == PluginOk) {
            m_rProxy.unload();
        }
    } else {
        m_rProxy.unload();
    }
    m_bSucceeded = m_rProxy.getState() == Unloaded;
    shutdownLock.unlockWrite();
}

} // namespace PluginFramework
