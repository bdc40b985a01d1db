#ifndef PLUGINFRAMEWORK_PLUGIN_MANAGER_H
#define PLUGINFRAMEWORK_PLUGIN_MANAGER_H
// PluginManager: owns every registered proxy, files it under its interface
// name, starts proxies in dependency order (on the calling thread or on
// executor workers) and hands plugin instances to users.
//
// Lock order: a proxy's state lock before the manager mutex.
#include "COSMutex.h"
#include "Executor.h"
#include "IDependencyResolver.h"
#include "IPluginProxyRegistry.h"
#include "THmiList.h"
#include "THmiMap.h"
#include "THmiString.h"

namespace PluginFramework {

class PluginProxy;

class PluginManager : public IPluginProxyRegistry, public IDependencyResolver {
public:
    PluginManager();
    // Runs dispose().
    ~PluginManager() override;
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // ---- registration: 4 for null or an already registered proxy; the
    // manager owns the proxy from a result of 0 on.
    unsigned int registerProxy(PluginProxy* proxy) override;
    unsigned int registerProxy(PluginProxy* proxy, IDependencyResolver& resolver);
    // Takes a registered proxy out for good: out of every lookup first, then
    // made unusable, then its usage-table entries are dropped and it is
    // destroyed. 4 for a proxy that is not registered, or (registered again)
    // when it cannot be made unusable.
    unsigned int unregisterProxy(PluginProxy* proxy);

    // ---- IDependencyResolver
    unsigned int requestPluginInstanceInternal(const char* szInterface, IPluginUser& user, void** var,
                                               unsigned int delayMs) override;
    unsigned int requestPluginInstanceInternal(IPluginProxy& proxy, IPluginUser& user, void** var,
                                               unsigned int delayMs) override;
    unsigned int requestPluginInstanceSyncInternal(const char* szInterface, void** var, unsigned int timeoutMs) override;
    unsigned int requestPluginInstanceSyncInternal(IPluginProxy& proxy, void** var, unsigned int timeoutMs) override;
    unsigned int releasePluginInstanceInternal(void** var) override;
    void findAllProxiesInternal(const char* szInterface, THmiList<IPluginProxy*>& proxies) override;
    const char* getMetaInformationInternal(const char* szInterface, void* instance, const char* key) override;
    IPluginProxy* findProxyInternal(const char* szInterface, void* instance) override;
    IPluginProxy* findProxyInternal(const char* szInterface) override;

    // ---- lookups
    // The first proxy filed under the name, or null.
    PluginProxy* findRealProxy(const char* szInterface);
    // Appends every registered proxy (interface by interface, each in registration order).
    void getAllProxies(THmiList<PluginProxy*>& proxies);
    bool isRegistered(const PluginProxy* proxy);

    // ---- state changes
    // 0 when the proxy is (now) started, else 4. Runs on the calling thread.
    unsigned int makeUsableSync(PluginProxy& proxy);
    // 0 when started already or handed to the executor, else 4.
    unsigned int makeUsableAsync(PluginProxy& proxy, unsigned int delayMs);
    // 0 when the proxy is (now) unloaded, else 4. Runs on the calling thread.
    unsigned int makeUnusableSync(PluginProxy& proxy);
    // True when the proxy is unloaded already or the executor took the job.
    bool makeUnusableAsync(PluginProxy& proxy);

    // Starts every proxy with autostart delay 0 now, with a positive delay on
    // a worker after that delay.
    void startAllAutostartProxies();
    // Closes the executor, makes every proxy unusable and destroys them all.
    void dispose();

    Executor& getExecutor() { return m_executor; }

private:
    PluginProxy* toRegistered(IPluginProxy& proxy);
    void mapUsage(void** var, PluginProxy* proxy);

    typedef THmiList<PluginProxy*> ProxyList;
    typedef THmiHash<CHmiStringA> StringHash;

    Executor m_executor;
    COSMutex m_mutex;
    THmiMap<void**, PluginProxy*> m_usages;
    THmiMap<PluginProxy*, bool> m_proxies;
    THmiMap<CHmiStringA, ProxyList*, StringHash> m_interfaces;
    // Interface names in the order they were first registered (dispose and
    // getAllProxies walk the interfaces in this order).
    THmiList<CHmiStringA> m_interfaceOrder;
};

} // namespace PluginFramework

#endif
