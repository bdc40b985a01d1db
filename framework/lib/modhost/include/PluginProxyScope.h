#ifndef PLUGINFRAMEWORK_PLUGIN_PROXY_SCOPE_H
#define PLUGINFRAMEWORK_PLUGIN_PROXY_SCOPE_H
// A view of the manager that sees only the proxies registered through it and
// through its parent scopes. Requests for proxies outside it yield 3.
#include "COSMutex.h"
#include "IDependencyResolver.h"
#include "IPluginProxyRegistry.h"
#include "THmiList.h"
#include "THmiMap.h"
#include "THmiString.h"

#include <boost/shared_ptr.hpp>

namespace PluginFramework {

class PluginManager;
class PluginProxy;

class PluginProxyScope : public IPluginProxyRegistry, public IDependencyResolver {
public:
    PluginProxyScope(PluginManager& manager, const boost::shared_ptr<PluginProxyScope>& parent);
    ~PluginProxyScope() override;

    // Registers with the manager, with this scope as the proxy's resolver.
    unsigned int registerProxy(PluginProxy* proxy) override;
    // Takes a proxy registered through this scope out of the scope and then
    // out of the manager for good (PluginManager::unregisterProxy; the proxy
    // is destroyed). 4 for a proxy not registered through this scope, or
    // when the manager keeps it (it stays in the scope then).
    unsigned int unregisterProxy(PluginProxy* proxy);
    // Whether any proxy is registered through this scope.
    bool hasOwnProxies();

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

    // In this scope's set or in an ancestor's.
    bool isInScope(const IPluginProxy* proxy);

    const boost::shared_ptr<PluginProxyScope>& getParent() const { return m_parent; }
    PluginManager& getManager() const { return m_rManager; }

private:
    // A proxy of this scope's own set with that interface, or null.
    PluginProxy* findOwnProxy(const char* szInterface);
    // Enter or take out a proxy of the own set (m_mutex held).
    void addOwn(PluginProxy* proxy);
    void removeOwn(PluginProxy* proxy);

    boost::shared_ptr<PluginProxyScope> m_parent;
    PluginManager& m_rManager;
    typedef THmiList<PluginProxy*> ProxyList;
    typedef THmiHash<CHmiStringA> StringHash;

    THmiMap<const IPluginProxy*, PluginProxy*> m_proxies;
    // The own proxies by interface name, each list in registration order
    // (a proxy that the manager kept after a failed unregister goes to the
    // end again). A request by name takes the head of its list.
    THmiMap<CHmiStringA, ProxyList, StringHash> m_byInterface;
    COSMutex m_mutex;
};

} // namespace PluginFramework

#endif
