#ifndef MODHOST_CMODHOST_MANAGER_H
#define MODHOST_CMODHOST_MANAGER_H
// CModHostManager: the process-wide host layer over the plugin manager. It
// owns the PluginManager and a global scope over it, keeps one plugin scope
// per thread and loads manifest directories.
//
// Start-up: CModHostManager::initPluginManagerGlobals(nullptr), then
// getPluginManager()->load(dir, nullptr, recursive), then
// getPluginManager()->getManager()->startAllAutostartProxies().
// End: CModHostManager::disposePluginManagerGlobal() stops and destroys every plugin.
#include "COSMutex.h"
#include "IModHostManager.h"
#include "PluginManager.h"
#include "PluginProxyScope.h"
#include "THmiMap.h"

#include <boost/shared_ptr.hpp>

#include <atomic>

class COSThread;

namespace PluginFramework {
class IPluginProxy;
class IPluginProxyRegistry;
class ManifestReport;
class PluginProxy;
} // namespace PluginFramework

namespace modhost {

typedef boost::shared_ptr<PluginFramework::PluginProxyScope> PluginScopePtr;

class CModHostManager : public IModHostManager {
public:
    CModHostManager();
    // Empties the thread-scope map, destroys the plugin manager (which stops
    // and destroys every plugin), then releases the global scope.
    ~CModHostManager() override;
    CModHostManager(const CModHostManager&) = delete;
    CModHostManager& operator=(const CModHostManager&) = delete;

    // With 'existing': use that manager (a library sharing the host's
    // manager). Else creates the process-wide instance once and registers it
    // as "IModHostManager"; a second call only warns.
    static void initPluginManagerGlobals(IModHostManager* existing);
    static void disposePluginManagerGlobal();
    static CModHostManager* s_pModHostManager;
    // Changes whenever a thread's scope may have changed (a scope entered or
    // removed, a manager created or destroyed): per-thread shortcuts to
    // scope-dependent data are valid while it stays the same.
    static std::atomic<unsigned int> s_nScopeGeneration;

    PluginFramework::PluginManager* getManager() const { return m_pManager; }
    // The global scope.
    const PluginScopePtr& getResolver() const { return m_globalScope; }

    // Loads the manifests of a directory into 'registry' (null: the global
    // scope). Nothing is started. The manifests' findings (ManifestVocabulary)
    // are printed and, when 'report' is given, added to it.
    void load(const char* szDirectory, PluginFramework::IPluginProxyRegistry* registry, bool recursive,
              PluginFramework::ManifestReport* report = nullptr);

    // 4 for null, else makes the proxy usable (unusable) on the calling thread.
    unsigned int startPlugin(PluginFramework::PluginProxy* proxy);
    unsigned int stopPlugin(PluginFramework::PluginProxy* proxy);
    // Stops the proxy; it stays registered.
    unsigned int unregisterPlugin(PluginFramework::PluginProxy* proxy);
    unsigned int unregisterPlugin(PluginFramework::IPluginProxy* proxy);
    // Stops the proxy and takes it out of the scope it was registered
    // through and out of the manager; it is destroyed (4 when it cannot be
    // stopped: it stays registered then).
    unsigned int removePlugin(PluginFramework::PluginProxy* proxy);

    // The thread's own scope; without one, a new one (parent: the global
    // scope) when 'create' is set, else the global scope. A null thread gets
    // the global scope.
    PluginScopePtr getThreadScope(COSThread* thread, bool create);
    PluginScopePtr getCurrentThreadPluginScope(bool create);
    void registerThreadScope(COSThread* thread, const PluginScopePtr& scope);
    void unregisterThreadScope(COSThread* thread, const PluginScopePtr& scope);
    // For a thread that ends: its scope's instance-cache entries give back
    // their usages and are destroyed, and its scope is unregistered once no
    // proxy is registered through it any more. A later thread object at the
    // same address starts without scope.
    void releaseThreadScope(COSThread* thread);
    // The number of threads with an own scope.
    size_t getThreadScopeCount();

    // Formats into 2048 characters and traces the text.
    static void printTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    PluginFramework::PluginManager* m_pManager;
    COSMutex m_mutex;
    THmiMap<COSThread*, PluginScopePtr> m_threadScopes;
    PluginScopePtr m_globalScope;
};

} // namespace modhost

#endif
