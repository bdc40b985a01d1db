#ifndef MODHOST_CMODHOST_USAGE_H
#define MODHOST_CMODHOST_USAGE_H
// A plugin user that signals a semaphore on every notification and keeps an
// "available" flag; it forwards each notification to an optional further user.
#include "IPluginUser.h"

#include <atomic>

class COSSemaphore;

namespace PluginFramework {
class IDependencyResolver;
class IPluginProxy;
} // namespace PluginFramework

namespace modhost {

class CModHostUsage : public PluginFramework::IPluginUser {
public:
    CModHostUsage(PluginFramework::IDependencyResolver* resolver, const char* szInterface, bool bFlag,
                  PluginFramework::IPluginProxy* proxy = nullptr);
    // Copies everything but the semaphore (the copy gets its own) and clears
    // the available flag.
    CModHostUsage(const CModHostUsage& other);
    CModHostUsage& operator=(const CModHostUsage& other);
    ~CModHostUsage() override;

    void notifyPluginAvailable(void* plugin) override;
    void notifyPluginShutdown(void* plugin) override;
    void notifyPluginError() override;

    bool semaphoreTryTake();
    bool semaphoreTakeWithTimeout(unsigned int ms);

    explicit operator bool() const { return m_bAvailable.load(); }
    void setPluginUserInfo(PluginFramework::IPluginUser* user) { m_pFurtherUser = user; }

    PluginFramework::IDependencyResolver* getResolver() const { return m_pResolver; }
    PluginFramework::IPluginProxy* getProxy() const { return m_pProxy; }
    void setProxy(PluginFramework::IPluginProxy* proxy) { m_pProxy = proxy; }
    const char* getInterface() const { return m_szInterface; }
    bool getFlag() const { return m_bFlag; }

private:
    PluginFramework::IDependencyResolver* m_pResolver;
    bool m_bFlag;
    std::atomic<bool> m_bAvailable;
    COSSemaphore* m_pSemaphore;
    PluginFramework::IPluginProxy* m_pProxy;
    const char* m_szInterface;
    PluginFramework::IPluginUser* m_pFurtherUser;
};

} // namespace modhost

#endif
