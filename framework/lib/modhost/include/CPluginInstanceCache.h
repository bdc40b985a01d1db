#ifndef MODHOST_CPLUGIN_INSTANCE_CACHE_H
#define MODHOST_CPLUGIN_INSTANCE_CACHE_H
// The cache of one interface: an entry per plugin scope. Threads with their
// own scope have their own entry; threads without share the global scope's.
#include "COSMutex.h"
#include "IPluginInstanceCache.h"
#include "THmiMap.h"

namespace PluginFramework {
class IDependencyResolver;
class PluginProxyScope;
}

namespace modhost {

class CPluginInstanceCache : public IPluginInstanceCache {
public:
    CPluginInstanceCache() = default;
    ~CPluginInstanceCache() override;
    // Gives the calling thread its own scope if it has none.
    CPluginInstanceCacheTLS* getCurrentTLS() override;
    // Takes the entry of a scope out of the cache (null if it has none); the
    // caller gives back its usage and destroys it.
    CPluginInstanceCacheTLS* takeEntry(const PluginFramework::PluginProxyScope* scope);

private:
    COSMutex m_mutex;
    THmiMap<PluginFramework::PluginProxyScope*, CPluginInstanceCacheTLS*> m_entries;
};

// The cache for an interface name, created on first use; never removed.
IPluginInstanceCache* getInstanceCacheByIdentifier(const char* szInterface);
// Removes the entries of a scope whose thread has ended from every cache:
// each gives back its lasting usage (through 'resolver') and is destroyed.
void forgetInstanceCacheEntries(const PluginFramework::PluginProxyScope* scope,
                                PluginFramework::IDependencyResolver& resolver);

} // namespace modhost

#endif
