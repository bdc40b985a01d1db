/*
 * Publishes the current plugin pointer with release stores and wakes a waiter through the cache
 * semaphore once a plugin is available. Shutdown clears the pointer only when it names the plugin
 * being recorded.
 */
#include "CPluginInstanceCacheTLS.h"

#include "ModHostDiag.h"

namespace modhost {

void CPluginInstanceCacheTLS::notifyPluginAvailable(void* plugin)
{
    QTX_TRACE(ModHost_PluginManager_cache, "plugin available %p\n", plugin);
    __atomic_store_n(&m_plugin, plugin, __ATOMIC_RELEASE);
    // Reading back null means a null plugin was announced; the process aborts before any waiter is
    // woken.
    if (getPlugin() == nullptr) {
        HmiAssertComment("m_plugin != nullptr", HMI_SOURCE_PATH, __LINE__, __func__, true, nullptr);
        HmiFatalAbort();
        return;
    }
    m_semaphore.give();
}

void CPluginInstanceCacheTLS::notifyPluginShutdown(void* plugin)
{
    QTX_TRACE(ModHost_PluginManager_cache, "plugin shutdown %p\n", plugin);
    if (plugin != getPlugin()) {
        HMI_ASSERT_TEXT("plugin == m_plugin", nullptr);
        return;
    }
    __atomic_store_n(&m_plugin, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
}

} // namespace modhost
