/*
 * Wraps an existing plugin object and its IPlugin interface as a proxy. Load only checks that the
 * IPlugin is set. Start and stop forward to it with the resolver and turn any failure into
 * PluginError. Unload does nothing. detachPlugin cuts the link to the object, so a registered
 * proxy can outlive it.
 */
#include "CModHostProxy.h"

#include "CHmiSingleLock.h"
#include "IPlugin.h"
#include "ModHostDiag.h"

namespace modhost {

using namespace PluginFramework;

CModHostProxy::CModHostProxy(const char* szInterface, void* instance, IPlugin* plugin, const char* szVersion)
    : PluginProxy(szInterface), m_pIPlugin(plugin)
{
    setVersion(szVersion);
    // The instance is the plugin from construction on, since load creates nothing.
    setConcretePluginPointer(instance);
}

unsigned int CModHostProxy::loadInternal()
{
    if (m_pIPlugin == nullptr) {
        QTX_ERROR(ModHost_PluginProxy, "[CModHostProxy] Plugin %s is not loaded.", getImplementedInterface());
        return PluginError;
    }
    QTX_TRACE(ModHost_PluginProxy, "[CModHostProxy] Plugin %s loaded.", getImplementedInterface());
    return PluginOk;
}

unsigned int CModHostProxy::startInternal(IDependencyResolver& resolver)
{
    const unsigned int rv = m_pIPlugin != nullptr ? m_pIPlugin->start(resolver) : PluginError;
    if (rv != PluginOk) {
        QTX_ERROR(ModHost_PluginProxy, "[CModHostProxy] Plugin %s didn't startup. Error: %d",
                  getImplementedInterface(), static_cast<int>(rv));
        return PluginError;
    }
    QTX_TRACE(ModHost_PluginProxy, "[CModHostProxy] Plugin %s started.", getImplementedInterface());
    return PluginOk;
}

unsigned int CModHostProxy::stopInternal(IDependencyResolver& resolver)
{
    const unsigned int rv = m_pIPlugin != nullptr ? m_pIPlugin->stop(resolver) : PluginError;
    if (rv != PluginOk) {
        QTX_ERROR(ModHost_PluginProxy, "[CModHostProxy] Plugin %s didn't stop. Error: %d", getImplementedInterface(),
                  static_cast<int>(rv));
        return PluginError;
    }
    QTX_TRACE(ModHost_PluginProxy, "[CModHostProxy] Plugin %s stopped.", getImplementedInterface());
    return PluginOk;
}

unsigned int CModHostProxy::unloadInternal()
{
    QTX_TRACE(ModHost_PluginProxy, "[CModHostProxy] Plugin %s unloaded.", getImplementedInterface());
    return PluginOk;
}

void CModHostProxy::detachPlugin()
{
    // This runs under the state lock, so no transition runs while the links are cleared. The
    // instance pointer is cleared only when the proxy is Unloaded; a loaded proxy keeps it, and a
    // later start or stop then fails through the null IPlugin.
    CHmiSingleLock lock(getStateLock());
    m_pIPlugin = nullptr;
    if (getState() == Unloaded) {
        setConcretePluginPointer(nullptr);
    }
}

} // namespace modhost
