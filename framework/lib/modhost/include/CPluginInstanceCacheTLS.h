#ifndef MODHOST_CPLUGIN_INSTANCE_CACHE_TLS_H
#define MODHOST_CPLUGIN_INSTANCE_CACHE_TLS_H
// One cache entry: the plugin pointer pinned for one plugin scope. The entry
// is a lasting user of the plugin, so the framework clears the pointer when
// the plugin shuts down and sets it again when it is restarted.
#include "CPluginInstanceCacheSemphore.h"
#include "IPluginUser.h"

namespace modhost {

class CPluginInstanceCacheTLS : public PluginFramework::IPluginUser {
public:
    CPluginInstanceCacheTLS() = default;

    void notifyPluginAvailable(void* plugin) override;
    void notifyPluginShutdown(void* plugin) override;
    void notifyPluginError() override {}

    // The cached plugin pointer (null while the plugin is not available).
    void* getPlugin() const { return __atomic_load_n(&m_plugin, __ATOMIC_ACQUIRE); }
    bool take() { return m_semaphore.take(); }

    CPluginInstanceCacheSemphore m_semaphore;
    // Written by the framework through the usage's variable address.
    void* m_plugin = nullptr;
};

} // namespace modhost

#endif
