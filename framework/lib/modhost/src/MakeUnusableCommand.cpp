#include "MakeUnusableCommand.h"

#include "CHmiSingleLock.h"
#include "PluginManager.h"
#include "PluginProxy.h"

namespace PluginFramework {

void MakeUnusableCommand::run()
{
    CHmiSingleLock lock(m_rProxy.getStateLock());
    if (m_rProxy.getState() == Unloaded) {
        return;
    }
    // Waits until every synchronous user has released the plugin.
    SyncUsageShutdownLock& shutdownLock = m_rProxy.getSyncUsageShutdownLock();
    shutdownLock.lockWrite();
    if (m_rProxy.getState() == Started) {
        if (m_rProxy.stop(m_rManager) == PluginOk) {
            m_rProxy.unload();
        }
    } else {
        m_rProxy.unload();
    }
    shutdownLock.unlockWrite();
}

} // namespace PluginFramework
