#include "PluginUsage.h"

#include "IPluginUser.h"

namespace PluginFramework {

PluginUsage::PluginUsage(IPluginUser& user, void** var) : m_rUser(user), m_pVar(var) {}

// The variable belongs to the user's thread, which may read it without a lock
// (instance caches); it is written and read atomically.
void PluginUsage::setPlugin(void* p)
{
    void* old = __atomic_load_n(m_pVar, __ATOMIC_ACQUIRE);
    if (p != nullptr) {
        if (p != old) {
            __atomic_store_n(m_pVar, p, __ATOMIC_RELEASE);
            m_rUser.notifyPluginAvailable(p);
        }
    } else if (old != nullptr) {
        m_rUser.notifyPluginShutdown(old);
        __atomic_store_n(m_pVar, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
    }
}

void PluginUsage::notifyPluginError()
{
    m_rUser.notifyPluginError();
}

} // namespace PluginFramework
