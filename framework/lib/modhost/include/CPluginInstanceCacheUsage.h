#ifndef MODHOST_CPLUGIN_INSTANCE_CACHE_USAGE_H
#define MODHOST_CPLUGIN_INSTANCE_CACHE_USAGE_H
// What modhost::get<T>() returns: a reference to the calling thread's cache
// entry, yielding the pinned plugin as T* (null while not available).
#include "CPluginInstanceCacheTLS.h"

namespace modhost {

template <typename T>
class CPluginInstanceCacheUsage {
public:
    explicit CPluginInstanceCacheUsage(CPluginInstanceCacheTLS* entry) : m_pEntry(entry) {}

    T* get() const { return m_pEntry != nullptr ? static_cast<T*>(m_pEntry->getPlugin()) : nullptr; }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }
    CPluginInstanceCacheTLS* getEntry() const { return m_pEntry; }

private:
    CPluginInstanceCacheTLS* m_pEntry;
};

} // namespace modhost

#endif
