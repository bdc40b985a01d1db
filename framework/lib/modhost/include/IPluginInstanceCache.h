#ifndef MODHOST_IPLUGIN_INSTANCE_CACHE_H
#define MODHOST_IPLUGIN_INSTANCE_CACHE_H
// The per-interface cache of pinned plugin pointers, one entry per plugin scope.
namespace modhost {

class CPluginInstanceCacheTLS;

class IPluginInstanceCache {
public:
    virtual ~IPluginInstanceCache() {}
    // The entry of the calling thread's scope (created if absent).
    virtual CPluginInstanceCacheTLS* getCurrentTLS() = 0;
};

} // namespace modhost

#endif
