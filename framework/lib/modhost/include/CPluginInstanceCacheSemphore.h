#ifndef MODHOST_CPLUGIN_INSTANCE_CACHE_SEMPHORE_H
#define MODHOST_CPLUGIN_INSTANCE_CACHE_SEMPHORE_H
// The semaphore of a cache entry: given when the plugin becomes available,
// taken (at most 200 ms) by the getter that pinned it.
class COSSemaphore;

namespace modhost {

class CPluginInstanceCacheSemphore {
public:
    CPluginInstanceCacheSemphore();
    ~CPluginInstanceCacheSemphore();
    CPluginInstanceCacheSemphore(const CPluginInstanceCacheSemphore&) = delete;
    CPluginInstanceCacheSemphore& operator=(const CPluginInstanceCacheSemphore&) = delete;

    bool take();
    void give();

private:
    COSSemaphore* m_pSemaphore;
};

} // namespace modhost

#endif
