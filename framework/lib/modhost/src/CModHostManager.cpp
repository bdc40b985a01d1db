/*
 * Holds the process's single CModHostManager, the plugin manager it wraps and the global proxy
 * scope, and hands out per-thread child scopes of that global scope. Manifests are loaded into a
 * registry, which is the global scope by default. Plugins are started and stopped synchronously
 * through the plugin manager. Thread scopes live in a map guarded by a mutex, and
 * s_nScopeGeneration is bumped when scopes change so that per-thread shortcuts can tell they are
 * stale.
 */
#include "CModHostManager.h"

#include "CHmiSingleLock.h"
#include "COSThread.h"
#include "CPluginInstanceCache.h"
#include "ModHost.h"
#include "ModHostDiag.h"
#include "PluginProxy.h"
#include "XmlDynamicLibraryProxyLoader.h"

#include <cstdarg>
#include <cstdio>

namespace modhost {

using PluginFramework::PluginProxyScope;

CModHostManager* CModHostManager::s_pModHostManager = nullptr;
std::atomic<unsigned int> CModHostManager::s_nScopeGeneration{0};

CModHostManager::CModHostManager()
    : m_pManager(new PluginFramework::PluginManager()),
      m_globalScope(new PluginProxyScope(*m_pManager, PluginScopePtr()))
{
    s_nScopeGeneration.fetch_add(1, std::memory_order_acq_rel);
}

CModHostManager::~CModHostManager()
{
    {
        CHmiSingleLock lock(m_mutex);
        // Thread scopes are released under the mutex, and the generation is bumped, before the
        // plugin manager they were built on is deleted.
        m_threadScopes.removeAll();
        s_nScopeGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    delete m_pManager;
    m_pManager = nullptr;
    m_globalScope.reset();
}

void CModHostManager::initPluginManagerGlobals(IModHostManager* existing)
{
    // With an existing manager this module only adopts it; the dynamic_cast leaves the global null
    // when that manager is not a CModHostManager.
    if (existing != nullptr) {
        QTX_TRACE(ModHost_PluginManager_init, "[ModHost] PluginManager::init use existing pluginmanager %p",
                  static_cast<void*>(existing));
        s_pModHostManager = dynamic_cast<CModHostManager*>(existing);
        return;
    }
    if (s_pModHostManager != nullptr) {
        QTX_WARNING(ModHost_PluginManager_init, "[ModHost] PluginManager::init s_pModHostManager != nullptr");
        return;
    }
    CModHostManager* manager = new CModHostManager();
    QTX_TRACE(ModHost_PluginManager_init, "[ModHost] PluginManager::init create pluginmanager %p",
              static_cast<void*>(manager));
    s_pModHostManager = manager;
    // A newly created manager also registers itself as a static IModHostManager plugin.
    registerStaticPlugin<CModHostManager, IModHostManager>(*manager);
}

void CModHostManager::disposePluginManagerGlobal()
{
    delete s_pModHostManager;
    s_pModHostManager = nullptr;
}

void CModHostManager::load(const char* szDirectory, PluginFramework::IPluginProxyRegistry* registry, bool recursive,
                           PluginFramework::ManifestReport* report)
{
    QTX_TRACE(ModHost_PluginManager_load,
              "[ModHost] PluginManager::load in instance %p from dir %s in registry %p, globalscope %p",
              static_cast<void*>(this), szDirectory != nullptr ? szDirectory : "", static_cast<void*>(registry),
              static_cast<void*>(m_globalScope.get()));
    // A null registry means the global scope.
    PluginFramework::IPluginProxyRegistry& target =
        registry != nullptr ? *registry : static_cast<PluginFramework::IPluginProxyRegistry&>(*m_globalScope);
    PluginFramework::XmlDynamicLibraryProxyLoader::load(szDirectory, target, recursive, report);
}

unsigned int CModHostManager::startPlugin(PluginFramework::PluginProxy* proxy)
{
    return proxy == nullptr ? PluginFramework::PluginError : m_pManager->makeUsableSync(*proxy);
}

unsigned int CModHostManager::stopPlugin(PluginFramework::PluginProxy* proxy)
{
    return proxy == nullptr ? PluginFramework::PluginError : m_pManager->makeUnusableSync(*proxy);
}

unsigned int CModHostManager::unregisterPlugin(PluginFramework::PluginProxy* proxy)
{
    // Unregistering only stops the proxy; removePlugin is what takes it out of its scope or out of
    // the manager.
    return stopPlugin(proxy);
}

unsigned int CModHostManager::unregisterPlugin(PluginFramework::IPluginProxy* proxy)
{
    return stopPlugin(dynamic_cast<PluginFramework::PluginProxy*>(proxy));
}

unsigned int CModHostManager::removePlugin(PluginFramework::PluginProxy* proxy)
{
    if (proxy == nullptr) {
        return PluginFramework::PluginError;
    }
    // A proxy registered in a scope is removed there; otherwise it is removed from the plugin
    // manager directly.
    PluginProxyScope* scope = dynamic_cast<PluginProxyScope*>(proxy->getResolver());
    return scope != nullptr ? scope->unregisterProxy(proxy) : m_pManager->unregisterProxy(proxy);
}

PluginScopePtr CModHostManager::getThreadScope(COSThread* thread, bool create)
{
    CHmiSingleLock lock(m_mutex);
    HMI_ASSERT(nullptr != s_pModHostManager);
    // Lookup order: the thread's own scope, then a new child of the global scope when 'create' is
    // set, else the global scope. A null thread always gets the global scope.
    if (thread != nullptr) {
        const PluginScopePtr* own = m_threadScopes.lookupPtr(thread);
        if (own != nullptr) {
            return *own;
        }
        if (create) {
            PluginScopePtr scope(new PluginProxyScope(*m_pManager, m_globalScope));
            m_threadScopes.setAt(thread, scope);
            return scope;
        }
    }
    return m_globalScope;
}

PluginScopePtr CModHostManager::getCurrentThreadPluginScope(bool create)
{
    return getThreadScope(COSThread::getCurrentThreadObj(), create);
}

void CModHostManager::registerThreadScope(COSThread* thread, const PluginScopePtr& scope)
{
    CHmiSingleLock lock(m_mutex);
    // A thread that already has a scope keeps it, and the generation changes only when the map
    // does.
    if (!m_threadScopes.contains(thread)) {
        m_threadScopes.setAt(thread, scope);
        s_nScopeGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
}

void CModHostManager::unregisterThreadScope(COSThread* thread, const PluginScopePtr&)
{
    CHmiSingleLock lock(m_mutex);
    if (m_threadScopes.removeKey(thread)) {
        s_nScopeGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
}

void CModHostManager::releaseThreadScope(COSThread* thread)
{
    PluginScopePtr scope;
    {
        CHmiSingleLock lock(m_mutex);
        const PluginScopePtr* own = thread != nullptr ? m_threadScopes.lookupPtr(thread) : nullptr;
        if (own == nullptr) {
            return;
        }
        scope = *own;
        // Per-thread shortcuts to the entries below become invalid.
        s_nScopeGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    // Cached plugin instances of this scope are released first. The scope is dropped from the map
    // only when no proxies were registered in it; a scope with its own proxies stays.
    forgetInstanceCacheEntries(scope.get(), *scope);
    if (!scope->hasOwnProxies()) {
        unregisterThreadScope(thread, scope);
    }
}

size_t CModHostManager::getThreadScopeCount()
{
    CHmiSingleLock lock(m_mutex);
    return m_threadScopes.getCount();
}

void CModHostManager::printTrace(const char* format, ...)
{
    // vsnprintf truncates longer output to 2047 characters plus the terminator.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QTX_TRACE(ModHost_PluginManager, "%s", text);
}

} // namespace modhost
