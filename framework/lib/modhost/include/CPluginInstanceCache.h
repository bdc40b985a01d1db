#ifndef MODHOST_CPLUGIN_INSTANCE_CACHE_H
#define MODHOST_CPLUGIN_INSTANCE_CACHE_H
// The cache of one interface: an entry per plugin scope. Threads with their
// own scope have their own entry; threads without share the global scope's.
#include "COSMutex.h"
#include "IPluginInstanceCache.h"
#include "THmiMap.h"

namespace PluginFramework {
class PluginProxyScope;
}

namespace modhost {

class CPluginInstanceCache : public IPluginInstanceCache {
public:
    CPluginInstanceCache() = default;
    ~CPluginInstanceCache() override;
    // Gives the calling thread its own scope if it has none.
    CPluginInstanceCacheTLS* getCurrentTLS() override;

private:
    COSMutex m_mutex;
    THmiMap<PluginFramework::PluginProxyScope*, CPluginInstanceCacheTLS*> m_entries;
};

// The cache for an interface name, created on first use; never removed.
IPluginInstanceCache* getInstanceCacheByIdentifier(const char* szInterface);

} // namespace modhost

#endif
