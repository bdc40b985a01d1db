/*
 * Keeps the registry of plugin proxies, grouped by the interface each implements and kept in
 * registration order, and sends requests for plugin instances to them. Registering a proxy gives
 * it a dependency resolver, either the manager itself or a scope. A lookup by name returns the
 * earliest registered proxy for that interface. A request either queues a start on m_executor, or
 * runs the start on the calling thread and blocks a temporary user until the plugin is available;
 * each granted variable is mapped in m_usages so a release can find its proxy. m_mutex guards the
 * maps and lists and is never held while a proxy stops.
 */
#include "PluginManager.h"

#include "BlockingPluginUser.h"
#include "CHmiSingleLock.h"
#include "MakeUnusableCommand.h"
#include "MakeUsableCommand.h"
#include "PluginProxy.h"

namespace PluginFramework {

PluginManager::PluginManager() {}

PluginManager::~PluginManager()
{
    // dispose stops every proxy and frees the proxy lists together with the proxies in them, so
    // destroying the manager deletes every proxy still registered.
    dispose();
}

// ------------------------------------------------------------------ registration

unsigned int PluginManager::registerProxy(PluginProxy* proxy)
{
    // Without a scope, the manager itself resolves the proxy's dependencies.
    return registerProxy(proxy, *this);
}

unsigned int PluginManager::registerProxy(PluginProxy* proxy, IDependencyResolver& resolver)
{
    if (proxy == nullptr) {
        return PluginError;
    }
    CHmiSingleLock lock(m_mutex);
    // A proxy can be registered only once; a second attempt returns PluginError and changes no
    // list.
    if (m_proxies.contains(proxy)) {
        return PluginError;
    }
    const CHmiStringA name(proxy->getImplementedInterface());
    ProxyList* list = nullptr;
    // The first proxy for an interface creates that interface's list and appends the name to
    // m_interfaceOrder, which fixes the order in which getAllProxies and dispose visit the
    // interfaces.
    if (!m_interfaces.lookup(name, list)) {
        list = new ProxyList();
        m_interfaces.setAt(name, list);
        m_interfaceOrder.addTail(name);
    }
    // Later proxies go behind earlier ones. For example, after registering A and then B for "X",
    // findRealProxy returns A until A is unregistered.
    list->addTail(proxy);
    m_proxies.setAt(proxy, true);
    proxy->setResolver(&resolver);
    return PluginOk;
}

unsigned int PluginManager::unregisterProxy(PluginProxy* proxy)
{
    if (proxy == nullptr) {
        return PluginError;
    }
    {
        CHmiSingleLock lock(m_mutex);
        // If the key removal fails, the proxy was never registered, and nothing else is touched.
        if (!m_proxies.removeKey(proxy)) {
            return PluginError;
        }
        ProxyList* list = nullptr;
        // The interface's list stays in m_interfaces even when this empties it; lookups treat an
        // empty list as no match.
        if (m_interfaces.lookup(CHmiStringA(proxy->getImplementedInterface()), list)) {
            HMI_POSITION pos = list->find(proxy);
            if (pos != nullptr) {
                list->removeAt(pos);
            }
        }
    }
    // Outside the manager mutex: the stop waits for synchronous users, whose
    // release goes through the manager.
    if (makeUnusableSync(*proxy) != PluginOk) {
        // The stop failed, so the proxy is registered again with its earlier resolver. It goes to
        // the tail of its interface list and can lose its place as the first match.
        IDependencyResolver* resolver = proxy->getResolver();
        registerProxy(proxy, resolver != nullptr ? *resolver : *this);
        return PluginError;
    }
    {
        CHmiSingleLock lock(m_mutex);
        // The matching variables are collected first and removed afterwards, so m_usages is not
        // changed while it is being iterated.
        THmiList<void**> variables;
        for (const auto& usage : m_usages) {
            if (usage.second == proxy) {
                variables.addTail(usage.first);
            }
        }
        while (!variables.isEmpty()) {
            m_usages.removeKey(variables.removeHead());
        }
    }
    // A successful unregister deletes the proxy, so the caller must not use the pointer
    // afterwards.
    delete proxy;
    return PluginOk;
}

bool PluginManager::isRegistered(const PluginProxy* proxy)
{
    CHmiSingleLock lock(m_mutex);
    // The set is keyed by non-const pointers; the cast only serves this lookup.
    return m_proxies.contains(const_cast<PluginProxy*>(proxy));
}

PluginProxy* PluginManager::toRegistered(IPluginProxy& proxy)
{
    // Only a currently registered object of the concrete PluginProxy type passes; any other
    // IPluginProxy gives nullptr.
    PluginProxy* real = dynamic_cast<PluginProxy*>(&proxy);
    return real != nullptr && isRegistered(real) ? real : nullptr;
}

// ------------------------------------------------------------------ lookups

PluginProxy* PluginManager::findRealProxy(const char* szInterface)
{
    // A null or empty interface name matches nothing.
    if (szInterface == nullptr || *szInterface == '\0') {
        return nullptr;
    }
    CHmiSingleLock lock(m_mutex);
    ProxyList* list = nullptr;
    // An interface whose proxies have all been unregistered keeps an empty list, which also counts
    // as no match.
    if (!m_interfaces.lookup(CHmiStringA(szInterface), list) || list->isEmpty()) {
        return nullptr;
    }
    return list->getHead();
}

IPluginProxy* PluginManager::findProxyInternal(const char* szInterface)
{
    return findRealProxy(szInterface);
}

IPluginProxy* PluginManager::findProxyInternal(const char* szInterface, void* instance)
{
    if (szInterface == nullptr) {
        return nullptr;
    }
    CHmiSingleLock lock(m_mutex);
    ProxyList* list = nullptr;
    if (!m_interfaces.lookup(CHmiStringA(szInterface), list)) {
        return nullptr;
    }
    for (PluginProxy* proxy : *list) {
        // Proxies are matched to the instance by address only.
        if (proxy->getConcretePluginPointer() == instance) {
            return proxy;
        }
    }
    return nullptr;
}

void PluginManager::findAllProxiesInternal(const char* szInterface, THmiList<IPluginProxy*>& proxies)
{
    if (szInterface == nullptr) {
        return;
    }
    CHmiSingleLock lock(m_mutex);
    ProxyList* list = nullptr;
    if (!m_interfaces.lookup(CHmiStringA(szInterface), list)) {
        return;
    }
    for (PluginProxy* proxy : *list) {
        // Proxies are appended to the caller's list, which is not cleared first.
        proxies.addTail(proxy);
    }
}

const char* PluginManager::getMetaInformationInternal(const char* szInterface, void* instance, const char* key)
{
    IPluginProxy* proxy = findProxyInternal(szInterface, instance);
    return proxy != nullptr ? proxy->getMetaInformation(key) : nullptr;
}

void PluginManager::getAllProxies(THmiList<PluginProxy*>& proxies)
{
    CHmiSingleLock lock(m_mutex);
    // The snapshot lists interfaces in the order they were first registered, and each interface's
    // proxies in registration order. Callers use it after the mutex is released.
    for (const CHmiStringA& name : m_interfaceOrder) {
        ProxyList* list = nullptr;
        if (m_interfaces.lookup(name, list)) {
            for (PluginProxy* proxy : *list) {
                proxies.addTail(proxy);
            }
        }
    }
}

// ------------------------------------------------------------------ requests

void PluginManager::mapUsage(void** var, PluginProxy* proxy)
{
    CHmiSingleLock lock(m_mutex);
    // setAt replaces any earlier proxy mapped to the same variable.
    m_usages.setAt(var, proxy);
}

unsigned int PluginManager::requestPluginInstanceInternal(const char* szInterface, IPluginUser& user, void** var,
                                                          unsigned int delayMs)
{
    PluginProxy* proxy = findRealProxy(szInterface);
    if (proxy == nullptr) {
        // An unknown interface also clears the caller's variable, so no stale pointer is left in
        // it.
        if (var != nullptr) {
            *var = nullptr;
        }
        return PluginError;
    }
    return requestPluginInstanceInternal(*proxy, user, var, delayMs);
}

unsigned int PluginManager::requestPluginInstanceInternal(IPluginProxy& iproxy, IPluginUser& user, void** var,
                                                          unsigned int delayMs)
{
    PluginProxy* proxy = toRegistered(iproxy);
    if (proxy == nullptr || var == nullptr) {
        return PluginError;
    }
    // Under the state lock: an asynchronous start waits for it, so the usage
    // is registered before the plugin can become available.
    CHmiSingleLock lock(proxy->getStateLock());
    // This returns PluginOk once the start is queued, or at once if the proxy is already Started.
    // The user hears of availability or errors through its usage, not through this return value.
    unsigned int rv = makeUsableAsync(*proxy, delayMs);
    if (rv == PluginOk) {
        mapUsage(var, proxy);
        rv = proxy->registerUsage(user, var);
    }
    return rv;
}

unsigned int PluginManager::requestPluginInstanceSyncInternal(const char* szInterface, void** var,
                                                              unsigned int timeoutMs)
{
    PluginProxy* proxy = findRealProxy(szInterface);
    if (proxy == nullptr) {
        if (var != nullptr) {
            *var = nullptr;
        }
        return PluginError;
    }
    return requestPluginInstanceSyncInternal(*proxy, var, timeoutMs);
}

unsigned int PluginManager::requestPluginInstanceSyncInternal(IPluginProxy& iproxy, void** var,
                                                              unsigned int timeoutMs)
{
    PluginProxy* proxy = toRegistered(iproxy);
    // A variable that is already a usage of this proxy is refused.
    if (proxy == nullptr || var == nullptr || proxy->isUsage(var)) {
        return PluginError;
    }
    BlockingPluginUser* user = new BlockingPluginUser(*proxy);
    if (proxy->registerTemporaryUsage(user, var) != PluginOk) {
        return PluginError;
    }
    // A zero timeout runs the start on this thread, and its result is not checked here. A non-zero
    // timeout queues the start without delay. In both cases the outcome comes from
    // waitUntilAvailable.
    if (timeoutMs == 0) {
        makeUsableSync(*proxy);
    } else {
        const unsigned int rv = makeUsableAsync(*proxy, 0);
        if (rv != PluginOk) {
            proxy->unregisterUsage(var);
            return rv;
        }
    }
    const unsigned int rv = user->waitUntilAvailable(timeoutMs);
    if (rv == PluginOk) {
        // The mapping lets releasePluginInstanceInternal find this proxy for the variable later.
        mapUsage(var, proxy);
        return PluginOk;
    }
    // Removing the usage also stores nullptr in the caller's variable.
    proxy->unregisterUsage(var);
    return rv;
}

unsigned int PluginManager::releasePluginInstanceInternal(void** var)
{
    PluginProxy* proxy = nullptr;
    {
        CHmiSingleLock lock(m_mutex);
        // The mapping is removed before the usage, so releasing the same variable a second time
        // returns PluginError.
        if (!m_usages.lookup(var, proxy)) {
            return PluginError;
        }
        m_usages.removeKey(var);
    }
    // Outside the manager mutex: giving back a synchronous usage may let a
    // pending stop go on, and that stop may need the manager.
    return proxy->unregisterUsage(var);
}

// ------------------------------------------------------------------ state changes

unsigned int PluginManager::makeUsableSync(PluginProxy& proxy)
{
    // This shortcut reads the state without the state lock.
    if (proxy.getState() == Started) {
        return PluginOk;
    }
    // The outcome as seen under the state lock: another thread may change the
    // state again right after.
    MakeUsableCommand command(proxy, *this);
    command.run();
    return command.succeeded() ? PluginOk : PluginError;
}

unsigned int PluginManager::makeUsableAsync(PluginProxy& proxy, unsigned int delayMs)
{
    if (proxy.getState() == Started) {
        return PluginOk;
    }
    // The call fails with PluginError when the executor does not accept the command.
    return m_executor.add(new MakeUsableCommand(proxy, *this), delayMs) ? PluginOk : PluginError;
}

unsigned int PluginManager::makeUnusableSync(PluginProxy& proxy)
{
    if (proxy.getState() == Unloaded) {
        return PluginOk;
    }
    MakeUnusableCommand command(proxy, *this);
    command.run();
    return command.succeeded() ? PluginOk : PluginError;
}

bool PluginManager::makeUnusableAsync(PluginProxy& proxy)
{
    if (proxy.getState() == Unloaded) {
        return true;
    }
    return m_executor.add(new MakeUnusableCommand(proxy, *this), 0);
}

void PluginManager::startAllAutostartProxies()
{
    ProxyList proxies;
    getAllProxies(proxies);
    for (PluginProxy* proxy : proxies) {
        // The autostart delay decides how each proxy starts: 0 starts it on this thread, a
        // positive value such as 500 queues the start with that delay, and a negative value (the
        // proxy constructor sets -1) leaves the proxy stopped.
        const int delay = proxy->getAutostartDelay();
        if (delay == 0) {
            makeUsableSync(*proxy);
        } else if (delay > 0) {
            makeUsableAsync(*proxy, static_cast<unsigned int>(delay));
        }
    }
}

void PluginManager::dispose()
{
    // The executor is closed before any proxy is stopped or freed.
    m_executor.close(true);
    // The proxies are made unusable without the manager mutex held: a stop
    // waits for synchronous users, whose release goes through the manager.
    ProxyList proxies;
    getAllProxies(proxies);
    for (PluginProxy* proxy : proxies) {
        // Results are not checked, so each proxy is freed below even if its stop fails.
        makeUnusableSync(*proxy);
    }
    CHmiSingleLock lock(m_mutex);
    for (const CHmiStringA& name : m_interfaceOrder) {
        ProxyList* list = nullptr;
        if (m_interfaces.lookup(name, list)) {
            // deleteAll frees the proxies in the list, which the manager owns.
            list->deleteAll();
            delete list;
        }
    }
    m_interfaces.removeAll();
    m_interfaceOrder.removeAll();
    m_proxies.removeAll();
    m_usages.removeAll();
}

} // namespace PluginFramework
