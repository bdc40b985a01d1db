/*
 * Limits which proxies a group of callers can see. The scope registers proxies in the shared
 * PluginManager with itself as their resolver and keeps them as its own. Lookups and requests then
 * see only its own proxies and those of its parent chain. A request by name tries the scope's own
 * first proxy for that interface, then asks the parent, and at the root ends in PluginNotInScope.
 * Requests and lookups that start from a proxy ask the manager and then filter with isInScope.
 * m_mutex guards m_proxies and m_byInterface and is never held across a call into the manager.
 */
#include "PluginProxyScope.h"

#include "CHmiSingleLock.h"
#include "PluginManager.h"
#include "PluginProxy.h"
#include "PluginTypes.h"

namespace PluginFramework {

PluginProxyScope::PluginProxyScope(PluginManager& manager, const boost::shared_ptr<PluginProxyScope>& parent)
    : m_parent(parent), m_rManager(manager)
{
}

PluginProxyScope::~PluginProxyScope() {}

unsigned int PluginProxyScope::registerProxy(PluginProxy* proxy)
{
    // The manager registers the proxy first, and only a successful registration makes it one of
    // the scope's own, so a null or duplicate proxy leaves the scope unchanged.
    const unsigned int rv = m_rManager.registerProxy(proxy, *this);
    if (rv == PluginOk) {
        CHmiSingleLock lock(m_mutex);
        addOwn(proxy);
    }
    return rv;
}

unsigned int PluginProxyScope::unregisterProxy(PluginProxy* proxy)
{
    {
        CHmiSingleLock lock(m_mutex);
        // Only the scope's own proxies can be unregistered here; a proxy registered through a
        // parent or directly in the manager gives PluginError.
        if (proxy == nullptr || !m_proxies.contains(proxy)) {
            return PluginError;
        }
        removeOwn(proxy);
    }
    // The scope's mutex is not held while the manager stops the proxy.
    const unsigned int rv = m_rManager.unregisterProxy(proxy);
    // The manager could not stop the proxy and registered it again, so the scope takes it back as
    // its own, at the tail of its interface list.
    if (rv != PluginOk) {
        CHmiSingleLock lock(m_mutex);
        addOwn(proxy);
    }
    return rv;
}

void PluginProxyScope::addOwn(PluginProxy* proxy)
{
    // The map only serves as a set; each proxy maps to itself.
    m_proxies.setAt(proxy, proxy);
    const CHmiStringA name(proxy->getImplementedInterface());
    ProxyList* list = m_byInterface.lookupPtr(name);
    if (list == nullptr) {
        // setAt stores a copy of the empty list, so the pointer is fetched again from the map.
        m_byInterface.setAt(name, ProxyList());
        list = m_byInterface.lookupPtr(name);
    }
    list->addTail(proxy);
}

void PluginProxyScope::removeOwn(PluginProxy* proxy)
{
    m_proxies.removeKey(proxy);
    const CHmiStringA name(proxy->getImplementedInterface());
    ProxyList* list = m_byInterface.lookupPtr(name);
    if (list == nullptr) {
        return;
    }
    HMI_POSITION pos = list->find(proxy);
    if (pos != nullptr) {
        list->removeAt(pos);
    }
    // Empty lists are dropped, so every entry in m_byInterface holds at least one proxy.
    if (list->isEmpty()) {
        m_byInterface.removeKey(name);
    }
}

bool PluginProxyScope::hasOwnProxies()
{
    CHmiSingleLock lock(m_mutex);
    return !m_proxies.isEmpty();
}

bool PluginProxyScope::isInScope(const IPluginProxy* proxy)
{
    {
        CHmiSingleLock lock(m_mutex);
        // A scope sees its own proxies and its ancestors' proxies, never a child's. Each ancestor
        // is checked after this scope's mutex has been released.
        if (m_proxies.contains(proxy)) {
            return true;
        }
    }
    return m_parent ? m_parent->isInScope(proxy) : false;
}

PluginProxy* PluginProxyScope::findOwnProxy(const char* szInterface)
{
    if (szInterface == nullptr) {
        return nullptr;
    }
    CHmiSingleLock lock(m_mutex);
    const ProxyList* list = m_byInterface.lookupPtr(CHmiStringA(szInterface));
    return list != nullptr && !list->isEmpty() ? list->getHead() : nullptr;
}

unsigned int PluginProxyScope::requestPluginInstanceInternal(const char* szInterface, IPluginUser& user, void** var,
                                                             unsigned int delayMs)
{
    // The scope's own proxy wins over a parent's, even if the parent's proxy was registered
    // earlier.
    PluginProxy* proxy = findOwnProxy(szInterface);
    if (proxy != nullptr) {
        return m_rManager.requestPluginInstanceInternal(*proxy, user, var, delayMs);
    }
    return m_parent ? m_parent->requestPluginInstanceInternal(szInterface, user, var, delayMs) : PluginNotInScope;
}

unsigned int PluginProxyScope::requestPluginInstanceInternal(IPluginProxy& proxy, IPluginUser& user, void** var,
                                                             unsigned int delayMs)
{
    if (!isInScope(&proxy)) {
        return PluginNotInScope;
    }
    return m_rManager.requestPluginInstanceInternal(proxy, user, var, delayMs);
}

unsigned int PluginProxyScope::requestPluginInstanceSyncInternal(const char* szInterface, void** var,
                                                                 unsigned int timeoutMs)
{
    PluginProxy* proxy = findOwnProxy(szInterface);
    if (proxy != nullptr) {
        return m_rManager.requestPluginInstanceSyncInternal(*proxy, var, timeoutMs);
    }
    return m_parent ? m_parent->requestPluginInstanceSyncInternal(szInterface, var, timeoutMs) : PluginNotInScope;
}

unsigned int PluginProxyScope::requestPluginInstanceSyncInternal(IPluginProxy& proxy, void** var,
                                                                 unsigned int timeoutMs)
{
    if (!isInScope(&proxy)) {
        return PluginNotInScope;
    }
    return m_rManager.requestPluginInstanceSyncInternal(proxy, var, timeoutMs);
}

unsigned int PluginProxyScope::releasePluginInstanceInternal(void** var)
{
    // Releases are not filtered: any variable mapped in the manager can be released through any
    // scope.
    return m_rManager.releasePluginInstanceInternal(var);
}

void PluginProxyScope::findAllProxiesInternal(const char* szInterface, THmiList<IPluginProxy*>& proxies)
{
    THmiList<IPluginProxy*> all;
    // The manager's order is kept: interfaces by first registration, then proxies by registration.
    m_rManager.findAllProxiesInternal(szInterface, all);
    for (IPluginProxy* proxy : all) {
        if (isInScope(proxy)) {
            proxies.addTail(proxy);
        }
    }
}

// This returns the first visible proxy in the manager's order, which may be an ancestor's proxy
// even when the scope has its own. Requests by name prefer the scope's own proxy instead.
// Dependency checks for proxies registered here resolve through this method.
IPluginProxy* PluginProxyScope::findProxyInternal(const char* szInterface)
{
    THmiList<IPluginProxy*> visible;
    findAllProxiesInternal(szInterface, visible);
    return visible.isEmpty() ? nullptr : visible.getHead();
}

IPluginProxy* PluginProxyScope::findProxyInternal(const char* szInterface, void* instance)
{
    IPluginProxy* proxy = m_rManager.findProxyInternal(szInterface, instance);
    return proxy != nullptr && isInScope(proxy) ? proxy : nullptr;
}

const char* PluginProxyScope::getMetaInformationInternal(const char* szInterface, void* instance, const char* key)
{
    IPluginProxy* proxy = findProxyInternal(szInterface, instance);
    return proxy != nullptr ? proxy->getMetaInformation(key) : nullptr;
}

} // namespace PluginFramework
