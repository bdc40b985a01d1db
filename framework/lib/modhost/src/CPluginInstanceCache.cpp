#include "CPluginInstanceCache.h"

#include "CHmiSingleLock.h"
#include "CPluginInstanceCacheTLS.h"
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
    if (!registry.caches.lookup(name, cache)) {
        cache = new CPluginInstanceCache();
        registry.caches.setAt(name, cache);
    }
    return cache;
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
    PluginScopePtr scope = getCurrentThreadPluginScope(true);
    PluginFramework::PluginProxyScope* threadID = scope.get();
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
