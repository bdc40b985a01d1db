#include "MakeUnusableCommand.h"

#include "CHmiSingleLock.h"
#include "PluginManager.h"
#include "PluginProxy.h"
#include "THmiList.h"

namespace PluginFramework {

void MakeUnusableCommand::run()
{
    CHmiSingleLock lock(m_rProxy.getStateLock());
    if (m_rProxy.getState() == Unloaded) {
        m_bSucceeded = true;
        return;
    }
    // From here until the end no proxy can become a new hard dependent.
    m_rProxy.beginStop();
    m_bSucceeded = stopAndUnload(lock);
    m_rProxy.endStop();
}

bool MakeUnusableCommand::stopAndUnload(CHmiSingleLock& lock)
{
    SyncUsageShutdownLock& shutdownLock = m_rProxy.getSyncUsageShutdownLock();
    for (;;) {
        // The hard dependents go first, each under its own state lock only:
        // a start takes a dependent's lock before its dependency's, so this
        // proxy's lock must not be held while theirs are taken. They are
        // read again each round; those registered before this stop began
        // are all seen, and no new one comes while it runs.
        THmiList<PluginProxy*> dependents;
        m_rProxy.getHardDependents(dependents);
        bool bDependentsLeft = false;
        for (PluginProxy* dependent : dependents) {
            if (dependent->getState() != Unloaded) {
                bDependentsLeft = true;
                break;
            }
        }
        if (bDependentsLeft) {
            lock.unlock();
            for (PluginProxy* dependent : dependents) {
                if (m_rManager.makeUnusableSync(*dependent) != PluginOk) {
                    // As a stop that cannot stop a dependent: this proxy stays started.
                    lock.lock();
                    m_rProxy.notifyUsagesOfError();
                    return false;
                }
            }
            lock.lock();
            continue;
        }
        if (m_rProxy.getState() == Unloaded) {
            return true;
        }
        // Waits until every synchronous user has released the plugin. The
        // wait runs without the state lock: a user that still holds the
        // plugin may need it (to register another usage) before it gets to
        // its release. New synchronous users only appear under the state
        // lock, so once the write side is taken with the state lock held,
        // none can come.
        if (shutdownLock.tryLockWrite()) {
            break;
        }
        lock.unlock();
        shutdownLock.waitUntilWritable();
        lock.lock();
    }
    if (m_rProxy.getState() == Started) {
        if (m_rProxy.stop(m_rManager) == PluginOk) {
            m_rProxy.unload();
        }
    } else {
        m_rProxy.unload();
    }
    const bool bUnloaded = m_rProxy.getState() == Unloaded;
    shutdownLock.unlockWrite();
    return bUnloaded;
}

} // namespace PluginFramework
