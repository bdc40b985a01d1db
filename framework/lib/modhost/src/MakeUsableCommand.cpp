/*
 * Under the proxy's state lock, loads an unloaded proxy and starts any proxy not yet started;
 * m_bSucceeded becomes true only when the proxy ends up Started.
 */
#include "MakeUsableCommand.h"

#include "CHmiSingleLock.h"
#include "PluginManager.h"
#include "PluginProxy.h"

namespace PluginFramework {

void MakeUsableCommand::run()
{
    CHmiSingleLock lock(m_rProxy.getStateLock());
    if (m_rProxy.getState() != Started) {
        if (m_rProxy.getState() == Unloaded && m_rProxy.load() != PluginOk) {
            return;
        }
        m_rProxy.start(m_rManager);
    }
    m_bSucceeded = m_rProxy.getState() == Started;
}

} // namespace PluginFramework
