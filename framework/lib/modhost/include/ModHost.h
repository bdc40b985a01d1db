#ifndef MODHOST_MODHOST_H
#define MODHOST_MODHOST_H
// The host layer's entry points for libraries: the process-wide manager, the
// calling thread's plugin scope and registration of existing objects as
// plugins. Header functions, compiled into each library that uses them.
//
//   static CMyService s_service;
//   modhost::registerStaticPlugin<CMyService, IMyService>(s_service);   // "IMyService", 1.0.0.0
#include "CModHostManager.h"
#include "CModHostProxy.h"
#include "HmiAssert.h"
#include "ModHostInterfaceName.h"
#include "PluginTypes.h"
#include "StaticClassProxy.h"

#include <boost/shared_ptr.hpp>

namespace modhost {

namespace detail {
inline void ensureManager()
{
    if (CModHostManager::s_pModHostManager == nullptr) {
        HMI_ASSERT_TEXT("nullptr != s_pModHostManager", "Forget to call CModHostManager::initPluginManagerGlobals?");
        printStr("WARNING: Forget to call CModHostManager::initPluginManagerGlobals!");
        CModHostManager::initPluginManagerGlobals(nullptr);
    }
}

template <typename TProxy>
TProxy* registerProxyIn(TProxy* proxy, const PluginScopePtr& scope)
{
    ensureManager();
    PluginScopePtr target = scope ? scope : CModHostManager::s_pModHostManager->getResolver();
    const unsigned int rv = target->registerProxy(proxy);
    HMI_ASSERT_COMMENT(rv == PluginFramework::PluginOk, "Failed to register plugin %s with code %d",
                       proxy->getImplementedInterface(), static_cast<int>(rv));
    return proxy;
}
} // namespace detail

// The process-wide manager; initialises it (after a report) when nobody did.
inline CModHostManager* getPluginManager()
{
    detail::ensureManager();
    return CModHostManager::s_pModHostManager;
}

inline PluginScopePtr getCurrentThreadPluginScope(bool create)
{
    detail::ensureManager();
    return CModHostManager::s_pModHostManager->getCurrentThreadPluginScope(create);
}

// Registers 'instance' as plugin of interface I (its type name as text),
// version 1.0.0.0, in 'scope' (empty: the global scope). The proxy is
// returned; when the registration was refused (reported) it is not
// registered and belongs to the caller.
template <typename T, typename I>
PluginFramework::StaticClassProxy* registerStaticPlugin(T& instance,
                                                        const PluginScopePtr& scope = PluginScopePtr())
{
    void* object = static_cast<void*>(static_cast<I*>(&instance));
    return detail::registerProxyIn(
        new PluginFramework::StaticClassProxy(TInterfaceName<I>::get(), object, "1.0.0.0"), scope);
}

// As registerStaticPlugin, for an object that is also an IPlugin: it is
// started and stopped with the proxy.
template <typename T, typename I>
CModHostProxy* registerPlugin(T& plugin, const PluginScopePtr& scope = PluginScopePtr())
{
    void* object = static_cast<void*>(static_cast<I*>(&plugin));
    return detail::registerProxyIn(
        new CModHostProxy(TInterfaceName<I>::get(), object, static_cast<PluginFramework::IPlugin*>(&plugin),
                          "1.0.0.0"),
        scope);
}

} // namespace modhost

#endif
