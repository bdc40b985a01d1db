/*
 * Keeps one instance cache per interface name in a process-wide registry. Each cache holds one
 * entry per thread plugin scope, and each entry holds a cached plugin pointer. getCurrentTLS finds
 * or makes the calling thread's entry. forgetInstanceCacheEntries removes a scope's entries from
 * every cache and releases their plugins through the resolver.
 */
#include "CPluginInstanceCache.h"

#include "CHmiSingleLock.h"
#include "CPluginInstanceCacheTLS.h"
#include "IDependencyResolver.h"
#include "THmiList.h"
#include "ModHost.h"
#include "THmiString.h"

namespace modhost {

namespace {
// The process-wide cache registry. Made on first use and never destroyed:
// caches and entries live until the process ends.
struct SCacheRegistry {
    COSMutex mutex;
    THmiMap<CHmiStringA, IPluginInstanceCache*> caches;
};

SCacheRegistry& cacheRegistry()
{
    static SCacheRegistry* s_pRegistry = new SCacheRegistry();
    return *s_pRegistry;
}
} // namespace

IPluginInstanceCache* getInstanceCacheByIdentifier(const char* szInterface)
{
    SCacheRegistry& registry = cacheRegistry();
    CHmiSingleLock lock(registry.mutex);
    const CHmiStringA name(szInterface);
    IPluginInstanceCache* cache = nullptr;
    // The first request for a name creates its cache, and later requests get the same one.
    if (!registry.caches.lookup(name, cache)) {
        cache = new CPluginInstanceCache();
        registry.caches.setAt(name, cache);
    }
    return cache;
}

void forgetInstanceCacheEntries(const PluginFramework::PluginProxyScope* scope,
                                PluginFramework::IDependencyResolver& resolver)
{
    THmiList<CPluginInstanceCacheTLS*> entries;
    {
        SCacheRegistry& registry = cacheRegistry();
        CHmiSingleLock lock(registry.mutex);
        for (const auto& cache : registry.caches) {
            // Only caches of this type can hand out entries; any other cache in the registry is
            // passed over.
            CPluginInstanceCache* own = dynamic_cast<CPluginInstanceCache*>(cache.second);
            CPluginInstanceCacheTLS* entry = own != nullptr ? own->takeEntry(scope) : nullptr;
            if (entry != nullptr) {
                entries.addTail(entry);
            }
        }
    }
    // Outside the registry mutex: a release may notify users.
    while (!entries.isEmpty()) {
        CPluginInstanceCacheTLS* entry = entries.removeHead();
        resolver.releasePluginInstanceInternal(&entry->m_plugin);
        delete entry;
    }
}

CPluginInstanceCacheTLS* CPluginInstanceCache::takeEntry(const PluginFramework::PluginProxyScope* scope)
{
    CHmiSingleLock lock(m_mutex);
    // The map is keyed by non-const scope pointers; this key is used only for lookup and removal.
    PluginFramework::PluginProxyScope* key = const_cast<PluginFramework::PluginProxyScope*>(scope);
    CPluginInstanceCacheTLS* entry = nullptr;
    // With no entry for the scope, this returns null.
    if (m_entries.lookup(key, entry)) {
        m_entries.removeKey(key);
    }
    return entry;
}

CPluginInstanceCache::~CPluginInstanceCache()
{
    for (auto& entry : m_entries) {
        delete entry.second;
    }
}

CPluginInstanceCacheTLS* CPluginInstanceCache::getCurrentTLS()
{
    CHmiSingleLock lock(m_mutex);
    // Creates the thread's scope if it is missing, so the key is the current thread's own scope,
    // or the global scope when the thread has no thread object.
    PluginScopePtr scope = getCurrentThreadPluginScope(true);
    PluginFramework::PluginProxyScope* threadID = scope.get();
    // A null scope is a fatal error: the assertion is followed by an abort.
    if (threadID == nullptr) {
        HmiAssertComment("threadID != nullptr", HMI_SOURCE_PATH, __LINE__, __func__, true,
                         "fast plugin getter called from thread without ThreadPluginScope. Use the normal getter!");
        HmiFatalAbort();
        return nullptr;
    }
    CPluginInstanceCacheTLS* entry = nullptr;
    if (!m_entries.lookup(threadID, entry)) {
        entry = new CPluginInstanceCacheTLS();
        m_entries.setAt(threadID, entry);
    }
    return entry;
}

} // namespace modhost
