#ifndef MODHOST_PLUGIN_INSTANCE_GETTER_H
#define MODHOST_PLUGIN_INSTANCE_GETTER_H
// modhost::get<T>(): the calling thread's pinned instance of the plugin with
// interface T (T's type name as text). The first call on a thread requests
// the plugin synchronously (starting it on this thread if needed) and pins
// it; later calls return the cached pointer without touching the resolver.
//
//   IHmiVariantServer* vs = modhost::get<IHmiVariantServer>();
//   if (vs != nullptr) { ... }
//
// A plugin that cannot be started yields null; callers test before use.
#include "CPluginInstanceCache.h"
#include "CPluginInstanceCacheUsage.h"
#include "HmiAssert.h"
#include "IDependencyResolver.h"
#include "ModHost.h"

namespace modhost {

namespace detail {
// Pins the plugin for the entry (the slow path of get<T>()).
inline void pinInstance(const char* szInterface, CPluginInstanceCacheTLS* entry)
{
    PluginScopePtr scope = getCurrentThreadPluginScope(false);
    PluginFramework::IDependencyResolver& resolver = *scope;
    void* tmp = nullptr;
    if (resolver.requestPluginInstanceSyncInternal(szInterface, &tmp, 0) != PluginFramework::PluginOk) {
        return;
    }
    resolver.requestPluginInstanceInternal(szInterface, *entry, &entry->m_plugin, 0);
    entry->take();
    void* m_plugin = entry->getPlugin();
    if (!(tmp == m_plugin)) {
        HmiAssertComment("tmp == m_plugin", HMI_SOURCE_PATH, __LINE__, __func__, true, nullptr);
        HmiFatalAbort();
    }
    resolver.releasePluginInstanceInternal(&tmp);
}

// The slow path of get<T>(): finds the thread's entry again after a scope
// change (or at the thread's first call) and pins the plugin while it is not
// pinned. Out of line, so that the common case stays a few loads.
template <typename T>
__attribute__((noinline)) CPluginInstanceCacheTLS* refreshEntry(CPluginInstanceCacheTLS*& rEntry,
                                                                 unsigned int& rGeneration, unsigned int generation)
{
    static IPluginInstanceCache* const s_pCache = getInstanceCacheByIdentifier(TInterfaceName<T>::get());
    if (rEntry == nullptr || rGeneration != generation) {
        rEntry = s_pCache->getCurrentTLS();
        rGeneration = generation;
    }
    CPluginInstanceCacheTLS* entry = rEntry;
    if (entry != nullptr && entry->getPlugin() == nullptr) {
        pinInstance(TInterfaceName<T>::get(), entry);
    }
    return entry;
}
} // namespace detail

template <typename T>
CPluginInstanceCacheUsage<T> get()
{
    // The calling thread's entry, remembered per thread for as long as no
    // thread scope changed (then getCurrentTLS would give the same entry).
    thread_local CPluginInstanceCacheTLS* t_pEntry = nullptr;
    thread_local unsigned int t_nGeneration = 0;
    const unsigned int generation = CModHostManager::s_nScopeGeneration.load(std::memory_order_acquire);
    CPluginInstanceCacheTLS* entry = t_pEntry;
    if (entry == nullptr || t_nGeneration != generation || entry->getPlugin() == nullptr) {
        entry = detail::refreshEntry<T>(t_pEntry, t_nGeneration, generation);
    }
    return CPluginInstanceCacheUsage<T>(entry);
}

} // namespace modhost

#endif
